#pragma once
// tuple: an immutable run of objects stored inline after the length.
//
// The record nb_obj_tuple_t is declared in py/obj.h (the core reads it). Every request for a
// tuple of length 0 gives the one read-only empty tuple (nb_const_empty_tuple). Named tuples
// (py/objnamedtuple.h) and attribute tuples (py/objattrtuple.h) are tuple records of other
// types that share the slot functions below.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objexcept.h"

struct nb_print_t;
struct nb_obj_fun_builtin_fixed_t;
struct nb_obj_fun_builtin_var_t;

// tuple: make_new, print, unary_op, binary_op, subscr, iter, locals_dict (count, index).
extern const nb_obj_type_def_t<7> nb_type_tuple;

// The tuple iterator (a polymorphic iterator built in the caller's iterator buffer).
struct nb_obj_tuple_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_tuple_t *tuple;
    size_t cur;
};

// A tuple of n items, copied from items when given; with items null the n words are zero and
// the caller fills them before the tuple is shared. n = 0 gives the empty tuple. Raises
// MemoryError (also when the size overflows).
nb_obj_t nb_obj_new_tuple(size_t n, const nb_obj_t *items);

// The length and items of any tuple-like object (tuple, named tuple, attribute tuple, or the
// native tuple of a user subclass). Raises TypeError for anything else.
void nb_obj_tuple_get(nb_obj_t t, size_t *len, nb_obj_t **items);

// Frees a tuple that was never shared (not the empty tuple).
void nb_obj_tuple_del(nb_obj_t t);

// True for a type whose instances are tuple records (tuple, named tuples, attribute tuples):
// its iter slot is the tuple getiter.
bool nb_type_is_tuple_like(const nb_obj_type_t *type);

// The shared slot functions of tuple-like types.
// tuple([iterable]): the empty tuple, the argument itself when it is exactly a tuple, else a
// new tuple of its elements. Raises TypeError for a non-iterable.
nb_obj_t nb_obj_tuple_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args);
// "(a, b)", "(a,)", "()"; JSON kind: a JSON array.
void nb_obj_tuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind);
// BOOL, LEN, HASH (sum of the items' hashes; checks the machine stack).
nb_obj_t nb_obj_tuple_unary_op(nb_unary_op_t op, nb_obj_t self);
// Comparisons, +, += (tuple rhs), *, *= (integer rhs); null when unsupported.
nb_obj_t nb_obj_tuple_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
// Loads with an integer or a step-1 slice; stores and deletes are unsupported (null).
nb_obj_t nb_obj_tuple_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value);
// The tuple iterator in iter_buf.
nb_obj_t nb_obj_tuple_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf);

// tuple.count and tuple.index (method objects).
extern const nb_obj_fun_builtin_fixed_t nb_obj_tuple_count_obj;
// tuple.index(value[, start[, end]]).
extern const nb_obj_fun_builtin_var_t nb_obj_tuple_index_obj;
