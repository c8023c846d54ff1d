// Buffer fill figures (prints; never fails).
//
//   displayio_bench [rounds]
// Fills a whole 240 x 135 RGB565 buffer from a scene of tile grids — a background of 16 x 16
// tiles, a text layer of 6 x 12 glyph tiles with a transparent background and a sprite scaled
// by 2 — in one call and, as a refresh does, in 135 one-row buffers; and copies the same 64,800
// bytes with memcpy, the floor any fill sits on.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "tests/support/test_vm.h"

namespace {

using clock_type = std::chrono::steady_clock;
// The products below are computed as int after promotion, so W * H = 32,400 does not depend on the
// int16_t range.
constexpr int16_t W = 240, H = 135;

// Builds a bitmap with a fixed pattern, masked so that each value fits the pixel depth. At x = 10,
// y = 1 the sum is 70 + 3 + 2 = 75, stored as 11 with 4 bits and as 1 with 1 bit.
displayio_bitmap_t *bitmap(uint32_t w, uint32_t h, uint32_t bits) {
    displayio_bitmap_t *b = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    test_keep(NB_OBJ_FROM_PTR(b));
    common_hal_displayio_bitmap_construct(b, w, h, bits);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            common_hal_displayio_bitmap_set_pixel(b, int16_t(x), int16_t(y),
                                                  (x * 7 + y * 3 + x / 5) & b->bitmask);
        }
    }
    return b;
}

// A negative transparent leaves all entries opaque; otherwise it is the index of the one
// transparent entry. The colours are multiples of one step, and with 16 entries the last is
// 0xE2D3C1, still within 24 bits.
displayio_palette_t *palette(uint32_t n, int transparent) {
    displayio_palette_t *p = nb_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    test_keep(NB_OBJ_FROM_PTR(p));
    common_hal_displayio_palette_construct(p, n, false);
    for (uint32_t i = 0; i < n; ++i) {
        common_hal_displayio_palette_set_color(p, i, i * 0x0F1F2Fu & 0xFFFFFF);
    }
    if (transparent >= 0) {
        common_hal_displayio_palette_set_transparent(p, uint32_t(transparent), true);
    }
    return p;
}

// w and h count tiles, while tw and th are a tile's size in pixels. The number of tiles in the
// bitmap follows from its size: 96 x 48 in 6 x 12 tiles gives 16 x 4 = 64.
displayio_tilegrid_t *grid(displayio_bitmap_t *b, displayio_palette_t *p, uint16_t w, uint16_t h,
                           uint16_t tw, uint16_t th, int16_t x, int16_t y) {
    displayio_tilegrid_t *g = nb_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    test_keep(NB_OBJ_FROM_PTR(g));
    common_hal_displayio_tilegrid_construct(g, NB_OBJ_FROM_PTR(b), uint16_t(b->width / tw),
                                            uint16_t(b->height / th), NB_OBJ_FROM_PTR(p), w, h, tw,
                                            th, x, y, 0);
    uint32_t tiles = g->tiles_in_bitmap;
    for (uint16_t j = 0; j < h; ++j) {
        for (uint16_t i = 0; i < w; ++i) {
            // The modulo keeps the tile index inside the bitmap. With 16 tiles, cell (14, 8) gets
            // (70 + 88) % 16 = 14.
            common_hal_displayio_tilegrid_set_tile(g, i, j, uint16_t((i * 5 + j * 11) % tiles));
        }
    }
    return g;
}

displayio_group_t *group(uint32_t scale, int16_t x, int16_t y) {
    displayio_group_t *g = nb_obj_malloc<displayio_group_t>(&displayio_group_type);
    test_keep(NB_OBJ_FROM_PTR(g));
    common_hal_displayio_group_construct(g, scale, x, y);
    return g;
}

// Inserting at the current length appends, so the order of the calls is the stacking order, with
// later layers on top. The void pointer lets a tile grid or a nested group be passed.
void add(displayio_group_t *g, void *layer) {
    common_hal_displayio_group_insert(g, common_hal_displayio_group_get_len(g),
                                      NB_OBJ_FROM_PTR(layer));
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    test_vm_begin({1024 * 1024, 16 * 1024, 512 * 1024, nb_init});
    displayio_group_t *root = group(1, 0, 0);
    // No display owns this root, so its transform is set by hand, before any layer is added.
    displayio_group_update_transform(root, &null_transform);
    // 15 x 9 tiles cover 240 x 144 pixels, so the background fills the buffer and only 7 pixel
    // rows of its last tile row show.
    add(root, grid(bitmap(64, 64, 4), palette(16, -1), 15, 9, 16, 16, 0, 0));
    // 40 x 11 glyphs cover 240 x 132 pixels. Starting at row 2 they end exactly on the last row,
    // 134.
    add(root, grid(bitmap(96, 48, 1), palette(2, 0), 40, 11, 6, 12, 0, 2));
    // The group's scale doubles the 32 x 32 sprite, which then covers columns 100 to 163 and rows
    // 40 to 103.
    displayio_group_t *sprites = group(2, 100, 40);
    add(sprites, grid(bitmap(32, 32, 4), palette(16, 0), 1, 1, 32, 32, 0, 0));
    add(root, sprites);

    _displayio_colorspace_t cs{};
    cs.depth = 16;
    cs.bytes_per_cell = 1;
    cs.reverse_bytes_in_word = true;
    // A 32-bit word holds two pixels, so the buffer is 16,200 words. The mask has one bit per
    // pixel: 32,400 / 32 rounds down to 1012, and the extra word holds the remaining 16 bits.
    std::vector<uint32_t> buffer(W * H / 2), mask(W * H / 32 + 1), copy(W * H / 2);
    const size_t bytes = size_t(W) * H * 2;

    displayio_area_t whole = {0, 0, W, H, nullptr};
    auto t0 = clock_type::now();
    for (int r = 0; r < rounds; ++r) {
        // Mask bits mark pixels that are already covered. Left set from the last round, they would
        // make the fill skip those pixels, so both arrays are cleared each time, inside the timed
        // span.
        std::memset(mask.data(), 0, mask.size() * 4);
        std::memset(buffer.data(), 0, bytes);
        displayio_group_fill_area(root, &cs, &whole, mask.data(), buffer.data());
    }
    double fill_s = seconds_since(t0) / rounds;

    t0 = clock_type::now();
    for (int r = 0; r < rounds; ++r) {
        for (int16_t y = 0; y < H; ++y) {
            // The lower bound is exclusive, so y to y + 1 is a single row. Each row reuses the
            // start of the arrays: 240 / 32 + 1 = 8 mask words and 480 buffer bytes.
            displayio_area_t row = {0, y, W, int16_t(y + 1), nullptr};
            std::memset(mask.data(), 0, (W / 32 + 1) * 4);
            std::memset(buffer.data(), 0, W * 2);
            displayio_group_fill_area(root, &cs, &row, mask.data(), buffer.data());
        }
    }
    double rows_s = seconds_since(t0) / rounds;

    t0 = clock_type::now();
    // One copy is much shorter than a fill, so 20 times as many are timed and the total is divided
    // by the same count.
    for (int r = 0; r < rounds * 20; ++r) {
        std::memcpy(copy.data(), buffer.data(), bytes);
        asm volatile("" : : "r"(copy.data()) : "memory");
    }
    double copy_s = seconds_since(t0) / (rounds * 20);

    std::printf("displayio fill of a 240 x 135 RGB565 buffer (%zu bytes), 3 tile-grid layers\n",
                bytes);
    // The rates are per single fill: 100 us would print as 3.09 ns/pixel and 648.0 MB/s, with a
    // megabyte of 10^6 bytes.
    std::printf("  one call          %8.1f us  %6.2f ns/pixel  %6.1f MB/s\n", fill_s * 1e6,
                fill_s * 1e9 / (W * H), bytes / fill_s / 1e6);
    std::printf("  135 row buffers   %8.1f us  %6.2f ns/pixel\n", rows_s * 1e6,
                rows_s * 1e9 / (W * H));
    std::printf("  memcpy            %8.1f us  %6.2f ns/pixel  %6.1f MB/s\n", copy_s * 1e6,
                copy_s * 1e9 / (W * H), bytes / copy_s / 1e6);
    std::printf("  fill / memcpy     %8.1f x\n", fill_s / copy_s);
    test_vm_end();
    return 0;
}
