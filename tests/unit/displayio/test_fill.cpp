// The buffer fill of small scenes against a reference computed here pixel by pixel from the
// display side: each display pixel is mapped back into each layer (topmost first) through the
// layer's placement, scale, flips and transposition, and the first opaque colour wins.

#include <string>
#include <vector>

#include "displayio_support.h"
#include "py/runtime.h"
#include "shared-module/displayio/draw_protocol.h"

namespace {

// One layer of the reference: a grid placed at (ox, oy) on the display with scale s.
struct ref_layer_t {
    const displayio_tilegrid_t *grid;
    const displayio_palette_t *palette;
    int ox, oy, s;
};

// The RGB565 colour the reference shows at display pixel (X, Y), or -1 for nothing.
int reference_pixel(const std::vector<ref_layer_t> &layers, int X, int Y) {
    for (size_t li = layers.size(); li-- > 0;) {
        const ref_layer_t &l = layers[li];
        const displayio_tilegrid_t *g = l.grid;
        if (g->hidden || g->hidden_by_parent) {
            continue;
        }
        int shown_w = g->transpose_xy ? g->pixel_height : g->pixel_width;
        int shown_h = g->transpose_xy ? g->pixel_width : g->pixel_height;
        int left = l.ox + g->x * l.s, top = l.oy + g->y * l.s;
        if (X < left || Y < top || X >= left + shown_w * l.s || Y >= top + shown_h * l.s) {
            continue;
        }
        int u = (X - left) / l.s, v = (Y - top) / l.s;
        // Transposition shows the grid's x along the display's y; flips act on the grid's own.
        int cx = g->transpose_xy ? v : u, cy = g->transpose_xy ? u : v;
        if (g->flip_x) {
            cx = g->pixel_width - 1 - cx;
        }
        if (g->flip_y) {
            cy = g->pixel_height - 1 - cy;
        }
        int col = (cx / g->tile_width + g->top_left_x) % g->width_in_tiles;
        int row = (cy / g->tile_height + g->top_left_y) % g->height_in_tiles;
        uint16_t tile = common_hal_displayio_tilegrid_get_tile(
            const_cast<displayio_tilegrid_t *>(g), uint16_t(col), uint16_t(row));
        int bx = (tile % g->bitmap_width_in_tiles) * g->tile_width + cx % g->tile_width;
        int by = (tile / g->bitmap_width_in_tiles) * g->tile_height + cy % g->tile_height;
        uint32_t value = common_hal_displayio_bitmap_get_pixel(
            nb_obj_to_ptr<displayio_bitmap_t>(g->bitmap), int16_t(bx), int16_t(by));
        const _displayio_color_t &entry = l.palette->colors[value];
        if (value >= l.palette->color_count || entry.transparent) {
            continue;
        }
        return displayio_colorconverter_compute_rgb565(entry.rgb888);
    }
    return -1;
}

class FillTest : public DisplayioTest {
  protected:
    // The scene: a background grid covering 24 x 20, a subgroup scaled by 2 at (2, 3) holding a
    // flipped grid with a transparent entry, and a transposed, flipped grid on top.
    void build() {
        root = make_group(1, 0, 0);
        show(root);
        back_palette = make_palette({0x102030, 0xFFFFFF});
        displayio_bitmap_t *back =
            make_bitmap(4, 4, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1});
        background = make_grid(back, back_palette, 6, 5, 0, 0, 0, 0);
        append(root, background);

        sub = make_group(2, 2, 3);
        append(root, sub);
        mid_palette = make_palette({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, {1});
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 24; ++i) {
            v.push_back((i * 7 + i / 6) % 4);
        }
        displayio_bitmap_t *tiles = make_bitmap(6, 4, 2, v); // four 3 x 2 tiles
        mid = make_grid(tiles, mid_palette, 2, 2, 3, 2, 1, 0);
        common_hal_displayio_tilegrid_set_tile(mid, 0, 0, 0);
        common_hal_displayio_tilegrid_set_tile(mid, 1, 0, 3);
        common_hal_displayio_tilegrid_set_tile(mid, 0, 1, 2);
        common_hal_displayio_tilegrid_set_tile(mid, 1, 1, 1);
        common_hal_displayio_tilegrid_set_flip_x(mid, true);
        append(sub, mid);

        top_palette = make_palette(
            {0x000000, 0x808080, 0xFF00FF, 0x00FFFF, 0xF0F0F0, 0x123456, 0x654321, 0xABCDEF});
        std::vector<uint32_t> w;
        for (uint32_t i = 0; i < 15; ++i) {
            w.push_back(i % 8);
        }
        displayio_bitmap_t *glyph = make_bitmap(5, 3, 4, w);
        top = make_grid(glyph, top_palette, 1, 1, 0, 0, 15, 1);
        common_hal_displayio_tilegrid_set_transpose_xy(top, true);
        common_hal_displayio_tilegrid_set_flip_y(top, true);
        append(root, top);
        layers = {{background, back_palette, 0, 0, 1},
                  {mid, mid_palette, 2, 3, 2},
                  {top, top_palette, 0, 0, 1}};
    }

    // Fills area (x1, y1)-(x2, y2) and compares every pixel with the reference.
    void check(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
        _displayio_colorspace_t cs = rgb565_colorspace();
        frame_t f = make_frame(x1, y1, x2, y2);
        displayio_group_fill_area(root, &cs, &f.area, f.mask.data(), f.buffer.data());
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                int want = reference_pixel(layers, x, y);
                ASSERT_GE(want, 0) << x << "," << y; // the background covers everything
                ASSERT_EQ(f.at(x - x1, y - y1), want) << "pixel " << x << "," << y << " of area "
                                                      << x1 << "," << y1 << "-" << x2 << "," << y2;
            }
        }
    }

    displayio_group_t *root = nullptr, *sub = nullptr;
    displayio_tilegrid_t *background = nullptr, *mid = nullptr, *top = nullptr;
    displayio_palette_t *back_palette = nullptr, *mid_palette = nullptr, *top_palette = nullptr;
    std::vector<ref_layer_t> layers;
};

TEST_F(FillTest, SceneMatchesTheReference) {
    PY(build(); check(0, 0, 24, 20);
       // Sub-rectangles as a refresh cuts them: single rows, and areas starting inside grids.
       for (int16_t y = 0; y < 20; y += 7) check(0, y, 24, int16_t(y + 1)); check(5, 2, 17, 9);
       check(15, 1, 18, 6); check(3, 4, 4, 5));
}

TEST_F(FillTest, EveryFlipAndTransposition) {
    PY(build(); for (int k = 0; k < 8; ++k) {
        common_hal_displayio_tilegrid_set_flip_x(mid, k & 1);
        common_hal_displayio_tilegrid_set_flip_y(mid, (k >> 1) & 1);
        common_hal_displayio_tilegrid_set_transpose_xy(mid, (k >> 2) & 1);
        common_hal_displayio_tilegrid_set_flip_x(top, (k >> 1) & 1);
        common_hal_displayio_tilegrid_set_flip_y(top, k & 1);
        SCOPED_TRACE(k);
        check(0, 0, 24, 20);
        check(6, 5, 13, 12);
    });
}

TEST_F(FillTest, ScrolledAndHiddenLayers) {
    PY(build(); common_hal_displayio_tilegrid_set_top_left(mid, 1, 1); check(0, 0, 24, 20);
       common_hal_displayio_tilegrid_set_hidden(top, true); check(0, 0, 24, 20);
       common_hal_displayio_group_set_hidden(sub, true); check(0, 0, 24, 20);
       common_hal_displayio_group_set_hidden(sub, false); check(0, 0, 24, 20));
}

TEST_F(FillTest, LargeScalesDrawAndFreedBitmapsReadZero) {
    PY(displayio_group_t *g = make_group(200, 0, 0); show(g);
       displayio_bitmap_t *one = make_bitmap(1, 1, 1, {1});
       displayio_palette_t *p = make_palette({0x0000FF, 0xFF0000});
       displayio_tilegrid_t *grid = make_grid(one, p, 1, 1, 0, 0, 0, 0); append(g, grid);
       _displayio_colorspace_t cs = rgb565_colorspace(); frame_t f = make_frame(0, 0, 24, 20);
       EXPECT_TRUE(displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data()));
       EXPECT_EQ(f.at(23, 19), 0xF800); common_hal_displayio_bitmap_deinit(one);
       f = make_frame(0, 0, 4, 4);
       displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data());
       EXPECT_EQ(f.at(0, 0), 0x001F)); // value 0 once the storage is gone
}

// A draw-protocol member that counts the fills it is asked for.
struct counter_t {
    nb_obj_base_t base;
    int fills;
};
bool counter_fill(void *self, const _displayio_colorspace_t *, const displayio_area_t *, uint32_t *,
                  uint32_t *) {
    static_cast<counter_t *>(self)->fills++;
    return false;
}
bool counter_dirty(void *, displayio_area_t *) {
    return false;
}
void counter_transform(void *, const displayio_buffer_transform_t *) {}
void counter_finish(void *) {}
displayio_area_t *counter_areas(void *, displayio_area_t *tail) {
    return tail;
}
void counter_set_dirty(void *) {}
bool counter_in_group(void *, bool) {
    return false;
}
const vectorio_draw_protocol_impl_t counter_impl = {
    counter_fill,  counter_dirty,     counter_transform, counter_finish,
    counter_areas, counter_set_dirty, counter_in_group};
void *counter_self(nb_obj_t o) {
    return nb_obj_to_ptr<void>(o);
}
const vectorio_draw_protocol_t counter_proto = {NB_QSTR_protocol_draw, counter_self, &counter_impl};
NB_DEFINE_TYPE(counter_type, 1, NB_QSTR_object, NB_TYPE_FLAG_NONE,
               nb_slot_protocol(&counter_proto));

TEST_F(FillTest, OpaqueLayersStopTheWalkAndTransparencyShowsThrough) {
    PY(displayio_group_t *g = make_group(1, 0, 0); show(g);
       counter_t *below = nb_obj_malloc<counter_t>(&counter_type); append(g, below);
       displayio_bitmap_t *b = make_bitmap(8, 4, 1, {1, 1});
       displayio_palette_t *p = make_palette({0x00FF00, 0xFF0000}, {1});
       displayio_tilegrid_t *grid = make_grid(b, p, 1, 1, 0, 0, 0, 0); append(g, grid);
       _displayio_colorspace_t cs = rgb565_colorspace();
       // Two transparent pixels: the layer below is asked, and the mask shows what was written.
       frame_t f = make_frame(0, 0, 8, 4);
       EXPECT_FALSE(displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data()));
       EXPECT_EQ(below->fills, 1); EXPECT_EQ(f.mask[0], 0xFFFFFFFCu);
       // All opaque: the grid covers the area and the member below is never asked.
       common_hal_displayio_palette_set_transparent(p, 1, false); f = make_frame(0, 0, 8, 4);
       EXPECT_TRUE(displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data()));
       EXPECT_EQ(below->fills, 1);
       // A pixel already masked by a layer in front is left alone.
       f = make_frame(0, 0, 8, 4);
       f.mask[0] = 1;
       displayio_tilegrid_fill_area(grid, &cs, &f.area, f.mask.data(), f.buffer.data());
       EXPECT_EQ(f.at(0, 0), 0); EXPECT_EQ(f.at(1, 0), 0xF800));
}

TEST_F(FillTest, PackedDepthsPutPixelsWhereThePanelWantsThem) {
    PY(displayio_group_t *g = make_group(1, 0, 0); show(g);
       displayio_bitmap_t *b = make_bitmap(8, 16, 1);
       common_hal_displayio_bitmap_set_pixel(b, 3, 9, 1);
       displayio_palette_t *p = make_palette({0x000000, 0xFFFFFF});
       append(g, make_grid(b, p, 1, 1, 0, 0, 0, 0)); _displayio_colorspace_t cs{}; cs.depth = 1;
       cs.grayscale = true; cs.grayscale_bit = 7;
       // Pixels of a byte run down a column: (3, 9) is byte 1 * 8 + 3, bit 1.
       frame_t f = make_frame(0, 0, 8, 16, 1);
       displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data());
       const uint8_t *bytes = reinterpret_cast<const uint8_t *>(f.buffer.data());
       for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i == 11 ? 0x02 : 0x00) << i;
       // Sharing rows, most significant pixel first when the panel reverses them.
       cs.pixels_in_byte_share_row = true;
       cs.reverse_pixels_in_byte = true; f = make_frame(0, 0, 8, 16, 1);
       displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data());
       bytes = reinterpret_cast<const uint8_t *>(f.buffer.data());
       for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i == 9 ? 0x10 : 0x00) << i;
       // 24 bits: three bytes a pixel, low byte first.
       cs = _displayio_colorspace_t{};
       cs.depth = 24; f = make_frame(3, 9, 5, 10, 24);
       displayio_group_fill_area(g, &cs, &f.area, f.mask.data(), f.buffer.data());
       bytes = reinterpret_cast<const uint8_t *>(f.buffer.data()); EXPECT_EQ(bytes[0], 0xFF);
       EXPECT_EQ(bytes[2], 0xFF); EXPECT_EQ(bytes[3], 0x00));
}

} // namespace
