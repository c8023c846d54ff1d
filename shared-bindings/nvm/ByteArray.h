#pragma once
// nvm.ByteArray: bytes kept in their own flash area across resets (microcontroller.nvm).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nvm_bytearray_obj_t {
    nb_obj_base_t base;
};

extern const nb_obj_type_def_t<2> nvm_bytearray_type;
// microcontroller.nvm: the single object.
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;

// The area's size; 0 when it cannot be opened.
uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Copies `len` bytes from `start_index` (already inside the area) into `values`.
void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        uint32_t len, uint8_t *values);
// Stores `len` bytes at `start_index`, erasing and reprogramming each page they touch; false
// when a page could not be read, erased or written (pages before it stay written). Raises
// MemoryError when there is no room for a page's buffer.
bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        const uint8_t *values, uint32_t len);
