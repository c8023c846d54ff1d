#pragma once
// Routines shared by the sequence types: repetition, slicing, comparison, search, and access to
// the native record of a container (also inside an instance of a user subclass).
//
// Comparison, index and count run user __eq__/__lt__, which may change a list being walked:
// they take the sequence objects and re-read items and length after every comparison.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objslice.h"

// The native container of o: o itself when its type is exactly native_type, the native sub-object
// of an instance of a user class derived from native_type (once constructed), else NB_OBJ_NULL.
nb_obj_t nb_obj_container_native(nb_obj_t o, const nb_obj_type_t *native_type);

// The items of a tuple-like object (tuple, named tuple, attribute tuple), a list, or a user
// subclass of tuple or list. False for anything else.
bool nb_seq_get_items(nb_obj_t seq, size_t *len, nb_obj_t **items);

// len * times. Raises OverflowError "small int overflow" when it does not fit the small-int
// range (so the result is always a valid length).
size_t nb_seq_multiply_len(size_t len, size_t times);

// Copies the run items[0 .. len) of item_size-byte items times times into dest (which holds
// len * times items; nb_seq_multiply_len checked the size).
void nb_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// Resolves slice against len for a fast copy: for a negative step stop is moved to the last
// element to take; an empty run is positioned at start. True when the step is 1. Raises as
// nb_obj_slice_indices.
bool nb_seq_get_fast_slice_indexes(size_t len, nb_obj_t slice, nb_bound_slice_t *bound);

// A new list of items[start], items[start + step], ... per *bound (as resolved above).
nb_obj_t nb_seq_extract_slice(const nb_obj_t *items, const nb_bound_slice_t *bound);

// op (LESS, MORE, EQUAL, LESS_EQUAL or MORE_EQUAL) of two sequences accepted by
// nb_seq_get_items, element by element. May run user code; re-reads both after each step.
bool nb_seq_cmp_objs(nb_binary_op_t op, nb_obj_t seq1, nb_obj_t seq2);

// The same for byte strings (unsigned byte order, memcmp over the common length).
bool nb_seq_cmp_bytes(nb_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2);

// seq.index(value[, start[, end]]) with args = {seq, value, start, end} (n_args 2..4): the first
// position in [start, end) equal to value as a small int. Raises ValueError "object not in
// sequence". May run user __eq__.
nb_obj_t nb_seq_index_obj(size_t n_args, const nb_obj_t *args);

// seq.count(value) as a small int. May run user __eq__.
nb_obj_t nb_seq_count_obj(nb_obj_t seq, nb_obj_t value);

// Sorts items[0 .. n) in place, stably, by key_fn(item) (null: the items themselves) with the
// LESS operator; descending when reverse (equal elements keep their order either way).
// Calls key_fn once per element when memory allows. May raise anything the key or the
// comparisons raise (the array then holds a permutation of its items).
void nb_seq_sort(nb_obj_t *items, size_t n, nb_obj_t key_fn, bool reverse);
