// The harness of the display framework tests.

#include "displayio_support.h"

#include "py/runtime.h"
#include "tests/support/test_vm.h"

// Builds display objects on the collected heap and frames in host memory for tests to draw with.
// Each object is passed to test_keep before it is constructed, so a collection during construction
// still finds it; a session must therefore be open, and the object lasts until that session ends.
// A test makes bitmaps and palettes, joins them in tile grids, appends those to a group and calls
// show on the root to settle positions. Bitmap values fill row by row: at width 4, value 6 lands
// at x 2, y 1.
displayio_bitmap_t *make_bitmap(uint32_t width, uint32_t height, uint32_t bits,
                                const std::vector<uint32_t> &values) {
    displayio_bitmap_t *b = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    test_keep(NB_OBJ_FROM_PTR(b));
    common_hal_displayio_bitmap_construct(b, width, height, bits);
    for (size_t i = 0; i < values.size(); ++i) {
        common_hal_displayio_bitmap_set_pixel(b, int16_t(i % width), int16_t(i / width), values[i]);
    }
    return b;
}

displayio_palette_t *make_palette(std::initializer_list<uint32_t> colors,
                                  std::initializer_list<uint32_t> transparent) {
    displayio_palette_t *p = nb_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    test_keep(NB_OBJ_FROM_PTR(p));
    common_hal_displayio_palette_construct(p, uint32_t(colors.size()), false);
    uint32_t i = 0;
    for (uint32_t c : colors) {
        common_hal_displayio_palette_set_color(p, i++, c);
    }
    // These are palette indices, not colours, so they apply after the colours are set.
    for (uint32_t t : transparent) {
        common_hal_displayio_palette_set_transparent(p, t, true);
    }
    return p;
}

displayio_tilegrid_t *make_grid(void *bitmap, void *shader, uint16_t width, uint16_t height,
                                uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y) {
    displayio_bitmap_t *b = static_cast<displayio_bitmap_t *>(bitmap);
    // A tile size of 0 takes the bitmap's whole side, giving one tile in that direction; a 40 wide
    // bitmap with 8 wide tiles gives 5 across. bitmap must really be a displayio_bitmap_t, since
    // its size is read here.
    if (tile_width == 0) {
        tile_width = b->width;
    }
    if (tile_height == 0) {
        tile_height = b->height;
    }
    displayio_tilegrid_t *g = nb_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    test_keep(NB_OBJ_FROM_PTR(g));
    common_hal_displayio_tilegrid_construct(
        g, NB_OBJ_FROM_PTR(bitmap), uint16_t(b->width / tile_width),
        uint16_t(b->height / tile_height), NB_OBJ_FROM_PTR(shader), width, height, tile_width,
        tile_height, x, y, 0);
    return g;
}

displayio_group_t *make_group(uint32_t scale, int16_t x, int16_t y) {
    displayio_group_t *g = nb_obj_malloc<displayio_group_t>(&displayio_group_type);
    test_keep(NB_OBJ_FROM_PTR(g));
    common_hal_displayio_group_construct(g, scale, x, y);
    return g;
}

void append(displayio_group_t *group, void *layer) {
    common_hal_displayio_group_insert(group, common_hal_displayio_group_get_len(group),
                                      NB_OBJ_FROM_PTR(layer));
}

// Starts from the null transform, as the root has no parent to inherit a position from.
void show(displayio_group_t *root) {
    displayio_group_update_transform(root, &null_transform);
}

_displayio_colorspace_t rgb565_colorspace() {
    _displayio_colorspace_t cs{};
    cs.depth = 16;
    cs.bytes_per_cell = 1;
    return cs;
}

// Coordinates count from the area's corner, not the screen's, and are not range checked. Meant for
// 16-bit pixels.
uint16_t frame_t::at(int x, int y) const {
    int w = area.x2 - area.x1;
    return reinterpret_cast<const uint16_t *>(buffer.data())[y * w + x];
}

frame_t make_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t bits_per_pixel) {
    frame_t f;
    f.area = {x1, y1, x2, y2, nullptr};
    size_t pixels = size_t(x2 - x1) * size_t(y2 - y1);
    // Rounds up to whole 32-bit words: 3 by 3 pixels at 16 bits are 144 bits, so 5 words. x2 and
    // y2 are exclusive.
    f.buffer.assign((pixels * bits_per_pixel + 31) / 32, 0);
    f.mask.assign(pixels / 32 + 1, 0);
    return f;
}
