#pragma once
// Storing a native pixel into a refresh buffer: the one layout every scene member writes.

#include <cstdint>

#include "shared-module/displayio/colorconverter.h"

// Stores value at pixel index (row, column) of a w-wide buffer in the colour space's depth:
// 16 and 32 bits as whole elements, 24 bits as three bytes low first, 8 bits as a byte, and
// below 8 bits packed (the pixels of one byte run down a column unless the panel's pixels share
// a row; reversed within the byte when the panel wants). Other depths store nothing.
inline void displayio_store_pixel(const _displayio_colorspace_t *cs, uint32_t *buffer,
                                  uint32_t index, uint32_t row, uint32_t column, uint32_t w,
                                  uint32_t value) {
    switch (cs->depth) {
    case 16:
        reinterpret_cast<uint16_t *>(buffer)[index] = uint16_t(value);
        return;
    case 32:
        buffer[index] = value;
        return;
    case 24: {
        uint8_t *p = reinterpret_cast<uint8_t *>(buffer) + 3 * index;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        return;
    }
    case 8:
        reinterpret_cast<uint8_t *>(buffer)[index] = uint8_t(value);
        return;
    case 1:
    case 2:
    case 4: {
        uint32_t depth = cs->depth;
        uint32_t ppb = 8 / depth;
        if (!cs->pixels_in_byte_share_row) {
            index = ((row / ppb) * w + column) * ppb + row % ppb;
        }
        uint32_t k = index % ppb;
        uint32_t shift = cs->reverse_pixels_in_byte ? (ppb - 1 - k) * depth : k * depth;
        reinterpret_cast<uint8_t *>(buffer)[index / ppb] |=
            uint8_t((value & ((1u << depth) - 1)) << shift);
        return;
    }
    default:
        return;
    }
}
