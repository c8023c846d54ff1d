// Dirty areas: what grids and groups report after each kind of change, and what a refresh
// finishing does with them.

#include <string>
#include <vector>

#include "displayio_support.h"
#include "py/map.h"
#include "py/objfun.h"

namespace {

// The areas a walk of root reports, as text, in order.
std::vector<std::string> areas(displayio_group_t *root) {
    // A null tail starts the walk with an empty list, and the areas come back linked through next.
    // Each text is left,top-right,bottom with the right and bottom edges exclusive, so "3,4-4,5"
    // is the single pixel (3, 4).
    std::vector<std::string> out;
    for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr;
         a = a->next) {
        out.push_back(std::to_string(a->x1) + "," + std::to_string(a->y1) + "-" +
                      std::to_string(a->x2) + "," + std::to_string(a->y2));
    }
    return out;
}
using list = std::vector<std::string>;

// The pointers stay null until a test calls build() or sets them itself, as TilesPalettesAndFlips
// does for its scaled group.
class RefreshTest : public DisplayioTest {
  protected:
    // A shown root group with one 10 x 10 grid at (0, 0), already drawn once.
    void build(uint16_t grid_width = 1, uint16_t tile = 10) {
        root = make_group(1, 0, 0);
        show(root);
        bitmap = make_bitmap(10, 10, 2);
        palette = make_palette({0, 0xFFFFFF});
        // With the defaults, one 10 x 10 tile covers the whole bitmap; build(3) repeats that tile
        // over a 30 x 10 grid.
        grid = make_grid(bitmap, palette, grid_width, 1, tile, 10, 0, 0);
        append(root, grid);
        // A new grid reports its own area once. Finishing that refresh here keeps it out of what
        // the tests expect after their first change.
        EXPECT_EQ(areas(root).size(), 1u); // the first draw
        displayio_group_finish_refresh(root);
        EXPECT_EQ(areas(root), list{});
    }
    displayio_group_t *root = nullptr;
    displayio_bitmap_t *bitmap = nullptr;
    displayio_palette_t *palette = nullptr;
    displayio_tilegrid_t *grid = nullptr;
};

// From x 0 to 5 the old and new places overlap and merge into 0-15. From 5 to 105 they lie far
// apart, so two rectangles come back, the new place first. That two-element list sits in
// parentheses because braces don't stop a macro from splitting its arguments at the comma.
TEST_F(RefreshTest, MovingRedrawsOneOrTwoRectangles) {
    PY(build(); common_hal_displayio_tilegrid_set_x(grid, 5);
       EXPECT_EQ(areas(root), list{"0,0-15,10"}); displayio_group_finish_refresh(root);
       common_hal_displayio_tilegrid_set_x(grid, 105);
       EXPECT_EQ(areas(root), (list{"105,0-115,10", "5,0-15,10"}));
       displayio_group_finish_refresh(root); EXPECT_EQ(areas(root), list{}));
}

// Hiding must report the place the grid leaves, or its pixels would stay on the display. After
// that it reports nothing, even across a second finish, until showing it again brings back the
// same rectangle.
TEST_F(RefreshTest, HiddenGridsReportTheirAreaOnce) {
    PY(build(); common_hal_displayio_tilegrid_set_hidden(grid, true);
       EXPECT_EQ(areas(root), list{"0,0-10,10"}); displayio_group_finish_refresh(root);
       EXPECT_EQ(areas(root), list{}); displayio_group_finish_refresh(root);
       common_hal_displayio_tilegrid_set_hidden(grid, false);
       EXPECT_EQ(areas(root), list{"0,0-10,10"}));
}

// The second check needs the finish to clear the bitmap's own change too, not just the grid's
// state.
TEST_F(RefreshTest, BitmapChanges) {
    // One cell showing the whole bitmap: the changed pixels only.
    PY(build(); common_hal_displayio_bitmap_set_pixel(bitmap, 3, 4, 1);
       EXPECT_EQ(areas(root), list{"3,4-4,5"}); displayio_group_finish_refresh(root);
       EXPECT_EQ(areas(root), list{}));
}

// Pixel (3, 4) shows at x 3, 13 and 23, and the expected answer is one rectangle around the whole
// grid instead of three small ones.
TEST_F(RefreshTest, BitmapChangeOnManyCellsShowingOneTileRedrawsTheGrid) {
    // Three cells all showing the single tile: a pixel changes in every cell.
    PY(build(3); common_hal_displayio_bitmap_set_pixel(bitmap, 3, 4, 1);
       EXPECT_EQ(areas(root), list{"0,0-30,10"}));
}

// Display x is 4 + 2 * grid x. Cell 1 spans grid x 10 to 20, hence 24 to 44. Once flipped, cell 0
// is shown in the last column, 20 to 30, hence 44 to 64. The whole grid ends at 4 + 2 * 30 = 64.
TEST_F(RefreshTest, TilesPalettesAndFlips) {
    PY(displayio_group_t *g = make_group(2, 4, 0); root = g; show(g);
       bitmap = make_bitmap(20, 10, 2); palette = make_palette({0, 0xFFFFFF});
       grid = make_grid(bitmap, palette, 3, 1, 10, 10, 0, 0); append(g, grid); areas(g);
       displayio_group_finish_refresh(g);
       // Tile (1, 0) changes: its 10 x 10 pixels, scaled by 2 and shifted by the group.
       common_hal_displayio_tilegrid_set_tile(grid, 1, 0, 1);
       EXPECT_EQ(areas(g), list{"24,0-44,20"}); displayio_group_finish_refresh(g);
       // The same tile of a flipped grid lands mirrored.
       common_hal_displayio_tilegrid_set_flip_x(grid, true); areas(g);
       displayio_group_finish_refresh(g); common_hal_displayio_tilegrid_set_tile(grid, 0, 0, 1);
       EXPECT_EQ(areas(g), list{"44,0-64,20"}); displayio_group_finish_refresh(g);
       // A palette change redraws the whole grid; the same colour again changes nothing.
       common_hal_displayio_palette_set_color(palette, 1, 0xFF0000);
       EXPECT_EQ(areas(g), list{"4,0-64,20"}); displayio_group_finish_refresh(g);
       common_hal_displayio_palette_set_color(palette, 1, 0xFF0000); EXPECT_EQ(areas(g), list{}));
}

// The popped grid is no longer reached by walking the group, yet the place it covered still has to
// be reported. Its in_group flag must also drop, since a layer that is still in a group is refused
// by append.
TEST_F(RefreshTest, RemovingRedrawsWhatWasThere) {
    PY(build(); displayio_tilegrid_t *second = make_grid(bitmap, palette, 1, 1, 0, 0, 20, 0);
       append(root, second); areas(root); displayio_group_finish_refresh(root);
       nb_obj_t popped = common_hal_displayio_group_pop(root, 0);
       EXPECT_EQ(popped, NB_OBJ_FROM_PTR(grid)); EXPECT_FALSE(grid->in_group);
       EXPECT_EQ(areas(root), list{"0,0-10,10"}); displayio_group_finish_refresh(root);
       // The popped grid can join another group.
       displayio_group_t *other = make_group(1, 0, 0);
       append(other, grid); EXPECT_TRUE(grid->in_group));
}

// Sort keys: a grid's x, and its negation.
nb_obj_t key_x(nb_obj_t layer) {
    // The layer is cast without a type check, so these keys suit only groups that hold nothing but
    // tile grids.
    return nb_obj_new_small_int(nb_obj_to_ptr<displayio_tilegrid_t>(layer)->x);
}
nb_obj_t key_minus_x(nb_obj_t layer) {
    return nb_obj_new_small_int(-nb_obj_to_ptr<displayio_tilegrid_t>(layer)->x);
}
NB_DEFINE_CONST_FUN_OBJ_1(key_x_obj, key_x);
NB_DEFINE_CONST_FUN_OBJ_1(key_minus_x_obj, key_minus_x);

void sort_by(displayio_group_t *g, const nb_obj_fun_builtin_fixed_t *key) {
    // The sort takes its arguments as a Python call would: no positional ones, and a keyword map
    // with room for the single entry key. The lookup adds the missing entry and returns its slot,
    // whose value is then filled in.
    nb_map_t kw;
    nb_map_init(&kw, 1);
    nb_map_lookup(&kw, nb_obj_new_qstr(NB_QSTR_key), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        NB_OBJ_FROM_PTR(key);
    common_hal_displayio_group_sort(g, 0, nullptr, &kw);
}

// The grids sit at x 0 and 20. Negated keys 0 and -20 put the second one first, and the changed
// order reports one rectangle around both grids, the gap from 10 to 20 included.
TEST_F(RefreshTest, ANewStackingOrderRedrawsTheGroup) {
    PY(build(); displayio_tilegrid_t *second = make_grid(bitmap, palette, 1, 1, 0, 0, 20, 0);
       append(root, second); areas(root); displayio_group_finish_refresh(root);
       sort_by(root, &key_x_obj); EXPECT_EQ(areas(root), list{}); // already in that order
       sort_by(root, &key_minus_x_obj);
       EXPECT_EQ(common_hal_displayio_group_get(root, 0), NB_OBJ_FROM_PTR(second));
       EXPECT_EQ(areas(root), list{"0,0-30,10"}));
}

// The inner grid is 10 wide at x 0, so x 3 and scale 3 give 3 to 3 + 30 = 33. current_area is read
// straight after the setters, so they must update children at once, without waiting for a refresh.
// In the last step the right edge would be 30000 + 327670, which clamps to 32767.
TEST_F(RefreshTest, GroupsMoveTheirChildren) {
    PY(build(); displayio_group_t *sub = make_group(1, 0, 0); append(root, sub);
       displayio_tilegrid_t *inner = make_grid(bitmap, palette, 1, 1, 0, 0, 0, 0);
       append(sub, inner); areas(root); displayio_group_finish_refresh(root);
       common_hal_displayio_group_set_x(sub, 3); common_hal_displayio_group_set_scale(sub, 3);
       EXPECT_EQ(inner->current_area.x1, 3); EXPECT_EQ(inner->current_area.x2, 33);
       common_hal_displayio_group_set_scale(sub, 1); common_hal_displayio_group_set_x(sub, -5);
       EXPECT_EQ(inner->current_area.x1, -5); EXPECT_EQ(inner->current_area.x2, 5);
       // Scales and offsets beyond the coordinate range clamp instead of wrapping.
       common_hal_displayio_group_set_scale(sub, 32767);
       common_hal_displayio_group_set_x(sub, 30000); EXPECT_EQ(inner->current_area.x1, 30000);
       EXPECT_EQ(inner->current_area.x2, 32767));
}

TEST_F(RefreshTest, GroupsRefuseCyclesAndSecondParents) {
    PY(build());
    displayio_group_t *a = make_group(1, 0, 0);
    displayio_group_t *b = make_group(1, 0, 0);
    PY(append(a, b));
    // Here a has not been appended to anything, so looking for an existing parent is not enough:
    // putting a into b would close a loop. Both cyclic cases expect the same message as a real
    // second parent.
    EXPECT_EQ(test_raises([&] { append(b, a); }), "ValueError: Layer already in a group");
    EXPECT_EQ(test_raises([&] { append(a, a); }), "ValueError: Layer already in a group");
    EXPECT_EQ(test_raises([&] { append(a, grid); }), "ValueError: Layer already in a group");
    EXPECT_EQ(test_raises([&] { append(a, bitmap); }),
              "ValueError: Layer must be a Group or TileGrid subclass");
    // Only b is counted: a refused append must leave the group as it was.
    EXPECT_EQ(common_hal_displayio_group_get_len(a), 1u);
}

} // namespace

namespace {

// Growing downwards makes the parent deep, while growing upwards makes the appended subtree tall.
// A limit that looked at only one of the two would let the other way through.
TEST_F(RefreshTest, NestingIsBoundedWhicheverWayTheTreeGrows) {
    // Top down: each new group goes below the deepest one.
    displayio_group_t *top = make_group(1, 0, 0);
    displayio_group_t *deepest = top;
    int added = 0;
    std::string err = test_raises([&] {
        for (int i = 0; i < 100; ++i) {
            displayio_group_t *g = make_group(1, 0, 0);
            append(deepest, g);
            deepest = g;
            // Counted after the append, so the one that raises is left out: 31 succeed, which
            // makes 32 nested groups, and the 32nd append fails.
            ++added;
        }
    });
    EXPECT_EQ(err, "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(added, 31);
    // Bottom up: each new group takes the tree built so far.
    displayio_group_t *tree = make_group(1, 0, 0);
    added = 0;
    err = test_raises([&] {
        for (int i = 0; i < 100; ++i) {
            displayio_group_t *g = make_group(1, 0, 0);
            append(g, tree);
            tree = g;
            ++added;
        }
    });
    EXPECT_EQ(err, "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(added, 31);
}

// The table fits four bytes of inline room: up to 255 tiles a cell takes one byte, so 4 cells fit
// and 5 don't; from 256 tiles it takes two, so 2 cells fit and 3 don't.
TEST_F(RefreshTest, SmallGridsKeepTheirTilesInline) {
    struct Case {
        uint16_t bitmap_width, width, height;
        bool inline_tiles;
    };
    // One-pixel tiles: the bitmap's width is its tile count.
    const Case cases[] = {
        {16, 2, 2, true},   {16, 5, 1, false}, {300, 2, 1, true},
        {300, 3, 1, false}, {255, 4, 1, true}, {256, 3, 1, false},
    };
    for (const Case &c : cases) {
        // The highest tile number goes into the last cell and is read back. With 300 tiles that is
        // 299, which a one-byte entry would cut short. Cell (0, 0) must still read 0, so the write
        // has not spilled into it.
        PY(displayio_bitmap_t *b = make_bitmap(c.bitmap_width, 1, 1);
           displayio_palette_t *p = make_palette({0, 1});
           displayio_tilegrid_t *g = make_grid(b, p, c.width, c.height, 1, 1, 0, 0);
           EXPECT_EQ(g->inline_tiles, c.inline_tiles) << c.bitmap_width << " " << c.width;
           uint16_t last = uint16_t(c.bitmap_width - 1); common_hal_displayio_tilegrid_set_tile(
               g, uint16_t(c.width - 1), uint16_t(c.height - 1), last);
           EXPECT_EQ(common_hal_displayio_tilegrid_get_tile(g, uint16_t(c.width - 1),
                                                            uint16_t(c.height - 1)),
                     last);
           EXPECT_EQ(common_hal_displayio_tilegrid_get_tile(g, 0, 0), 0));
    }
}

} // namespace
