#pragma once
// collections.deque: a bounded ring of objects.
//
// The ring has alloc = maxlen + 1 slots; one always stays empty, so the deque is empty when
// i_get == i_put. A full deque drops the element at the other end on append, or raises
// IndexError "full" with flags bit 0.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The deque record (see the ring rules above).
struct nb_obj_deque_t {
    nb_obj_base_t base;
    size_t alloc; // maxlen + 1
    size_t i_get; // the oldest element
    size_t i_put; // where the next right-hand append goes
    nb_obj_t *items;
    uint32_t flags; // bit 0: raise when full
};

// Bits of flags.
enum : uint32_t {
    NB_DEQUE_FLAG_CHECK_OVERFLOW = 1,
};

// The deque iterator (a polymorphic iterator in the caller's iterator buffer).
struct nb_obj_deque_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t deque;
    size_t cur;
};

// deque(iterable, maxlen[, flags]): make_new, unary_op, subscr, iter, locals_dict.
extern const nb_obj_type_def_t<5> nb_type_deque;

// An empty deque of maxlen elements. Raises MemoryError (also when the ring size overflows).
nb_obj_t nb_obj_new_deque(size_t maxlen, uint32_t flags);
// Appends on the right; returns None. Raises IndexError "full".
nb_obj_t nb_obj_deque_append(nb_obj_t deque, nb_obj_t item);
// Removes and returns the leftmost element. Raises IndexError "empty".
nb_obj_t nb_obj_deque_popleft(nb_obj_t deque);
// The number of elements.
size_t nb_obj_deque_len(nb_obj_t deque);
