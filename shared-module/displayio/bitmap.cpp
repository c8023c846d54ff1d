// Bitmap storage, value access, fill and the dirty rectangle.

#include "shared-module/displayio/bitmap.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "shared-bindings/displayio/bitmap.h"

// Creates packed bitmaps over their own or lent storage, reads and writes single values, fills the
// storage and tracks the rectangle the next refresh must redraw. Construction derives the stride,
// shift and masks from the bits per value, and the pixel code relies on them staying in step with
// the data. Setting a value or filling widens dirty_area first, which raises on a read-only bitmap
// before its data is touched. The refresh side then fetches that area with
// displayio_bitmap_get_refresh_areas and empties it with displayio_bitmap_finish_refresh. After
// deinit frees the storage, null data turns reads into 0 and writes into no-ops.
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width,
                                           uint32_t height, uint32_t bits_per_value) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits_per_value, nullptr,
                                                      false);
}

// A non-null data pointer is used in place and stays the caller's to free, so it must hold stride
// * height words for as long as the bitmap is used.
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width,
                                                       uint32_t height, uint32_t bits_per_value,
                                                       uint32_t *data, bool read_only) {
    if (bits_per_value > 8 && bits_per_value != 16 && bits_per_value != 32) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Invalid bits per value"));
    }
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    // Rounds the row up to whole words: 10 values of 4 bits are 40 bits, and (40 + 31) >> 5 gives
    // 2 words.
    self->stride = uint16_t((width * bits_per_value + 31) >> 5);
    self->bits_per_value = uint8_t(bits_per_value);
    self->read_only = read_only;
    self->deinited = false;
    if (data != nullptr) {
        self->data = data;
        self->data_alloc = false;
    } else {
        // Values are no object words: the storage is never scanned.
        self->data = static_cast<uint32_t *>(
            m_malloc_without_collect(m_size_mul(size_t(self->stride) * 4, height)));
        self->data_alloc = true;
    }
    uint8_t shift = 0;
    if (bits_per_value < 8) {
        // Counts halvings to get log2: 2 bits per value means 4 per byte, so shift ends at 2 and
        // x_mask at 3.
        for (uint32_t per_byte = 8 / bits_per_value; per_byte > 1; per_byte >>= 1) {
            ++shift;
        }
    }
    self->x_shift = shift;
    self->x_mask = (size_t(1) << shift) - 1;
    // The & 31 keeps the shift defined for 32 bits, where it yields a mask of 0 that the next
    // branch replaces.
    self->bitmask = uint16_t((uint32_t(1) << (bits_per_value & 31)) - 1);
    if (bits_per_value == 32) {
        self->bitmask = 0xFFFF; // truncated to the field; 32-bit values are stored whole
    }
    // A new bitmap starts wholly dirty, so its first refresh covers all of it.
    displayio_area_set(&self->dirty_area, 0, 0, int32_t(width), int32_t(height));
    self->dirty_area.next = nullptr;
}

static void refuse_read_only(const displayio_bitmap_t *self) {
    if (self->read_only) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
    }
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    refuse_read_only(self);
    if (!self->data_alloc) {
        // Storage lent by its owner (a font's glyph cache, possibly outside the heap): the owner
        // frees it, so dropping the pointer here would blank the glyphs and leak the block.
        return;
    }
    m_free(self->data);
    self->data = nullptr;
    // With this cleared, a second deinit takes the early return above and cannot free the block
    // twice.
    self->data_alloc = false;
    self->deinited = true;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) {
    return self->deinited;
}

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) {
    return self->height;
}

uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) {
    return self->bits_per_value;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (self->data == nullptr || x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    return displayio_bitmap_read(self, uint32_t(x), uint32_t(y));
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area) {
    refuse_read_only(self);
    displayio_area_t a;
    // Works on a copy because the caller's area is const and the next steps rewrite it.
    displayio_area_copy(area, &a);
    displayio_area_canon(&a);
    displayio_area_union(&a, &self->dirty_area, &a);
    displayio_area_clip(&a, self->width, self->height);
    displayio_area_copy(&a, &self->dirty_area);
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t v) {
    refuse_read_only(self);
    if (self->data == nullptr || x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return;
    }
    uint32_t *row = self->data + uint32_t(y) * self->stride;
    switch (self->bits_per_value) {
    case 8:
        reinterpret_cast<uint8_t *>(row)[x] = uint8_t(v);
        return;
    case 16:
        reinterpret_cast<uint16_t *>(row)[x] = uint16_t(v);
        return;
    case 32:
        row[x] = v;
        return;
    default: {
        // With 2 bits per value, x = 5 falls in byte 1 as its second value: shift is 2 * (4 - 1 -
        // 1) = 4, so bits 5 and 4 are replaced and the rest of the byte survives.
        uint8_t *byte = reinterpret_cast<uint8_t *>(row) + (uint32_t(x) >> self->x_shift);
        uint32_t per_byte = self->x_mask + 1;
        uint32_t shift = self->bits_per_value * (per_byte - (uint32_t(x) & self->x_mask) - 1);
        *byte = uint8_t((*byte & ~(self->bitmask << shift)) | ((v & self->bitmask) << shift));
        return;
    }
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y,
                                           uint32_t v) {
    // End coordinates are exclusive, so one pixel spans x to x + 1.
    displayio_area_t a = {x, y, int16_t(x + 1), int16_t(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, v);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_area_t all = {0, 0, displayio_clamp16(self->width), displayio_clamp16(self->height),
                            nullptr};
    displayio_bitmap_set_dirty_area(self, &all);
    if (self->data == nullptr) {
        return;
    }
    uint32_t word = value;
    uint32_t bits = self->bits_per_value;
    // Repeats the masked value across a word, so whole words can be stored: 3 at 4 bits becomes
    // 0x33333333. A 32-bit value is already a full word.
    if (bits < 32) {
        uint32_t v = value & self->bitmask;
        word = 0;
        for (uint32_t shift = 0; shift < 32; shift += bits) {
            word |= v << shift; // every copy alike, so the order of copies does not matter
        }
    }
    // Row padding is overwritten too, which is harmless because reads stop at width.
    size_t words = size_t(self->stride) * self->height;
    for (size_t i = 0; i < words; ++i) {
        self->data[i] = word;
    }
}

void common_hal_displayio_bitmap_dirty(displayio_bitmap_t *self, const displayio_area_t *area) {
    displayio_bitmap_set_dirty_area(self, area);
}

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self,
                                                     displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    // The list runs through the bitmap's own area, so the bitmap can sit in just one such list at
    // a time, and the returned pointer lives no longer than the bitmap.
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (!self->read_only) {
        displayio_area_set_empty(&self->dirty_area);
    }
}
