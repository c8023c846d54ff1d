#pragma once
// bytearray, array.array and memoryview: one record, one set of operations.
//
// A bytearray or array owns its storage, a block of raw (unscanned) heap memory holding len +
// free items. A memoryview owns nothing: its items pointer keeps the viewed block alive and it
// starts `free` items into it. When a bytearray or array grows and its storage has to move, the
// old block is left to the collector (never freed at once), so a view of the old storage stays
// valid memory; the view then no longer sees the object's changes. Functions that allocate may
// collect and raise MemoryError; size arithmetic is checked (MemoryError, never a wrap-around).

#include <cstddef>
#include <cstdint>

#include "py/binary.h"
#include "py/obj.h"

struct nb_obj_module_t;

// The shared record. For a memoryview the top bit of typecode marks the view writable and
// `free` is the view's offset into items, counted in items.
struct nb_obj_array_t {
    nb_obj_base_t base;
    uint32_t typecode : 8;
    uint32_t free : 24;
    size_t len;
    void *items;
};
static_assert(sizeof(nb_obj_array_t) == 4 * sizeof(void *));

// The writable bit of a memoryview's typecode.
constexpr uint8_t NB_OBJ_ARRAY_TYPECODE_FLAG_RW = 0x80;
// The largest view offset the 24-bit field holds, plus one.
constexpr size_t NB_OBJ_ARRAY_FREE_LIMIT = size_t(1) << 24;

// bytearray and array: make_new, print, unary_op, binary_op, subscr, iter, buffer, locals_dict.
extern const nb_obj_type_def_t<8> nb_type_bytearray;
extern const nb_obj_type_def_t<8> nb_type_array;
// memoryview: make_new, unary_op, binary_op, subscr, iter, buffer, locals_dict (no print slot).
extern const nb_obj_type_def_t<7> nb_type_memoryview;
// The module `array`, holding the type array.
extern const nb_obj_module_t nb_module_array;

// The iterator record (it fits a caller's nb_obj_iter_buf_t).
struct nb_obj_array_it_t {
    nb_obj_base_t base;
    nb_obj_array_t *array;
    size_t offset; // the view offset of a memoryview, else 0
    size_t cur;
};

// ---- Construction --------------------------------------------------------------------------

// A bytearray with a copy of items[0 .. n). Raises MemoryError.
nb_obj_t nb_obj_new_bytearray(size_t n, const void *items);
// A bytearray of n zero bytes. Raises MemoryError.
nb_obj_t nb_obj_new_bytearray_of_zeros(size_t n);
// A bytearray over storage items[0 .. n) that it takes over (no copy): the caller must not free
// it; growing the bytearray may move away from it. Raises MemoryError.
nb_obj_t nb_obj_new_bytearray_by_ref(size_t n, void *items);
// A memoryview of n items of typecode (the writable bit may be set) at items, offset 0.
// Raises MemoryError.
nb_obj_t nb_obj_new_memoryview(uint8_t typecode, size_t n, void *items);
// A bytearray (typecode NB_BYTEARRAY_TYPECODE) or array of n items whose storage the caller
// fills. Raises ValueError "bad typecode" (also for 'x'), MemoryError.
nb_obj_t nb_obj_new_array(char typecode, size_t n);

// ---- Operations ------------------------------------------------------------------------------

// self.append(item) for a bytearray or array: grows by 8 items when full. Returns None. Raises
// the element conversion errors (TypeError, OverflowError), MemoryError.
nb_obj_t nb_obj_array_append(nb_obj_t self, nb_obj_t item);
// self.extend(x) for a bytearray or array: the raw bytes of a buffer, else each item of an
// iterable. Returns None. Raises as append, and TypeError for a non-iterable.
nb_obj_t nb_obj_array_extend(nb_obj_t self, nb_obj_t x);
// The buffer slot of the three types: the items (from the view offset), len * item size bytes
// and the item code without the writable bit. Non-zero (refused) when write access is asked of
// a read-only view.
int nb_obj_array_get_buffer(nb_obj_t self, nb_buffer_info_t *info, unsigned flags);
