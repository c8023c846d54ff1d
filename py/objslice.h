#pragma once
// slice objects and their resolution against a sequence length.
//
// A slice holds its three parts as objects (None where omitted); resolving it gives machine
// integers. Slices are unhashable and print as slice(start, stop, step).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// A slice: its parts as given, None where omitted.
struct nb_obj_slice_t {
    nb_obj_base_t base;
    nb_obj_t start;
    nb_obj_t stop;
    nb_obj_t step;
};

// A slice resolved against a length: start, stop, step as machine integers.
struct nb_bound_slice_t {
    nb_int_t start;
    nb_int_t stop;
    nb_int_t step;
};

// slice: unary_op, attr, make_new, print.
extern const nb_obj_type_def_t<4> nb_type_slice;

// A new slice of the three objects (None for omitted parts). Raises MemoryError.
nb_obj_t nb_obj_new_slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step);

// Resolves slice against length into *bound (Python rules: negative values count from the end,
// results clamped). Raises ValueError "slice step cannot be zero", TypeError for non-integers.
void nb_obj_slice_indices(nb_obj_t slice, nb_int_t length, nb_bound_slice_t *bound);

// True when o is a heap object of exactly type slice.
inline bool nb_obj_is_slice(nb_obj_t o) {
    return nb_obj_is_exact_type(o, &nb_type_slice);
}
