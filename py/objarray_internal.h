#pragma once
// What the two halves of the array types share (objarray.cpp: records, construction, printing,
// iteration, buffers; objarray_ops.cpp: operators, subscription, growth, cast).

#include <cstddef>
#include <cstdint>

#include "py/binary.h"
#include "py/obj.h"
#include "py/objarray.h"

struct nb_obj_fun_builtin_fixed_t;

// The item code without a memoryview's writable bit.
inline char nb_array_code(const nb_obj_array_t *a) {
    return char(a->typecode & ~NB_OBJ_ARRAY_TYPECODE_FLAG_RW);
}
// Bytes per item (1 for an unknown code, which only foreign buffers can bring).
inline size_t nb_array_item_size(const nb_obj_array_t *a) {
    size_t sz = nb_binary_code_size(nb_array_code(a));
    return sz != 0 ? sz : 1;
}
inline bool nb_array_is_view(const nb_obj_array_t *a) {
    return a->base.type == &nb_type_memoryview;
}
// The view offset in items (0 for a bytearray or array, whose `free` counts spare slots).
inline size_t nb_array_offset(const nb_obj_array_t *a) {
    return nb_array_is_view(a) ? a->free : 0;
}
// The address of the first item (after the view offset).
inline uint8_t *nb_array_start(const nb_obj_array_t *a) {
    return static_cast<uint8_t *>(a->items) + nb_array_offset(a) * nb_array_item_size(a);
}
// True for exactly bytearray, array or memoryview.
bool nb_obj_is_array_like(nb_obj_t o);

// A new record of type (bytearray or array) with n items of code, storage zeroed. Raises
// MemoryError.
nb_obj_array_t *nb_array_new_record(const nb_obj_type_t *type, char code, size_t n);
// Makes room for n more items after len in a bytearray or array: when fewer than n slots are
// free the storage becomes exactly len + n items and free that n (the old block is left to
// the collector). Raises MemoryError.
void nb_array_reserve(nb_obj_array_t *a, size_t n);

// Slots and methods implemented in objarray_ops.cpp.
nb_obj_t nb_array_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
nb_obj_t nb_array_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value);
extern const nb_obj_fun_builtin_fixed_t nb_array_append_obj;
extern const nb_obj_fun_builtin_fixed_t nb_array_extend_obj;
extern const nb_obj_fun_builtin_fixed_t nb_memoryview_cast_obj;
