#pragma once
// Single-precision floats to text and back.
//
// Everything here is single precision (the board has no FPU and no double support worth the
// flash). The printer makes at most 9 significant digits from one scaled 32-bit mantissa per
// pass and checks each candidate by reading it back with the scanner below, so the text of
// repr() is the shortest that reads back to the same float object (whose word keeps all but the
// two lowest mantissa bits). None of these functions allocates.

#include <cstddef>
#include <cstdint>

struct nb_print_t;

// Size of the buffer nb_print_float formats into; nb_format_float gets 3 bytes less, which leave
// room for the ".0" and "%" the print flags may append.
constexpr size_t NB_FLOAT_BUF_SIZE = 36;

// x * 10**e rounded once to the nearest float (ties to even), with gradual underflow into
// subnormals, 0 and inf at the ends; computed on a 64-bit integer significand, so it is exact
// for -13 <= e <= 27 and otherwise off only when x * 10**e lies within 2**-60 of a tie. Returns x
// for e = 0, zeros, infinities and NaN.
float nb_decimal_exp(float x, int e);

// Scans an unsigned decimal number at str[0..len): digits with an optional point, an optional
// exponent (e or E, optional sign, digits), underscores skipped anywhere. Stores the value in
// *out and returns the end of the scanned text; null when the mantissa has no digit ('.', 'e5')
// or an exponent has none ('1e', '2e+'). The first nine or ten significant digits count (a
// 32-bit mantissa); the value of those is correctly rounded.
const char *nb_parse_float_internal(const char *str, size_t len, float *out);

// Reads a whole text as a real number, as float() does: white space around it, an optional
// sign, then inf, infinity or nan in any case, or a decimal number. True and *out set when the
// text is exactly that; false otherwise (*out untouched).
bool nb_parse_float_text(const char *str, size_t len, float *out);

// Digit-writing modes of the formatter.
enum nb_format_mode_t : uint8_t { NB_FORMAT_MODE_E, NB_FORMAT_MODE_F, NB_FORMAT_MODE_G };

// Writes f into buf[0..size) (size > 18; at most size - 1 characters and a NUL) in the style of
// `fmt` ('e' 'f' 'g', or upper case for upper-case letters; any other letter is 'e') with `prec`
// digits (negative: 6; 99: the shortest text that reads back to f). `sign` ('+', ' ' or 0) is
// written before a non-negative value. Returns the characters written. Never fails.
int nb_format_float(float f, char *buf, size_t size, char fmt, int prec, char sign);

// The formatter's digit writer: writes the `num_digits` digits of `mantissa` (cap = 10**num_digits)
// at s, with the decimal point after `point` + 1 digits (`point` < 0: a point is already written),
// `trailing_zeros` zeros after them, and the exponent `e` as the mode requires (G mode chooses
// fixed or exponent form by `exp_threshold`). NUL-terminated; returns the length from buf.
size_t nb_format_mantissa(uint32_t mantissa, uint32_t cap, char *buf, char *s, int num_digits,
                          int exp_threshold, int trailing_zeros, int point, int e,
                          nb_format_mode_t mode, char e_char);

// nb_format_float into buf[0..NB_FLOAT_BUF_SIZE) with the additions of the print flags: ".0"
// when `always_decimal` and the text has no point, exponent or letters; "%" when `add_percent`.
// Returns the length.
int nb_format_float_text(float f, char *buf, char fmt, int prec, char sign, bool always_decimal,
                         bool add_percent);

// repr() and str() of a float into buf[0..NB_FLOAT_BUF_SIZE): the shortest read-back form with
// ".0" appended when it has no point, exponent or letters ("1.0", "1e+16", "nan", "-0.0").
// Returns the length.
int nb_format_float_repr(float f, char *buf);

// Prints f (in formatfloat_print.cpp) as the printf directives e f g (fmt as nb_format_float) with
// the print flags of print.h (sign, space, always-decimal, add-percent, pad-after-sign), padded to
// `width` with `fill`. Returns the bytes written; raises only what the sink raises.
int nb_print_float(const nb_print_t *print, float f, char fmt, unsigned flags, char fill, int width,
                   int prec);
