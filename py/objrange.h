#pragma once
// range objects and their iterator.
//
// Bounds are machine integers; length, indexing and iteration are computed in 64-bit arithmetic
// so that ranges near the ends of the machine range neither wrap nor loop.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// range(start, stop, step); step is never 0.
struct nb_obj_range_t {
    nb_obj_base_t base;
    nb_int_t start;
    nb_int_t stop;
    nb_int_t step;
};

// The iterator: cur is the next value; it becomes stop once the range is done.
struct nb_obj_range_it_t {
    nb_obj_base_t base;
    nb_int_t cur;
    nb_int_t stop;
    nb_int_t step;
};

// range: make_new, attr, print, unary_op, subscr, iter.
extern const nb_obj_type_def_t<6> nb_type_range;
// The range iterator ("iterator", its own next function).
extern const nb_obj_type_def_t<1> nb_type_range_it;

// A new range; step must not be 0. Raises MemoryError.
nb_obj_t nb_obj_new_range(nb_int_t start, nb_int_t stop, nb_int_t step);

// The number of values of the range start, stop, step (step != 0); never negative.
int64_t nb_range_len(nb_int_t start, nb_int_t stop, nb_int_t step);

// An iterator over start, start + step, ... before stop, built in iter_buf (heap when null).
nb_obj_t nb_obj_new_range_iterator(nb_int_t start, nb_int_t stop, nb_int_t step,
                                   nb_obj_iter_buf_t *iter_buf);
