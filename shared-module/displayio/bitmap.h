#pragma once
// Bitmap: a two-dimensional array of small unsigned values packed into 32-bit words, with the
// rectangle changed since the last refresh.
//
// Storage: row y begins at word y * stride and is padded to a whole word. Below 8 bits per value,
// value x lives in byte x >> x_shift of the row, the first value of a byte in its most
// significant bits; 8, 16 and 32-bit values are the x-th byte, uint16_t or uint32_t of the row in
// the processor's order. A bitmap whose data is null (freed by deinit) reads 0 everywhere and
// ignores writes.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    nb_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;  // stride * height words
    uint16_t stride; // words per row
    uint8_t bits_per_value;
    uint8_t x_shift;             // log2(values per byte) below 8 bits, else 0
    size_t x_mask;               // (1 << x_shift) - 1
    displayio_area_t dirty_area; // changed since the last refresh; empty when nothing changed
    uint16_t bitmask;            // (1 << bits_per_value) - 1, truncated to 16 bits
    bool read_only;              // writes refused; never reports dirty areas
    bool data_alloc;             // the bitmap allocated data itself (deinit frees it)
    bool deinited; // deinit was called (an empty bitmap's null data is not the marker)
};

// The value at (x, y) of a bitmap with data, x and y inside; for inner loops that checked that.
inline uint32_t displayio_bitmap_read(const displayio_bitmap_t *self, uint32_t x, uint32_t y) {
    const uint32_t *row = self->data + y * self->stride;
    switch (self->bits_per_value) {
    case 8:
        return reinterpret_cast<const uint8_t *>(row)[x];
    case 16:
        return reinterpret_cast<const uint16_t *>(row)[x];
    case 32:
        return row[x];
    default: {
        uint8_t byte = reinterpret_cast<const uint8_t *>(row)[x >> self->x_shift];
        uint32_t per_byte = self->x_mask + 1;
        uint32_t shift = self->bits_per_value * (per_byte - (x & self->x_mask) - 1);
        return (byte >> shift) & self->bitmask;
    }
    }
}

// Writes v at (x, y) without touching the dirty area (the caller marks one area for a whole
// operation). Raises RuntimeError "Read-only" on a read-only bitmap; ignores positions outside.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t v);
// Grows the dirty area by area (canonical form, union, clipped to the bitmap). Raises
// RuntimeError "Read-only" on a read-only bitmap.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
// A writable bitmap with a non-empty dirty area links it in front of tail and returns it;
// otherwise returns tail.
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self,
                                                     displayio_area_t *tail);
// Empties the dirty area of a writable bitmap (after every display showing it refreshed).
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
