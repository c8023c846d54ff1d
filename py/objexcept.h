#pragma once
// Exception objects, tracebacks, the built-in exception types and the raise family.
//
// The raise functions never return. Messages are compressed: pass NB_ERROR_TEXT(string literal)
// (a format for the _varg forms, with %q %s %d %u %x). Creating an exception never raises a second
// one: when memory is short the emergency objects stand in, arguments or the message are left
// out and traceback entries are dropped.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nb_obj_traceback_t {
    nb_obj_base_t base;
    uint16_t alloc; // words
    uint16_t len;   // words: three per entry (file qstr, line, block qstr or 0)
    size_t *data;
};

struct nb_obj_exception_t {
    nb_obj_base_t base;
    nb_obj_tuple_t *args;
    nb_obj_traceback_t *traceback;
    nb_obj_t cause;   // or NB_OBJ_NULL
    nb_obj_t context; // or NB_OBJ_NULL
    uint8_t suppress_context;
    uint8_t marked;
};

// The shared empty tuple and the shared, read-only empty traceback.
extern const nb_obj_tuple_t nb_const_empty_tuple_obj;
#define nb_const_empty_tuple (NB_OBJ_FROM_PTR(&nb_const_empty_tuple_obj))
extern const nb_obj_traceback_t nb_const_empty_traceback_obj;

extern const nb_obj_type_def_t<1> nb_type_traceback;

// The built-in exception types: make_new, print, attr and (but BaseException) the parent.
#define NB_EXCEPTION_TYPES(X)                                                                      \
    X(Exception)                                                                                   \
    X(GeneratorExit)                                                                               \
    X(KeyboardInterrupt) X(ReloadException) X(SystemExit) X(ArithmeticError) X(AssertionError)     \
        X(AttributeError) X(EOFError) X(ImportError) X(LookupError) X(MemoryError) X(NameError)    \
            X(OSError) X(RuntimeError) X(StopAsyncIteration) X(StopIteration) X(SyntaxError)       \
                X(TypeError) X(ValueError) X(Warning) X(OverflowError) X(ZeroDivisionError)        \
                    X(IndexError) X(KeyError) X(TimeoutError) X(ConnectionError)                   \
                        X(BrokenPipeError) X(NotImplementedError) X(IndentationError)              \
                            X(UnicodeError) X(FutureWarning)
extern const nb_obj_type_def_t<3> nb_type_BaseException;
#define NB_DECLARE_EXC_TYPE(NAME) extern const nb_obj_type_def_t<4> nb_type_##NAME;
NB_EXCEPTION_TYPES(NB_DECLARE_EXC_TYPE)
#undef NB_DECLARE_EXC_TYPE

// The exception types' shared slots (user subclasses reach them through their native base).
nb_obj_t nb_obj_exception_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args);
void nb_obj_exception_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind);
void nb_obj_exception_attr(nb_obj_t self, qstr attr, nb_obj_t *dest);

// ---- Creation (never raise) ------------------------------------------------------------------

// An instance of the native exception type `type` without / with arguments.
nb_obj_t nb_obj_new_exception(const nb_obj_type_t *type);
nb_obj_t nb_obj_new_exception_args(const nb_obj_type_t *type, size_t n_args, const nb_obj_t *args);
nb_obj_t nb_obj_new_exception_arg1(const nb_obj_type_t *type, nb_obj_t arg);
// With a compressed message (null: no arguments), formatted with the arguments for _varg.
nb_obj_t nb_obj_new_exception_msg(const nb_obj_type_t *type, nb_rom_error_text_t msg);
nb_obj_t nb_obj_new_exception_msg_varg(const nb_obj_type_t *type, nb_rom_error_text_t fmt, ...);
nb_obj_t nb_obj_new_exception_msg_vlist(const nb_obj_type_t *type, nb_rom_error_text_t fmt,
                                        va_list args);
// What `raise o` raises: a type is called without arguments, an instance is used as is,
// anything else becomes TypeError. May raise while calling the type.
nb_obj_t nb_make_raise_obj(nb_obj_t o);

// ---- Queries ---------------------------------------------------------------------------------

// o is an exception type (a native one or a subclass of BaseException).
bool nb_obj_is_exception_type(nb_obj_t o);
// o's type is an exception type.
bool nb_obj_is_exception_instance(nb_obj_t o);
// exc (instance or type) is `type` or a subclass of it. Checks the machine stack.
bool nb_obj_exception_match(nb_obj_t exc, const nb_obj_type_t *type);
// The native exception record of an exception instance (its native base for user subclasses).
nb_obj_exception_t *nb_obj_exception_get_native(nb_obj_t exc);
// The first argument, or None.
nb_obj_t nb_obj_exception_get_value(nb_obj_t exc);
// Empty traceback, no cause, no context, both flags false.
void nb_obj_exception_clear_traceback(nb_obj_t exc);
// Appends one traceback entry; silently dropped when memory is short or the array is full.
void nb_obj_exception_add_traceback(nb_obj_t exc, qstr file, size_t line, qstr block);
// The traceback words (count and array; 0 and null without a traceback object).
void nb_obj_exception_get_traceback(nb_obj_t exc, size_t *n, size_t **values);
// Sets the context of exc (the exception being handled while exc was raised); null clears.
void nb_obj_exception_set_context(nb_obj_t exc, nb_obj_t context);
// raise exc from cause: cause None stores null; sets suppress_context. Raises TypeError for a
// cause that is neither an exception nor None.
void nb_obj_exception_set_cause(nb_obj_t exc, nb_obj_t cause);

// True when the type `object` is `classinfo` or derives from it through the parent slots
// (native types and user classes alike). Checks the machine stack.
bool nb_obj_is_subclass_fast(nb_obj_t object, nb_obj_t classinfo);

// Stack the traceback printer keeps free when deciding to follow a chained exception: enough to
// print one exception (instrumented builds have larger frames).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t NB_TRACEBACK_CHAIN_RESERVE = 8192;
#else
constexpr size_t NB_TRACEBACK_CHAIN_RESERVE = 2048;
#endif

// ---- Raise family (never return) ---------------------------------------------------------

[[noreturn]] void nb_raise_msg(const nb_obj_type_t *type, nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_msg_varg(const nb_obj_type_t *type, nb_rom_error_text_t fmt, ...);
[[noreturn]] void nb_raise_msg_vlist(const nb_obj_type_t *type, nb_rom_error_text_t fmt,
                                     va_list args);
// A plain zero-terminated message (formatted through "%s").
[[noreturn]] void nb_raise_msg_str(const nb_obj_type_t *type, const char *text);
[[noreturn]] void nb_raise_ValueError(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_TypeError(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_AttributeError(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_RuntimeError(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_IndexError(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_NotImplementedError(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_OSError_msg(nb_rom_error_text_t msg);
[[noreturn]] void nb_raise_ValueError_varg(nb_rom_error_text_t fmt, ...);
[[noreturn]] void nb_raise_TypeError_varg(nb_rom_error_text_t fmt, ...);
[[noreturn]] void nb_raise_RuntimeError_varg(nb_rom_error_text_t fmt, ...);
[[noreturn]] void nb_raise_IndexError_varg(nb_rom_error_text_t fmt, ...);
[[noreturn]] void nb_raise_NotImplementedError_varg(nb_rom_error_text_t fmt, ...);
[[noreturn]] void nb_raise_OverflowError_varg(nb_rom_error_text_t fmt, ...);
// type with the single argument arg.
[[noreturn]] void nb_raise_type_arg(const nb_obj_type_t *type, nb_obj_t arg);
// OSError(errno), OSError(errno, text).
[[noreturn]] void nb_raise_OSError(int errno_);
[[noreturn]] void nb_raise_OSError_errno_str(int errno_, nb_obj_t text);
// StopIteration(arg), or without arguments for null.
[[noreturn]] void nb_raise_StopIteration(nb_obj_t arg);
// ZeroDivisionError "division by zero".
[[noreturn]] void nb_raise_ZeroDivisionError(void);
// TypeError "can't convert %s to int".
[[noreturn]] void nb_raise_TypeError_int_conversion(nb_obj_t o);
// RuntimeError "maximum recursion depth exceeded".
[[noreturn]] void nb_raise_recursion_depth(void);

// ---- Pending exceptions -------------------------------------------------------------------

enum nb_handle_pending_behavior_t : unsigned {
    NB_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    NB_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
// Interrupt side: makes the shared KeyboardInterrupt pending and wakes the main thread.
// Callable from interrupt context; allocates nothing and touches no other object.
void nb_sched_keyboard_interrupt(void);
// Makes exc pending (another context's request, e.g. the reload exception).
void nb_sched_exception(nb_obj_t exc);
// Runs background callbacks and, per behavior, raises or discards the pending exception.
// Taking KeyboardInterrupt resets its traceback first.
void nb_handle_pending(nb_handle_pending_behavior_t behavior);
// Takes the pending exception (interrupts disabled while reading it); null when none. The
// keyboard-interrupt object's traceback is reset when it is taken.
nb_obj_t nb_take_pending_exception(void);
// True while a keyboard interrupt is pending (printing stops early).
bool nb_keyboard_interrupt_pending(void);

// The text of the error number errno_val (a small int) expanded into buf (len bytes), or null
// when there is none or it does not fit.
const char *nb_common_errno_to_str(nb_obj_t errno_val, char *buf, size_t len);
