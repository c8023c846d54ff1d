#pragma once
// Harness of the display framework tests: a fresh interpreter per test and helpers that build
// bitmaps, palettes, tile grids and groups through their native constructors.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "py/obj.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

// Runs the statements under a catch frame and fails the test with the text of an exception.
#define PY(...) ASSERT_EQ(test_raises([&] { __VA_ARGS__; }), "(nothing raised)")

class DisplayioTest : public VmSession {
  protected:
    DisplayioTest() : VmSession({512 * 1024, 16 * 1024, 1024 * 1024 - 64 * 1024, nb_init}) {}
};

// A bitmap of the given size and depth whose values are values (row by row, when given).
displayio_bitmap_t *make_bitmap(uint32_t width, uint32_t height, uint32_t bits,
                                const std::vector<uint32_t> &values = {});
// A palette of the colours; the indices in transparent are transparent.
displayio_palette_t *make_palette(std::initializer_list<uint32_t> colors,
                                  std::initializer_list<uint32_t> transparent = {});
// A tile grid over bitmap (tile size 0: the bitmap's) with shader, every cell tile 0.
displayio_tilegrid_t *make_grid(void *bitmap, void *shader, uint16_t width, uint16_t height,
                                uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y);
displayio_group_t *make_group(uint32_t scale, int16_t x, int16_t y);
// Appends layer (a grid or group record) to group.
void append(displayio_group_t *group, void *layer);
// group shown at the display's origin, unscaled (as a display's root group is).
void show(displayio_group_t *root);

// An RGB565 colour space (no byte swap) and a w x h buffer with its mask for it.
_displayio_colorspace_t rgb565_colorspace();
struct frame_t {
    displayio_area_t area;
    std::vector<uint32_t> buffer;
    std::vector<uint32_t> mask;
    // The 16-bit pixel at buffer column x, row y.
    uint16_t at(int x, int y) const;
};
frame_t make_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t bits_per_pixel = 16);
