// Exception objects: the built-in hierarchy, construction when memory is short, attributes,
// printing and tracebacks.

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Defines the built-in exception types and the code that builds, classifies, links and prints
// their instances. Construction goes through exception_alloc, which falls back to one shared
// record in nb_state_ctx; the message constructors then attach their text with
// exception_with_text, which has static storage as its own fallback. The accessors first turn an
// object into its native record with nb_obj_exception_get_native, so built-in instances and
// instances of user subclasses take the same path. Two constant objects stand for empty args and
// an empty traceback until real ones are attached.
constinit const nb_obj_tuple_t nb_const_empty_tuple_obj = {{&nb_type_tuple}, 0};
// Marks "no traceback yet". Its address is compared, not its contents:
// nb_obj_exception_add_traceback replaces it with a writable record before appending, and the
// __traceback__ attribute reads it as None. It is const, so nothing may write through the pointer
// kept in an exception.
constinit const nb_obj_traceback_t nb_const_empty_traceback_obj = {
    {&nb_type_traceback}, 0, 0, nullptr};

// Shows the object's address and none of the recorded entries; the print kind makes no difference.
static void traceback_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_cprintf(print, NB_ERROR_TEXT("<%q object at %p>"), unsigned(NB_QSTR_traceback),
               nb_obj_to_ptr(o));
}

NB_DEFINE_TYPE(nb_type_traceback, 1, NB_QSTR_traceback, NB_TYPE_FLAG_NONE,
               nb_slot_print(traceback_print));

// ---- The hierarchy ------------------------------------------------------------------------

NB_DEFINE_TYPE(nb_type_BaseException, 3, NB_QSTR_BaseException, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(nb_obj_exception_make_new), nb_slot_print(nb_obj_exception_print),
               nb_slot_attr(nb_obj_exception_attr));

// The types made here differ only in name and parent. Sharing nb_obj_exception_make_new matters
// beyond construction: nb_obj_is_exception_type and nb_obj_exception_get_native recognise a native
// exception type by that very pointer, so a type with another constructor would not be taken for
// one.
#define EXC_TYPE(IDENT, NAME, PARENT)                                                              \
    NB_DEFINE_TYPE(IDENT, 4, NAME, NB_TYPE_FLAG_NONE, nb_slot_make_new(nb_obj_exception_make_new), \
                   nb_slot_print(nb_obj_exception_print), nb_slot_attr(nb_obj_exception_attr),     \
                   nb_slot_parent(&PARENT))

EXC_TYPE(nb_type_Exception, NB_QSTR_Exception, nb_type_BaseException);
EXC_TYPE(nb_type_GeneratorExit, NB_QSTR_GeneratorExit, nb_type_BaseException);
EXC_TYPE(nb_type_KeyboardInterrupt, NB_QSTR_KeyboardInterrupt, nb_type_BaseException);
EXC_TYPE(nb_type_ReloadException, NB_QSTR_ReloadException, nb_type_BaseException);
EXC_TYPE(nb_type_SystemExit, NB_QSTR_SystemExit, nb_type_BaseException);
EXC_TYPE(nb_type_ArithmeticError, NB_QSTR_ArithmeticError, nb_type_Exception);
EXC_TYPE(nb_type_AssertionError, NB_QSTR_AssertionError, nb_type_Exception);
EXC_TYPE(nb_type_AttributeError, NB_QSTR_AttributeError, nb_type_Exception);
EXC_TYPE(nb_type_EOFError, NB_QSTR_EOFError, nb_type_Exception);
EXC_TYPE(nb_type_ImportError, NB_QSTR_ImportError, nb_type_Exception);
EXC_TYPE(nb_type_LookupError, NB_QSTR_LookupError, nb_type_Exception);
EXC_TYPE(nb_type_MemoryError, NB_QSTR_MemoryError, nb_type_Exception);
EXC_TYPE(nb_type_NameError, NB_QSTR_NameError, nb_type_Exception);
EXC_TYPE(nb_type_OSError, NB_QSTR_OSError, nb_type_Exception);
EXC_TYPE(nb_type_RuntimeError, NB_QSTR_RuntimeError, nb_type_Exception);
EXC_TYPE(nb_type_StopAsyncIteration, NB_QSTR_StopAsyncIteration, nb_type_Exception);
EXC_TYPE(nb_type_StopIteration, NB_QSTR_StopIteration, nb_type_Exception);
EXC_TYPE(nb_type_SyntaxError, NB_QSTR_SyntaxError, nb_type_Exception);
EXC_TYPE(nb_type_TypeError, NB_QSTR_TypeError, nb_type_Exception);
EXC_TYPE(nb_type_ValueError, NB_QSTR_ValueError, nb_type_Exception);
EXC_TYPE(nb_type_Warning, NB_QSTR_Warning, nb_type_Exception);
EXC_TYPE(nb_type_OverflowError, NB_QSTR_OverflowError, nb_type_ArithmeticError);
EXC_TYPE(nb_type_ZeroDivisionError, NB_QSTR_ZeroDivisionError, nb_type_ArithmeticError);
EXC_TYPE(nb_type_IndexError, NB_QSTR_IndexError, nb_type_LookupError);
EXC_TYPE(nb_type_KeyError, NB_QSTR_KeyError, nb_type_LookupError);
// Being below OSError gives this type and the connection errors errno, strerror and the filename
// attributes, which are granted by a subclass test. The "[Errno n]" text is not inherited, because
// the printer tests for OSError exactly.
EXC_TYPE(nb_type_TimeoutError, NB_QSTR_TimeoutError, nb_type_OSError);
EXC_TYPE(nb_type_ConnectionError, NB_QSTR_ConnectionError, nb_type_OSError);
EXC_TYPE(nb_type_BrokenPipeError, NB_QSTR_BrokenPipeError, nb_type_ConnectionError);
EXC_TYPE(nb_type_NotImplementedError, NB_QSTR_NotImplementedError, nb_type_RuntimeError);
EXC_TYPE(nb_type_IndentationError, NB_QSTR_IndentationError, nb_type_SyntaxError);
EXC_TYPE(nb_type_UnicodeError, NB_QSTR_UnicodeError, nb_type_ValueError);
EXC_TYPE(nb_type_FutureWarning, NB_QSTR_FutureWarning, nb_type_Warning);

// ---- Construction ---------------------------------------------------------------------------

// A tuple record on the heap with n items, or null; the tuple type itself is elsewhere.
static nb_obj_tuple_t *tuple_maybe(size_t n, const nb_obj_t *items) {
    // Keeps the size computation below from wrapping, which would allocate a record too small for
    // the memcpy.
    if (n > (SIZE_MAX - sizeof(nb_obj_tuple_t)) / sizeof(nb_obj_t)) {
        return nullptr;
    }
    nb_obj_tuple_t *t = static_cast<nb_obj_tuple_t *>(
        m_malloc_maybe(sizeof(nb_obj_tuple_t) + n * sizeof(nb_obj_t)));
    if (t != nullptr) {
        t->base.type = &nb_type_tuple;
        t->len = n;
        memcpy(t->items, items, n * sizeof(nb_obj_t));
    }
    return t;
}

// Sets every field that the rest of the code reads, because the record may be fresh heap memory or
// the emergency record still holding the previous exception's values. After this, args is
// non-null, so readers test args->len without a null check.
static void exception_reset(nb_obj_exception_t *e, const nb_obj_type_t *type) {
    e->base.type = type;
    e->args = const_cast<nb_obj_tuple_t *>(&nb_const_empty_tuple_obj);
    e->traceback = const_cast<nb_obj_traceback_t *>(&nb_const_empty_traceback_obj);
    e->cause = NB_OBJ_NULL;
    e->context = NB_OBJ_NULL;
    e->suppress_context = 0;
    e->marked = 0;
}

// A fresh exception record of type, or the shared emergency one when memory is short.
static nb_obj_exception_t *exception_alloc(const nb_obj_type_t *type) {
    nb_obj_exception_t *e = nullptr;
    if (gc_alloc_possible()) {
        e = static_cast<nb_obj_exception_t *>(m_malloc_maybe(sizeof(nb_obj_exception_t)));
    }
    // Reached both when allocation is not possible at all and when it was tried and failed. The
    // function therefore does not return null, but two exceptions made this way are the same
    // object, and the later one replaces the earlier one's type and args.
    if (e == nullptr) {
        e = &nb_state_ctx.vm.nb_emergency_exception_obj;
    }
    exception_reset(e, type);
    return e;
}

nb_obj_t nb_obj_exception_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    // Both argument checks come before exception_alloc, so a rejected call does not reset the
    // emergency record.
    if (n_kw != 0) {
        nb_raise_TypeError(NB_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 0xFFFF) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                0xFFFF, int(n_args));
    }
    nb_obj_exception_t *e = exception_alloc(type);
    // When the tuple cannot be allocated the exception is still returned, with the empty args that
    // exception_reset gave it: losing the arguments is preferred to failing. The n_args test also
    // keeps a null args pointer away from memcpy.
    if (n_args > 0 && gc_alloc_possible()) {
        nb_obj_tuple_t *t = tuple_maybe(n_args, args);
        if (t != nullptr) {
            e->args = t;
        }
    }
    return NB_OBJ_FROM_PTR(e);
}

nb_obj_t nb_obj_new_exception(const nb_obj_type_t *type) {
    return nb_obj_new_exception_args(type, 0, nullptr);
}

nb_obj_t nb_obj_new_exception_args(const nb_obj_type_t *type, size_t n_args, const nb_obj_t *args) {
    return nb_obj_exception_make_new(type, n_args, 0, args);
}

// The address of the parameter is enough here, since tuple_maybe copies the items into its own
// record before this call returns.
nb_obj_t nb_obj_new_exception_arg1(const nb_obj_type_t *type, nb_obj_t arg) {
    return nb_obj_new_exception_args(type, 1, &arg);
}

nb_obj_t nb_obj_new_exception_msg_varg(const nb_obj_type_t *type, nb_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    nb_obj_t e = nb_obj_new_exception_msg_vlist(type, fmt, ap);
    va_end(ap);
    return e;
}

// A print sink into a heap buffer that grows by the overflow plus 16 bytes and truncates when
// it cannot grow (or, with heap == false, into a fixed buffer).
struct msg_sink_t {
    char *buf;
    // Capacity of buf in bytes, with room for the terminator counted.
    size_t alloc;
    // Bytes written so far, without the terminator; len + 1 <= alloc holds whenever buf is set.
    size_t len;
    bool heap;
};

// Appends n bytes but writes no terminator, only reserves its place. Example: with alloc 20, len
// 15 and n 10, 26 bytes are needed, so a heap buffer is grown to 42. If that fails, or the buffer
// is fixed, n becomes 20 - 1 - 15 = 4 and the rest of the text is dropped.
static void msg_sink_strn(void *data, const char *str, size_t n) {
    msg_sink_t *s = static_cast<msg_sink_t *>(data);
    if (s->len + n + 1 > s->alloc && s->heap) {
        size_t want = s->len + n + 1 + 16;
        char *grown = static_cast<char *>(m_realloc_maybe(s->buf, want, true));
        // On failure the old buffer and its size stay in use, so the text gathered so far is kept
        // and the check below cuts the new part.
        if (grown != nullptr) {
            s->buf = grown;
            s->alloc = want;
        }
    }
    if (s->len + n + 1 > s->alloc) {
        n = s->alloc - 1 - s->len; // truncate to what fits
    }
    memcpy(s->buf + s->len, str, n);
    s->len += n;
}

// When not even the string record fits, the message still reaches the user through these; like
// the emergency exception they are shared and overwritten by the next such exception.
static char emergency_text[80];
static nb_obj_str_t emergency_str;
// Must keep the layout of nb_obj_tuple_t with one item, because exception_with_text casts its
// address to that type.
static struct {
    nb_obj_base_t base;
    size_t len;
    nb_obj_t items[1];
} emergency_args;

// Makes `text` (len bytes, null: empty) the exception's single argument through `str`.
static nb_obj_t exception_with_text(nb_obj_exception_t *e, nb_obj_str_t *str, const char *text,
                                    size_t len) {
    str->base.type = &nb_type_str;
    // A null text gives length 0 and the "" literal, so data is non-null even when no buffer was
    // available. The hash is computed from the final length and therefore has to come after these
    // two fields.
    str->len = text != nullptr ? len : 0;
    str->data = reinterpret_cast<const uint8_t *>(text != nullptr ? text : "");
    str->hash = qstr_compute_hash(str->data, str->len);
    nb_obj_t arg = NB_OBJ_FROM_PTR(str);
    nb_obj_tuple_t *t = nullptr;
    // With the emergency string in use the heap has already refused a small record, so the tuple
    // is not tried there. A heap string whose tuple fails still ends up in the static tuple below.
    if (str != &emergency_str) {
        t = tuple_maybe(1, &arg);
    }
    if (t == nullptr) {
        emergency_args.base.type = &nb_type_tuple;
        emergency_args.len = 1;
        emergency_args.items[0] = arg;
        t = reinterpret_cast<nb_obj_tuple_t *>(&emergency_args);
    }
    e->args = t;
    return NB_OBJ_FROM_PTR(e);
}

nb_obj_t nb_obj_new_exception_msg_vlist(const nb_obj_type_t *type, nb_rom_error_text_t fmt,
                                        va_list args) {
    if (fmt == nullptr) {
        return nb_obj_new_exception(type);
    }
    char expanded[256];
    decompress(fmt, expanded);
    // The exception record is allocated before the string and its text, so when little memory is
    // left the record gets it first and the message is what suffers.
    nb_obj_exception_t *e = exception_alloc(type);
    nb_obj_str_t *str = nullptr;
    // Starts on the static 80-byte buffer, which keeps at most 79 characters. This choice stands
    // only if no string record can be allocated below.
    msg_sink_t sink = {emergency_text, sizeof(emergency_text), 0, false};
    if (gc_alloc_possible()) {
        str = static_cast<nb_obj_str_t *>(m_malloc_maybe(sizeof(nb_obj_str_t)));
        if (str != nullptr) {
            // The length of the unformatted text is just a first guess at the size; msg_sink_strn
            // grows the buffer when the inserted values make the message longer.
            size_t want = decompress_length(fmt);
            char *buf = static_cast<char *>(m_malloc_maybe_without_collect(want));
            // Three outcomes: string and buffer both on the heap; string on the heap with a null
            // buffer, which skips formatting and gives an empty message; or, when the string
            // record failed, this line is not reached and the static buffer is used.
            sink = {buf, buf != nullptr ? want : 0, 0, buf != nullptr};
        }
    }
    if (str == nullptr) {
        str = &emergency_str;
    }
    if (sink.buf != nullptr) {
        nb_print_t print = {&sink, msg_sink_strn};
        // Formatting works on a copy, so the caller's list is not consumed and the caller still
        // has to end it.
        va_list ap;
        va_copy(ap, args);
        nb_vprintf(&print, expanded, ap);
        va_end(ap);
        // Stays inside the buffer because msg_sink_strn keeps one byte free after the text, even
        // when it truncates.
        sink.buf[sink.len] = '\0';
        if (sink.heap) {
            // Shrinking in place cannot fail or move.
            m_realloc_maybe(sink.buf, sink.len + 1, false);
        }
    }
    return exception_with_text(e, str, sink.buf, sink.len);
}

nb_obj_t nb_obj_new_exception_msg(const nb_obj_type_t *type, nb_rom_error_text_t msg) {
    if (msg == nullptr) {
        return nb_obj_new_exception(type);
    }
    // No format to apply: the text is expanded straight into its own buffer, with no formatting
    // buffer on the machine stack, so this still works when the stack is nearly used up (the
    // recursion-depth error is raised this way).
    nb_obj_exception_t *e = exception_alloc(type);
    // Counts the terminator, which is why want - 1 is passed as the text length at the end.
    size_t want = decompress_length(msg);
    nb_obj_str_t *str = nullptr;
    char *buf = nullptr;
    if (gc_alloc_possible()) {
        str = static_cast<nb_obj_str_t *>(m_malloc_maybe(sizeof(nb_obj_str_t)));
        if (str != nullptr) {
            buf = static_cast<char *>(m_malloc_maybe_without_collect(want));
        }
    }
    if (str == nullptr) {
        str = &emergency_str;
    }
    // Unlike the formatted variant, this one uses the static buffer even when the string record is
    // on the heap. A text of 79 characters has want 80 and fits; a longer one leaves buf null and
    // the message empty rather than cut.
    if (buf == nullptr && want <= sizeof(emergency_text)) {
        buf = emergency_text;
    }
    if (buf != nullptr) {
        decompress(msg, buf);
    }
    return exception_with_text(e, str, buf, buf != nullptr ? want - 1 : 0);
}

// ---- Queries ----------------------------------------------------------------------------------

static bool is_type(nb_obj_t o) {
    // The order matters: small ints and other non-pointers fail the first test and the reserved
    // low values up to NB_OBJ_SENTINEL the second, so the type field is read only through a real
    // object pointer.
    return nb_obj_is_obj(o) && o > NB_OBJ_SENTINEL &&
           nb_obj_to_ptr<nb_obj_base_t>(o)->type == &nb_type_type;
}

// Walks from object up through its parents until it meets classinfo. object must be a type, since
// it is dereferenced; classinfo is only compared by identity, so a tuple of classes is not
// unpacked. For IndexError against Exception the steps are IndexError, LookupError, Exception,
// then true.
bool nb_obj_is_subclass_fast(nb_obj_t object, nb_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        // A root type has a null parent, so the walk would not meet object by itself; it is
        // answered here as the base of everything.
        if (classinfo == NB_OBJ_FROM_PTR(&nb_type_object)) {
            return true;
        }
        const nb_obj_type_t *t = nb_obj_to_ptr<const nb_obj_type_t>(object);
        const void *parent = nb_type_get_parent(t);
        if (parent == nullptr) {
            return false;
        }
        // The parent slot holds either a single type or a tuple of bases. Both begin with
        // nb_obj_base_t, so the type field tells which one it is.
        const nb_obj_base_t *p = static_cast<const nb_obj_base_t *>(parent);
        if (p->type == &nb_type_tuple) {
            // Several bases: search each (recursion driven by data: check the stack).
            nb_cstack_check();
            const nb_obj_tuple_t *bases = reinterpret_cast<const nb_obj_tuple_t *>(p);
            // Recurses into all bases but the last; the last one continues in the outer loop, so a
            // plain chain of single parents uses no extra stack. Writing i + 1 < len instead of i
            // < len - 1 keeps an empty tuple from wrapping the unsigned length.
            for (size_t i = 0; i + 1 < bases->len; ++i) {
                if (nb_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            if (bases->len == 0) {
                return false;
            }
            object = bases->items[bases->len - 1];
        } else {
            object = NB_OBJ_FROM_PTR(p);
        }
    }
}

bool nb_obj_is_exception_type(nb_obj_t o) {
    if (!is_type(o)) {
        return false;
    }
    const nb_obj_type_t *t = nb_obj_to_ptr<const nb_obj_type_t>(o);
    // Shortcut for the native types, which need no walk; classes defined by the user go on to the
    // parent search.
    if (nb_type_get_make_new(t) == nb_obj_exception_make_new) {
        return true;
    }
    return nb_obj_is_subclass_fast(o, NB_OBJ_FROM_PTR(&nb_type_BaseException)) &&
           o != NB_OBJ_FROM_PTR(&nb_type_object);
}

bool nb_obj_is_exception_instance(nb_obj_t o) {
    return nb_obj_is_exception_type(NB_OBJ_FROM_PTR(nb_obj_get_type(o)));
}

// Accepts an exception type or an instance; an instance is replaced by its type before the
// subclass search.
bool nb_obj_exception_match(nb_obj_t exc, const nb_obj_type_t *type) {
    if (!is_type(exc)) {
        exc = NB_OBJ_FROM_PTR(nb_obj_get_type(exc));
    }
    return nb_obj_is_subclass_fast(exc, NB_OBJ_FROM_PTR(type));
}

// Returns the record that really holds args, traceback and links, or null when there is none.
// Callers treat null as "not an exception" and do nothing or return an empty result, so they may
// be handed arbitrary objects.
nb_obj_exception_t *nb_obj_exception_get_native(nb_obj_t exc) {
    if (!nb_obj_is_obj(exc) || exc <= NB_OBJ_SENTINEL) {
        return nullptr;
    }
    const nb_obj_type_t *t = nb_obj_get_type(exc);
    if (nb_type_get_make_new(t) == nb_obj_exception_make_new) {
        return nb_obj_to_ptr<nb_obj_exception_t>(exc);
    }
    if ((t->flags & NB_TYPE_FLAG_INSTANCE_TYPE) && nb_obj_is_exception_type(NB_OBJ_FROM_PTR(t))) {
        // A user subclass keeps its native part in the instance's sub-object.
        nb_obj_t sub = nb_obj_to_ptr<nb_obj_instance_t>(exc)->subobj[0];
        // The first sub-object is checked before the cast, because the slot is not certain to hold
        // a native exception; if it does not, the result is null.
        if (nb_obj_is_obj(sub) && sub > NB_OBJ_SENTINEL &&
            nb_type_get_make_new(nb_obj_get_type(sub)) == nb_obj_exception_make_new) {
            return nb_obj_to_ptr<nb_obj_exception_t>(sub);
        }
    }
    return nullptr;
}

// Gives the first argument, or None both for an exception without arguments and for an object that
// is not an exception. The two cases cannot be told apart from the result.
nb_obj_t nb_obj_exception_get_value(nb_obj_t exc) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    if (e == nullptr || e->args->len == 0) {
        return nb_const_none;
    }
    return e->args->items[0];
}

// Drops the cause, the context and both flags along with the traceback, and leaves type and args
// alone.
void nb_obj_exception_clear_traceback(nb_obj_t exc) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    if (e != nullptr) {
        e->traceback = const_cast<nb_obj_traceback_t *>(&nb_const_empty_traceback_obj);
        e->cause = NB_OBJ_NULL;
        e->context = NB_OBJ_NULL;
        e->suppress_context = 0;
        e->marked = 0;
    }
}

// Appends one entry of three words: file, line, block. Failure at any step is silent and leaves
// the entries recorded so far intact, so recording a traceback does not itself raise for lack of
// memory.
void nb_obj_exception_add_traceback(nb_obj_t exc, qstr file, size_t line, qstr block) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    if (e == nullptr || !gc_alloc_possible()) {
        return;
    }
    nb_obj_traceback_t *tb = e->traceback;
    if (tb == nullptr || tb == &nb_const_empty_traceback_obj) {
        tb = static_cast<nb_obj_traceback_t *>(m_malloc_maybe(sizeof(nb_obj_traceback_t)));
        if (tb == nullptr) {
            // The shared traceback record is the fallback here. The fields are reset below, so
            // entries of an earlier exception that used it are discarded.
            tb = &nb_state_ctx.vm.nb_emergency_traceback_obj;
        }
        tb->base.type = &nb_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        e->traceback = tb;
    }
    // The counts are 16 bits: stop appending before they would wrap.
    if (size_t(tb->len) + 3 > 0xFFFF) {
        return;
    }
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe_without_collect(3 * sizeof(size_t)));
        // Leaves an empty record attached to the exception with data still null, so the next call
        // tries this allocation again.
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
    } else if (size_t(tb->len) + 3 > tb->alloc) {
        size_t *grown = static_cast<size_t *>(
            m_realloc_maybe(tb->data, (size_t(tb->alloc) + 3) * sizeof(size_t), true));
        if (grown == nullptr) {
            return;
        }
        // The buffer may have moved, so data and alloc are updated together and only after the
        // growth succeeded.
        tb->data = grown;
        tb->alloc = uint16_t(tb->alloc + 3);
    }
    size_t *at = tb->data + tb->len;
    at[0] = file;
    at[1] = line;
    at[2] = block;
    tb->len = uint16_t(tb->len + 3);
}

// n counts words, not entries: two entries give 6. The pointer is the live buffer, so a later
// nb_obj_exception_add_traceback on the same exception may move it.
void nb_obj_exception_get_traceback(nb_obj_t exc, size_t *n, size_t **values) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    if (e == nullptr || e->traceback == nullptr || e->traceback->data == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = e->traceback->len;
    *values = e->traceback->data;
}

void nb_obj_exception_set_context(nb_obj_t exc, nb_obj_t context) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    // An exception is not made its own context, which would turn the context chain into an endless
    // loop. No type check is made on context here, unlike in the attribute store.
    if (e != nullptr && exc != context) {
        e->context = context;
    }
}

// The value stored for __cause__ / __context__: null for None, the exception, or TypeError.
static nb_obj_t exception_link_value(qstr attr, nb_obj_t value) {
    if (value == nb_const_none) {
        return NB_OBJ_NULL;
    }
    if (!nb_obj_is_exception_instance(value)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                unsigned(attr), unsigned(NB_QSTR_BaseException),
                                unsigned(NB_QSTR_None), unsigned(nb_obj_get_type_qstr(value)));
    }
    return value;
}

// A cause of None clears the link but still sets suppress_context, which is the effect of "raise X
// from None". The value is checked first, so a wrong cause raises TypeError before anything is
// changed.
void nb_obj_exception_set_cause(nb_obj_t exc, nb_obj_t cause) {
    nb_obj_t v = exception_link_value(NB_QSTR___cause__, cause);
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    if (e != nullptr) {
        e->cause = v;
        e->suppress_context = 1;
    }
}

// ---- Attributes -------------------------------------------------------------------------------

static nb_obj_t arg_or_none(const nb_obj_exception_t *e, size_t i) {
    return e->args->len > i ? e->args->items[i] : nb_const_none;
}

// Handles load, store and delete through dest: null in dest[0] means load, otherwise it is a store
// or delete. A load that finds nothing leaves dest[0] null. A store that was carried out sets
// dest[0] to null, while an unknown name or a delete leaves it as it was.
void nb_obj_exception_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(self);
    if (e == nullptr) {
        return;
    }
    // The type of the native record, which for an instance of a user subclass is not necessarily
    // the type of self.
    const nb_obj_type_t *t = e->base.type;
    bool is_os = nb_obj_is_subclass_fast(NB_OBJ_FROM_PTR(t), NB_OBJ_FROM_PTR(&nb_type_OSError));
    if (dest[0] != NB_OBJ_NULL) {
        // Store (dest[1] = value) or delete (dest[1] = null): only these four attributes.
        nb_obj_t value = dest[1];
        if (value == NB_OBJ_NULL) {
            return;
        }
        switch (attr) {
        case NB_QSTR___cause__:
            e->cause = exception_link_value(attr, value);
            e->suppress_context = 1;
            break;
        case NB_QSTR___context__:
            e->context = exception_link_value(attr, value);
            break;
        case NB_QSTR___suppress_context__:
            e->suppress_context = nb_obj_is_true(value);
            break;
        case NB_QSTR___traceback__:
            if (value == nb_const_none) {
                e->traceback = const_cast<nb_obj_traceback_t *>(&nb_const_empty_traceback_obj);
            } else if (nb_obj_is_exact_type(value, &nb_type_traceback)) {
                // The traceback object is shared, not duplicated, so entries added later through
                // this exception also show up in any other exception that holds it.
                e->traceback = nb_obj_to_ptr<nb_obj_traceback_t>(value);
            } else {
                nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                        unsigned(NB_QSTR___traceback__),
                                        unsigned(NB_QSTR_traceback), unsigned(NB_QSTR_NoneType),
                                        unsigned(nb_obj_get_type_qstr(value)));
            }
            break;
        default:
            return;
        }
        dest[0] = NB_OBJ_NULL;
        return;
    }
    switch (attr) {
    case NB_QSTR_args:
        dest[0] = NB_OBJ_FROM_PTR(e->args);
        return;
    case NB_QSTR_value:
        if (t == &nb_type_StopIteration) {
            dest[0] = arg_or_none(e, 0);
        }
        return;
    case NB_QSTR___cause__:
        dest[0] = e->cause != NB_OBJ_NULL ? e->cause : nb_const_none;
        return;
    case NB_QSTR___context__:
        dest[0] = e->context != NB_OBJ_NULL ? e->context : nb_const_none;
        return;
    case NB_QSTR___suppress_context__:
        dest[0] = nb_obj_new_bool(e->suppress_context);
        return;
    case NB_QSTR___traceback__:
        // The empty constant is hidden as None, so scripts do not get hold of the read-only
        // object.
        dest[0] = e->traceback != nullptr && e->traceback != &nb_const_empty_traceback_obj
                      ? NB_OBJ_FROM_PTR(e->traceback)
                      : nb_const_none;
        return;
    default:
        break;
    }
    if (!is_os) {
        return;
    }
    switch (attr) {
    case NB_QSTR_errno:
        dest[0] = arg_or_none(e, 0);
        break;
    case NB_QSTR_strerror:
        // A second argument wins over the table. With the number alone, as in OSError(2), the text
        // is looked up and gives "No such file/directory"; a number without a text gives None.
        if (e->args->len >= 2) {
            dest[0] = e->args->items[1];
        } else if (e->args->len == 1) {
            char buf[50];
            const char *text = nb_common_errno_to_str(e->args->items[0], buf, sizeof(buf));
            dest[0] = text != nullptr ? nb_obj_new_str(text, strlen(text)) : nb_const_none;
        } else {
            dest[0] = nb_const_none;
        }
        break;
    case NB_QSTR_filename:
        dest[0] = e->args->len > 2 ? e->args->items[2] : nb_const_none;
        break;
    // Takes the fifth argument; the fourth, at index 3, is passed over, as in Python's argument
    // order for OSError.
    case NB_QSTR_filename2:
        dest[0] = e->args->len > 4 ? e->args->items[4] : nb_const_none;
        break;
    default:
        break;
    }
}

// ---- Printing -----------------------------------------------------------------------------

void nb_obj_exception_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(o);
    if (e == nullptr) {
        return;
    }
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    unsigned k = kind & ~unsigned(PRINT_EXC_SUBCLASS);
    if (!subclass && (k == PRINT_REPR || k == PRINT_EXC)) {
        nb_print_str(print, qstr_str(e->base.type->name));
    }
    if (k == PRINT_EXC) {
        nb_print_str(print, ": ");
    }
    const nb_obj_tuple_t *args = e->args;
    if (k == PRINT_STR || k == PRINT_EXC) {
        // This return also protects the code below, which reads items[0] without checking the
        // length again.
        if (args->len == 0) {
            return;
        }
        // OSError(2) prints "[Errno 2] No such file/directory", and a second argument is added
        // after a colon. A number without a text, such as 99, falls through: alone it prints as
        // "99", with a second argument the whole tuple is printed. Three or more arguments skip
        // this branch.
        if (e->base.type == &nb_type_OSError && args->len <= 2 &&
            nb_obj_is_small_int(args->items[0])) {
            char buf[50];
            const char *text = nb_common_errno_to_str(args->items[0], buf, sizeof(buf));
            if (text != nullptr) {
                nb_cprintf(print, NB_ERROR_TEXT("[Errno %d] %s"),
                           int(nb_obj_small_int_value(args->items[0])), text);
                if (args->len == 2) {
                    nb_print_str(print, ": ");
                    nb_obj_print_helper(print, args->items[1], PRINT_STR);
                }
                return;
            }
        }
        if (args->len == 1) {
            nb_obj_print_helper(print, args->items[0], PRINT_STR);
            return;
        }
        nb_obj_print_helper(print, NB_OBJ_FROM_PTR(args), PRINT_REPR);
        return;
    }
    nb_obj_print_helper(print, NB_OBJ_FROM_PTR(args), nb_print_kind_t(k));
}

// Expands the text for a known errno into buf and returns it. Null means no text: the value is not
// a small int, the number is not listed, or buf is too small. Callers have to handle null.
const char *nb_common_errno_to_str(nb_obj_t errno_val, char *buf, size_t len) {
    if (!nb_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    nb_rom_error_text_t msg;
    switch (nb_obj_small_int_value(errno_val)) {
    case 1:
        msg = NB_ERROR_TEXT("Operation not permitted");
        break;
    case 2:
        msg = NB_ERROR_TEXT("No such file/directory");
        break;
    case 5:
        msg = NB_ERROR_TEXT("Input/output error");
        break;
    case 13:
        msg = NB_ERROR_TEXT("Permission denied");
        break;
    case 17:
        msg = NB_ERROR_TEXT("File exists");
        break;
    case 19:
        msg = NB_ERROR_TEXT("No such device");
        break;
    case 22:
        msg = NB_ERROR_TEXT("Invalid argument");
        break;
    case 28:
        msg = NB_ERROR_TEXT("No space left on device");
        break;
    case 30:
        msg = NB_ERROR_TEXT("Read-only filesystem");
        break;
    default:
        return nullptr;
    }
    // The length includes the terminator, so equality still fits: "Invalid argument" has 16
    // characters and needs 17 bytes. Without this test decompress could write past buf, as it is
    // not told the size.
    if (decompress_length(msg) > len) {
        return nullptr;
    }
    return decompress(msg, buf);
}
