#pragma once
// Whole-image filters over 16-bit bitmaps holding byte-swapped RGB565 pixels,
// in place. A mask bitmap (any depth, any size: outside it counts as zero)
// keeps the pixels where it is non-zero. The bitmaps are checked by the caller;
// nothing here marks dirty areas.

#include <cstdint>

#include "shared-module/displayio/bitmap.h"

// New channel values for every old one: red and blue 0-31, green 0-63.
struct bitmapfilter_lookup_table_t {
    uint8_t r[32];
    uint8_t g[64];
    uint8_t b[32];
};

// A 3 x 4 matrix in 16.16 fixed point: rows red, green, blue out; columns x
// red, x green, x blue, + constant.
struct bitmapfilter_mix_t {
    int32_t m[3][4];
};

// Convolution by the (2k + 1)^2 weights in row order: channels scaled by m /
// 65536 plus c (c / 65536 of a 6-bit full scale for green, half that for red
// and blue); with threshold each pixel becomes white or black by comparing
// lumas. Edges are replicated. Raises MemoryError when the k + 1 scratch rows
// cannot be had.
void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                      const int32_t *weights, int k, int32_t m, int32_t c,
                                      bool threshold, int32_t offset, bool invert);
void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                    const bitmapfilter_mix_t *mix);
// Inverts luma above round(threshold x 256) keeping the chroma.
void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                         int32_t threshold);
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table);
// Each pixel becomes colours[luma] (colours in RGB565).
void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t colors[256]);
// dest = table[src1 channel x 64 + src2 channel] per channel (6-bit values);
// src1 under the mask.
void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1,
                                      displayio_bitmap_t *src2, displayio_bitmap_t *mask,
                                      const uint8_t table[4096]);

// The 8-bit luma of a stored (byte-swapped RGB565) pixel.
uint8_t bitmapfilter_luma(uint16_t stored);
