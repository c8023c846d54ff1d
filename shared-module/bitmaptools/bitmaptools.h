#pragma once
// Drawing into bitmaps and copying between them. Every operation marks the area
// it changed as dirty on the destination (computed in 32 bits, clamped, and
// clipped to the bitmap) and writes through the bitmap's raw write, so a
// read-only bitmap raises RuntimeError "Read-only" and positions outside the
// bitmap are dropped. Values and rectangles are checked by the caller.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"

// A validated rectangle (x2, y2 exclusive).
struct bitmaptools_rect_t {
  int16_t x1;
  int16_t y1;
  int16_t x2;
  int16_t y2;
};

// Marks (x1, y1)-(x2, y2) dirty on bitmap, clamped and clipped. RuntimeError
// "Read-only".
void bitmaptools_mark_dirty(displayio_bitmap_t *bitmap, int64_t x1, int64_t y1,
                            int64_t x2, int64_t y2);

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest,
                                        const bitmaptools_rect_t *r,
                                        uint32_t value);
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *bitmap,
                                          uint32_t old_color,
                                          uint32_t new_color);
// 4-connected flood fill from (x, y) over the pixels of value `replaced` (or of
// the start's value when replaced is 2147483647). Runs background work after
// each pixel and stops when a keyboard interrupt is pending; what was filled is
// marked dirty however it ends (MemoryError included).
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int16_t x,
                                          int16_t y, uint32_t fill,
                                          uint32_t replaced);
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int16_t x1,
                                      int16_t y1, int16_t x2, int16_t y2,
                                      uint32_t value);
// Lines between the n points (closing back to the first when close).
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest,
                                         const int32_t *xs, const int32_t *ys,
                                         size_t n, uint32_t value, bool close);
// A midpoint circle; a circle that cannot touch the bitmap is skipped.
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int16_t x,
                                        int16_t y, uint32_t radius,
                                        uint32_t value);
// Copies the source rectangle r to (x, y); skip_source (skip_dest) >= 2^32
// means none.
void common_hal_bitmaptools_blit(displayio_bitmap_t *dest,
                                 displayio_bitmap_t *source, int16_t x,
                                 int16_t y, const bitmaptools_rect_t *r,
                                 int64_t skip_source, int64_t skip_dest);
// Writes the n values (of element_size bytes, unsigned) row by row over r;
// values equal to skip (when below 2^32) are skipped.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *bitmap,
                                      const void *data, size_t element_size,
                                      const bitmaptools_rect_t *r,
                                      int64_t skip);

// Copies source, rotated by angle (radians) about its point (px, py) and
// scaled, so that (px, py) lands on (ox, oy) of dest; only inside dest_clip,
// only from source_clip, skipping skip_index (when below 2^32). Marks the
// covered box dirty.
void common_hal_bitmaptools_rotozoom(
    displayio_bitmap_t *dest, int16_t ox, int16_t oy,
    const bitmaptools_rect_t *dest_clip, displayio_bitmap_t *source, int16_t px,
    int16_t py, const bitmaptools_rect_t *source_clip, float angle, float scale,
    int64_t skip_index);
// dest = source 1 and source 2 blended by the factors (grey levels with l8,
// else RGB565, byte swapped with swapped); Screen instead of Normal with
// screen; an 8-bit mask scales factor 2 per pixel. Channels are clamped before
// packing.
void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest,
                                       displayio_bitmap_t *src1,
                                       displayio_bitmap_t *src2, bool l8,
                                       bool swapped, float factor1,
                                       float factor2, bool screen,
                                       int64_t skip1, int64_t skip2,
                                       displayio_bitmap_t *mask);
// Serpentine error diffusion of source's luminance into 1-bit or
// black-and-white 16-bit dest (algorithm 0 Atkinson, 1 Floyd-Steinberg). Raises
// MemoryError when its three heap rows do not fit.
void common_hal_bitmaptools_dither(displayio_bitmap_t *dest,
                                   displayio_bitmap_t *source, bool l8,
                                   bool swapped, bool bgr, int algorithm);
// Fills bitmap from file's rows of bits-per-pixel values in element_size-byte
// elements. Raises OSError for a stream error and EOFError for a short row
// (rows read stay written).
void common_hal_bitmaptools_readinto(displayio_bitmap_t *bitmap, nb_obj_t file,
                                     int bits, int element_size,
                                     bool reverse_pixels, bool swap_bytes,
                                     bool reverse_rows);
