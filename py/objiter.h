#pragma once
// The iterator types: the polymorphic iterator with finaliser, enumerate, filter, map, zip,
// reversed and the iterator that walks an object through __getitem__.
//
// The plain polymorphic iterator (nb_obj_polymorph_iter_t, nb_type_polymorph_iter) is in
// py/obj.h; containers lay out their iterators as that record extended by the container and a
// cursor, always within the caller's four-word iterator buffer. The iterators here print as
// "<name>" and are their own next functions. Next functions return NB_OBJ_NULL at the end and
// raise whatever the source iterators or called functions raise.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// A polymorphic iterator holding an outside resource: its type's __del__ calls finaliser.
struct nb_obj_polymorph_iter_with_finaliser_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_fun_1_t finaliser;
};
// "iterator": iter, locals_dict (__del__).
extern const nb_obj_type_def_t<2> nb_type_polymorph_iter_with_finaliser;

// A heap iterator calling iternext, with finaliser run by the collector (or __del__). Raises
// MemoryError.
nb_obj_t nb_obj_new_polymorph_iter_with_finaliser(nb_fun_1_t iternext, nb_fun_1_t finaliser);

// enumerate: the source iterator and the next count.
struct nb_obj_enumerate_t {
    nb_obj_base_t base;
    nb_obj_t iter;
    int64_t cur; // the next count (past the machine range too)
};
// enumerate(iterable, start=0): make_new, iter.
extern const nb_obj_type_def_t<2> nb_type_enumerate;

// filter: the test (or None) and the source iterator.
struct nb_obj_filter_t {
    nb_obj_base_t base;
    nb_obj_t fun; // a callable or None
    nb_obj_t iter;
};
// filter(function, iterable): make_new, iter.
extern const nb_obj_type_def_t<2> nb_type_filter;

// map: the function and its n_iters source iterators.
struct nb_obj_map_t {
    nb_obj_base_t base;
    size_t n_iters;
    nb_obj_t fun;
    nb_obj_t iters[];
};
// map(function, iterable, ...): make_new, iter.
extern const nb_obj_type_def_t<2> nb_type_map;

// zip: its n_iters source iterators.
struct nb_obj_zip_t {
    nb_obj_base_t base;
    size_t n_iters;
    nb_obj_t iters[];
};
// zip(*iterables): make_new, iter.
extern const nb_obj_type_def_t<2> nb_type_zip;

// reversed: the sequence and the index after the next item to give.
struct nb_obj_reversed_t {
    nb_obj_base_t base;
    nb_obj_t seq;
    size_t cur_index;
};
// reversed(seq): make_new (calls seq.__reversed__ when it has one), iter.
extern const nb_obj_type_def_t<2> nb_type_reversed;

// Walks self.__getitem__(0), (1), ... until IndexError or StopIteration (exactly those types).
struct nb_obj_getitem_iter_t {
    nb_obj_base_t base;
    nb_obj_t args[3]; // the bound __getitem__ (function, self), the next index (small int)
};
// "iterator": iter.
extern const nb_obj_type_def_t<1> nb_type_getitem_iter;

// The getitem iterator of the method-lookup pair args = {function, self}, built in iter_buf
// (heap when null). Raises MemoryError.
nb_obj_t nb_obj_new_getitem_iter(nb_obj_t *args, nb_obj_iter_buf_t *iter_buf);
