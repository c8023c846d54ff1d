// Rectangles and bitmaps: area operations, the storage layout of every depth, fill, the dirty
// rectangle and a freed bitmap.

#include <string>

#include "displayio_support.h"

namespace {

// Exercises rectangle arithmetic on its own, then the bitmaps that use rectangles to record what
// has changed. The Area cases are plain tests on stack rectangles, compared in the printed form
// that text gives. The BitmapTest cases need the interpreter session of their fixture, because
// bitmaps are interpreter objects, and run under PY so that an unexpected exception fails the test
// with its message. Rectangles are half-open throughout: x2 and y2 lie one past the last column
// and row.
displayio_area_t area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return {x1, y1, x2, y2, nullptr};
}

// Leaves out the next link, so two rectangles compare equal by coordinates alone, and a failed
// check shows all four of them at once.
std::string text(const displayio_area_t &a) {
    return std::to_string(a.x1) + "," + std::to_string(a.y1) + "-" + std::to_string(a.x2) + "," +
           std::to_string(a.y2);
}

TEST(Area, EmptinessUnionOverlap) {
    displayio_area_t thin = area(3, 1, 3, 9); // x1 == x2 with y1 != y2: empty
    displayio_area_t box = area(0, 0, 4, 4);
    EXPECT_TRUE(displayio_area_empty(&thin));
    displayio_area_t u;
    // Taking the smallest and largest corners blindly would give 0,0-4,9 here. An empty operand
    // must add nothing, whichever side it is on.
    displayio_area_union(&thin, &box, &u);
    EXPECT_EQ(text(u), "0,0-4,4");
    displayio_area_union(&box, &thin, &u);
    EXPECT_EQ(text(u), "0,0-4,4");
    displayio_area_t other = area(2, 3, 9, 5);
    displayio_area_union(&box, &other, &u);
    EXPECT_EQ(text(u), "0,0-9,5");
    displayio_area_t o;
    // The overlap takes the larger starts (2,3) and the smaller ends (4,4), which leaves two
    // columns of one row.
    EXPECT_TRUE(displayio_area_compute_overlap(&box, &other, &o));
    EXPECT_EQ(text(o), "2,3-4,4");
    // Shares rows 0 to 3 with box but no column, since it starts at 10 and box ends at 4. An
    // overlap needs both axes.
    displayio_area_t far = area(10, 0, 12, 4);
    EXPECT_FALSE(displayio_area_compute_overlap(&box, &far, &o));
    displayio_area_t clipped = area(20, 20, 30, 30);
    displayio_area_clip(&clipped, 10, 10);
    EXPECT_EQ(text(clipped), "0,0-0,0"); // one empty form
    displayio_area_t back = area(5, 6, 1, 2);
    displayio_area_canon(&back);
    EXPECT_EQ(text(back), "1,2-5,6");
}

TEST(Area, TransformWithin) {
    // The expected values follow from mirroring inside whole first and exchanging the axes last.
    // Mirrored in x, 12-15 becomes 10 + (30 - 15) = 25 to 10 + (30 - 12) = 28. With all three
    // flags the offsets 15-18 and 6-9 change places, giving 16,35-19,38. That runs past y = 30
    // because the transposed whole is 10 wide and 20 high.
    displayio_area_t whole = area(10, 20, 30, 30);
    displayio_area_t a = area(12, 21, 15, 24);
    struct Case {
        bool mx, my, t;
        const char *expected;
    };
    const Case cases[] = {
        {false, false, false, "12,21-15,24"}, {true, false, false, "25,21-28,24"},
        {false, true, false, "12,26-15,29"},  {false, false, true, "11,22-14,25"},
        {true, true, true, "16,35-19,38"},
    };
    for (const Case &c : cases) {
        displayio_area_t out;
        displayio_area_transform_within(c.mx, c.my, c.t, &a, &whole, &out);
        EXPECT_EQ(text(out), c.expected) << c.mx << c.my << c.t;
    }
}

class BitmapTest : public DisplayioTest {};

// Shows the word storage in memory order, so the layout checks name byte addresses rather than
// numeric word values.
const uint8_t *bytes(const displayio_bitmap_t *b) {
    return reinterpret_cast<const uint8_t *>(b->data);
}

// The stride counts 32-bit words and each row starts on a word. Five 8-bit values need two words,
// so (1, 1) is byte 8 + 1 = 9; three 16-bit values also need two, so (2, 1) is half-word 4 + 2 =
// 6.
TEST_F(BitmapTest, LayoutOfEveryDepth) {
    PY(
        // 33 one-bit values: two words a row; the first value of a byte is its top bit.
        displayio_bitmap_t *b = make_bitmap(33, 2, 1); EXPECT_EQ(b->stride, 2);
        EXPECT_EQ(b->x_shift, 3); common_hal_displayio_bitmap_set_pixel(b, 0, 0, 1);
        common_hal_displayio_bitmap_set_pixel(b, 8, 0, 1);
        common_hal_displayio_bitmap_set_pixel(b, 32, 0, 1);
        common_hal_displayio_bitmap_set_pixel(b, 1, 1, 1); EXPECT_EQ(bytes(b)[0], 0x80);
        EXPECT_EQ(bytes(b)[1], 0x80); EXPECT_EQ(bytes(b)[4], 0x80);
        EXPECT_EQ(bytes(b)[8], 0x40); // row 1 starts at word 2
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 32, 0), 1u);
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 31, 0), 0u);
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 33, 0), 0u); // outside

        displayio_bitmap_t *b2 = make_bitmap(5, 1, 2, {0, 3, 0, 0, 2});
        EXPECT_EQ(bytes(b2)[0], 0x30); EXPECT_EQ(bytes(b2)[1], 0x80);
        displayio_bitmap_t *b4 = make_bitmap(3, 1, 4, {0xA, 0x5, 0xF});
        EXPECT_EQ(bytes(b4)[0], 0xA5); EXPECT_EQ(bytes(b4)[1], 0xF0);
        displayio_bitmap_t *b8 = make_bitmap(5, 2, 8); EXPECT_EQ(b8->stride, 2);
        common_hal_displayio_bitmap_set_pixel(b8, 1, 1, 0xAB); EXPECT_EQ(bytes(b8)[9], 0xAB);
        displayio_bitmap_t *b16 = make_bitmap(3, 2, 16); EXPECT_EQ(b16->stride, 2);
        common_hal_displayio_bitmap_set_pixel(b16, 2, 1, 0xBEEF);
        EXPECT_EQ(reinterpret_cast<const uint16_t *>(b16->data)[6], 0xBEEF);
        // Replacing a packed value touches only its own bits.
        common_hal_displayio_bitmap_set_pixel(b4, 1, 0, 0x0); EXPECT_EQ(bytes(b4)[0], 0xA0));
}

TEST_F(BitmapTest, FillCoversRowPadding) {
    // Only one bit of each row's second word belongs to a pixel, yet the other 31 must be set too.
    // At 4 bits the value 0xA repeats eight times in a word, though a row holds three pixels.
    PY(displayio_bitmap_t *b = make_bitmap(33, 2, 1); common_hal_displayio_bitmap_fill(b, 1);
       for (int i = 0; i < 4; ++i) EXPECT_EQ(b->data[i], 0xFFFFFFFFu) << i;
       displayio_bitmap_t *b4 = make_bitmap(3, 3, 4); common_hal_displayio_bitmap_fill(b4, 0xA);
       for (int i = 0; i < 3; ++i) EXPECT_EQ(b4->data[i], 0xAAAAAAAAu) << i;
       EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b4, 2, 2), 0xAu));
}

TEST_F(BitmapTest, DirtyRectangle) {
    // The first finish_refresh is needed: the full rectangle of a new bitmap would swallow the
    // later marks. The reversed request is put in order and then joined with 3,4-4,5. The refresh
    // list is linked through the bitmap's own dirty_area, with tail behind it.
    PY(displayio_bitmap_t *b = make_bitmap(10, 10, 2);
       EXPECT_EQ(text(b->dirty_area), "0,0-10,10"); // new bitmaps start dirty
       displayio_bitmap_finish_refresh(b);
       EXPECT_EQ(displayio_bitmap_get_refresh_areas(b, nullptr), nullptr);
       common_hal_displayio_bitmap_set_pixel(b, 3, 4, 1); EXPECT_EQ(text(b->dirty_area), "3,4-4,5");
       displayio_area_t back = area(5, 5, 2, 2); common_hal_displayio_bitmap_dirty(b, &back);
       EXPECT_EQ(text(b->dirty_area), "2,2-5,5"); displayio_area_t tail = area(0, 0, 1, 1);
       EXPECT_EQ(displayio_bitmap_get_refresh_areas(b, &tail), &b->dirty_area);
       EXPECT_EQ(b->dirty_area.next, &tail); displayio_bitmap_finish_refresh(b);
       // A request wholly outside the bitmap marks nothing.
       displayio_area_t outside = area(20, 20, 30, 30);
       common_hal_displayio_bitmap_dirty(b, &outside);
       EXPECT_TRUE(displayio_area_empty(&b->dirty_area)));
}

TEST_F(BitmapTest, ReadOnlyAndFreed) {
    // Two rows of eight 4-bit values, one word each. The lowest byte is 0xFF, so pixel (1, 0)
    // reads 0xF.
    static uint32_t words[2] = {0x000000FFu, 0};
    PY(displayio_bitmap_t *ro = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
       common_hal_displayio_bitmap_construct_from_buffer(ro, 8, 2, 4, words, true);
       EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(ro, 1, 0), 0xFu);
       EXPECT_EQ(displayio_bitmap_get_refresh_areas(ro, nullptr), nullptr));
    displayio_bitmap_t *ro = nullptr;
    EXPECT_EQ(test_raises([&] {
                  ro = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
                  common_hal_displayio_bitmap_construct_from_buffer(ro, 8, 2, 4, words, true);
                  // The PY block above builds the same bitmap without an exception, so the
                  // expected error can only come from this write.
                  common_hal_displayio_bitmap_set_pixel(ro, 0, 0, 1);
              }),
              "RuntimeError: Read-only");
    EXPECT_EQ(test_raises([&] {
                  displayio_bitmap_t *b = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
                  common_hal_displayio_bitmap_construct(b, 2, 2, 12);
              }),
              "NotImplementedError: Invalid bits per value");
    // After deinit a read gives 0 instead of the stored 7, and writes and fills pass without an
    // exception. A 0 x 0 bitmap does not count as freed, so emptiness must not be taken as the
    // sign of it.
    PY(displayio_bitmap_t *b = make_bitmap(4, 4, 8, {7, 7, 7});
       common_hal_displayio_bitmap_deinit(b); EXPECT_TRUE(common_hal_displayio_bitmap_deinited(b));
       EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 0, 0), 0u);
       common_hal_displayio_bitmap_set_pixel(b, 0, 0, 1); common_hal_displayio_bitmap_fill(b, 3);
       displayio_bitmap_t *empty = make_bitmap(0, 0, 1);
       EXPECT_FALSE(common_hal_displayio_bitmap_deinited(empty)));
}

} // namespace
