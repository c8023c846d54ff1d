// Number parsers for literals and for the conversions of int(), float() and complex().
//
// The decimal scanner itself (nb_parse_float_internal) and the scaling by powers of ten live
// with the float formatter, which reads its own output back with them.

#include "py/parsenum.h"

#include <cmath>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse_deps.h"
#include "py/runtime.h"

static bool parsenum_is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static const char *skip_space(const char *str, const char *top) {
    while (str < top && parsenum_is_space(*str)) {
        ++str;
    }
    return str;
}

// Raises exc, turned into a SyntaxError at the current token when it comes from a literal.
[[noreturn]] static void raise_number_error(nb_obj_t exc, nb_lexer_t *lex) {
    if (lex != nullptr) {
        nb_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    }
    nlr_raise(exc);
}

size_t nb_parse_num_base(const char *str, size_t len, nb_int_t *base) {
    const char *p = str;
    if (len >= 2 && p[0] == '0') {
        char c = char(p[1] | 0x20);
        if (c == 'x' && (*base == 0 || *base == 16)) {
            *base = 16;
            p += 2;
        } else if (c == 'o' && (*base == 0 || *base == 8)) {
            *base = 8;
            p += 2;
        } else if (c == 'b' && (*base == 0 || *base == 2)) {
            *base = 2;
            p += 2;
        } else if (*base == 0) {
            *base = 1; // a leading zero under base 0: only zeros may follow ("00")
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return size_t(p - str);
}

// Value of digit c in bases up to 36, or 36 for anything else.
static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return unsigned(c - '0');
    }
    char l = char(c | 0x20);
    if (l >= 'a' && l <= 'z') {
        return unsigned(l - 'a' + 10);
    }
    return 36;
}

nb_obj_t nb_parse_num_integer(const char *str, size_t len, nb_int_t base, nb_lexer_t *lex) {
    const char *top = str + len;
    if (base != 0) {
        nb_arg_validate_int_range(base, 2, 36, NB_QSTR_base);
    }
    str = skip_space(str, top);
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    str += nb_parse_num_base(str, size_t(top - str), &base);
    // Base 1 only lets zeros through; the digit test below still uses the real base 10.
    unsigned radix = base == 1 ? 1 : unsigned(base);

    nb_obj_t result = NB_OBJ_NULL;
    const char *digits = str;
    bool any_digit = false;
    nb_int_t value = 0;
    for (; str < top; ++str) {
        if (*str == '_') {
            continue;
        }
        unsigned d = digit_value(*str);
        if (d >= radix) {
            break;
        }
        any_digit = true;
        // Overflow-checked: past the small-int range the big-int reader starts over.
        if (__builtin_mul_overflow(value, nb_int_t(radix), &value) ||
            __builtin_add_overflow(value, nb_int_t(d), &value) || value > NB_SMALL_INT_MAX) {
            const char *p = digits;
            result = nb_obj_new_int_from_str_len(&p, size_t(top - digits), neg, radix);
            str = p;
            break;
        }
    }
    if (result == NB_OBJ_NULL) {
        result = nb_obj_new_small_int(neg ? -value : value);
    }
    str = skip_space(str, top);
    if (!any_digit || str != top) {
        nb_obj_t exc = nb_obj_new_exception_msg_varg(
            lex != nullptr ? &nb_type_SyntaxError : &nb_type_ValueError,
            NB_ERROR_TEXT("invalid syntax for integer with base %d"), int(base == 1 ? 0 : base));
        raise_number_error(exc, lex);
    }
    return result;
}

// Reads one real number (optionally imaginary) at *pstr: sign, inf/infinity/nan, a bare j
// (meaning 1j when imaginary numbers are allowed) or a decimal number. False when there is none.
static bool parse_decimal_part(const char **pstr, const char *top, bool allow_imag,
                               nb_float_t *value, bool *imag) {
    const char *str = *pstr;
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    auto word_at = [&](const char *word, size_t n) {
        if (size_t(top - str) < n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if ((str[i] | 0x20) != word[i]) {
                return false;
            }
        }
        return true;
    };
    nb_float_t v;
    *imag = false;
    if (allow_imag && str < top && (*str | 0x20) == 'j') {
        v = 1.0f;
        *imag = true;
        ++str;
    } else if (word_at("inf", 3)) {
        v = INFINITY;
        str += word_at("infinity", 8) ? 8 : 3;
    } else if (word_at("nan", 3)) {
        v = NAN;
        str += 3;
    } else {
        // Null: no digit in the mantissa ('.', 'e5') or none in the exponent ('1e').
        const char *end = nb_parse_float_internal(str, size_t(top - str), &v);
        if (end == nullptr) {
            return false;
        }
        str = end;
    }
    if (!*imag && allow_imag && str < top && (*str | 0x20) == 'j') {
        *imag = true;
        ++str;
    }
    *value = neg ? -v : v;
    *pstr = str;
    return true;
}

nb_obj_t nb_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              nb_lexer_t *lex) {
    const char *top = str + len;
    nb_float_t real = 0.0f, value = 0.0f;
    bool imag = false;
    str = skip_space(str, top);
    if (!parse_decimal_part(&str, top, allow_imag, &value, &imag)) {
        goto fail;
    }
    str = skip_space(str, top);
    if (str < top) {
        // complex("1+2j"): a real part, then a signed imaginary part; nothing else may follow.
        if (!force_complex || imag || (*str != '+' && *str != '-')) {
            goto fail;
        }
        real = value;
        if (!parse_decimal_part(&str, top, allow_imag, &value, &imag) || !imag) {
            goto fail;
        }
        str = skip_space(str, top);
        if (str < top) {
            goto fail;
        }
    }
    if (imag) {
        return nb_obj_new_complex(real, value);
    }
    if (force_complex) {
        return nb_obj_new_complex(value, 0.0f);
    }
    return nb_obj_new_float(value);

fail:
    nb_obj_t exc =
        nb_obj_new_exception_msg(lex != nullptr ? &nb_type_SyntaxError : &nb_type_ValueError,
                                 NB_ERROR_TEXT("invalid syntax for number"));
    raise_number_error(exc, lex);
}
