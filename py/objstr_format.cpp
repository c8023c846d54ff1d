// str.format (also bytes.format) and the field printers shared with % formatting.

#include <climits>
#include <cstring>

#include "py/formatfloat.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr_internal.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/unicode.h"

// ---------------------------------------------------------------------------------------------
// Shared field printers

size_t nb_str_encode_format_char(bool is_bytes, nb_int_t c, uint8_t out[4]) {
    // The range check runs on the signed nb_int_t before narrowing, so 256 raises OverflowError
    // instead of becoming byte 0, and -1 instead of becoming 255.
    if (is_bytes) {
        if (c < 0 || c > 0xFF) {
            nb_raise_OverflowError_varg(NB_ERROR_TEXT("%%c arg not in range(256)"));
        }
        out[0] = (uint8_t)c;
        return 1;
    }
    // The signed comparison also rejects negatives here, before the cast to unichar could turn
    // them into large code points.
    if (c < 0 || c > (nb_int_t)UNICHAR_MAX_CODE_POINT) {
        nb_raise_OverflowError_varg(NB_ERROR_TEXT("%%c arg not in range(0x110000)"));
    }
    return utf8_encode((unichar)c, out);
}

// The order matters: the precision cuts the data first, then the width is measured on what is
// left. For "hello" with prec 3 and width 5, "hel" is printed with two columns of fill.
int nb_str_print_field(const nb_print_t *print, bool is_bytes, const uint8_t *data, size_t len,
                       unsigned flags, const char *fill, size_t fill_len, int width, int prec) {
    // A negative prec means no limit. The cut counts characters for str, so it never splits a
    // multi-byte character, and bytes for bytes.
    if (prec >= 0) {
        len = is_bytes ? (len < (size_t)prec ? len : (size_t)prec)
                       : utf8_prefix_bytes(data, len, (size_t)prec);
    }
    // Columns are passed separately from the byte length because they differ for non-ASCII text:
    // "é" is two bytes but one column, and padding by bytes would come out one short.
    size_t cols = nb_str_count_units(is_bytes, data, len);
    return nb_print_strn_cols(print, reinterpret_cast<const char *>(data), len, cols, flags, fill,
                              fill_len, width);
}

// ---------------------------------------------------------------------------------------------
// str.format

namespace {

// One state serves a whole format call. It goes by pointer into nested format specifiers, so
// automatic numbering runs on across them: in "{:{}}" the value is argument 0 and the width is
// argument 1.
struct format_state_t {
    const nb_obj_t *args; // positional arguments (after the format itself)
    size_t n_args;
    nb_map_t *kwargs;
    int arg_i;     // next automatic index; 0 before any field, -1 after a manual index
    bool is_bytes; // a bytes format: widths count bytes, %c gives one byte
};

// The parsed [[fill]align][sign][#][0][width][,|_][.precision][type].
struct field_format_t {
    // Four bytes hold one UTF-8 character of the longest form. The bytes are not zero-terminated;
    // fill_len gives their number.
    char fill[4];
    size_t fill_len; // 0: none given
    char align;      // 0 or one of < > = ^
    char sign;       // 0 or one of + - space
    bool alt;
    bool zero;
    int width; // -1: none
    // The separator ',' or '_' as written, 0 when none was given.
    char grouping;
    int prec; // -1: none
    // 0 when no type letter was given; format_field then picks the presentation from the value.
    char type;
};

} // namespace

[[noreturn]] static void unmatched(char c) {
    nb_raise_ValueError_varg(NB_ERROR_TEXT("unmatched '%c' in format"), c);
}

[[noreturn]] static void invalid_field_format() {
    nb_raise_ValueError(NB_ERROR_TEXT("invalid format specifier"));
}

[[noreturn]] static void unknown_code(char type, nb_obj_t value) {
    nb_raise_ValueError_varg(NB_ERROR_TEXT("unknown format code '%c' for object of type '%q'"),
                             type, nb_obj_get_type_qstr(value));
}

// Reads decimal digits; saturates at INT_MAX (a field that wide fails for memory, not by
// wrapping to a small or negative width).
static int read_count(const uint8_t **ps, const uint8_t *top) {
    const uint8_t *s = *ps;
    int n = 0;
    while (s < top && unichar_isdigit(*s)) {
        int d = *s++ - '0';
        // The limit is tested before multiplying, so the arithmetic cannot overflow. With a 32-bit
        // int, 214748364 followed by 7 still gives 2147483647, while a following 8 saturates. Once
        // saturated, n stays there, and the remaining digits are still consumed so that *ps ends
        // after the whole number.
        n = n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d;
    }
    *ps = s;
    return n;
}

static bool is_align(uint8_t c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Reads the parts strictly in grammar order, each one optional, with s moving past what was
// recognised. Whatever is left at the end is an error, so parts in the wrong order are rejected
// too. An empty range is valid and leaves the defaults.
static void parse_field_format(const uint8_t *s, const uint8_t *top, bool is_bytes, field_format_t *field_fmt) {
    memset(field_fmt, 0, sizeof(*field_fmt));
    field_fmt->width = -1;
    field_fmt->prec = -1;
    if (s < top) {
        // n is the byte length of the first character, which may be a fill: one for a bytes
        // format, the decoded length for str.
        size_t n = 1;
        if (!is_bytes) {
            utf8_decode(s, top, &n);
        }
        // The fill form must be tried before the bare alignment, because a fill may itself be an
        // alignment character: "<>5" means fill '<' with align '>', not align '<' followed by
        // junk.
        if (s + n < top && is_align(s[n])) {
            memcpy(field_fmt->fill, s, n);
            field_fmt->fill_len = n;
            field_fmt->align = (char)s[n];
            s += n + 1;
        } else if (is_align(*s)) {
            field_fmt->align = (char)*s++;
        }
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        field_fmt->sign = (char)*s++;
    }
    if (s < top && *s == '#') {
        field_fmt->alt = true;
        s++;
    }
    // The '0' is taken before the width is read, so "05" gives zero with width 5, and "0" alone
    // gives zero with the width still -1.
    if (s < top && *s == '0') {
        field_fmt->zero = true;
        s++;
    }
    if (s < top && unichar_isdigit(*s)) {
        field_fmt->width = read_count(&s, top);
    }
    if (s < top && (*s == ',' || *s == '_')) {
        field_fmt->grouping = (char)*s++;
    }
    if (s < top && *s == '.') {
        s++;
        // A '.' needs at least one digit after it; otherwise read_count would return 0 and
        // silently ask for precision 0.
        if (s >= top || !unichar_isdigit(*s)) {
            invalid_field_format();
        }
        field_fmt->prec = read_count(&s, top);
    }
    if (s < top && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        field_fmt->type = (char)*s++;
    }
    if (s < top) {
        invalid_field_format();
    }
}

static bool all_digits(const uint8_t *s, const uint8_t *top) {
    // An empty range gives true, so field_value must deal with the empty name before calling this.
    for (; s < top; s++) {
        if (!unichar_isdigit(*s)) {
            return false;
        }
    }
    return true;
}

// The value of a field name: positional (automatic or numbered) or keyword.
static nb_obj_t field_value(format_state_t *st, const uint8_t *name, const uint8_t *name_top) {
    for (const uint8_t *p = name; p < name_top; p++) {
        if (*p == '.' || *p == '[') {
            nb_raise_NotImplementedError(NB_ERROR_TEXT("attributes not supported"));
        }
    }
    size_t index;
    if (name == name_top) {
        if (st->arg_i < 0) {
            nb_raise_ValueError(NB_ERROR_TEXT(
                "can't switch from manual field specification to automatic field numbering"));
        }
        // The counter moves past 0 with the first automatic field, which is how a later numbered
        // field notices the mix.
        index = (size_t)st->arg_i++;
    } else if (all_digits(name, name_top)) {
        const uint8_t *p = name;
        int n = read_count(&p, name_top);
        // A test for > 0 is enough: 0 means no field has been numbered yet, and -1 means earlier
        // ones were numbered by hand, which is allowed.
        if (st->arg_i > 0) {
            nb_raise_ValueError(NB_ERROR_TEXT(
                "can't switch from automatic field numbering to manual field specification"));
        }
        st->arg_i = -1;
        index = (size_t)n;
    } else {
        size_t len = (size_t)(name_top - name);
        // When q is 0 the map lookup is skipped, and the name ends in the same KeyError as a
        // keyword that is not in the map.
        qstr q = qstr_find_strn(reinterpret_cast<const char *>(name), len);
        nb_map_elem_t *e = nullptr;
        if (q != 0 && st->kwargs != nullptr) {
            e = nb_map_lookup(st->kwargs, nb_obj_new_qstr(q), NB_MAP_LOOKUP);
        }
        if (e == nullptr) {
            nb_raise_type_arg(&nb_type_KeyError,
                              nb_obj_new_str(reinterpret_cast<const char *>(name), len));
        }
        return e->value;
    }
    // n_args does not count the format itself, so index 0 is the first argument after it. An
    // oversized number was saturated by read_count and fails here rather than wrapping round to a
    // valid index.
    if (index >= st->n_args) {
        nb_raise_IndexError_varg(NB_ERROR_TEXT("%q index out of range"), NB_QSTR_tuple);
    }
    return st->args[index];
}

static bool is_integer_value(nb_obj_t v) {
    // The bool objects count as integers, so True with a specifier such as "5" takes the integer
    // branch of format_field, not the text one.
    return nb_obj_is_small_int(v) || nb_obj_is_heap_int(v) || v == nb_const_false ||
           v == nb_const_true;
}

// Pads the ASCII text of a number (sign, prefix, digits, as printed without width) with a fill
// of several bytes; '=' puts the padding between sign/prefix and digits.
static void pad_number(const nb_print_t *print, const char *text, size_t len, size_t head,
                       const field_format_t &field_fmt, unsigned flags) {
    // For "-42" with head 1 and width 6, the '-' goes out first, then "42" is padded to the
    // remaining 5 columns, which puts three fills between them.
    if (field_fmt.align == '=') {
        print->print_strn(print->data, text, head);
        // When the head alone uses up the width, the rest is printed with width 0, so the
        // subtraction never yields a negative width.
        int width = field_fmt.width > (int)head ? field_fmt.width - (int)head : 0;
        nb_print_strn_cols(print, text + head, len - head, len - head, 0, field_fmt.fill, field_fmt.fill_len,
                           width);
        return;
    }
    nb_print_strn_cols(print, text, len, len, flags, field_fmt.fill, field_fmt.fill_len, field_fmt.width);
}

// Length of the sign and base prefix at the start of a number's text.
static size_t number_head(const char *text, size_t len, bool alt) {
    // For "-0x1f" the result is 3 with alt and 1 without it. The length checks come before each
    // access because text is given by length.
    size_t head = 0;
    if (head < len && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        head++;
    }
    if (alt && head + 1 < len && text[head] == '0' && strchr("bBoOxX", text[head + 1]) != nullptr) {
        head += 2;
    }
    return head;
}

// First settles fill, alignment and flags in a form common to the value kinds, then takes one of
// three branches: integer, float, or text for everything else. Values are written through print;
// out is used directly just to reserve room.
static void format_field(vstr_t *out, const nb_print_t *print, format_state_t *st, nb_obj_t value,
                         const field_format_t &field_fmt) {
    // These two checks look at the specifier alone, before the kind of the value is known.
    if (field_fmt.sign != 0 && field_fmt.type == 's') {
        nb_raise_ValueError(NB_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (field_fmt.sign != 0 && field_fmt.type == 'c') {
        nb_raise_ValueError(NB_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
    }
    bool is_int = is_integer_value(value);
    bool is_number = is_int || nb_obj_is_float(value);
    char fill[4] = {' '};
    size_t fill_len = 1;
    // An explicit fill wins over the '0' flag, which supplies a fill character only when none was
    // written.
    if (field_fmt.fill_len > 0) {
        memcpy(fill, field_fmt.fill, field_fmt.fill_len);
        fill_len = field_fmt.fill_len;
    } else if (field_fmt.zero) {
        fill[0] = '0';
    }
    char align = field_fmt.align;
    if (align == 0) {
        // The '0' flag implies '=' for numbers only: -42 with "06" becomes "-00042", while the
        // text "ab" with "05" is left-aligned with '0' as fill and becomes "ab000". Without the
        // flag, numbers go right and the rest left.
        align = field_fmt.zero && is_number ? '=' : is_number ? '>' : '<';
    }
    unsigned flags = 0;
    if (align == '<') {
        flags |= NB_PRINT_FLAG_LEFT_ADJUST;
    } else if (align == '^') {
        flags |= NB_PRINT_FLAG_CENTER_ADJUST;
    } else if (align == '=') {
        flags |= NB_PRINT_FLAG_PAD_AFTER_SIGN;
    }
    if (field_fmt.sign == '+') {
        flags |= NB_PRINT_FLAG_SHOW_SIGN;
    } else if (field_fmt.sign == ' ') {
        flags |= NB_PRINT_FLAG_SPACE_SIGN;
    }
    if (field_fmt.alt) {
        flags |= NB_PRINT_FLAG_SHOW_PREFIX;
    }
    // The separator character itself travels in the flag word, starting at NB_PRINT_FLAG_SEP_POS.
    // A grouping of 0 adds no bits.
    flags |= (unsigned)(uint8_t)field_fmt.grouping << NB_PRINT_FLAG_SEP_POS;
    // Room for the field up front, so that wide padding grows the buffer once (or fails at once).
    if (field_fmt.width > 0) {
        vstr_ensure_extra(out, m_size_mul((size_t)field_fmt.width, fill_len));
    }
    field_format_t padded = field_fmt; // the format field_fmt with the fill and alignment in effect
    memcpy(padded.fill, fill, sizeof(fill));
    padded.fill_len = fill_len;
    padded.align = align;

    char type = field_fmt.type;
    // The test for 0 is needed because strchr also finds the terminating 0 of its string, which
    // would make a missing type look like a float type.
    bool float_type = type != 0 && strchr("eEfFgG%", type) != nullptr;
    // An integer with a float type skips this branch and is converted to float below, so 3 with
    // ".1f" prints as a float.
    if (is_int && !float_type) {
        unsigned base = 10;
        int base_char = 'a';
        switch (type) {
        case 0:
        case 'd':
        case 'n':
            break;
        case 'x':
            base = 16;
            break;
        case 'X':
            base = 16;
            base_char = 'A';
            break;
        case 'b':
            base = 2;
            break;
        case 'o':
            base = 8;
            flags |= NB_PRINT_FLAG_SHOW_OCTAL_LETTER;
            break;
        case 'c': {
            uint8_t enc[4];
            size_t n = nb_str_encode_format_char(st->is_bytes, nb_obj_get_int(value), enc);
            // The encoded character may take n bytes but fills one column. Masking the flags keeps
            // sign, prefix and grouping out of its padding.
            nb_print_strn_cols(print, reinterpret_cast<const char *>(enc), n, 1,
                               flags & (NB_PRINT_FLAG_LEFT_ADJUST | NB_PRINT_FLAG_CENTER_ADJUST),
                               fill, fill_len, field_fmt.width);
            return;
        }
        default:
            unknown_code(type, value);
        }
        // A fill of one byte fits the number printer's own padding, which needs no temporary
        // buffer.
        if (fill_len == 1) {
            nb_print_nb_int(print, value, base, base_char, flags, fill[0], field_fmt.width, 0);
            return;
        }
        // A fill of several bytes: print the bare number, then pad it.
        vstr_t tmp;
        nb_print_t tmp_print;
        vstr_init_print(&tmp, 16, &tmp_print);
        // Width 0 and the cleared pad flag give the bare text, while the sign and prefix flags
        // stay so that number_head finds them and pad_number counts them in the width.
        nb_print_nb_int(&tmp_print, value, base, base_char, flags & ~NB_PRINT_FLAG_PAD_AFTER_SIGN,
                        ' ', 0, 0);
        pad_number(print, tmp.buf, tmp.len, number_head(tmp.buf, tmp.len, field_fmt.alt), padded, flags);
        vstr_clear(&tmp);
        return;
    }
    // is_int can be true here only with a float type, as the branch above returns or raises for
    // other integers.
    if (is_int || nb_obj_is_float(value)) {
        nb_float_t f = nb_obj_get_float(value);
        switch (type) {
        case 0:
        case 'n':
            type = 'g';
            break;
        case '%':
            // The value is scaled and then printed as 'f', with a flag for the percent sign: 0.25
            // with ".1%" becomes 25.0 and prints as "25.0%".
            f *= 100.0f;
            type = 'f';
            flags |= NB_PRINT_FLAG_ADD_PERCENT;
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            break;
        default:
            unknown_code(type, value);
        }
        if (fill_len == 1) {
            nb_print_float(print, f, type, flags, fill[0], field_fmt.width, field_fmt.prec);
            return;
        }
        vstr_t tmp;
        nb_print_t tmp_print;
        vstr_init_print(&tmp, NB_FLOAT_BUF_SIZE, &tmp_print);
        nb_print_float(&tmp_print, f, type, flags & ~NB_PRINT_FLAG_PAD_AFTER_SIGN, ' ', 0,
                       field_fmt.prec);
        // alt is passed as false because float text has no base prefix, so the head is at most the
        // sign.
        pad_number(print, tmp.buf, tmp.len, number_head(tmp.buf, tmp.len, false), padded, flags);
        vstr_clear(&tmp);
        return;
    }
    // Anything else is formatted as its text.
    if (align == '=') {
        // Reached only by an '=' written in the specifier, since the one implied by '0' is limited
        // to numbers.
        nb_raise_ValueError(NB_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        unknown_code(type, value);
    }
    // Type 's' with a sign was refused at the top; this catches a sign with no type letter once
    // the value proves to be text.
    if (field_fmt.sign != 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    // The replacement must happen before nb_str_self_data, which gets a str from here on.
    if (!nb_obj_is_str(value)) {
        value = nb_str_from_print(value, PRINT_STR);
    }
    size_t len;
    const uint8_t *data = nb_str_self_data(value, &len);
    // The precision shortens the text here, so "abcdef" with "5.2" prints "ab" and three spaces.
    nb_str_print_field(print, st->is_bytes, data, len,
                       flags & (NB_PRINT_FLAG_LEFT_ADJUST | NB_PRINT_FLAG_CENTER_ADJUST), fill,
                       fill_len, field_fmt.width, field_fmt.prec);
}

// Formats str[0 .. top) into out (whose sink is print).
static void format_into(vstr_t *out, const nb_print_t *print, format_state_t *st,
                        const uint8_t *str, const uint8_t *top) {
    // out and print lead to the same buffer: literal text is added to out directly, field values
    // go through print, and their order in the result is the order of the calls.
    while (str < top) {
        uint8_t c = *str++;
        if (c == '}') {
            if (str < top && *str == '}') {
                str++;
                vstr_add_byte(out, '}');
                continue;
            }
            unmatched('}');
        }
        if (c != '{') {
            // copy the run of plain text at once
            const uint8_t *run = str - 1;
            while (str < top && *str != '{' && *str != '}') {
                str++;
            }
            vstr_add_strn(out, reinterpret_cast<const char *>(run), (size_t)(str - run));
            continue;
        }
        if (str < top && *str == '{') {
            str++;
            vstr_add_byte(out, '{');
            continue;
        }

        // A replacement field: {[name][!conversion][:format]}
        const uint8_t *name = str;
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            str++;
        }
        const uint8_t *name_top = str;
        char conversion = 0;
        if (str < top && *str == '!') {
            str++;
            if (str >= top) {
                unmatched('{');
            }
            conversion = (char)*str++;
            if (conversion != 'r' && conversion != 's') {
                nb_raise_ValueError(NB_ERROR_TEXT("bad conversion specifier"));
            }
            if (str < top && *str != ':' && *str != '}') {
                nb_raise_ValueError(NB_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        // Without a ':' both pointers stay null and with "{:}" they meet at the closing brace, so
        // equality covers both forms of an empty specifier.
        const uint8_t *field_fmt = nullptr;
        const uint8_t *fmt_top = nullptr;
        bool fmt_nested = false;
        if (str < top && *str == ':') {
            field_fmt = ++str;
            // Depth 1 stands for this field's own brace. In "{:{}}" the inner pair goes to 2 and
            // back to 1, and the last '}' brings it to 0 and ends the scan with str on it.
            int depth = 1;
            while (str < top) {
                if (*str == '{') {
                    depth++;
                    fmt_nested = true;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
                str++;
            }
            fmt_top = str;
        }
        if (str >= top) {
            unmatched('{');
        }
        if (*str != '}') {
            nb_raise_ValueError(NB_ERROR_TEXT("expected ':' after format specifier"));
        }
        str++;

        // The value is fetched before the nested specifier is formatted, so the outer field takes
        // the earlier automatic index.
        nb_obj_t value = field_value(st, name, name_top);
        if (conversion != 0 || field_fmt == fmt_top) {
            nb_print_kind_t kind = conversion == 'r' ? PRINT_REPR : PRINT_STR;
            // Without a specifier the value is printed straight into the output, with no temporary
            // string.
            if (field_fmt == fmt_top) {
                nb_obj_print_helper(print, value, kind);
                continue;
            }
            // From here the value is a str, so text rules apply: 7 with "!r:5" is left-aligned,
            // and a type such as 'd' raises.
            value = nb_str_from_print(value, kind);
        }
        vstr_t fmt_buf;
        // A null buf marks that no nested buffer exists; the test after parsing relies on it.
        fmt_buf.buf = nullptr;
        if (fmt_nested) {
            // The format field_fmt holds fields of its own: format it first (recursion driven by
            // data, hence the stack check).
            nb_cstack_check();
            nb_print_t fmt_print;
            vstr_init_print(&fmt_buf, 16, &fmt_print);
            format_into(&fmt_buf, &fmt_print, st, field_fmt, fmt_top);
            field_fmt = reinterpret_cast<const uint8_t *>(fmt_buf.buf);
            fmt_top = field_fmt + fmt_buf.len;
        }
        field_format_t fs;
        parse_field_format(field_fmt, fmt_top, st->is_bytes, &fs);
        // The buffer can go now because fs holds copies, including the fill bytes, and no pointers
        // into the specifier text.
        if (fmt_buf.buf != nullptr) {
            vstr_clear(&fmt_buf);
        }
        format_field(out, print, st, value, fs);
    }
}

nb_obj_t nb_obj_str_format(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs) {
    nb_obj_t self = args[0];
    const nb_obj_type_t *type = nb_str_result_type(self);
    size_t len;
    const uint8_t *fmt = nb_str_self_data(self, &len);
    // args[0] is the format, so n_args must be at least 1; field numbers count from args + 1.
    format_state_t st = {args + 1, n_args - 1, kwargs, 0, nb_str_type_is_bytes(type)};
    vstr_t out;
    nb_print_t print;
    // The first capacity is the format's length plus 16, or the bare length if that sum would
    // wrap.
    vstr_init_print(&out, len + 16 < len ? len : len + 16, &print);
    format_into(&out, &print, &st, fmt, fmt + len);
    // The buffer passes to the result, which has the type chosen from the format, so out is not
    // cleared here.
    return nb_obj_new_str_type_from_vstr(type, &out);
}
