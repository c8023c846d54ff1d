// Reading a secret line from the console: nothing typed is echoed.

#include "shared-bindings/getpass/getpass.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/serial.h"

// Removes the last character (all its UTF-8 bytes) of the line.
static void remove_last_char(vstr_t *line) {
    size_t n = line->len;
    while (n > 0 && utf8_is_cont(uint8_t(line->buf[n - 1]))) {
        n--;
    }
    if (n > 0) {
        n--;
    }
    line->len = n;
}

nb_obj_t shared_module_getpass_getpass(const char *prompt, size_t prompt_len,
                                       const nb_print_t *print) {
    print->print_strn(print->data, prompt, prompt_len);
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = nb_hal_stdin_rx_chr();
        switch (c) {
        case 3:
            nlr_raise(nb_obj_new_exception(&nb_type_KeyboardInterrupt));
        case 4:
            if (line.len == 0) {
                nlr_raise(nb_obj_new_exception(&nb_type_EOFError));
            }
            break;
        case 8:
        case 127:
            remove_last_char(&line);
            break;
        case 13:
            nb_hal_stdout_tx_strn("\r\n", 2);
            return nb_obj_new_str_from_vstr(&line);
        default:
            if (c >= 32) {
                vstr_add_byte(&line, uint8_t(c));
            }
            break;
        }
    }
}
