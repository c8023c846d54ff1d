// Print sinks, padding, integer output and the nb_printf family.

#include "py/print.h"

#include <climits>
#include <cstring>

#include "py/formatfloat.h"
#include "py/message.h"
#include "py/misc.h"
#include "py/objstr_deps.h"
#include "py/qstr.h"

// Expanded messages are at most 255 bytes.
constexpr size_t MESSAGE_BUF_SIZE = 256;

static void plat_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    nb_hal_stdout_tx_strn_cooked(str, len);
}

const nb_print_t nb_plat_print = {nullptr, plat_print_strn};

int nb_print_str(const nb_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// ---------------------------------------------------------------------------------------------
// Padding

// Pad text goes out in chunks of at most this many characters.
constexpr size_t PAD_CHUNK = 16;

// Writes n copies of the fill character fill[0 .. fill_len).
static void pad_run(const nb_print_t *print, const char *fill, size_t fill_len, size_t n) {
    char chunk[PAD_CHUNK * 4];
    size_t per = n < PAD_CHUNK ? n : PAD_CHUNK;
    for (size_t i = 0; i < per; i++) {
        memcpy(chunk + i * fill_len, fill, fill_len);
    }
    while (n > 0) {
        size_t k = n < PAD_CHUNK ? n : PAD_CHUNK;
        print->print_strn(print->data, chunk, k * fill_len);
        n -= k;
    }
}

// Writes n characters of zero padding that continue the digit grouping of the text after them:
// counting columns from the right end of that text (which has n_cols columns), the column k
// holds the separator when (k + 1) is a multiple of the period.
static void pad_grouped(const nb_print_t *print, char grouping, size_t n_cols, size_t n) {
    size_t period = grouping == '_' ? 5 : 4;
    char chunk[PAD_CHUNK];
    size_t k = n_cols + n; // one past the leftmost padding column
    while (n > 0) {
        size_t m = n < PAD_CHUNK ? n : PAD_CHUNK;
        for (size_t i = 0; i < m; i++) {
            k--;
            chunk[i] = (k + 1) % period == 0 ? grouping : '0';
        }
        print->print_strn(print->data, chunk, m);
        n -= m;
    }
}

int nb_print_strn_cols(const nb_print_t *print, const char *str, size_t len, size_t n_cols,
                       unsigned flags, const char *fill, size_t fill_len, int width) {
    size_t pad = 0;
    if (width > 0 && (size_t)width > n_cols) {
        pad = (size_t)width - n_cols;
    }
    size_t left = 0;
    size_t right = 0;
    if (flags & NB_PRINT_FLAG_LEFT_ADJUST) {
        right = pad;
    } else if (flags & NB_PRINT_FLAG_CENTER_ADJUST) {
        left = pad / 2;
        right = pad - left;
    } else {
        left = pad;
    }
    char grouping = (char)(flags >> NB_PRINT_FLAG_SEP_POS);
    bool zeros = fill_len == 1 && fill[0] == '0';
    size_t written = 0;
    if (left > 0) {
        if (zeros && grouping != 0) {
            // A field never starts with a separator: when it would, it gets one more zero.
            size_t period = grouping == '_' ? 5 : 4;
            if ((size_t)width % period == 0) {
                left++;
            }
            pad_grouped(print, grouping, n_cols, left);
            written += left;
        } else {
            pad_run(print, fill, fill_len, left);
            written += left * fill_len;
        }
    }
    if (len > 0) {
        print->print_strn(print->data, str, len);
        written += len;
    }
    if (right > 0) {
        pad_run(print, fill, fill_len, right);
        written += right * fill_len;
    }
    return (int)written;
}

int nb_print_strn(const nb_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width) {
    if (fill == 0) {
        fill = ' ';
    }
    return nb_print_strn_cols(print, str, len, len, flags, &fill, 1, width);
}

// ---------------------------------------------------------------------------------------------
// Integers

// Room for 32 binary digits, 7 separators, a 2-character prefix and a sign.
constexpr size_t INT_BUF_SIZE = 48;

// Writes the digits of u in base (2, 8, 10 or 16) ending just before *end, with a separator after
// every three (base 10) or four (other bases) digits; returns the first digit.
static char *format_uint(char *end, uint32_t u, unsigned base, int base_char, char grouping) {
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    char *p = end;
    do {
        if (grouping != 0 && in_group == group) {
            *--p = grouping;
            in_group = 0;
        }
        unsigned d;
        if (base == 10) {
            d = u % 10;
            u /= 10;
        } else {
            unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
            d = u & (base - 1);
            u >>= shift;
        }
        *--p = (char)(d < 10 ? '0' + d : base_char + d - 10);
        in_group++;
    } while (u != 0);
    return p;
}

static const char *int_prefix(unsigned base, int base_char, unsigned flags) {
    if (!(flags & NB_PRINT_FLAG_SHOW_PREFIX)) {
        return "";
    }
    switch (base) {
    case 2:
        return "0b";
    case 8:
        return (flags & NB_PRINT_FLAG_SHOW_OCTAL_LETTER) ? "0o" : "0";
    case 16:
        return base_char == 'A' ? "0X" : "0x";
    default:
        return "";
    }
}

// Common tail of integer output: sign (0 for none), prefix and the digits of the magnitude,
// padded as nb_print_nb_int describes.
static int print_int_parts(const nb_print_t *print, char sign, const char *prefix,
                           const char *digits, size_t n_digits, unsigned flags, char fill,
                           int width, int prec) {
    if (!(flags & (NB_PRINT_FLAG_LEFT_ADJUST | NB_PRINT_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    size_t prefix_len = strlen(prefix);
    size_t head_len = (sign != 0) + prefix_len;
    int written = 0;
    size_t spaces_after = 0;
    if (prec > 1) {
        // The digits are zero-padded to prec digits; that field is then padded with spaces.
        size_t field = n_digits > (size_t)prec ? n_digits : (size_t)prec;
        field += head_len;
        if (width > 0 && (size_t)width > field) {
            size_t pad = (size_t)width - field;
            size_t before = pad;
            if (flags & NB_PRINT_FLAG_LEFT_ADJUST) {
                before = 0;
            } else if (flags & NB_PRINT_FLAG_CENTER_ADJUST) {
                before = pad / 2;
            }
            spaces_after = pad - before;
            written += nb_print_strn(print, "", 0, 0, ' ', (int)before);
        }
        flags = (flags | NB_PRINT_FLAG_PAD_AFTER_SIGN) &
                ~(NB_PRINT_FLAG_LEFT_ADJUST | NB_PRINT_FLAG_CENTER_ADJUST);
        fill = '0';
        width = prec;
        head_len = 0; // the precision counts digits only
    }
    if (flags & NB_PRINT_FLAG_PAD_AFTER_SIGN) {
        if (sign != 0) {
            print->print_strn(print->data, &sign, 1);
            written++;
        }
        if (prefix_len > 0) {
            print->print_strn(print->data, prefix, prefix_len);
            written += (int)prefix_len;
        }
        if (width > 0) {
            width = (size_t)width > head_len ? width - (int)head_len : 0;
        }
        written += nb_print_strn(print, digits, n_digits, flags, fill, width);
    } else {
        // Sign and prefix sit right before the digits, which the caller left room for.
        char *text = (char *)digits - head_len;
        size_t pos = 0;
        if (sign != 0) {
            text[pos++] = sign;
        }
        memcpy(text + pos, prefix, prefix_len);
        written += nb_print_strn(print, text, n_digits + head_len, flags, fill, width);
    }
    if (spaces_after > 0) {
        written += nb_print_strn(print, "", 0, 0, ' ', (int)spaces_after);
    }
    return written;
}

static char sign_char(bool neg, unsigned flags) {
    if (neg) {
        return '-';
    } else if (flags & NB_PRINT_FLAG_SHOW_SIGN) {
        return '+';
    } else if (flags & NB_PRINT_FLAG_SPACE_SIGN) {
        return ' ';
    }
    return 0;
}

// Prints a machine integer given as sign and magnitude.
static int print_machine_int(const nb_print_t *print, bool neg, uint32_t mag, unsigned base,
                             int base_char, unsigned flags, char fill, int width, int prec) {
    char buf[INT_BUF_SIZE];
    char *end = buf + sizeof(buf);
    char *digits = format_uint(end, mag, base, base_char, (char)(flags >> NB_PRINT_FLAG_SEP_POS));
    return print_int_parts(print, sign_char(neg, flags), int_prefix(base, base_char, flags), digits,
                           (size_t)(end - digits), flags, fill, width, prec);
}

int nb_print_nb_int(const nb_print_t *print, nb_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec) {
    if (!nb_obj_is_small_int(x) && !nb_obj_is_exact_type(x, &nb_type_int)) {
        // bool and objects that convert themselves
        x = nb_obj_new_int(nb_obj_get_int(x));
    }
    if (nb_obj_is_small_int(x)) {
        nb_int_t v = nb_obj_small_int_value(x);
        uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        return print_machine_int(print, v < 0, mag, base, base_char, flags, fill, width, prec);
    }
    // A heap integer: the int type gives its digits (after a '-' for negative values).
    char stack_buf[INT_BUF_SIZE];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char grouping = (char)(flags >> NB_PRINT_FLAG_SEP_POS);
    char *text = nb_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, nullptr,
                                      (char)base_char, grouping);
    bool neg = fmt_size > 0 && text[0] == '-';
    size_t n_digits = fmt_size - neg;
    // print_int_parts may write sign and prefix in front of the digits: give it a copy with room.
    constexpr size_t head = 3;
    char *joined = static_cast<char *>(m_malloc_without_collect(m_size_add(n_digits, head)));
    memcpy(joined + head, text + neg, n_digits);
    if (buf != stack_buf) {
        m_free(buf);
    }
    int n = print_int_parts(print, sign_char(neg, flags), int_prefix(base, base_char, flags),
                            joined + head, n_digits, flags, fill, width, prec);
    m_free(joined);
    return n;
}

// ---------------------------------------------------------------------------------------------
// nb_printf

int nb_printf(const nb_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nb_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

// Reads a run of decimal digits; saturates at INT_MAX instead of wrapping.
static int parse_count(const char **pfmt) {
    const char *fmt = *pfmt;
    int n = 0;
    while (*fmt >= '0' && *fmt <= '9') {
        int d = *fmt++ - '0';
        n = n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d;
    }
    *pfmt = fmt;
    return n;
}

int nb_vprintf(const nb_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            f++;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, (size_t)(f - fmt));
            chrs += (int)(f - fmt);
        }
        if (*f == '\0') {
            break;
        }
        fmt = f + 1;
        if (*fmt == '\0') {
            break;
        }

        unsigned flags = 0;
        char fill = ' ';
        for (;; fmt++) {
            if (*fmt == '-') {
                flags |= NB_PRINT_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= NB_PRINT_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= NB_PRINT_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= NB_PRINT_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = parse_count(&fmt);
        int prec = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                fmt++;
                prec = va_arg(args, int);
                if (prec < 0) {
                    prec = 0;
                }
            } else {
                prec = parse_count(&fmt);
            }
        }
        bool is_long = false;
        if (*fmt == 'l') {
            // long is the machine word here; only wider hosts need to read it as long
            is_long = true;
            fmt++;
        }
        char type = *fmt;
        if (type == '\0') {
            break;
        }
        fmt++;

        switch (type) {
        case '%':
            print->print_strn(print->data, "%", 1);
            chrs++;
            break;
        case 'b': {
            bool v = va_arg(args, int) != 0;
            chrs += nb_print_strn(print, v ? "true" : "false", v ? 4 : 5, flags, fill, width);
            break;
        }
        case 'c': {
            char c = (char)va_arg(args, int);
            chrs += nb_print_strn(print, &c, 1, flags, fill, width);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (s == nullptr) {
                s = "(null)";
            }
            size_t len = 0;
            while ((prec < 0 || len < (size_t)prec) && s[len] != '\0') {
                len++; // a precision bounds the read: s need not be terminated then
            }
            chrs += nb_print_strn(print, s, len, flags, fill, width);
            break;
        }
        case 'q': {
            qstr q = va_arg(args, qstr);
            size_t len;
            const char *s = (const char *)qstr_data(q, &len);
            if (prec >= 0 && (size_t)prec < len) {
                len = (size_t)prec;
            }
            chrs += nb_print_strn(print, s, len, flags, fill, width);
            break;
        }
        case 'S': {
            nb_rom_error_text_t msg = va_arg(args, nb_rom_error_text_t);
            char buf[MESSAGE_BUF_SIZE];
            const char *s = decompress(msg, buf);
            size_t len = strlen(s);
            if (prec >= 0 && (size_t)prec < len) {
                len = (size_t)prec;
            }
            chrs += nb_print_strn(print, s, len, flags, fill, width);
            break;
        }
        case 'd': {
            long v = is_long ? va_arg(args, long) : va_arg(args, int);
            unsigned long mag = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            chrs +=
                print_machine_int(print, v < 0, (uint32_t)mag, 10, 'a', flags, fill, width, prec);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            unsigned base = type == 'u' ? 10 : 16;
            int base_char = type == 'X' ? 'A' : 'a';
            chrs += print_machine_int(print, false, (uint32_t)v, base, base_char,
                                      flags & ~NB_PRINT_FLAG_SHOW_SIGN, fill, width, prec);
            break;
        }
        case 'p':
        case 'P': {
            uintptr_t v = (uintptr_t)va_arg(args, void *);
            int base_char = type == 'P' ? 'A' : 'a';
            print->print_strn(print->data, "0x", 2);
            chrs += 2;
            chrs += print_machine_int(print, false, (uint32_t)v, 16, base_char,
                                      flags & ~NB_PRINT_FLAG_SHOW_SIGN, fill, width, prec);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            float v = (float)va_arg(args, double);
            chrs += nb_print_float(print, v, type, flags, fill, width, prec);
            break;
        }
        default:
            // Unknown directive: show it, so the mistake is visible in the output.
            print->print_strn(print->data, &type, 1);
            chrs++;
            break;
        }
    }
    return chrs;
}

int nb_cprintf(const nb_print_t *print, nb_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nb_vcprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int nb_vcprintf(const nb_print_t *print, nb_rom_error_text_t fmt, va_list args) {
    char buf[MESSAGE_BUF_SIZE];
    decompress(fmt, buf);
    return nb_vprintf(print, buf, args);
}
