#pragma once
// Number parsers: integer, float and complex text. Used for literals in source and by int(),
// float(), complex(), json, struct format counts, the compiled-module loader and settings.
//
// With a non-null lexer a failure is raised as SyntaxError carrying the lexer's source name
// and current token line (a literal in source); otherwise as ValueError.

#include <cstddef>
#include <cstdint>

#include "py/formatfloat.h"
#include "py/lexer.h"
#include "py/obj.h"

// The integer in str[0 .. len) in base (0: by prefix, or 2..36): white space around it, an
// optional sign, a radix prefix matching base, underscores anywhere in the digits. Returns a
// small or big int. Raises ValueError "invalid syntax for integer with base %d" (base range
// errors as the argument check of `base`); may allocate.
nb_obj_t nb_parse_num_integer(const char *str, size_t len, nb_int_t base, nb_lexer_t *lex);

// The float (or complex) in str[0 .. len): white space around it, optional sign, inf /
// infinity / nan in any case; with allow_imag a trailing j or J makes it imaginary; with
// force_complex the result is always complex and "re+imj" forms are accepted. Raises ValueError
// "invalid syntax for number"; may allocate (complex results).
nb_obj_t nb_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              nb_lexer_t *lex);

// Length of the radix prefix at str[0 .. len) and the base it selects, updating *base (in: the
// requested base, 0 for any; out: 2..36, or 1 for a leading 0 under base 0: only zeros).
size_t nb_parse_num_base(const char *str, size_t len, nb_int_t *base);

// The decimal scanner and the power-of-ten scaling under these parsers (nb_parse_float_internal,
// nb_decimal_exp) belong to the float formatter: see py/formatfloat.h.
