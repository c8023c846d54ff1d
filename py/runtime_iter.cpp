// Iteration, one step of yield from, and sequence unpacking.

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Turns objects into iterators, pulls items from them, drives the subiterator of a yield from, and
// spreads sequences over assignment targets. Iterators whose type has a bit of this mask are
// stepped natively through type_iternext, the others through a looked-up __next__. A native
// iterator signals its end with NB_OBJ_NULL and may leave a return value in the thread's
// stop_iteration_arg, so that field is cleared before each native step and read only after the
// end. Unpacking takes exact tuples and lists directly and sends other objects through nb_getiter
// and nb_iternext.
static constexpr uint16_t ITER_KIND_MASK =
    NB_TYPE_FLAG_ITER_IS_ITERNEXT | NB_TYPE_FLAG_ITER_IS_CUSTOM;

// ---- getiter / iternext -----------------------------------------------------------------------

nb_obj_t nb_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf) {
    const nb_obj_type_t *type = nb_obj_get_type(o);
    uint16_t kind = type->flags & ITER_KIND_MASK;
    // Tests the bit rather than comparing kind, because the stream kind has both mask bits set; a
    // custom kind has only the other bit and goes on to its getiter.
    if (kind & NB_TYPE_FLAG_ITER_IS_ITERNEXT) {
        // Iternext and stream kinds are their own iterators.
        return o;
    }
    if (nb_type_has_slot(type, NB_SLOT_iter)) {
        const nb_type_slot_t &slot = nb_type_get_slot(type, NB_SLOT_iter);
        nb_getiter_fun_t getiter =
            kind == NB_TYPE_FLAG_ITER_IS_CUSTOM ? slot.iter_custom->getiter : slot.getiter;
        // Without a caller's buffer the iterator state goes on the heap, so it can outlive the
        // calling frame. The instance getiter is left out and receives the null as it is.
        if (iter_buf == nullptr && getiter != nb_obj_instance_getiter) {
            iter_buf = m_new<nb_obj_iter_buf_t>(1);
        }
        nb_obj_t iter = getiter(o, iter_buf);
        if (iter != NB_OBJ_NULL) {
            return iter;
        }
    }
    // The older protocol: an object with only __getitem__ is iterated by index. This is also
    // reached when the type's getiter returned null.
    nb_obj_t dest[2];
    nb_load_method_maybe(o, NB_QSTR___getitem__, dest);
    if (dest[0] != NB_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new<nb_obj_iter_buf_t>(1);
        }
        return nb_obj_new_getitem_iter(dest, iter_buf);
    }
    nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("'%q' object isn't iterable"),
                      qstr(type->name));
}

// The native next function of an iterator-kind type.
static nb_obj_t type_iternext(const nb_obj_type_t *type, nb_obj_t it) {
    // Callers make sure that at least one mask bit is set. One bit alone selects a slot function
    // below; both together mean a stream.
    uint16_t kind = type->flags & ITER_KIND_MASK;
    const nb_type_slot_t &slot = nb_type_get_slot(type, NB_SLOT_iter);
    if (kind == NB_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return slot.iternext(it);
    }
    if (kind == NB_TYPE_FLAG_ITER_IS_CUSTOM) {
        return slot.iter_custom->iternext(it);
    }
    return nb_stream_unbuffered_iter(it);
}

// __next__ of an object that is no native iterator; TypeError when it has none.
static void load_next_method(nb_obj_t it, nb_obj_t *dest) {
    nb_load_method_maybe(it, NB_QSTR___next__, dest);
    if (dest[0] == NB_OBJ_NULL) {
        nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("'%q' object isn't an iterator"),
                          nb_obj_get_type_qstr(it));
    }
}

// Leaves a StopIteration raised by a Python-level __next__ to propagate, which saves the nlr
// frame. A caller must therefore handle both ends: the null return of native iterators and the
// exception.
nb_obj_t nb_iternext_allow_raise(nb_obj_t it) {
    const nb_obj_type_t *type = nb_obj_get_type(it);
    if (type->flags & ITER_KIND_MASK) {
        NB_STATE_THREAD(stop_iteration_arg) = NB_OBJ_NULL;
        return type_iternext(type, it);
    }
    nb_obj_t dest[2];
    load_next_method(it, dest);
    return nb_call_method_n_kw(0, 0, dest);
}

// Unlike nb_iternext_allow_raise, reports both kinds of end as NB_OBJ_NULL, with the StopIteration
// value in stop_iteration_arg. Other exceptions propagate.
nb_obj_t nb_iternext(nb_obj_t it) {
    nb_cstack_check();
    // Native code iterates through here (sum, list, join, `in`, ...): a long loop stops for a
    // pending exception (Ctrl-C, reload) as bytecode does at its jumps. One load per item.
    if (NB_STATE_THREAD(nb_pending_exception) != NB_OBJ_NULL) {
        // Runs before the item is fetched, so an exception raised here does not lose an item
        // already taken from the iterator.
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    const nb_obj_type_t *type = nb_obj_get_type(it);
    if (type->flags & ITER_KIND_MASK) {
        NB_STATE_THREAD(stop_iteration_arg) = NB_OBJ_NULL;
        return type_iternext(type, it);
    }
    nb_obj_t dest[2];
    load_next_method(it, dest);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_t value = nb_call_method_n_kw(0, 0, dest);
        // The nlr buffer lives in this stack frame and must be unlinked before the return; a later
        // raise would otherwise jump into a dead frame.
        nlr_pop();
        return value;
    }
    if (nb_obj_exception_match(nlr.ret_val, &nb_type_StopIteration)) {
        NB_STATE_THREAD(stop_iteration_arg) = nb_obj_exception_get_value(nlr.ret_val);
        return NB_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

// ---- yield from -------------------------------------------------------------------------------

// StopIteration must not leave a delegating generator as an exception.
static nb_obj_t no_stop_iteration(nb_obj_t exc) {
    if (nb_obj_exception_match(exc, &nb_type_StopIteration)) {
        return nb_obj_new_exception_msg(&nb_type_RuntimeError,
                                        NB_ERROR_TEXT("generator raised StopIteration"));
    }
    return exc;
}

// One step of gen. YIELD means *ret is a yielded value, NORMAL that it is the final return value,
// EXCEPTION that it is the exception for the caller to raise. Exceptions raised inside the Python
// methods called here are not caught, so they leave by nlr instead of through the return kind.
nb_vm_return_kind_t nb_resume(nb_obj_t gen, nb_obj_t send_value, nb_obj_t throw_value,
                              nb_obj_t *ret) {
    const nb_obj_type_t *type = nb_obj_get_type(gen);
    if (type == &nb_type_gen_instance || type == &nb_type_coro_instance) {
        return nb_obj_gen_resume(gen, send_value, throw_value, ret);
    }
    nb_obj_t dest[3];
    if (throw_value == NB_OBJ_NULL) {
        // Sending None equals a plain next, so iterators without a send method can be delegated
        // to. Any other value needs send.
        if (send_value == nb_const_none) {
            if (type->flags & ITER_KIND_MASK) {
                NB_STATE_THREAD(stop_iteration_arg) = NB_OBJ_NULL;
                nb_obj_t value = type_iternext(type, gen);
                if (value != NB_OBJ_NULL) {
                    *ret = value;
                    return NB_VM_RETURN_YIELD;
                }
                // Valid only now: the field was cleared before the step, so null means the
                // iterator ended without a value, and the yield from expression gives None.
                nb_obj_t arg = NB_STATE_THREAD(stop_iteration_arg);
                *ret = arg != NB_OBJ_NULL ? arg : nb_const_none;
                return NB_VM_RETURN_NORMAL;
            }
            nb_load_method_maybe(gen, NB_QSTR___next__, dest);
            if (dest[0] != NB_OBJ_NULL) {
                *ret = nb_call_method_n_kw(0, 0, dest);
                return NB_VM_RETURN_YIELD;
            }
        }
        nb_load_method(gen, NB_QSTR_send, dest);
        dest[2] = send_value;
        *ret = nb_call_method_n_kw(1, 0, dest);
        return NB_VM_RETURN_YIELD;
    }

    // GeneratorExit closes the subiterator if it can be closed, drops the result of close, and
    // still hands the exception back so that the delegating generator unwinds too.
    if (nb_obj_exception_match(throw_value, &nb_type_GeneratorExit)) {
        nb_load_method_maybe(gen, NB_QSTR_close, dest);
        if (dest[0] != NB_OBJ_NULL) {
            nb_call_method_n_kw(0, 0, dest);
        }
        *ret = no_stop_iteration(nb_make_raise_obj(throw_value));
        return NB_VM_RETURN_EXCEPTION;
    }
    nb_load_method_maybe(gen, NB_QSTR_throw, dest);
    if (dest[0] != NB_OBJ_NULL) {
        dest[2] = throw_value;
        *ret = nb_call_method_n_kw(1, 0, dest);
        return NB_VM_RETURN_YIELD;
    }
    *ret = no_stop_iteration(nb_make_raise_obj(throw_value));
    return NB_VM_RETURN_EXCEPTION;
}

// ---- Unpacking --------------------------------------------------------------------------------

[[noreturn]] static void raise_need_more(size_t got) {
    nb_raise_ValueError_varg(NB_ERROR_TEXT("need more than %d values to unpack"), int(got));
}

[[noreturn]] static void raise_too_many(size_t expected) {
    nb_raise_ValueError_varg(NB_ERROR_TEXT("too many values to unpack (expected %d)"),
                             int(expected));
}

// Subclasses are refused because they may override __iter__; they take the iterator path.
static bool exact_tuple_or_list(nb_obj_t o, size_t *len, nb_obj_t **items) {
    if (nb_obj_is_exact_type(o, &nb_type_tuple)) {
        nb_obj_tuple_get(o, len, items);
        return true;
    }
    if (nb_obj_is_exact_type(o, &nb_type_list)) {
        nb_obj_list_get(o, len, items);
        return true;
    }
    return false;
}

// Fills items in reverse: unpacking (1, 2, 3) with num 3 gives items = 3, 2, 1.
void nb_unpack_sequence(nb_obj_t seq, size_t num, nb_obj_t *items) {
    size_t len;
    nb_obj_t *seq_items;
    if (exact_tuple_or_list(seq, &len, &seq_items)) {
        if (len < num) {
            raise_need_more(len);
        }
        if (len > num) {
            raise_too_many(num);
        }
        for (size_t i = 0; i < num; ++i) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    // The iterator may live in this stack buffer, so it must not be kept past the return.
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; ++i) {
        nb_obj_t item = nb_iternext(iter);
        if (item == NB_OBJ_NULL) {
            raise_need_more(i);
        }
        items[num - 1 - i] = item;
    }
    // One extra pull is the only way to notice a surplus; it consumes that item from the iterator.
    if (nb_iternext(iter) != NB_OBJ_NULL) {
        raise_too_many(num);
    }
}

// num_in packs the count before the star in the low byte and the count after it in the next. For
// a, *b, c = [1, 2, 3, 4] it is 0x0101 and items becomes 4, [2, 3], 1. The array needs left +
// right + 1 slots.
void nb_unpack_ex(nb_obj_t seq, size_t num_in, nb_obj_t *items) {
    size_t num_left = num_in & 0xFF;
    size_t num_right = (num_in >> 8) & 0xFF;
    size_t len;
    nb_obj_t *seq_items;
    if (exact_tuple_or_list(seq, &len, &seq_items)) {
        if (len < num_left + num_right) {
            raise_need_more(len);
        }
        for (size_t i = 0; i < num_right; ++i) {
            items[i] = seq_items[len - 1 - i];
        }
        // With exactly enough values the length is 0 and the starred target gets an empty list.
        items[num_right] = nb_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; ++i) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(seq, &iter_buf);
    // The k-th of the left values goes to items[num_right + num_left - k].
    for (size_t k = 0; k < num_left; ++k) {
        nb_obj_t item = nb_iternext(iter);
        if (item == NB_OBJ_NULL) {
            raise_need_more(k);
        }
        items[num_right + num_left - k] = item;
    }
    nb_obj_t rest = nb_obj_new_list(0, nullptr);
    items[num_right] = rest; // reachable while the rest is collected
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        nb_obj_list_append(rest, item);
    }
    nb_obj_list_t *list = nb_obj_to_ptr<nb_obj_list_t>(rest);
    // The right-hand values were collected into rest as well, so a short input shows only now; the
    // message counts the left ones too.
    if (list->len < num_right) {
        raise_need_more(num_left + list->len);
    }
    for (size_t i = 0; i < num_right; ++i) {
        items[i] = list->items[list->len - 1 - i];
        // Clears the vacated slot so that the list's spare capacity does not keep the value alive.
        list->items[list->len - 1 - i] = NB_OBJ_NULL;
    }
    // Shortened only after the loop, which indexes from the old length.
    list->len -= num_right;
}
