#pragma once
// set and frozenset: hash sets over nb_set_t (py/map.h).
//
// Both types share the record and the functions and differ only by type; a frozenset is
// hashable and has no mutating methods. Lookups may run user __hash__/__eq__ and raise;
// adding may collect and raise MemoryError.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

// The record of set and frozenset: the hash set of the elements.
struct nb_obj_set_t {
    nb_obj_base_t base;
    nb_set_t set;
};

// The set iterator (a polymorphic iterator in the caller's iterator buffer).
struct nb_obj_set_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_set_t *set;
    size_t cur; // the next slot index
};

// set: make_new, print, unary_op, binary_op, iter, locals_dict.
extern const nb_obj_type_def_t<6> nb_type_set;
// frozenset: the same functions, its own locals_dict; NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE.
extern const nb_obj_type_def_t<6> nb_type_frozenset;

// A new set holding the n objects items. Raises MemoryError, TypeError for unhashable items.
nb_obj_t nb_obj_new_set(size_t n, const nb_obj_t *items);
// Adds item to the set (or frozenset under construction).
void nb_obj_set_store(nb_obj_t set, nb_obj_t item);
// True when o is exactly a set or a frozenset.
bool nb_obj_is_set_or_frozenset(nb_obj_t o);
