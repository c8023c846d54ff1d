// UTF-8 walking and ASCII character classes.

#include "py/unicode.h"

#include <cstring>

// Steps through UTF-8 text by byte pointer, converts between bytes and code points, and classifies
// ASCII characters. Walking and counting go by lead bytes alone, while decoding also checks that
// the sequence is complete and falls back to one byte if not. On malformed text a decoded length
// can therefore differ from a walking step: for C3 A9 A9 decoding reports 2 bytes, but a step
// covers 3. Long runs are handled four bytes at a time when an aligned word is pure ASCII. No
// state is kept between calls.
unichar utf8_decode(const uint8_t *s, const uint8_t *end, size_t *n_bytes) {
    uint8_t b = s[0];
    size_t n;
    unichar c;
    if (b < 0x80) {
        *n_bytes = 1;
        return b;
    } else if (b >= 0xF0) {
        n = 4;
        c = b & 0x07;
    } else if (b >= 0xE0) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xC0) {
        n = 2;
        c = b & 0x1F;
    } else {
        *n_bytes = 1;
        return b;
    }
    // Checked before any continuation byte is read, so a sequence cut off by end never causes a
    // read past it.
    if ((size_t)(end - s) < n) {
        *n_bytes = 1;
        return b;
    }
    for (size_t i = 1; i < n; i++) {
        if (!utf8_is_cont(s[i])) {
            *n_bytes = 1;
            return b;
        }
        // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (s[i] & 0x3F);
    }
    *n_bytes = n;
    return c;
}

unichar utf8_get_char(const uint8_t *s, const uint8_t *end) {
    size_t n;
    return utf8_decode(s, end, &n);
}

const uint8_t *utf8_next_char(const uint8_t *s, const uint8_t *end) {
    // Walk over continuation bytes rather than trusting the lead byte, so that the character
    // count agrees with utf8_charlen() even on malformed text.
    s++;
    while (s < end && utf8_is_cont(*s)) {
        s++;
    }
    return s;
}

const uint8_t *utf8_prev_char(const uint8_t *start, const uint8_t *s) {
    s--;
    // The s > start test stops the walk at start even when the text begins with stray continuation
    // bytes.
    while (s > start && utf8_is_cont(*s)) {
        s--;
    }
    return s;
}

// True when the four bytes at s (word aligned) are all ASCII.
static inline bool ascii_word(const uint8_t *s) {
    uint32_t w;
    memcpy(&w, s, sizeof w); // aligned: one load
    // Tests the top bit of all four bytes at once, so byte order does not matter.
    return (w & 0x80808080u) == 0;
}

static inline bool word_aligned(const uint8_t *s) {
    return (reinterpret_cast<uintptr_t>(s) & 3) == 0;
}

const uint8_t *utf8_skip_chars(const uint8_t *s, const uint8_t *end, size_t n) {
    while (n > 0 && s < end) {
        // n >= 4 prevents overshooting the requested count, and end - s >= 4 keeps the word load
        // in bounds.
        if (n >= 4 && word_aligned(s) && end - s >= 4 && ascii_word(s)) {
            // Four one-byte steps; the last also skips any stray continuation bytes after it.
            s += 4;
            n -= 4;
            while (s < end && utf8_is_cont(*s)) {
                s++;
            }
            continue;
        }
        s = utf8_next_char(s, end);
        n--;
    }
    return s;
}

const uint8_t *utf8_skip_chars_back(const uint8_t *start, const uint8_t *s, size_t n) {
    while (n > 0 && s > start) {
        // An aligned s makes s - 4 aligned too. Four ASCII bytes are four whole characters, so no
        // continuation bytes need skipping afterwards.
        if (n >= 4 && word_aligned(s) && s - start >= 4 && ascii_word(s - 4)) {
            s -= 4;
            n -= 4;
            continue;
        }
        s = utf8_prev_char(start, s);
        n--;
    }
    return s;
}

size_t utf8_charlen(const uint8_t *s, size_t len) {
    size_t n = 0;
    size_t i = 0;
    // Counts single bytes up to the first aligned address, so that the word loop can load from
    // there.
    for (; i < len && !word_aligned(s + i); i++) {
        n += utf8_is_lead(s[i]);
    }
    for (; i + 4 <= len; i += 4) {
        if (ascii_word(s + i)) {
            n += 4;
        } else {
            n += utf8_is_lead(s[i]) + utf8_is_lead(s[i + 1]) + utf8_is_lead(s[i + 2]) +
                 utf8_is_lead(s[i + 3]);
        }
    }
    for (; i < len; i++) {
        n += utf8_is_lead(s[i]);
    }
    return n;
}

size_t utf8_prefix_bytes(const uint8_t *s, size_t len, size_t n_chars) {
    size_t i = 0;
    while (i < len) {
        if (utf8_is_lead(s[i])) {
            // The count is tested only at a lead byte, so the last character keeps its
            // continuation bytes. For C3 A9 61 with n_chars 1, the result is 2.
            if (n_chars == 0) {
                return i;
            }
            n_chars--;
        }
        i++;
    }
    return len;
}

bool utf8_check(const uint8_t *s, size_t len) {
    size_t i = 0;
    while (i < len) {
        uint8_t b = s[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t n;
        unichar c, min;
        // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so both
        // fall through to the rejection.
        if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
            c = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            c = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            c = b & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // i < len holds here, so the subtraction cannot wrap.
        if (len - i < n) {
            return false;
        }
        for (size_t k = 1; k < n; k++) {
            if (!utf8_is_cont(s[i + k])) {
                return false;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // min catches overlong forms that the lead byte allows: E0 80 80 decodes to 0, below
        // 0x800. F4 90 80 80 gives 0x110000 and fails the upper limit.
        if (c < min || c > UNICHAR_MAX_CODE_POINT || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += n;
    }
    return true;
}

// Picks the shortest form by range, so 0x20AC becomes E2 82 AC. Surrogates are encoded like other
// three-byte values, and the result would then fail utf8_check.
size_t utf8_encode(unichar c, uint8_t out[4]) {
    if (c < 0x80) {
        out[0] = (uint8_t)c;
        return 1;
    } else if (c < 0x800) {
        out[0] = (uint8_t)(0xC0 | (c >> 6));
        out[1] = (uint8_t)(0x80 | (c & 0x3F));
        return 2;
    } else if (c < 0x10000) {
        out[0] = (uint8_t)(0xE0 | (c >> 12));
        out[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (uint8_t)(0x80 | (c & 0x3F));
        return 3;
    } else {
        out[0] = (uint8_t)(0xF0 | ((c >> 18) & 0x07));
        out[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
        out[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        out[3] = (uint8_t)(0x80 | (c & 0x3F));
        return 4;
    }
}

bool unichar_isspace(unichar c) {
    // The range from tab to carriage return also takes in newline, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool unichar_isalpha(unichar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool unichar_isdigit(unichar c) {
    return c >= '0' && c <= '9';
}

bool unichar_isxdigit(unichar c) {
    return unichar_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool unichar_isupper(unichar c) {
    return c >= 'A' && c <= 'Z';
}

bool unichar_islower(unichar c) {
    return c >= 'a' && c <= 'z';
}

bool unichar_isprint(unichar c) {
    return c >= 0x20 && c < 0x7F;
}

bool unichar_isident(unichar c) {
    // Position is not considered, so a leading digit passes as well.
    return unichar_isalpha(c) || unichar_isdigit(c) || c == '_';
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + ('a' - 'A') : c;
}

unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - ('a' - 'A') : c;
}

unsigned unichar_xdigit_value(unichar c) {
    if (c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case to lower: 'F' (0x46) becomes 0x66, giving 15.
    return (c | 0x20) - 'a' + 10;
}
