// Running source: the execution operation under every file run and prompt statement, the file
// runner of the run loop, and the two prompts (friendly with line editing and paste mode, raw with
// end-of-transmission framing and the flow-controlled raw paste).

#include "shared/runtime/pyexec.h"

#include "py/builtin.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "supervisor/banner.h"
#include "supervisor/serial.h"

#include <cstring>

// Takes source from a file, a prompt statement, a paste or a serial host and runs it through
// parse_compile_execute, which holds the catch frame, turns the outcome into result bits and
// prints uncaught exceptions. The two prompt loops collect text and call it; an ordinary exception
// lets them carry on, while a forced exit ends them. To change prompts, a loop sets this variable
// and returns 0, so its caller must read the variable to know which loop comes next.
pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

// Bits that tell parse_compile_execute what its untyped source points to and how to run it.
// Without the VSTR or READER bit the pointer is read as a file name.
enum : unsigned {
    EXEC_FLAG_PRINT_EOT = 1u << 0,
    EXEC_FLAG_IS_REPL = 1u << 1,
    EXEC_FLAG_INTERACTIVE = 1u << 2,
    EXEC_FLAG_SOURCE_IS_VSTR = 1u << 4,
    EXEC_FLAG_SOURCE_IS_FILENAME = 1u << 5,
    EXEC_FLAG_SOURCE_IS_READER = 1u << 6,
    EXEC_FLAG_NO_INTERRUPT = 1u << 7,
};
// These sums pin the combinations used below: 2 + 4 + 16 for the friendly prompt, 1 + 16 for the
// raw prompt and 1 + 64 for raw paste.
static_assert((EXEC_FLAG_IS_REPL | EXEC_FLAG_INTERACTIVE | EXEC_FLAG_SOURCE_IS_VSTR) == 22);
static_assert((EXEC_FLAG_PRINT_EOT | EXEC_FLAG_SOURCE_IS_VSTR) == 17);
static_assert((EXEC_FLAG_PRINT_EOT | EXEC_FLAG_SOURCE_IS_READER) == 65);

static void write_eot(void) {
    nb_hal_stdout_tx_strn("\x04", 1);
}

// The exit value of SystemExit (nb_system_exit_status); a value that is not None or an integer
// is also shown, as the program's last words.
static int32_t system_exit_value(nb_obj_t exc) {
    nb_obj_t value = nb_obj_exception_get_value(exc);
    // The two bool constants are compared separately, so that SystemExit(True) counts as an
    // integer and is not shown.
    bool integer = nb_obj_is_int(value) || value == nb_const_false || value == nb_const_true;
    if (value != nb_const_none && !integer) {
        nb_obj_print_helper(&nb_plat_print, value, PRINT_STR);
        nb_print_str(&nb_plat_print, "\n");
    }
    return nb_system_exit_status(exc);
}

// Prints an exception with its traceback. User code can run while printing (__str__) and raise:
// that must not escape, since no catch frame is left around this point.
static void print_exception_protected(nb_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_print_exception(&nb_plat_print, exc);
        nlr_pop();
    } else {
        // An exception raised while printing is dropped; the newline ends a line that may be half
        // written.
        nb_print_str(&nb_plat_print, "\n");
    }
}

// On return code 0 the exception fields are left as they were, so a caller may read them only
// after a nonzero code.
static void record_result(pyexec_result_t *result, int ret, nb_obj_t exc) {
    if (result == nullptr) {
        return;
    }
    result->return_code = ret;
    if (ret == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (nb_obj_is_exception_instance(exc)) {
        size_t n;
        size_t *values;
        nb_obj_exception_get_traceback(exc, &n, &values);
        // The first traceback entry supplies the file name as a qstr and then the line. With fewer
        // than three values there is no entry, and the line stays -1 with an empty name.
        if (n >= 3) {
            result->exception_line = int32_t(values[1]);
            size_t len;
            const char *name = reinterpret_cast<const char *>(qstr_data(qstr(values[0]), &len));
            if (len > sizeof result->exception_filename - 1) {
                len = sizeof result->exception_filename - 1;
            }
            memcpy(result->exception_filename, name, len);
            result->exception_filename[len] = '\0';
        }
    }
}

// Everything from opening the source to the end of the run happens inside one catch frame, so a
// missing file or a syntax error is handled like an exception of the program. Returns 0 after a
// normal end, otherwise result bits.
int parse_compile_execute(const void *source, nb_parse_input_kind_t input_kind,
                          unsigned exec_flags, pyexec_result_t *result) {
    int ret = 0;
    nb_obj_t exc = NB_OBJ_NULL;
    nlr_buf_t nlr;
    nlr.ret_val = NB_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        nb_lexer_t *lex;
        if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
            const vstr_t *v = static_cast<const vstr_t *>(source);
            lex = nb_lexer_new_from_str_len(NB_QSTR__lt_stdin_gt_, v->buf, v->len, 0);
        } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            lex = nb_lexer_new(NB_QSTR__lt_stdin_gt_, *static_cast<const nb_reader_t *>(source));
        } else {
            qstr name = qstr_from_str(static_cast<const char *>(source));
            lex = nb_lexer_new_from_file(name);
        }
        // Read before nb_parse gets the lexer; lex is not touched after that.
        qstr source_name = lex->source_name;
        if (input_kind == NB_PARSE_FILE_INPUT) {
            nb_store_global(NB_QSTR___file__, nb_obj_new_qstr(source_name));
        }
        nb_parse_tree_t tree = nb_parse(lex, input_kind);
        nb_obj_t module_fun =
            nb_compile(&tree, source_name, (exec_flags & EXEC_FLAG_INTERACTIVE) != 0);
        if (input_kind == NB_PARSE_FILE_INPUT) {
            // Reclaims what parsing and compiling left unreferenced before the program starts to
            // allocate; a single prompt statement skips this.
            gc_collect();
        }
        if ((exec_flags & EXEC_FLAG_NO_INTERRUPT) == 0) {
            // Ctrl-C becomes an interrupt only now. While parsing it must arrive as a plain byte,
            // because raw_paste_readbyte takes it from the input as the sign to cancel.
            nb_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        nb_call_function_0(module_fun);
        nb_hal_set_interrupt_char(-1);
        // Done before the frame is popped, so an exception still pending, such as a late Ctrl-C,
        // reaches the else branch like one from the program.
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & EXEC_FLAG_PRINT_EOT) {
            // Ends the program's output. Error text, if there is some, follows up to the second
            // mark at the end of this function; after a normal run the two marks are adjacent.
            write_eot();
        }
    } else {
        exc = nb_obj_t(nlr.ret_val);
        // The raise may have skipped the reset above, so Ctrl-C is made a plain byte again here.
        nb_hal_set_interrupt_char(-1);
        // The frame is no longer active, so further pending exceptions are cleared and not raised.
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            const nb_reader_t *reader = static_cast<const nb_reader_t *>(source);
            // After a syntax error the host may still be sending; closing reads the paste to its
            // end before the error is reported. If the end was already seen, raw_paste_close does
            // nothing.
            reader->close(reader->data);
        }
        if (exec_flags & EXEC_FLAG_PRINT_EOT) {
            write_eot();
        }
        if (nb_obj_exception_match(exc, &nb_type_SystemExit)) {
            // The exit status shares the value with the forced-exit bit, so callers must test the
            // bit with & and not compare the whole result.
            ret = PYEXEC_RESULT_FORCED_EXIT | system_exit_value(exc);
        } else if (exc == NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_reload_exception))) {
            // The reload exception is a single object in the VM state, recognised by identity, and
            // ends the run without a traceback.
            ret = PYEXEC_RESULT_RELOAD;
        } else {
            print_exception_protected(exc);
            ret = PYEXEC_RESULT_EXCEPTION;
        }
    }
    record_result(result, ret, exc);
    if (exec_flags & EXEC_FLAG_PRINT_EOT) {
        write_eot();
    }
    return ret;
}

int pyexec_file(const char *name, pyexec_result_t *result) {
    return parse_compile_execute(name, NB_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

// ---- Raw prompt -------------------------------------------------------------------------------

struct nb_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    // Bytes left in the current window; it is refilled on reaching 0, so it is above 0 between
    // calls.
    uint16_t window_remain;
};

// Hands the lexer bytes straight from the console, so a paste need not be held as text first.
// Ctrl-D ends the source and Ctrl-C raises.
static nb_uint_t raw_paste_readbyte(void *data) {
    nb_reader_stdin_t *r = static_cast<nb_reader_stdin_t *>(data);
    if (r->eof) {
        return NB_READER_EOF;
    }
    int c = nb_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        // Set before the raise below, so that raw_paste_close finds the paste ended and does not
        // wait for another end byte.
        r->eof = true;
        write_eot();
        if (c == CHAR_CTRL_C) {
            nb_obj_t kbd = NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_kbd_exception));
            // This exception object is used again and again, so entries from an earlier traceback
            // have to go.
            nb_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return NB_READER_EOF;
    }
    // With a window of 128, the 128th byte brings the count to 0 and the host may send 128 more.
    if (--r->window_remain == 0) {
        nb_hal_stdout_tx_strn("\x01", 1); // a new window is granted
        r->window_remain = r->window_max;
    }
    return nb_uint_t(uint8_t(c));
}

static void raw_paste_close(void *data) {
    nb_reader_stdin_t *r = static_cast<nb_reader_stdin_t *>(data);
    if (!r->eof) {
        r->eof = true;
        // Tells the host to stop, then discards bytes until it confirms; otherwise the rest of the
        // source would be read as prompt input.
        write_eot();
        for (;;) {
            int c = nb_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
                break;
            }
        }
    }
}

static int raw_paste(void) {
    // R and 0x01 accept the request, then comes the window size, low byte first (128 + 0 * 256),
    // and the byte that also grants a window later. The size must agree with the 128 in state.
    static const uint8_t accepted[] = {'R', 0x01, 128, 0, 0x01};
    nb_hal_stdout_tx_strn(reinterpret_cast<const char *>(accepted), sizeof accepted);
    nb_reader_stdin_t state{false, 128, 128};
    nb_reader_t reader{&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, NB_PARSE_FILE_INPUT,
                                 EXEC_FLAG_PRINT_EOT | EXEC_FLAG_SOURCE_IS_READER, nullptr);
}

// Appends a byte of raw input under a catch frame: when the heap cannot hold the text it is
// reported and dropped, and the prompt goes on.
static bool add_byte_protected(vstr_t *line, uint8_t c) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(line, c);
        nlr_pop();
        return true;
    }
    print_exception_protected(nb_obj_t(nlr.ret_val));
    // The buffer is given up and a small one started, so the caller can go on using line.
    vstr_clear(line);
    vstr_init(line, 32);
    return false;
}

// A prompt for programs: input is not echoed, and Ctrl-D runs what was collected. Returns 0 only
// for the change to the friendly prompt.
int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
raw_repl_reset:
    nb_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        nb_hal_stdout_tx_str(">");
        for (;;) {
            int c = nb_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_A) {
                // Matches Ctrl-E, a letter, Ctrl-A. The first two were collected as ordinary
                // bytes, so the request counts only at the start of an entry.
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
                    if (line.buf[1] != 'A') {
                        // Refuses a letter other than A. The length is given because the answer
                        // contains a NUL.
                        nb_hal_stdout_tx_strn("R\x00", 2);
                        break;
                    }
                    int ret = raw_paste();
                    if (ret & PYEXEC_RESULT_FORCED_EXIT) {
                        return ret;
                    }
                    break;
                }
                goto raw_repl_reset;
            } else if (c == CHAR_CTRL_B) {
                nb_hal_stdout_tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            } else if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
            } else if (c == CHAR_CTRL_D) {
                // Sent before the run, so the host can tell the acknowledgement from the program's
                // output.
                nb_hal_stdout_tx_str("OK");
                if (line.len == 0) {
                    nb_hal_stdout_tx_str("\r\n");
                    vstr_clear(&line);
                    return PYEXEC_RESULT_FORCED_EXIT;
                }
                int ret = parse_compile_execute(&line, NB_PARSE_FILE_INPUT,
                                                EXEC_FLAG_PRINT_EOT | EXEC_FLAG_SOURCE_IS_VSTR,
                                                nullptr);
                // An ordinary exception has already been printed and leads to a new prompt.
                if (ret & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD)) {
                    return ret;
                }
                break;
            } else if (!add_byte_protected(&line, uint8_t(c))) {
                break;
            }
        }
    }
}

// ---- Friendly prompt ----------------------------------------------------------------------------

// Reads one line under a catch frame: a pending exception delivered while waiting (or a heap
// that cannot hold the text) must not end the prompt. Returns readline's value, or -1 after an
// exception, which has then been printed.
static int read_line_protected(vstr_t *line, const char *prompt) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int r = readline(line, prompt);
        nlr_pop();
        return r;
    }
    // The catch frame is gone, so pending exceptions are cleared here and not raised.
    nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    nb_hal_stdout_tx_str("\r\n");
    print_exception_protected(nb_obj_t(nlr.ret_val));
    return -1;
}

// Paste mode: raw bytes echoed until Ctrl-D (run) or Ctrl-C (cancel). Collected under a catch
// frame: a paste larger than the heap is reported and dropped, and the prompt goes on.
static int paste_mode(vstr_t *line) {
    nb_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            int c = nb_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C) {
                // The frame lives on this function's stack, so it must be popped before an early
                // return.
                nlr_pop();
                nb_hal_stdout_tx_str("\r\n");
                return 0;
            }
            if (c == CHAR_CTRL_D) {
                break;
            }
            vstr_add_byte(line, uint8_t(c));
            // The CR is stored as it came; only the echo turns it into a new row with its prefix.
            if (c == '\r') {
                nb_hal_stdout_tx_str("\r\n=== ");
            } else {
                char ch = char(c);
                nb_hal_stdout_tx_strn(&ch, 1);
            }
        }
        nlr_pop();
    } else {
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        nb_hal_stdout_tx_str("\r\n");
        print_exception_protected(nb_obj_t(nlr.ret_val));
        vstr_clear(line);
        vstr_init(line, 32);
        return 0;
    }
    nb_hal_stdout_tx_str("\r\n");
    // Parsed as a file, so one paste can hold several statements.
    int ret = parse_compile_execute(line, NB_PARSE_FILE_INPUT,
                                    EXEC_FLAG_IS_REPL | EXEC_FLAG_INTERACTIVE |
                                        EXEC_FLAG_SOURCE_IS_VSTR,
                                    nullptr);
    // An ordinary exception gives 0, like a cancelled paste, and the prompt goes on.
    return ret & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD);
}

static void friendly_banner(void) {
    nb_hal_stdout_tx_str("\r\n");
    nb_hal_stdout_tx_str(supervisor_banner_text());
    nb_hal_stdout_tx_str("\r\n");
}

int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    friendly_banner();
    for (;;) {
        if (NB_STATE_THREAD(gc_lock_depth) != 0) {
            // User code can leave the heap locked, and allocating room for the next line would
            // then fail.
            NB_STATE_THREAD(gc_lock_depth) = 0;
        }
        vstr_reset(&line);
        int r = read_line_protected(&line, ">>> ");
        if (r == -1 && line.len == 0) {
            continue;
        }
        if (r == -1) {
            r = 0; // the text typed before the exception counts as entered
        }
        if (r == CHAR_CTRL_A) {
            nb_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        }
        if (r == CHAR_CTRL_B) {
            nb_hal_stdout_tx_str("\r\n");
            friendly_banner();
            continue;
        }
        if (r == CHAR_CTRL_C) {
            nb_hal_stdout_tx_str("\r\n");
            continue;
        }
        if (r == CHAR_CTRL_D) {
            nb_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_RESULT_FORCED_EXIT;
        }
        if (r == CHAR_CTRL_E) {
            int ret = paste_mode(&line);
            if (ret != 0) {
                return ret;
            }
            continue;
        }
        if (line.len == 0) {
            continue;
        }
        bool abandoned = false;
        // Each round adds a line feed and one more line, then judges the whole text again. "if x:"
        // asks for more; an empty line leaves the added line feed last and ends the loop.
        while (nb_repl_continue_with_input(vstr_null_terminated_str(&line))) {
            vstr_add_byte(&line, '\n');
            int more = read_line_protected(&line, "... ");
            if (more == CHAR_CTRL_C) {
                nb_hal_stdout_tx_str("\r\n");
                abandoned = true;
                break;
            }
            // Ctrl-D or an exception stops the reading, but what has been collected is still run;
            // only Ctrl-C throws it away.
            if (more == CHAR_CTRL_D || more == -1) {
                break;
            }
        }
        if (abandoned) {
            continue;
        }
        int ret = parse_compile_execute(&line, NB_PARSE_SINGLE_INPUT,
                                        EXEC_FLAG_IS_REPL | EXEC_FLAG_INTERACTIVE |
                                            EXEC_FLAG_SOURCE_IS_VSTR,
                                        nullptr);
        if (ret & (PYEXEC_RESULT_FORCED_EXIT | PYEXEC_RESULT_RELOAD)) {
            return ret;
        }
    }
}
