#pragma once
// The byte range of a buffer argument between element indices `start` and `end`, clamped to the
// buffer as a slice is (shared by the I2C and SPI transfer methods).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct busio_buffer_range {
    uint8_t *data;
    size_t len; // bytes
};

// Takes `obj` through the buffer protocol (`flags`: NB_BUFFER_READ or NB_BUFFER_WRITE; raises
// TypeError for an object without buffer) and turns the element range into bytes.
busio_buffer_range busio_buffer_range_get(nb_obj_t obj, int32_t start, int32_t end, unsigned flags);
