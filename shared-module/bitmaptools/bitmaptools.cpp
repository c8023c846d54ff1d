// Region fills, flood fill, lines, polygons, circles and copies.

#include "shared-module/bitmaptools/bitmaptools.h"

#include <cstring>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "supervisor/background_callback.h"

// Writes pixels, shapes and copies straight into a bitmap and records the changed rectangle as
// dirty. Operations whose box is known up front mark it before their first write; the flood fill
// learns its box only by walking, so it marks afterwards, even when an exception cuts it short.
// Lines and circles are plotted through put, which drops points off the bitmap, so their
// arithmetic can ignore the edges. Coordinates are computed in 32 or 64 bits and narrowed to 16
// only for the pixel calls.
void bitmaptools_mark_dirty(displayio_bitmap_t *bitmap, int64_t x1, int64_t y1,
                            int64_t x2, int64_t y2) {
  displayio_area_t a = {displayio_clamp16(x1), displayio_clamp16(y1),
                        displayio_clamp16(x2), displayio_clamp16(y2), nullptr};
  displayio_bitmap_set_dirty_area(bitmap, &a);
}

// The test is on the 64-bit values, before the casts: x = 65537 would otherwise narrow to 1 and
// hit the wrong column.
static inline void put(displayio_bitmap_t *b, int64_t x, int64_t y,
                       uint32_t v) {
  if (x >= 0 && y >= 0 && x < b->width && y < b->height) {
    displayio_bitmap_write_pixel(b, int16_t(x), int16_t(y), v);
  }
}

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest,
                                        const bitmaptools_rect_t *r,
                                        uint32_t value) {
  displayio_area_t a = {r->x1, r->y1, r->x2, r->y2, nullptr};
  displayio_area_canon(&a);
  displayio_area_clip(&a, dest->width, dest->height);
  displayio_bitmap_set_dirty_area(dest, &a);
  for (int32_t y = a.y1; y < a.y2; ++y) {
    for (int32_t x = a.x1; x < a.x2; ++x) {
      displayio_bitmap_write_pixel(dest, int16_t(x), int16_t(y), value);
    }
  }
}

void common_hal_bitmaptools_replace_color(displayio_bitmap_t *bitmap,
                                          uint32_t old_color,
                                          uint32_t new_color) {
  bitmaptools_mark_dirty(bitmap, 0, 0, bitmap->width, bitmap->height);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    for (int32_t x = 0; x < bitmap->width; ++x) {
      if (common_hal_displayio_bitmap_get_pixel(bitmap, int16_t(x),
                                                int16_t(y)) == old_color) {
        displayio_bitmap_write_pixel(bitmap, int16_t(x), int16_t(y), new_color);
      }
    }
  }
}

// ---- Flood fill
// ----------------------------------------------------------------------------------

struct fill_state_t {
  displayio_bitmap_t *dest;
  int16_t x, y;
  uint32_t fill, target;
  // The box of what was filled (empty while min > max).
  int32_t min_x, min_y, max_x, max_y;
};

// Works breadth first: head moves along a list that only grows, and the points behind it are not
// removed. The walk ends because a filled pixel no longer equals target and so queues nothing
// more.
static void fill_walk(fill_state_t *s) {
  displayio_bitmap_t *b = s->dest;
  // Points are small ints x + y * 65536 in a list on the heap (duplicates
  // allowed).
  nb_obj_t queue = nb_obj_new_list(0, nullptr);
  // (3, 2) is packed as 131075, and % and / by 65536 give 3 and 2 back; this needs both
  // coordinates to be non-negative.
  nb_obj_list_append(queue, nb_obj_new_small_int(s->x + s->y * 65536));
  for (size_t head = 0;; ++head) {
    size_t len;
    nb_obj_t *items;
    nb_obj_list_get(queue, &len, &items);
    if (head >= len) {
      return;
    }
    nb_int_t p = nb_obj_small_int_value(items[head]);
    int32_t x = int32_t(p % 65536), y = int32_t(p / 65536);
    // The test comes when a point is taken, not when it is queued, so a pixel queued by several
    // neighbours is filled once and its duplicates fall through here.
    if (common_hal_displayio_bitmap_get_pixel(b, int16_t(x), int16_t(y)) ==
        s->target) {
      displayio_bitmap_write_pixel(b, int16_t(x), int16_t(y), s->fill);
      s->min_x = x < s->min_x ? x : s->min_x;
      s->max_x = x > s->max_x ? x : s->max_x;
      s->min_y = y < s->min_y ? y : s->min_y;
      s->max_y = y > s->max_y ? y : s->max_y;
      if (y > 0) {
        nb_obj_list_append(queue, nb_obj_new_small_int(x + (y - 1) * 65536));
      }
      // Edges are tested before packing: x - 1 at (0, 2) would otherwise unpack as (65535, 1).
      if (x > 0) {
        nb_obj_list_append(queue, nb_obj_new_small_int(x - 1 + y * 65536));
      }
      if (x + 1 < b->width) {
        nb_obj_list_append(queue, nb_obj_new_small_int(x + 1 + y * 65536));
      }
      if (y + 1 < b->height) {
        nb_obj_list_append(queue, nb_obj_new_small_int(x + (y + 1) * 65536));
      }
    }
    background_callback_run_all();
    if (nb_keyboard_interrupt_pending()) {
      return; // the interpreter raises it next
    }
  }
}

void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int16_t x,
                                          int16_t y, uint32_t fill,
                                          uint32_t replaced) {
  // Checked here because the walk writes before anything is marked dirty.
  if (dest->read_only) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
  }
  uint32_t target = replaced == 2147483647u
                        ? common_hal_displayio_bitmap_get_pixel(dest, x, y)
                        : replaced;
  // Filled pixels would still match the target, and the walk would queue them again without end.
  if (target == fill) {
    return;
  }
  // The box starts inside out, so the first filled pixel sets all four sides.
  fill_state_t s = {dest,      x,         y,         fill,     target,
                    INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  nlr_buf_t nlr;
  volatile bool failed = false;
  // nlr_push returns 0 at first and non-zero when an exception jumps back here. Only the normal
  // path pops the record, as the jump has already removed it.
  if (nlr_push(&nlr) == 0) {
    fill_walk(&s);
    nlr_pop();
  } else {
    failed = true; // the heap ran out: what was filled is still redrawn
  }
  // The box is still inside out if the start pixel did not match; then nothing is marked.
  if (s.min_x <= s.max_x) {
    bitmaptools_mark_dirty(dest, s.min_x, s.min_y, int64_t(s.max_x) + 1,
                           int64_t(s.max_y) + 1);
  }
  if (failed) {
    nlr_jump(nlr.ret_val);
  }
}

// ---- Lines, polygons, circles
// ----------------------------------------------------------------------

// The line's pixels, without marking anything.
static void line(displayio_bitmap_t *b, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2, uint32_t v) {
  if (x1 == x2) {
    int32_t lo = y1 < y2 ? y1 : y2, hi = y1 < y2 ? y2 : y1;
    // Clamping the run keeps a line far longer than the bitmap from looping over points that would
    // be dropped; the fixed coordinate is left to put.
    lo = lo < 0 ? 0 : lo;
    hi = hi > b->height - 1 ? b->height - 1 : hi;
    for (int32_t y = lo; y <= hi; ++y) {
      put(b, x1, y, v);
    }
    return;
  }
  if (y1 == y2) {
    int32_t lo = x1 < x2 ? x1 : x2, hi = x1 < x2 ? x2 : x1;
    lo = lo < 0 ? 0 : lo;
    hi = hi > b->width - 1 ? b->width - 1 : hi;
    for (int32_t x = lo; x <= hi; ++x) {
      put(b, x, y1, v);
    }
    return;
  }
  int32_t dx = x2 - x1, dy = y2 - y1;
  bool steep = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
  // Walk along the major axis from its smaller end.
  int32_t a1 = steep ? y1 : x1, b1 = steep ? x1 : y1, a2 = steep ? y2 : x2,
          b2 = steep ? x2 : y2;
  // Swapping the ends makes a line cover the same pixels whichever end is given first.
  if (a1 > a2) {
    int32_t t = a1;
    a1 = a2;
    a2 = t;
    t = b1;
    b1 = b2;
    b2 = t;
  }
  int32_t dmajor = a2 - a1, dminor = b2 > b1 ? b2 - b1 : b1 - b2;
  int32_t step = b2 > b1 ? 1 : -1;
  // From (0, 0) to (4, 2) err starts at 2, falls to 0, then to -2, where minor steps and err
  // returns to 2; the pixels are (0, 0), (1, 0), (2, 1), (3, 1), (4, 2). One step a turn is enough
  // because dminor <= dmajor.
  int32_t err = dmajor / 2;
  int32_t minor = b1;
  for (int32_t major = a1; major <= a2; ++major) {
    if (steep) {
      put(b, minor, major, v);
    } else {
      put(b, major, minor, v);
    }
    err -= dminor;
    if (err < 0) {
      minor += step;
      err += dmajor;
    }
  }
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int16_t x1,
                                      int16_t y1, int16_t x2, int16_t y2,
                                      uint32_t value) {
  bitmaptools_mark_dirty(dest, x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2,
                         int64_t(x1 < x2 ? x2 : x1) + 1,
                         int64_t(y1 < y2 ? y2 : y1) + 1);
  line(dest, x1, y1, x2, y2, value);
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest,
                                         const int32_t *xs, const int32_t *ys,
                                         size_t n, uint32_t value, bool close) {
  if (n == 0) {
    return;
  }
  int64_t x1 = xs[0], x2 = xs[0], y1 = ys[0], y2 = ys[0];
  for (size_t i = 1; i < n; ++i) {
    x1 = xs[i] < x1 ? xs[i] : x1;
    x2 = xs[i] > x2 ? xs[i] : x2;
    y1 = ys[i] < y1 ? ys[i] : y1;
    y2 = ys[i] > y2 ? ys[i] : y2;
  }
  bitmaptools_mark_dirty(dest, x1, y1, x2 + 1, y2 + 1);
  for (size_t i = 1; i < n; ++i) {
    line(dest, xs[i - 1], ys[i - 1], xs[i], ys[i], value);
  }
  // With a single point this draws that one pixel; without close a single point draws nothing.
  if (close) {
    line(dest, xs[n - 1], ys[n - 1], xs[0], ys[0], value);
  }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int16_t x,
                                        int16_t y, uint32_t radius,
                                        uint32_t value) {
  int64_t r = radius;
  // The farthest corner: a larger circle passes outside the whole bitmap.
  int64_t fx = x > dest->width - x ? x : dest->width - x;
  int64_t fy = y > dest->height - y ? y : dest->height - y;
  if (r > 2 && (r - 2) * (r - 2) > fx * fx + fy * fy) {
    return;
  }
  bitmaptools_mark_dirty(dest, x - r, y - r, x + r + 1, y + r + 1);
  // Walks one eighth of the circle from (0, r) until i passes j, with d deciding when j moves
  // inwards; the eight puts mirror it. For r = 3 the offsets are (0, 3), (1, 3), (2, 2); r = 0
  // plots just the centre.
  int64_t d = 3 - 2 * r, i = 0, j = r;
  while (i <= j) {
    put(dest, x + i, y + j, value);
    put(dest, x - i, y + j, value);
    put(dest, x + i, y - j, value);
    put(dest, x - i, y - j, value);
    put(dest, x + j, y + i, value);
    put(dest, x - j, y + i, value);
    put(dest, x + j, y - i, value);
    put(dest, x - j, y - i, value);
    if (d > 0) {
      d += 4 * (i - j) + 10;
      --j;
    } else {
      d += 4 * i + 6;
    }
    ++i;
  }
}

// ---- Copies
// -------------------------------------------------------------------------------------

void common_hal_bitmaptools_blit(displayio_bitmap_t *dest,
                                 displayio_bitmap_t *source, int16_t x,
                                 int16_t y, const bitmaptools_rect_t *r,
                                 int64_t skip_source, int64_t skip_dest) {
  if (dest->read_only) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
  }
  int32_t w = r->x2 - r->x1, h = r->y2 - r->y1;
  int32_t ex = x + w < dest->width ? x + w : dest->width;
  int32_t ey = y + h < dest->height ? y + h : dest->height;
  bitmaptools_mark_dirty(dest, x, y, ex, ey);
  // Overlapping copies within one bitmap: walk away from where the copy lands.
  bool backwards_x = r->x1 < x, backwards_y = r->y1 < y;
  for (int32_t j = 0; j < h; ++j) {
    // Copying columns 0-3 onto 2-5 forwards would overwrite column 2 before it is read; backwards,
    // 3 goes to 5 first. Each axis picks its own direction, and between two separate bitmaps the
    // order makes no difference.
    int32_t sy = backwards_y ? r->y2 - 1 - j : r->y1 + j;
    int32_t dy = backwards_y ? y + h - 1 - j : y + j;
    for (int32_t i = 0; i < w; ++i) {
      int32_t sx = backwards_x ? r->x2 - 1 - i : r->x1 + i;
      int32_t dx = backwards_x ? x + w - 1 - i : x + i;
      if (dx >= dest->width || dy >= dest->height) {
        continue;
      }
      uint32_t v = common_hal_displayio_bitmap_get_pixel(source, int16_t(sx),
                                                         int16_t(sy));
      // The range test comes before the cast because 2^32 would narrow to 0 and then match pixels
      // of value 0.
      if (skip_dest < (int64_t(1) << 32) &&
          common_hal_displayio_bitmap_get_pixel(
              dest, int16_t(dx), int16_t(dy)) == uint32_t(skip_dest)) {
        continue;
      }
      if (skip_source < (int64_t(1) << 32) && v == uint32_t(skip_source)) {
        continue;
      }
      displayio_bitmap_write_pixel(dest, int16_t(dx), int16_t(dy), v);
    }
  }
}

void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *bitmap,
                                      const void *data, size_t element_size,
                                      const bitmaptools_rect_t *r,
                                      int64_t skip) {
  bitmaptools_mark_dirty(bitmap, r->x1, r->y1, r->x2, r->y2);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t k = 0;
  for (int32_t y = r->y1; y < r->y2; ++y) {
    // k counts positions, so a skipped value still uses up its element and the data stays in step
    // with the rectangle.
    for (int32_t x = r->x1; x < r->x2; ++x, ++k) {
      uint32_t v;
      if (element_size == 2) {
        uint16_t e;
        std::memcpy(&e, p + 2 * k, 2);
        v = e;
      } else if (element_size == 4) {
        std::memcpy(&v, p + 4 * k, 4);
      } else {
        v = p[k];
      }
      // The key is compared before masking: 0x11 for a 4-bit bitmap is skipped by a key of 0x11,
      // not by 1, and is otherwise written as 1.
      if (skip < (int64_t(1) << 32) && v == uint32_t(skip)) {
        continue;
      }
      // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case; 4 bits give
      // 15.
      uint32_t mask = bitmap->bits_per_value >= 32
                          ? 0xFFFFFFFFu
                          : (1u << bitmap->bits_per_value) - 1;
      displayio_bitmap_write_pixel(bitmap, int16_t(x), int16_t(y), v & mask);
    }
  }
}
