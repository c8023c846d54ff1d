// The text helpers of test_text.h.

#include "tests/support/test_text.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"

// Catches what a piece of code raises and turns objects and exceptions into strings. Printing runs
// through a sink that appends to a caller's std::string, and test_raises and catch_raise catch
// first, then format or take apart the result.
nb_obj_t test_catch(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return NB_OBJ_NULL;
    }
    // Reached when a raise makes nlr_push return a second time, non-zero; only the normal path
    // pops the frame itself.
    return nlr.ret_val;
}

static void string_sink(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

nb_print_t test_printer(std::string *out) {
    return {out, string_sink};
}

// Printing may raise. The text is collected under a catch frame and the raise passed on only
// once the string is gone (a raise across it would skip its destructor); a string rather than
// the collected heap, so that these also work while the heap is locked (in finalisers).
static std::string print_or_raise(const std::function<void(const nb_print_t *)> &f) {
    nb_obj_t exc;
    {
        std::string out;
        nb_print_t print = test_printer(&out);
        exc = test_catch([&] { f(&print); });
        if (exc == NB_OBJ_NULL) {
            return out;
        }
    }
    nlr_raise(exc);
}

std::string test_repr(nb_obj_t o, nb_print_kind_t kind) {
    return print_or_raise([&](const nb_print_t *print) { nb_obj_print_helper(print, o, kind); });
}

std::string test_str(nb_obj_t o) {
    return test_repr(o, PRINT_STR);
}

std::string test_exc_text(nb_obj_t exc) {
    return test_repr(exc, PRINT_EXC);
}

std::string test_traceback(nb_obj_t exc, int limit) {
    return print_or_raise(
        [&](const nb_print_t *print) { nb_obj_print_exception_with_limit(print, exc, limit); });
}

std::string test_raises(const std::function<void()> &f) {
    nb_obj_t exc = test_catch(f);
    return exc == NB_OBJ_NULL ? "(nothing raised)" : test_exc_text(exc);
}

raised_t raised_of(nb_obj_t exc) {
    raised_t r;
    r.type = qstr_str(nb_obj_get_type_qstr(exc));
    nb_obj_t arg = nb_obj_exception_get_value(exc);
    // An explicit None as first argument also leaves the message empty.
    if (arg != nb_const_none) {
        r.message = test_str(arg);
    }
    size_t n;
    size_t *tb;
    nb_obj_exception_get_traceback(exc, &n, &tb);
    // Entries are three words: file, line, block. With n = 6 the last entry is words 3 to 5.
    if (n >= 3) {
        r.file = qstr_str(tb[n - 3]);
        r.line = tb[n - 2];
        r.block = tb[n - 1] != 0 ? qstr_str(tb[n - 1]) : "";
    }
    return r;
}

raised_t catch_raise(const std::function<void()> &f) {
    nb_obj_t exc = test_catch(f);
    // raised_of reads the object's type at once, so null must not reach it.
    return exc == NB_OBJ_NULL ? raised_t() : raised_of(exc);
}
