#pragma once
// list: a growable array of objects in a separate heap block.
//
// The record nb_obj_list_t is declared in py/obj.h (the core and the interpreter state read it;
// this header is its home). Invariants: len <= alloc, alloc >= 4, slots len .. alloc - 1 hold
// null. Every entry point accepts the native list of an instance of a user class derived from
// list. Functions that grow the list raise MemoryError (the list keeps its contents); any of
// them may collect.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

struct nb_obj_fun_builtin_var_t;

// list: make_new, print, unary_op, binary_op, subscr, iter, locals_dict.
extern const nb_obj_type_def_t<7> nb_type_list;

// The list iterator (a polymorphic iterator built in the caller's iterator buffer); it re-reads
// the length at every step, so items appended while iterating are visited.
struct nb_obj_list_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_obj_t list;
    size_t cur;
};

// A list of n items, copied from items when given (null: the n slots hold null for the caller
// to fill); alloc = max(n, 4). Raises MemoryError.
nb_obj_t nb_obj_new_list(size_t n, const nb_obj_t *items);

// The native list record of a list or of a user subclass instance; raises TypeError "%q must
// be of type %q, not %q" for anything else.
nb_obj_list_t *nb_obj_list_native(nb_obj_t list);

// Appends item; returns None. Raises MemoryError.
nb_obj_t nb_obj_list_append(nb_obj_t list, nb_obj_t item);

// Inserts item before position index (0 <= index <= len). Raises MemoryError.
void nb_obj_list_insert(nb_obj_t list, size_t index, nb_obj_t item);

// Removes and returns the item at index (< len); raises IndexError "pop from empty list" when
// the list is empty. Shrinks the array when it is less than half used.
nb_obj_t nb_obj_list_pop(nb_obj_t list, size_t index);

// list[index] = value with Python index rules (negative from the end). Raises IndexError /
// TypeError.
void nb_obj_list_store(nb_obj_t list, nb_obj_t index, nb_obj_t value);

// The length and item array of the list (valid until the list next changes).
void nb_obj_list_get(nb_obj_t list, size_t *len, nb_obj_t **items);

// Sets the length; the caller guarantees len <= alloc and has filled the slots.
void nb_obj_list_set_len(nb_obj_t list, size_t len);

// Removes the first item equal to value; ValueError "object not in sequence" when none.
void nb_obj_list_remove(nb_obj_t list, nb_obj_t value);

// Empties the list (a fresh array of 4 slots). Raises MemoryError.
void nb_obj_list_clear(nb_obj_t list);

// Appends every element of iterable (a list, even the list itself, is copied in one step);
// returns None. Raises what iteration raises.
nb_obj_t nb_obj_list_extend(nb_obj_t list, nb_obj_t iterable);

// list.sort(*, key=None, reverse=False): args[0] is the list. Stable. Raises ValueError "list
// modified during sort" when key or a comparison changed the list (its sorted items are
// restored first), TypeError for positional options. Returns None.
nb_obj_t nb_obj_list_sort(size_t n_args, const nb_obj_t *args, nb_map_t *kwargs);

// The method object of sort (sorted() calls it on a new list).
extern const nb_obj_fun_builtin_var_t nb_obj_list_sort_obj;
