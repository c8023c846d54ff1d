#pragma once
// Attribute tuples: tuples whose items can also be read as attributes (sys.implementation).
//
// The record is a tuple record of len items followed by one more word, a pointer to len field
// names. The type's name is "tuple"; it prints as "(name=value, ...)". Everything except
// printing and attributes behaves as for tuples.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objtuple.h"

// "tuple": print, unary_op, binary_op, attr, subscr, iter.
extern const nb_obj_type_def_t<6> nb_type_attrtuple;

// The read-only form of an attribute tuple with N items.
template <size_t N> struct nb_rom_attrtuple_t {
    nb_obj_base_t base;
    size_t len;
    nb_obj_t items[N];
    const qstr *fields;
};

// A new attribute tuple of the n items with field names fields[0 .. n) (which must outlive it:
// usually a read-only table). Raises MemoryError.
nb_obj_t nb_obj_new_attrtuple(const qstr *fields, size_t n, const nb_obj_t *items);

// Prints "(f1=v1, f2=v2)" for the tuple record o and its field names (named tuples too).
void nb_obj_attrtuple_print_fields(const nb_print_t *print, const qstr *fields,
                                   const nb_obj_tuple_t *o);
