#pragma once
// UTF-8 walking and ASCII character classes.
//
// Text of `str` objects is stored as UTF-8 and indexed by walking lead bytes. The walkers below
// never read past `end`, so they stay in bounds even on data that was never validated; on valid
// UTF-8 they give the exact code points. Only utf8_check() judges validity.

#include <cstddef>
#include <cstdint>

// A Unicode code point (0 .. 0x10FFFF in valid text).
typedef uint32_t unichar;

// Largest code point accepted by chr(), vstr_add_char() and the '%c' formats.
constexpr unichar UNICHAR_MAX_CODE_POINT = 0x10FFFF;

// True for a UTF-8 continuation byte (10xxxxxx).
inline bool utf8_is_cont(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// True for a byte that starts a character (anything but a continuation byte).
inline bool utf8_is_lead(uint8_t b) {
    return (b & 0xC0) != 0x80;
}

// Decodes the character starting at s (s < end) and stores its byte length in *n_bytes (never 0).
// A stray continuation or truncated sequence decodes as its first byte, length 1.
unichar utf8_decode(const uint8_t *s, const uint8_t *end, size_t *n_bytes);

// The character starting at s (s < end); see utf8_decode.
unichar utf8_get_char(const uint8_t *s, const uint8_t *end);

// Start of the character after the one at s (s < end); at most end.
const uint8_t *utf8_next_char(const uint8_t *s, const uint8_t *end);

// Start of the character before the one at s (start < s); at least start.
const uint8_t *utf8_prev_char(const uint8_t *start, const uint8_t *s);

// Where n steps of utf8_next_char from s lead (stopping at end); ASCII a word at a time.
const uint8_t *utf8_skip_chars(const uint8_t *s, const uint8_t *end, size_t n);

// Where n steps of utf8_prev_char back from s lead (stopping at start).
const uint8_t *utf8_skip_chars_back(const uint8_t *start, const uint8_t *s, size_t n);

// Number of characters (lead bytes) in s[0 .. len).
size_t utf8_charlen(const uint8_t *s, size_t len);

// Byte offset of the end of the first n_chars characters of s[0 .. len), or len when the text
// holds fewer characters. Used to cut text to a precision without splitting a character.
size_t utf8_prefix_bytes(const uint8_t *s, size_t len, size_t n_chars);

// True if s[0 .. len) is well-formed UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF, no truncated or stray sequences.
bool utf8_check(const uint8_t *s, size_t len);

// Encodes c (at most UNICHAR_MAX_CODE_POINT; the caller checks) into out, returns 1..4.
size_t utf8_encode(unichar c, uint8_t out[4]);

// ASCII character classes; every code point above 0x7F is in none of them.
bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
bool unichar_isprint(unichar c);
// True for an ASCII letter, digit or underscore (identifier characters, used by str.format).
bool unichar_isident(unichar c);

// ASCII case mapping; other code points are returned unchanged.
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);

// Value of a hexadecimal digit (the caller checks unichar_isxdigit).
unsigned unichar_xdigit_value(unichar c);
