// Printing floats through a print sink: the formatter's text with the print flags and padding.

#include "py/formatfloat.h"
#include "py/print.h"

int nb_print_float(const nb_print_t *print, float f, char fmt, unsigned flags, char fill, int width,
                   int prec) {
    char buf[NB_FLOAT_BUF_SIZE];
    char sign = 0;
    if (flags & NB_PRINT_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & NB_PRINT_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    int len =
        nb_format_float_text(f, buf, fmt, prec, sign, (flags & NB_PRINT_FLAG_ALWAYS_DECIMAL) != 0,
                             (flags & NB_PRINT_FLAG_ADD_PERCENT) != 0);
    if ((flags & NB_PRINT_FLAG_PAD_AFTER_SIGN) && buf[0] < '0') {
        // The sign goes first and the padding (zeros) between it and the digits.
        int n = nb_print_strn(print, buf, 1, flags, fill, 0);
        return n + nb_print_strn(print, buf + 1, (size_t)len - 1, flags, fill, width - 1);
    }
    return nb_print_strn(print, buf, (size_t)len, flags, fill, width);
}
