// The dirty areas bitmaptools marks: computed in 32 bits and clamped, never
// wrapped; a flood fill marks what it filled however it ends; a circle that
// cannot touch the bitmap marks nothing.

#include <string>

#include "shared-module/bitmaptools/bitmaptools.h"
#include "tests/support/test_port.h"
#include "tests/unit/displayio/displayio_support.h"

namespace {

std::string dirty(const displayio_bitmap_t *b) {
  const displayio_area_t &a = b->dirty_area;
  return std::to_string(a.x1) + "," + std::to_string(a.y1) + "-" +
         std::to_string(a.x2) + "," + std::to_string(a.y2);
}

class BitmaptoolsDirtyTest : public DisplayioTest {};

TEST_F(BitmaptoolsDirtyTest, DrawingMarksWhatItDrew) {
  PY(displayio_bitmap_t *b = make_bitmap(40, 30, 4);
     displayio_bitmap_finish_refresh(b);
     common_hal_bitmaptools_draw_line(b, 5, 5, 32767, 5, 1);
     EXPECT_EQ(dirty(b), "5,5-40,6"); displayio_bitmap_finish_refresh(b);
     common_hal_bitmaptools_draw_line(b, -32768, 7, 3, -32768, 1);
     EXPECT_EQ(dirty(b), "0,0-4,8"); displayio_bitmap_finish_refresh(b);
     common_hal_bitmaptools_draw_circle(b, 10, 10, 0, 1);
     EXPECT_EQ(dirty(b), "10,10-11,11"); displayio_bitmap_finish_refresh(b);
     common_hal_bitmaptools_draw_circle(b, 10, 10, 1000000000u, 1);
     EXPECT_TRUE(displayio_area_empty(&b->dirty_area));
     int32_t xs[3] = {-5, 60, 20}, ys[3] = {2, 3, 40};
     common_hal_bitmaptools_draw_polygon(b, xs, ys, 3, 2, true);
     EXPECT_EQ(dirty(b), "0,2-40,30"));
}

TEST_F(BitmaptoolsDirtyTest, FloodFillMarksItsBoxEvenWhenTheHeapRunsOut) {
  PY(displayio_bitmap_t *b = make_bitmap(20, 10, 2);
     bitmaptools_rect_t wall = {0, 5, 20, 6};
     common_hal_bitmaptools_fill_region(b, &wall, 1);
     displayio_bitmap_finish_refresh(b);
     common_hal_bitmaptools_boundary_fill(b, 3, 2, 2, 0);
     EXPECT_EQ(dirty(b), "0,0-20,5"));
  restart(24 * 1024); // a heap too small for the queue of a large fill
  displayio_bitmap_t *big = nullptr;
  PY(big = make_bitmap(120, 120, 1); displayio_bitmap_finish_refresh(big));
  std::string err = test_raises(
      [&] { common_hal_bitmaptools_boundary_fill(big, 0, 0, 1, 0); });
  EXPECT_EQ(err.substr(0, 11), "MemoryError");
  EXPECT_FALSE(displayio_area_empty(&big->dirty_area));
  EXPECT_EQ(big->dirty_area.x1, 0);
  EXPECT_EQ(big->dirty_area.y1, 0);
}

} // namespace
