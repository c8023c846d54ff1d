// Raising: the raise family, `raise o`, pending asynchronous exceptions and the traceback
// printer.

#include "py/objexcept.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Builds an exception object from a type plus a message, format or arguments and throws it with
// nlr_raise; the named helpers only fix the type. Asynchronous requests go through one shared
// word, nb_pending_exception: a scheduler function stores an object there and wakes the main task,
// and nb_handle_pending later takes it out and raises or drops it. The word holds a single
// exception, so a later request replaces one not yet taken. Printing recurses through context or
// cause links before writing the exception itself, so the oldest linked exception appears first.
void nb_raise_msg(const nb_obj_type_t *type, nb_rom_error_text_t msg) {
    nlr_raise(nb_obj_new_exception_msg(type, msg));
}

void nb_raise_msg_vlist(const nb_obj_type_t *type, nb_rom_error_text_t fmt, va_list args) {
    nlr_raise(nb_obj_new_exception_msg_vlist(type, fmt, args));
}

void nb_raise_msg_varg(const nb_obj_type_t *type, nb_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    nb_raise_msg_vlist(type, fmt, ap);
}

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it stands.
void nb_raise_msg_str(const nb_obj_type_t *type, const char *text) {
    nb_raise_msg_varg(type, NB_ERROR_TEXT("%s"), text);
}

// Name and type are separate parameters because nb_raise_OSError_msg, unlike the others, does not
// carry the bare name of its type.
#define RAISE_MSG(NAME, TYPE)                                                                      \
    void nb_raise_##NAME(nb_rom_error_text_t msg) {                                                \
        nb_raise_msg(&nb_type_##TYPE, msg);                                                        \
    }
RAISE_MSG(ValueError, ValueError)
RAISE_MSG(TypeError, TypeError)
RAISE_MSG(AttributeError, AttributeError)
RAISE_MSG(RuntimeError, RuntimeError)
RAISE_MSG(IndexError, IndexError)
RAISE_MSG(NotImplementedError, NotImplementedError)
RAISE_MSG(OSError_msg, OSError)
#undef RAISE_MSG

#define RAISE_VARG(NAME)                                                                           \
    void nb_raise_##NAME##_varg(nb_rom_error_text_t fmt, ...) {                                    \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        nb_raise_msg_vlist(&nb_type_##NAME, fmt, ap);                                              \
    }
RAISE_VARG(ValueError)
RAISE_VARG(TypeError)
RAISE_VARG(RuntimeError)
RAISE_VARG(IndexError)
RAISE_VARG(NotImplementedError)
RAISE_VARG(OverflowError)
#undef RAISE_VARG

void nb_raise_type_arg(const nb_obj_type_t *type, nb_obj_t arg) {
    nlr_raise(nb_obj_new_exception_arg1(type, arg));
}

void nb_raise_OSError(int errno_) {
    nb_raise_type_arg(&nb_type_OSError, nb_obj_new_small_int(errno_));
}

void nb_raise_OSError_errno_str(int errno_, nb_obj_t text) {
    nb_obj_t args[2] = {nb_obj_new_small_int(errno_), text};
    nlr_raise(nb_obj_new_exception_args(&nb_type_OSError, 2, args));
}

// NB_OBJ_NULL means no argument at all, which differs from None: None is passed on as a real
// argument.
void nb_raise_StopIteration(nb_obj_t arg) {
    if (arg == NB_OBJ_NULL) {
        nlr_raise(nb_obj_new_exception(&nb_type_StopIteration));
    }
    nb_raise_type_arg(&nb_type_StopIteration, arg);
}

void nb_raise_ZeroDivisionError(void) {
    nb_raise_msg(&nb_type_ZeroDivisionError, NB_ERROR_TEXT("division by zero"));
}

void nb_raise_TypeError_int_conversion(nb_obj_t o) {
    nb_raise_TypeError_varg(NB_ERROR_TEXT("can't convert %s to int"), nb_obj_get_type_str(o));
}

void nb_raise_recursion_depth(void) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("maximum recursion depth exceeded"));
}

// The TypeError for an unsuitable object is returned, not raised, so the caller raises the result
// in either case.
nb_obj_t nb_make_raise_obj(nb_obj_t o) {
    if (nb_obj_is_exception_type(o)) {
        const nb_obj_type_t *t = nb_obj_to_ptr<const nb_obj_type_t>(o);
        // Types that use the shared constructor are built directly, without a lookup of the call
        // slot.
        if (nb_type_get_make_new(t) == nb_obj_exception_make_new) {
            return nb_obj_exception_make_new(t, 0, 0, nullptr);
        }
        // A user class: calling it runs its constructor.
        nb_call_fun_t call = nb_type_get_call(nb_obj_get_type(o));
        if (call != nullptr) {
            return call(o, 0, 0, nullptr);
        }
    }
    if (nb_obj_is_exception_instance(o)) {
        return o;
    }
    return nb_obj_new_exception_msg(&nb_type_TypeError,
                                    NB_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---- Pending exceptions -------------------------------------------------------------------

void nb_sched_keyboard_interrupt(void) {
    // Only the word is written here; the main thread resets the shared object when taking it.
    nb_state_ctx.thread.nb_pending_exception = NB_OBJ_FROM_PTR(&nb_state_ctx.vm.nb_kbd_exception);
    // The wake comes after the store, so the woken task finds the exception already in place.
    port_wake_main_task();
}

void nb_sched_exception(nb_obj_t exc) {
    nb_state_ctx.thread.nb_pending_exception = exc;
    port_wake_main_task();
}

nb_obj_t nb_take_pending_exception(void) {
    // Reading and clearing must be one step: an interrupt that stored a new exception between the
    // two lines would have it wiped out unseen.
    common_hal_mcu_disable_interrupts();
    nb_obj_t exc = nb_state_ctx.thread.nb_pending_exception;
    nb_state_ctx.thread.nb_pending_exception = NB_OBJ_NULL;
    common_hal_mcu_enable_interrupts();
    // The keyboard interrupt is one shared object, so entries left from an earlier raise would
    // otherwise show up in the next traceback.
    if (exc == NB_OBJ_FROM_PTR(&nb_state_ctx.vm.nb_kbd_exception)) {
        nb_obj_exception_clear_traceback(exc);
    }
    return exc;
}

// Compares identity only and leaves the word untouched; another pending exception, such as one
// from nb_sched_exception, gives false.
bool nb_keyboard_interrupt_pending(void) {
    return nb_state_ctx.thread.nb_pending_exception ==
           NB_OBJ_FROM_PTR(&nb_state_ctx.vm.nb_kbd_exception);
}

void nb_handle_pending(nb_handle_pending_behavior_t behavior) {
    // Callbacks run first, so an exception they make pending is already seen by the test below.
    background_callback_run_all();
    if (behavior == NB_HANDLE_PENDING_CALLBACKS_ONLY ||
        nb_state_ctx.thread.nb_pending_exception == NB_OBJ_NULL) {
        return;
    }
    nb_obj_t exc = nb_take_pending_exception();
    // The test above ran with interrupts enabled, so the result is checked for null again. With
    // the clearing behavior the exception has been taken and is simply dropped here.
    if (behavior == NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && exc != NB_OBJ_NULL) {
        nlr_raise(exc);
    }
}

// ---- Traceback printing -------------------------------------------------------------------

static void print_traceback(const nb_print_t *print, nb_obj_t exc, int limit) {
    size_t n;
    size_t *values;
    nb_obj_exception_get_traceback(exc, &n, &values);
    // An entry is three words, so an empty or uneven array prints nothing, not even the heading.
    if (n == 0 || n % 3 != 0) {
        return;
    }
    size_t entries = n / 3;
    size_t count = entries;
    bool innermost_first = limit < 0;
    size_t want = size_t(limit < 0 ? -limit : limit);
    if (limit != 0 && want < count) {
        count = want;
    }
    nb_cprintf(print, NB_ERROR_TEXT("Traceback (most recent call last):\r\n"));
    for (size_t k = 0; k < count; ++k) {
        // Entries are stored innermost first.
        size_t i = innermost_first ? k : entries - 1 - k;
        const size_t *e = values + 3 * i;
        nb_cprintf(print, NB_ERROR_TEXT("  File \"%q\", line %d"), unsigned(e[0]), int(e[1]));
        if (e[2] != 0) {
            nb_cprintf(print, NB_ERROR_TEXT(", in %q\r\n"), unsigned(e[2]));
        } else {
            nb_print_str(print, "\n");
        }
    }
}

// A chained link worth following: an exception instance (anything else is ignored).
static nb_obj_t chain_link(nb_obj_t o) {
    return o != NB_OBJ_NULL && nb_obj_is_exception_instance(o) ? o : NB_OBJ_NULL;
}

void nb_obj_print_exception_with_limit(const nb_print_t *print, nb_obj_t exc, int limit) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    if (e != nullptr) {
        nb_obj_t chained = NB_OBJ_NULL;
        nb_rom_error_text_t heading = nullptr;
        // The context wins unless it is suppressed. Setting a cause sets suppress_context, so the
        // cause is then used; with a null cause as well, nothing is chained.
        if (!e->suppress_context) {
            chained = chain_link(e->context);
            heading = NB_ERROR_TEXT(
                "During handling of the above exception, another exception occurred:");
        }
        if (chained == NB_OBJ_NULL) {
            chained = chain_link(e->cause);
            heading = NB_ERROR_TEXT(
                "The above exception was the direct cause of the following exception:");
        }
        nb_obj_exception_t *ce =
            chained != NB_OBJ_NULL ? nb_obj_exception_get_native(chained) : nullptr;
        // A long chain stops being followed, without an error, while the stack still has room
        // to print the exceptions already reached.
        if (ce != nullptr && !ce->marked && nb_stack_has_room(NB_TRACEBACK_CHAIN_RESERVE)) {
            // The mark stays set while the linked exception and its own chain are printed, so a
            // cycle ends on reaching a link still in progress. It is cleared afterwards so that a
            // later print follows the link again.
            ce->marked = 1;
            nb_obj_print_exception_with_limit(print, chained, limit);
            ce->marked = 0;
            nb_print_str(print, "\n");
            nb_cprintf(print, heading);
            nb_print_str(print, "\n\n");
        }
        print_traceback(print, exc, limit);
    }
    // Runs even without a native exception record; such an object gets just this line, with no
    // traceback or chain.
    nb_obj_print_helper(print, exc, PRINT_EXC);
    nb_print_str(print, "\n");
}

void nb_obj_print_exception(const nb_print_t *print, nb_obj_t exc) {
    nb_obj_print_exception_with_limit(print, exc, 0);
}
