// A tile grid shaded through a TilePaletteMapper: each cell's table recolours its tile in the
// filled buffer, an assignment marks its cell dirty (also when an item is refused), and a change
// of the underlying palette redraws the grid.

#include <string>
#include <vector>

#include "py/objlist.h"
#include "shared-bindings/tilepalettemapper/tilepalettemapper.h"
#include "tests/support/test_exec.h"
#include "tests/unit/displayio/displayio_support.h"

namespace {

std::vector<std::string> areas(displayio_group_t *root) {
    std::vector<std::string> out;
    for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr;
         a = a->next) {
        out.push_back(std::to_string(a->x1) + "," + std::to_string(a->y1) + "-" +
                      std::to_string(a->x2) + "," + std::to_string(a->y2));
    }
    return out;
}
using list = std::vector<std::string>;

nb_obj_t ints(std::vector<int> v) {
    nb_obj_t l = nb_obj_new_list(0, nullptr);
    for (int x : v) {
        nb_obj_list_append(l, nb_obj_new_int(x));
    }
    return l;
}

class MapperTest : public DisplayioTest {
  protected:
    // A 2 x 2 grid of one 2 x 2 tile holding values 0 1 / 2 3, through a mapper over a
    // four-colour palette.
    void build() {
        root = make_group(1, 0, 0);
        show(root);
        palette = make_palette({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
        mapper = test_make(&tilepalettemapper_tilepalettemapper_type,
                           {NB_OBJ_FROM_PTR(palette), nb_obj_new_int(4)});
        bitmap = make_bitmap(2, 2, 2, {0, 1, 2, 3});
        grid_obj = test_make(&displayio_tilegrid_type, {NB_OBJ_FROM_PTR(bitmap)},
                             {{"pixel_shader", mapper},
                              {"width", nb_obj_new_int(2)},
                              {"height", nb_obj_new_int(2)}});
        common_hal_displayio_group_insert(root, 0, grid_obj);
    }
    uint16_t rgb(uint32_t c) { return displayio_colorconverter_compute_rgb565(c); }

    displayio_group_t *root = nullptr;
    displayio_palette_t *palette = nullptr;
    displayio_bitmap_t *bitmap = nullptr;
    nb_obj_t mapper = NB_OBJ_NULL, grid_obj = NB_OBJ_NULL;
};

TEST_F(MapperTest, EachCellHasItsOwnColours) {
    PY(
        build(); nb_obj_subscr(mapper, nb_obj_new_int(1), ints({3, 2, 1, 0}));
        nb_obj_subscr(mapper, nb_obj_new_int(2), ints({1, 1}));
        _displayio_colorspace_t cs = rgb565_colorspace(); frame_t f = make_frame(0, 0, 4, 4);
        EXPECT_TRUE(displayio_group_fill_area(root, &cs, &f.area, f.mask.data(), f.buffer.data()));
        const uint32_t colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        const int cell1[4] = {3, 2, 1, 0}, cell2[4] = {1, 1, 2, 3};
        for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) {
            int v = (y % 2) * 2 + x % 2;
            int cell = (y / 2) * 2 + x / 2;
            int mapped = cell == 1 ? cell1[v] : cell == 2 ? cell2[v] : v;
            ASSERT_EQ(f.at(x, y), rgb(colors[mapped])) << x << "," << y;
        });
}

TEST_F(MapperTest, AssignmentsMarkTheirCellEvenWhenRefused) {
    PY(build(); areas(root); displayio_group_finish_refresh(root); EXPECT_EQ(areas(root), list{});
       nb_obj_subscr(mapper, nb_obj_new_int(3), ints({0, 0}));
       EXPECT_EQ(areas(root), list{"2,2-4,4"}); displayio_group_finish_refresh(root));
    // The first value is stored before the second is refused: that cell must be redrawn.
    nb_obj_t refused = ints({2, 9}); // made outside: a raise skips the frame's destructors
    EXPECT_EQ(test_raises([&] { nb_obj_subscr(mapper, nb_obj_new_int(1), refused); }),
              "ValueError: mapping_value must be 0-3");
    EXPECT_EQ(areas(root), list{"2,0-4,2"});
    PY(displayio_group_finish_refresh(root);
       // A colour of the underlying palette changes: the whole grid.
       common_hal_displayio_palette_set_color(palette, 0, 0x123456);
       EXPECT_EQ(areas(root), list{"0,0-4,4"}));
}

} // namespace
