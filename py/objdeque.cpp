// collections.deque: a ring of maxlen + 1 slots with one always empty. Index arithmetic wraps
// by comparison, never by division (the board has no divide instruction).

#include "py/objdeque.h"

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Keeps a bounded double-ended queue in a circular array, with i_get at the oldest element and
// i_put at the free slot after the newest. Both ends move through the two wrap helpers, and equal
// indexes mean empty, which is why one slot has to stay unused. Construction and extend both feed
// items through the right-hand append, so the rule for a full deque is applied there item by item.
// Vacated slots are set to null so that they no longer hold on to the removed object. The iterator
// reads the live ring and not a snapshot.
static nb_obj_deque_t *deque_self(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_deque_t>(o);
}

// With alloc = 4, slot 2 is followed by 3, and slot 3 by 0.
static size_t ring_next(const nb_obj_deque_t *d, size_t i) {
    return i + 1 == d->alloc ? 0 : i + 1;
}

// Tests for zero before subtracting, as the index is unsigned: with alloc = 4, slot 0 is preceded
// by 3.
static size_t ring_prev(const nb_obj_deque_t *d, size_t i) {
    return i == 0 ? d->alloc - 1 : i - 1;
}

// When i_put has wrapped below i_get, one ring length is added first. With alloc = 4, i_get = 3
// and i_put = 1 the length is 1 + 4 - 3 = 2.
size_t nb_obj_deque_len(nb_obj_t deque) {
    const nb_obj_deque_t *d = deque_self(deque);
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

nb_obj_t nb_obj_new_deque(size_t maxlen, uint32_t flags) {
    // A maxlen of 0 gives a single slot, whose successor is itself: an append then stores the item
    // and drops it again at once, and the deque stays empty.
    size_t alloc = m_size_add(maxlen, 1);
    nb_obj_t *items = m_new<nb_obj_t>(alloc); // raises before the record exists
    nb_obj_deque_t *d = nb_obj_malloc<nb_obj_deque_t>(&nb_type_deque);
    d->alloc = alloc;
    d->i_get = 0;
    d->i_put = 0;
    d->items = items;
    d->flags = flags;
    return NB_OBJ_FROM_PTR(d);
}

[[noreturn]] static void raise_full(void) {
    nb_raise_IndexError(NB_ERROR_TEXT("full"));
}

[[noreturn]] static void raise_empty(void) {
    nb_raise_IndexError(NB_ERROR_TEXT("empty"));
}

nb_obj_t nb_obj_deque_append(nb_obj_t deque, nb_obj_t item) {
    nb_obj_deque_t *d = deque_self(deque);
    size_t put = ring_next(d, d->i_put);
    // Checked before anything is written, so a refused append leaves the deque as it was.
    if ((d->flags & NB_DEQUE_FLAG_CHECK_OVERFLOW) && put == d->i_get) {
        raise_full();
    }
    // The spare slot takes the item first, and only then is room made. With alloc = 3, A and B in
    // slots 0 and 1, appending C fills slot 2 and moves i_put to 0; that meets i_get, so A is
    // cleared, i_get becomes 1 and slot 0 is the new spare.
    d->items[d->i_put] = item;
    d->i_put = put;
    if (put == d->i_get) {
        // Full: drop the oldest element.
        d->items[d->i_get] = NB_OBJ_NULL;
        d->i_get = ring_next(d, d->i_get);
    }
    return nb_const_none;
}

static nb_obj_t deque_appendleft(nb_obj_t deque, nb_obj_t item) {
    nb_obj_deque_t *d = deque_self(deque);
    size_t get = ring_prev(d, d->i_get);
    if ((d->flags & NB_DEQUE_FLAG_CHECK_OVERFLOW) && get == d->i_put) {
        raise_full();
    }
    // The new left slot is the spare one at i_put. With alloc = 3 and A, B in slots 0 and 1,
    // adding C on the left clears B, makes slot 1 the spare and puts C in slot 2, so the order is
    // C, A.
    if (get == d->i_put) {
        // Full: drop the newest element at the right end.
        d->i_put = ring_prev(d, d->i_put);
        d->items[d->i_put] = NB_OBJ_NULL;
    }
    d->i_get = get;
    d->items[get] = item;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

static nb_obj_t deque_pop(nb_obj_t deque) {
    nb_obj_deque_t *d = deque_self(deque);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    // i_put lies one past the newest element, so it steps back before the read; popleft reads
    // first and then steps.
    d->i_put = ring_prev(d, d->i_put);
    nb_obj_t item = d->items[d->i_put];
    d->items[d->i_put] = NB_OBJ_NULL;
    return item;
}
static NB_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

nb_obj_t nb_obj_deque_popleft(nb_obj_t deque) {
    nb_obj_deque_t *d = deque_self(deque);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    nb_obj_t item = d->items[d->i_get];
    d->items[d->i_get] = NB_OBJ_NULL;
    d->i_get = ring_next(d, d->i_get);
    return item;
}
static NB_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, nb_obj_deque_popleft);
static NB_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, nb_obj_deque_append);

static nb_obj_t deque_extend(nb_obj_t deque, nb_obj_t iterable) {
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(iterable, &iter_buf);
    nb_obj_t item;
    // Items go in one by one, so if a checked deque fills up midway, those already appended stay.
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        nb_obj_deque_append(deque, item);
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

static nb_obj_t deque_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(2, 3, false));
    nb_int_t maxlen = nb_obj_get_int(args[1]);
    // Must come before the cast to size_t, which would turn a negative length into a huge one.
    if (maxlen < 0) {
        nb_raise_msg(&nb_type_ValueError, nullptr);
    }
    uint32_t flags = n_args == 3 ? uint32_t(nb_obj_get_int(args[2])) : 0;
    nb_obj_t deque = nb_obj_new_deque(size_t(maxlen), flags);
    // An iterable longer than maxlen leaves its last maxlen items, or raises when the overflow
    // flag is set.
    deque_extend(deque, args[0]);
    return deque;
}

static nb_obj_t deque_unary_op(nb_unary_op_t op, nb_obj_t self) {
    size_t len = nb_obj_deque_len(self);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(len));
    default:
        return NB_OBJ_NULL;
    }
}

// One handler serves load, store and delete, told apart by value: the sentinel asks for a load,
// null for a delete, and anything else is stored.
static nb_obj_t deque_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value) {
    if (value == NB_OBJ_NULL) {
        return NB_OBJ_NULL; // deletion is not supported
    }
    nb_obj_deque_t *d = deque_self(self);
    size_t i = nb_get_index(&nb_type_deque, nb_obj_deque_len(self), index, false);
    // Both i_get and i are below alloc, so one subtraction is enough to wrap. With alloc = 4,
    // i_get = 3 and i = 1, slot 4 becomes 0.
    size_t slot = d->i_get + i;
    if (slot >= d->alloc) {
        slot -= d->alloc;
    }
    if (value == NB_OBJ_SENTINEL) {
        return d->items[slot];
    }
    d->items[slot] = value;
    return nb_const_none;
}

// The end is compared with the current i_put at every step, so items appended on the right during
// the walk are reached as well.
static nb_obj_t deque_it_next(nb_obj_t self) {
    nb_obj_deque_it_t *it = nb_obj_to_ptr<nb_obj_deque_it_t>(self);
    const nb_obj_deque_t *d = deque_self(it->deque);
    // cur always stays inside the ring; a deque changed while iterating ends early or skips,
    // and an emptied slot (null) also ends the walk.
    if (it->cur == d->i_put) {
        return NB_OBJ_NULL;
    }
    nb_obj_t item = d->items[it->cur];
    it->cur = ring_next(d, it->cur);
    return item;
}

static nb_obj_t deque_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf) {
    // The iterator is built in the caller's buffer without allocating, so it must fit there and
    // can't be used once that buffer is gone.
    static_assert(sizeof(nb_obj_deque_it_t) <= sizeof(nb_obj_iter_buf_t));
    nb_obj_deque_it_t *it = reinterpret_cast<nb_obj_deque_it_t *>(iter_buf);
    // This shared iterator type carries its step function in the record, so iternext has to be
    // filled in along with the type.
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = deque_it_next;
    it->deque = self;
    it->cur = deque_self(self)->i_get;
    return NB_OBJ_FROM_PTR(it);
}

static const nb_rom_map_elem_t deque_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_append), NB_ROM_PTR(&deque_append_obj)},
    {NB_ROM_QSTR(NB_QSTR_appendleft), NB_ROM_PTR(&deque_appendleft_obj)},
    {NB_ROM_QSTR(NB_QSTR_extend), NB_ROM_PTR(&deque_extend_obj)},
    {NB_ROM_QSTR(NB_QSTR_pop), NB_ROM_PTR(&deque_pop_obj)},
    {NB_ROM_QSTR(NB_QSTR_popleft), NB_ROM_PTR(&deque_popleft_obj)},
};
static NB_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_table);

NB_DEFINE_TYPE(nb_type_deque, 5, NB_QSTR_deque, NB_TYPE_FLAG_NONE, nb_slot_make_new(deque_make_new),
               nb_slot_unary_op(deque_unary_op), nb_slot_subscr(deque_subscr),
               nb_slot_getiter(deque_getiter), nb_slot_locals_dict(&deque_locals_dict));
