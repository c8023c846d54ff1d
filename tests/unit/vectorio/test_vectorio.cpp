// Vector shapes: their pixel tests, their boxes on the display, the areas they report and the
// pixels they fill, against references worked out here.

#include <string>
#include <vector>

#include "py/objlist.h"
#include "py/objtuple.h"
#include "shared-bindings/vectorio/vector_shape.h"
#include "shared-bindings/vectorio/vectorio.h"
#include "shared-module/vectorio/circle.h"
#include "shared-module/vectorio/polygon.h"
#include "shared-module/vectorio/rectangle.h"
#include "tests/support/test_exec.h"
#include "tests/unit/displayio/displayio_support.h"

namespace {

// Builds circles, rectangles and polygons with the constructor arguments a script would use,
// places them in display groups and checks the result. Pixel tests and boxes are read from each
// shape's companion object, while redraw areas and filled pixels come from the root group. Areas
// are compared as text, with the right and bottom edges exclusive. Fill and polygon results are
// checked pixel by pixel against separate calculations made here. Calls that report areas need
// displayio_group_finish_refresh() between steps, or changes already seen would be reported again.
nb_obj_t i(nb_int_t v) {
    return nb_obj_new_int(v);
}

// Gives x1,y1-x2,y2. A 10 x 10 shape at the origin reads 0,0-10,10, although its last pixel is
// 9,9.
std::string text(const displayio_area_t &a) {
    return std::to_string(a.x1) + "," + std::to_string(a.y1) + "-" + std::to_string(a.x2) + "," +
           std::to_string(a.y2);
}

std::vector<std::string> areas(displayio_group_t *root) {
    std::vector<std::string> out;
    // Follows the linked list from the group and keeps its order, so a test expecting two areas
    // also fixes which one comes first.
    for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr;
         a = a->next) {
        out.push_back(text(*a));
    }
    return out;
}
using list = std::vector<std::string>;

// Makes shapes from keyword arguments. The default colour index 1 picks the second palette entry,
// so a palette with a single colour needs an explicit 0.
class VectorioTest : public DisplayioTest {
  protected:
    nb_obj_t circle(nb_obj_t shader, int r, int x, int y, int color = 1) {
        return test_make(&vectorio_circle_type, {},
                         {{"pixel_shader", shader},
                          {"radius", i(r)},
                          {"x", i(x)},
                          {"y", i(y)},
                          {"color_index", i(color)}});
    }
    nb_obj_t rectangle(nb_obj_t shader, int w, int h, int x, int y, int color = 1) {
        return test_make(&vectorio_rectangle_type, {},
                         {{"pixel_shader", shader},
                          {"width", i(w)},
                          {"height", i(h)},
                          {"x", i(x)},
                          {"y", i(y)},
                          {"color_index", i(color)}});
    }
    nb_obj_t polygon(nb_obj_t shader, std::vector<std::pair<int, int>> pts, int x, int y,
                     int color = 1) {
        nb_obj_t l = nb_obj_new_list(0, nullptr);
        // Each point becomes a two-element tuple in the list, relative to the shape's own x and y.
        for (auto [px, py] : pts) {
            nb_obj_t xy[2] = {i(px), i(py)};
            nb_obj_list_append(l, nb_obj_new_tuple(2, xy));
        }
        return test_make(&vectorio_polygon_type, {},
                         {{"pixel_shader", shader},
                          {"points", l},
                          {"x", i(x)},
                          {"y", i(y)},
                          {"color_index", i(color)}});
    }
    static vectorio_vector_shape_t *companion(nb_obj_t shape) {
        return vectorio_shape_companion(shape);
    }
};

// The box reaches one pixel beyond the radius on each side: 10 - 6 = 4 and 10 + 6 = 16. The pixel
// test compares squared distances with 25. Pixel 15,10 gives exactly 25 and is inside, 16,10 gives
// 36 and is outside; 13,14 gives 9 + 16 = 25 and is inside, 14,14 gives 32 and is outside.
TEST_F(VectorioTest, CircleEdges) {
    PY(nb_obj_t p = NB_OBJ_FROM_PTR(make_palette({0, 0xFFFFFF})); nb_obj_t c = circle(p, 5, 10, 10);
       vectorio_vector_shape_t *s = nb_obj_to_ptr<vectorio_circle_t>(c)->draw_protocol_instance;
       EXPECT_EQ(text(s->current_area), "4,4-16,16");
       EXPECT_TRUE(common_hal_vectorio_vector_shape_contains(s, 15, 10));
       EXPECT_FALSE(common_hal_vectorio_vector_shape_contains(s, 16, 10));
       EXPECT_FALSE(common_hal_vectorio_vector_shape_contains(s, 14, 14));
       EXPECT_TRUE(common_hal_vectorio_vector_shape_contains(s, 13, 14)));
}

// Non-zero winding number, the textbook way (crossings of a rightward ray with orientation).
int winding(const std::vector<std::pair<int, int>> &pts, double px, double py) {
    int w = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
        double x1 = pts[k].first, y1 = pts[k].second;
        // The remainder joins the last point back to the first, so the outline is closed without
        // repeating a point.
        double x2 = pts[(k + 1) % pts.size()].first, y2 = pts[(k + 1) % pts.size()].second;
        // The sign tells on which side of the edge the point lies. For point 2,2 and the triangle
        // edge from 10,0 to 0,10 it is -10 * 2 - (-8 * 10) = 60, so the ray crosses that edge.
        double side = (x2 - x1) * (py - y1) - (px - x1) * (y2 - y1);
        // Includes the edge's lower y and excludes its higher one, so a corner shared by two edges
        // is not counted twice. Horizontal edges satisfy neither condition and add nothing.
        if (y1 <= py && y2 > py && side > 0) {
            ++w;
        } else if (y1 > py && y2 <= py && side < 0) {
            --w;
        }
    }
    return w;
}

TEST_F(VectorioTest, PolygonWindingBoxAndHugeCoordinates) {
    std::vector<std::pair<int, int>> tri = {{0, 0}, {10, 0}, {0, 10}};
    // Goes round the same square twice, so points inside have winding number 2. They must still
    // count as inside; an even-odd rule would leave the square empty.
    std::vector<std::pair<int, int>> twice = {{0, 0}, {8, 0}, {8, 8}, {0, 8},
                                              {0, 0}, {8, 0}, {8, 8}, {0, 8}};
    // The corners are the extremes of 16-bit coordinates. Their differences reach 65535, and the
    // product of two such differences no longer fits in a signed 32-bit number, so this shape
    // catches overflow in the pixel test.
    std::vector<std::pair<int, int>> huge = {
        {-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}};
    PY(
        nb_obj_t pal = NB_OBJ_FROM_PTR(make_palette({0, 0xFFFFFF}));
        vectorio_vector_shape_t *t = companion(polygon(pal, tri, 0, 0));
        EXPECT_EQ(text(t->current_area), "0,0-10,10");
        EXPECT_TRUE(common_hal_vectorio_vector_shape_contains(t, 2, 2));
        EXPECT_FALSE(common_hal_vectorio_vector_shape_contains(t, 8, 8));
        vectorio_vector_shape_t *d = companion(polygon(pal, twice, 0, 0));
        vectorio_vector_shape_t *h = companion(polygon(pal, huge, 0, 0));
        for (int y = -2; y < 11; ++y) for (int x = -2; x < 11; ++x) {
            // The loops run from -2 to 10, so they also cover pixels on the edges and just outside
            // both shapes.
            EXPECT_EQ(common_hal_vectorio_vector_shape_contains(t, int16_t(x), int16_t(y)),
                      winding(tri, x, y) != 0)
                << x << "," << y;
            EXPECT_EQ(common_hal_vectorio_vector_shape_contains(d, int16_t(x), int16_t(y)),
                      winding(twice, x, y) != 0)
                << x << "," << y;
        } for (int k = -32000; k < 32000; k += 997) {
            // Points k,-k lie on a diagonal well inside the huge square, so the answer is known
            // without the reference.
            EXPECT_TRUE(common_hal_vectorio_vector_shape_contains(h, int16_t(k), int16_t(-k))) << k;
        });
}

// Layers are drawn in the order they are appended: the green pixel, the red rectangle, the blue
// circle and the hole. The frame must show the topmost opaque colour at each pixel.
TEST_F(VectorioTest, FillMatchesTheShapesAndTheLayersBelow) {
    PY(displayio_group_t *root = make_group(1, 0, 0); show(root);
       displayio_palette_t *back = make_palette({0x00FF00});
       displayio_bitmap_t *bg = make_bitmap(1, 1, 1);
       append(root, make_grid(bg, back, 1, 1, 0, 0, 0, 0)); // one pixel at the origin
       displayio_group_t *scaled = make_group(2, 0, 0); append(root, scaled);
       displayio_palette_t *p = make_palette({0xFF0000, 0x0000FF, 0xFFFFFF}, {2});
       nb_obj_t r = rectangle(NB_OBJ_FROM_PTR(p), 5, 3, 3, 1, 0); append(
           scaled, nb_obj_to_ptr<void>(r)); // at x 6, y 2: the group's scale moves it, not its size
       nb_obj_t c = circle(NB_OBJ_FROM_PTR(p), 4, 10, 6, 1); append(root, nb_obj_to_ptr<void>(c));
       nb_obj_t hole = circle(NB_OBJ_FROM_PTR(p), 1, 10, 6, 2);
       append(root, nb_obj_to_ptr<void>(hole));
       EXPECT_EQ(text(companion(r)->current_area), "6,2-11,5");
       _displayio_colorspace_t cs = rgb565_colorspace(); frame_t f = make_frame(0, 0, 16, 12);
       displayio_group_fill_area(root, &cs, &f.area, f.mask.data(), f.buffer.data());
       for (int y = 0; y < 12; ++y) for (int x = 0; x < 16; ++x) {
           int dx = x - 10, dy = y - 6;
           bool in_hole = dx * dx + dy * dy <= 1;
           // The circle has radius 4, hence 16. It overlaps the rectangle: pixel 8,4 is in both,
           // with 4 + 4 = 8 for the circle, and must come out blue because the circle was appended
           // later.
           bool in_circle = dx * dx + dy * dy <= 16;
           // The right and bottom edges are exclusive, so the 5 x 3 rectangle covers x 6 to 10 and
           // y 2 to 4.
           bool in_rect = x >= 6 && x < 11 && y >= 2 && y < 5;
           // The hole's colour is transparent: the circle shows through it.
           uint16_t want = in_circle || in_hole ? 0x001F : in_rect ? 0xF800 : 0;
           // The background bitmap covers just this pixel. Elsewhere, outside the shapes, the
           // buffer stays 0.
           if (x == 0 && y == 0) want = in_circle ? 0x001F : 0x07E0;
           ASSERT_EQ(f.at(x, y), want) << x << "," << y;
       });
}

// A move reports the old and the new place. One pixel to the right the two overlap and merge into
// 0,0-11,10; a move from 1 to 100 leaves them apart as two areas. Hiding reports the place the
// shape leaves, and popping the hidden shape reports that place once more.
TEST_F(VectorioTest, MovingAndHidingReportAreas) {
    PY(displayio_group_t *root = make_group(1, 0, 0); show(root);
       nb_obj_t p = NB_OBJ_FROM_PTR(make_palette({0, 0xFFFFFF}));
       nb_obj_t r = rectangle(p, 10, 10, 0, 0); vectorio_vector_shape_t *s = companion(r);
       append(root, nb_obj_to_ptr<void>(r)); EXPECT_EQ(areas(root), list{"0,0-10,10"});
       displayio_group_finish_refresh(root); EXPECT_EQ(areas(root), list{});
       common_hal_vectorio_vector_shape_set_position(s, 1, 0);
       EXPECT_EQ(areas(root), list{"0,0-11,10"}); displayio_group_finish_refresh(root);
       common_hal_vectorio_vector_shape_set_position(s, 100, 0);
       EXPECT_EQ(areas(root), (list{"1,0-11,10", "100,0-110,10"}));
       displayio_group_finish_refresh(root); common_hal_vectorio_vector_shape_set_hidden(s, true);
       EXPECT_EQ(areas(root), list{"100,0-110,10"}); displayio_group_finish_refresh(root);
       // Removing it redraws where it was.
       common_hal_displayio_group_pop(root, 0); EXPECT_EQ(areas(root), list{"100,0-110,10"});
       EXPECT_FALSE(s->in_group));
}

// The colour is stored blue first, so 0x123456 becomes 0x56, 0x34, 0x12, and the second pixel
// starts at byte 3. The rectangle covers two of the three pixels: byte 6 stays 0 and the fill
// returns false.
TEST_F(VectorioTest, TwentyFourBitPanelsGetThreeBytes) {
    PY(displayio_group_t *root = make_group(1, 0, 0); show(root);
       nb_obj_t p = NB_OBJ_FROM_PTR(make_palette({0x123456}));
       append(root, nb_obj_to_ptr<void>(rectangle(p, 2, 1, 0, 0, 0))); _displayio_colorspace_t cs{};
       cs.depth = 24; frame_t f = make_frame(0, 0, 3, 1, 24);
       EXPECT_FALSE(displayio_group_fill_area(root, &cs, &f.area, f.mask.data(), f.buffer.data()));
       const uint8_t *b = reinterpret_cast<const uint8_t *>(f.buffer.data()); EXPECT_EQ(b[0], 0x56);
       EXPECT_EQ(b[1], 0x34); EXPECT_EQ(b[2], 0x12); EXPECT_EQ(b[3], 0x56); EXPECT_EQ(b[6], 0x00));
}

// Mirroring turns the rectangle's x range 1 to 5 into 20 - 5 = 15 to 20 - 1 = 19, and its y range
// 1 to 3 into 7 to 9. Pixel tests use display coordinates after the mirroring: 18,8 is the last
// pixel inside, and 19,8 is on the exclusive edge.
TEST_F(VectorioTest, MirroredAndTransposedDisplays) {
    // A 20 x 10 display turned by 180 degrees: its root transform mirrors both axes.
    PY(displayio_buffer_transform_t t = null_transform; t.x = 20; t.y = 10; t.dx = -1; t.dy = -1;
       t.mirror_x = t.mirror_y = true; displayio_group_t *root = make_group(1, 0, 0);
       displayio_group_update_transform(root, &t);
       nb_obj_t p = NB_OBJ_FROM_PTR(make_palette({0, 0xFFFFFF}));
       nb_obj_t r = rectangle(p, 4, 2, 1, 1); append(root, nb_obj_to_ptr<void>(r));
       EXPECT_EQ(text(companion(r)->current_area), "15,7-19,9");
       EXPECT_TRUE(common_hal_vectorio_vector_shape_contains(companion(r), 18, 8));
       EXPECT_FALSE(common_hal_vectorio_vector_shape_contains(companion(r), 19, 8)));
}

} // namespace
