// The bitmaptools module: argument checking and the module table.

#include "shared-module/bitmaptools/bitmaptools.h"
#include "py/binary.h"
#include "py/enum.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/displayio.h"

// Exposes bitmap drawing, copying, blending and file loading to scripts as the bitmaptools module.
// Each function parses its arguments into a local array, turns them into checked bitmaps, pixel
// values and rectangles through the small helpers here, then makes one call to the matching
// common_hal_bitmaptools routine, which does the pixel work, and returns None. Checks raise before
// that call, so a refused argument leaves the target bitmap untouched. The functions share no
// mutable state; the constant tables at the end tie them and the two enumeration types to their
// script names.
static displayio_bitmap_t *bitmap_arg(nb_obj_t o, qstr name) {
  nb_arg_validate_type(o, &displayio_bitmap_type, name);
  // The type check has to come first, because the cast takes the object to be a bitmap and the
  // next test already reads through the pointer.
  displayio_bitmap_t *b = nb_obj_to_ptr<displayio_bitmap_t>(o);
  if (common_hal_displayio_bitmap_deinited(b)) {
    displayio_raise_deinited_error();
  }
  return b;
}

// The upper limit comes from the bitmap's depth: with 8 bits per value it is (1 << 8) - 1 = 255,
// with 1 bit it is 1. From 32 bits up the shift is skipped, as it could exceed the width of
// nb_int_t, and any non-negative value passes. Negative values are refused at every depth.
static bool in_range(const displayio_bitmap_t *b, nb_int_t v) {
  return v >= 0 && (b->bits_per_value >= 32 ||
                    v <= (nb_int_t(1) << b->bits_per_value) - 1);
}

// A value of the bitmap's range; ValueError msg otherwise.
static uint32_t value_arg(const displayio_bitmap_t *b, nb_obj_t o,
                          nb_rom_error_text_t msg) {
  // The value is tested as a signed nb_int_t and narrowed only afterwards. If the cast came first,
  // -1 would turn into 4294967295 and the sign would be lost before the test.
  nb_int_t v = nb_obj_get_int(o);
  if (!in_range(b, v)) {
    nb_raise_ValueError(msg);
  }
  return uint32_t(v);
}

// x1 in 0..width, x2 (None: width) in x1..width, and the same for y: never
// reversed, never outside the bitmap.
static bitmaptools_rect_t
bitmaptools_validate_coord_range_pair(nb_obj_t x1, nb_obj_t y1, nb_obj_t x2,
                                      nb_obj_t y2, int width, int height) {
  // With width 10, x1 = 4 and x2 = None give 4..10, while x2 = 3 raises. The second edge is
  // exclusive, so x1 = x2 is allowed and describes an empty region, and x1 may equal width.
  // Callers can subtract the first edge from the second without getting a negative size.
  bitmaptools_rect_t r;
  r.x1 = int16_t(nb_arg_validate_int_range(
      nb_arg_validate_type_int(x1, NB_QSTR_x1), 0, width, NB_QSTR_x1));
  // r.x1 is the lower limit for x2, so it must be stored before this line runs; the same order
  // holds for y1 and y2 below.
  r.x2 = x2 == nb_const_none ? int16_t(width)
                             : int16_t(nb_arg_validate_int_range(
                                   nb_arg_validate_type_int(x2, NB_QSTR_x2),
                                   r.x1, width, NB_QSTR_x2));
  r.y1 = int16_t(nb_arg_validate_int_range(
      nb_arg_validate_type_int(y1, NB_QSTR_y1), 0, height, NB_QSTR_y1));
  r.y2 = y2 == nb_const_none ? int16_t(height)
                             : int16_t(nb_arg_validate_int_range(
                                   nb_arg_validate_type_int(y2, NB_QSTR_y2),
                                   r.y1, height, NB_QSTR_y2));
  return r;
}

// An optional index: none is 2^32.
static int64_t optional_index(nb_obj_t o) {
  // The result is 64 bits wide so that the marker 4294967296 lies above every 32-bit pixel value
  // and can equal none of them. That keeps index 0 usable as a real index. A given number is
  // reduced to 32 bits without a range check, so -1 becomes 4294967295.
  return o == nb_const_none ? int64_t(1) << 32
                            : int64_t(uint32_t(nb_obj_get_int_truncated(o)));
}

// Fills a rectangle of the target with one value. The value is checked against the bitmap's depth
// before the corners are checked against its size, so a call with both wrong reports the value.
static nb_obj_t bitmaptools_fill_region(size_t n_args, const nb_obj_t *args,
                                        nb_map_t *kw_args) {
  // These names index vals, which is filled in the order of the allowed table. A new argument
  // needs the same position in both, and the array size and the count given to nb_arg_parse_all
  // must grow with them. The other functions with keyword arguments follow the same scheme.
  enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
  // The corners are taken as objects instead of integers so that None can get through. x2 and y2
  // must be passed here, but an explicit None still means the right or bottom edge of the bitmap.
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x1, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_y1, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x2, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_y2, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_value, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
  };
  nb_arg_val_t vals[6];
  nb_arg_parse_all(n_args, args, kw_args, 6, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  uint32_t value = value_arg(dest, vals[ARG_value].u_obj,
                             NB_ERROR_TEXT("out of range of target"));
  // The limits are dest's own width and height, so the rectangle handed on lies wholly inside the
  // bitmap, though it may be empty.
  bitmaptools_rect_t r = bitmaptools_validate_coord_range_pair(
      vals[ARG_x1].u_obj, vals[ARG_y1].u_obj, vals[ARG_x2].u_obj,
      vals[ARG_y2].u_obj, dest->width, dest->height);
  common_hal_bitmaptools_fill_region(dest, &r, value);
  return nb_const_none;
}
// The 0 is the minimum number of positional arguments: each argument may be given by keyword, and
// missing ones are caught by the NB_ARG_REQUIRED flags during parsing, not by the function object.
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_fill_region_obj, 0,
                                  bitmaptools_fill_region);

// Both colours must fit the bitmap's depth, even though an old colour outside the range could
// match no pixel. In a 4-bit bitmap, for example, 16 is refused for either of them.
static nb_obj_t bitmaptools_replace_color(nb_obj_t bitmap_in,
                                          nb_obj_t old_color,
                                          nb_obj_t new_color) {
  displayio_bitmap_t *b = bitmap_arg(bitmap_in, NB_QSTR_bitmap);
  // Both numbers are kept signed until they have been tested, for the same reason as in value_arg;
  // the casts to uint32_t in the call below lose nothing after that.
  nb_int_t o = nb_obj_get_int(old_color), n = nb_obj_get_int(new_color);
  if (!in_range(b, o) || !in_range(b, n)) {
    // The %q conversion prints an interned name, so the argument passed is the qstr number itself,
    // cast to a plain unsigned for the variable argument list.
    nb_raise_ValueError_varg(NB_ERROR_TEXT("%q out of range"),
                             unsigned(NB_QSTR_color));
  }
  common_hal_bitmaptools_replace_color(b, uint32_t(o), uint32_t(n));
  return nb_const_none;
}
// A three-argument function object takes its arguments by position only, which is why this
// function has no argument table.
static NB_DEFINE_CONST_FUN_OBJ_3(bitmaptools_replace_color_obj,
                                 bitmaptools_replace_color);

// Fills an area starting from one pixel. Without a replaced colour the marker 2147483647 travels
// on to the fill routine, so the default in the table, the comparison below and that routine have
// to agree on the number.
static nb_obj_t bitmaptools_boundary_fill(size_t n_args, const nb_obj_t *args,
                                          nb_map_t *kw_args) {
  enum { ARG_dest, ARG_x, ARG_y, ARG_fill, ARG_replaced };
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_y, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_fill_color_value, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_replaced_color_value, NB_ARG_INT, {.u_int = 2147483647}},
  };
  nb_arg_val_t vals[5];
  nb_arg_parse_all(n_args, args, kw_args, 5, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  // The colours were parsed as plain integers, so they do not go through value_arg; each is
  // checked here with a message of its own.
  nb_int_t fill = vals[ARG_fill].u_int, replaced = vals[ARG_replaced].u_int;
  if (!in_range(dest, fill)) {
    nb_raise_ValueError(NB_ERROR_TEXT("value out of range of target"));
  }
  // The marker is let through before the range test, since it would fail in_range on a bitmap of 8
  // or 16 bits and make the optional argument unusable.
  if (replaced != 2147483647 && !in_range(dest, replaced)) {
    nb_raise_ValueError(
        NB_ERROR_TEXT("background value out of range of target"));
  }
  nb_int_t x = vals[ARG_x].u_int, y = vals[ARG_y].u_int;
  // The start must be an existing pixel, so the limits themselves are refused: with width 10 the
  // last valid x is 9. This is stricter than the rectangle edges, which may equal the width. The
  // test also comes before the narrowing to int16_t, so a large number cannot wrap round into the
  // bitmap.
  if (x < 0 || y < 0 || x >= dest->width || y >= dest->height) {
    nb_raise_ValueError(NB_ERROR_TEXT("out of range of target"));
  }
  common_hal_bitmaptools_boundary_fill(dest, int16_t(x), int16_t(y),
                                       uint32_t(fill), uint32_t(replaced));
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_boundary_fill_obj, 0,
                                  bitmaptools_boundary_fill);

// Of the numbers, only the value is checked against the target. The end points may be negative or
// past the edges, and a coordinate beyond 16 bits wraps: 70000 arrives as 70000 - 65536 = 4464.
static nb_obj_t bitmaptools_draw_line(size_t n_args, const nb_obj_t *args,
                                      nb_map_t *kw_args) {
  enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
  // The coordinates are NB_ARG_INT here, unlike in fill_region, so None is not accepted for them
  // and no edge is filled in by default.
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x1, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_y1, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_x2, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_y2, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_value, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
  };
  nb_arg_val_t vals[6];
  nb_arg_parse_all(n_args, args, kw_args, 6, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  uint32_t value = value_arg(dest, vals[ARG_value].u_obj,
                             NB_ERROR_TEXT("out of range of target"));
  // Coordinates are truncated to 16 bits, not range-checked: lines may run off
  // the bitmap.
  common_hal_bitmaptools_draw_line(
      dest, int16_t(vals[ARG_x1].u_int), int16_t(vals[ARG_y1].u_int),
      int16_t(vals[ARG_x2].u_int), int16_t(vals[ARG_y2].u_int), value);
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_line_obj, 0,
                                  bitmaptools_draw_line);

// The element size of a buffer's type code and whether its elements are signed.
static size_t element_of(const nb_buffer_info_t &info, bool *is_signed) {
  // A bytearray has a type code of its own, which is handled before asking for the size of a code.
  // Its elements are single bytes.
  size_t size = info.typecode == NB_BYTEARRAY_TYPECODE
                    ? 1
                    : nb_binary_code_size(char(info.typecode));
  *is_signed = info.typecode >= 'a' && info.typecode <= 'z';
  // Sizes other than 1, 2 and 4 are treated as single bytes. The result is therefore never 0, and
  // callers divide a buffer's length by it without a test.
  return size == 2 || size == 4 ? size : 1;
}

// Reads element i at byte offset i * size and widens it to 32 bits, using the size and sign found
// by element_of. There is no bounds check here: the caller must keep i below info.len / size.
static int32_t element_at(const nb_buffer_info_t &info, size_t size,
                          bool is_signed, size_t i) {
  const uint8_t *p = static_cast<const uint8_t *>(info.buf) + i * size;
  return int32_t(nb_binary_get_int(size, is_signed, false, p));
}

// Takes the corner points from two parallel buffers, one of x and one of y coordinates, and copies
// them into 32-bit arrays. The drawing routine then sees one element type whatever the scripts
// passed in.
static nb_obj_t bitmaptools_draw_polygon(size_t n_args, const nb_obj_t *args,
                                         nb_map_t *kw_args) {
  enum { ARG_dest, ARG_xs, ARG_ys, ARG_value, ARG_close };
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_xs, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_ys, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_value, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_close, NB_ARG_BOOL, {.u_bool = true}},
  };
  nb_arg_val_t vals[5];
  nb_arg_parse_all(n_args, args, kw_args, 5, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  nb_buffer_info_t xi, yi;
  nb_get_buffer_raise(vals[ARG_xs].u_obj, &xi, NB_BUFFER_READ);
  nb_get_buffer_raise(vals[ARG_ys].u_obj, &yi, NB_BUFFER_READ);
  bool xs_signed, ys_signed;
  size_t xsize = element_of(xi, &xs_signed), ysize = element_of(yi, &ys_signed);
  // Only the sizes must agree, not the type codes, because each buffer keeps its own sign flag:
  // signed and unsigned 16-bit arrays can be mixed.
  if (xsize != ysize) {
    nb_raise_ValueError(
        NB_ERROR_TEXT("Coordinate arrays types have different sizes"));
  }
  // The number of points is the byte length divided by the element size, so 8 bytes of 16-bit
  // elements give 4 points. Bytes left over after the last whole element are ignored.
  size_t n = xi.len / xsize;
  if (yi.len / ysize != n) {
    nb_raise_ValueError(
        NB_ERROR_TEXT("Coordinate arrays have different lengths"));
  }
  // The value is checked before the scratch memory is allocated, so a bad value raises while there
  // is nothing to release.
  uint32_t value = value_arg(dest, vals[ARG_value].u_obj,
                             NB_ERROR_TEXT("out of range of target"));
  // One allocation holds both arrays: x in the first n slots, y in the next n. The extra slot
  // keeps the request above zero when the buffers are empty. With n = 3, seven slots are taken and
  // ys starts at index 3.
  int32_t *xs = m_new<int32_t>(n * 2 + 1);
  int32_t *ys = xs + n;
  for (size_t i = 0; i < n; ++i) {
    // Signed or not as the arrays' types say (a bytearray holds 0-255).
    xs[i] = int16_t(element_at(xi, xsize, xs_signed, i));
    // The cast to int16_t wraps as in draw_line, so an unsigned 16-bit element of 65535 becomes
    // -1.
    ys[i] = int16_t(element_at(yi, ysize, ys_signed, i));
  }
  common_hal_bitmaptools_draw_polygon(dest, xs, ys, n, value,
                                      vals[ARG_close].u_bool);
  // This releases the y values as well, since ys points into the same block. ys must never be
  // freed by itself.
  m_free(xs);
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_polygon_obj, 0,
                                  bitmaptools_draw_polygon);

// Checks the centre against the bitmap but not the extent of the circle, so a radius that reaches
// past the edges is accepted.
static nb_obj_t bitmaptools_draw_circle(size_t n_args, const nb_obj_t *args,
                                        nb_map_t *kw_args) {
  enum { ARG_dest, ARG_x, ARG_y, ARG_radius, ARG_value };
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_y, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_radius, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_value, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
  };
  nb_arg_val_t vals[5];
  nb_arg_parse_all(n_args, args, kw_args, 5, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  uint32_t value = value_arg(dest, vals[ARG_value].u_obj,
                             NB_ERROR_TEXT("out of range of target"));
  // The range includes width itself, so the centre may lie one column past the last pixel, and
  // likewise one row past it for y. boundary_fill needs a real pixel to start from and refuses
  // that position.
  nb_int_t x =
      nb_arg_validate_int_range(vals[ARG_x].u_int, 0, dest->width, NB_QSTR_x);
  nb_int_t y =
      nb_arg_validate_int_range(vals[ARG_y].u_int, 0, dest->height, NB_QSTR_y);
  // A radius of 0 passes; a negative one must be stopped here, as the cast to uint32_t below would
  // make it a huge number.
  nb_int_t r =
      nb_arg_validate_int_min(vals[ARG_radius].u_int, 0, NB_QSTR_radius);
  common_hal_bitmaptools_draw_circle(dest, int16_t(x), int16_t(y), uint32_t(r),
                                     value);
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_circle_obj, 0,
                                  bitmaptools_draw_circle);

// Copies a rectangle of the source to a position in the target. The rectangle is checked against
// the source and the position against the target, but whether the copied region fits at that
// position is not tested here; both are passed on as given.
static nb_obj_t bitmaptools_blit(size_t n_args, const nb_obj_t *args,
                                 nb_map_t *kw_args) {
  enum {
    ARG_dest,
    ARG_source,
    ARG_x,
    ARG_y,
    ARG_x1,
    ARG_y1,
    ARG_x2,
    ARG_y2,
    ARG_skip_source,
    ARG_skip_dest
  };
  // With the corners left out, 0, 0, None and None select the whole source. The two skip indexes
  // are keyword-only, so they cannot be mistaken for corner coordinates in a positional call.
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_source_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_y, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_x1, NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(0)}},
      {NB_QSTR_y1, NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(0)}},
      {NB_QSTR_x2, NB_ARG_OBJ, {.u_obj = nb_const_none}},
      {NB_QSTR_y2, NB_ARG_OBJ, {.u_obj = nb_const_none}},
      {NB_QSTR_skip_source_index,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_skip_dest_index,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
  };
  nb_arg_val_t vals[10];
  nb_arg_parse_all(n_args, args, kw_args, 10, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  displayio_bitmap_t *source =
      bitmap_arg(vals[ARG_source].u_obj, NB_QSTR_source_bitmap);
  nb_int_t x =
      nb_arg_validate_int_range(vals[ARG_x].u_int, 0, dest->width, NB_QSTR_x);
  nb_int_t y =
      nb_arg_validate_int_range(vals[ARG_y].u_int, 0, dest->height, NB_QSTR_y);
  bitmaptools_rect_t r = bitmaptools_validate_coord_range_pair(
      vals[ARG_x1].u_obj, vals[ARG_y1].u_obj, vals[ARG_x2].u_obj,
      vals[ARG_y2].u_obj, source->width, source->height);
  // The target needs at least the depth of the source for every source value to fit: 200 from an
  // 8-bit bitmap has no place in a 4-bit one, whose maximum is 15. Equal or greater depth is fine.
  if (dest->bits_per_value < source->bits_per_value) {
    nb_raise_ValueError(NB_ERROR_TEXT("source palette too large"));
  }
  // The two skip indexes are independent. One that was not given arrives as 2^32, so the copy
  // routine needs no separate flag for it.
  common_hal_bitmaptools_blit(dest, source, int16_t(x), int16_t(y), &r,
                              optional_index(vals[ARG_skip_source].u_obj),
                              optional_index(vals[ARG_skip_dest].u_obj));
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_blit_obj, 0, bitmaptools_blit);

// Copies elements from a buffer into a rectangle of the bitmap. The element size comes from the
// buffer's type code and is passed along, because the routine only receives a raw pointer; the
// sign is not needed.
static nb_obj_t bitmaptools_arrayblit(size_t n_args, const nb_obj_t *args,
                                      nb_map_t *kw_args) {
  enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
  static const nb_arg_t allowed[] = {
      {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_data, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_x1, NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(0)}},
      {NB_QSTR_y1, NB_ARG_OBJ, {.u_obj = nb_obj_new_small_int(0)}},
      {NB_QSTR_x2, NB_ARG_OBJ, {.u_obj = nb_const_none}},
      {NB_QSTR_y2, NB_ARG_OBJ, {.u_obj = nb_const_none}},
      {NB_QSTR_skip_index, NB_ARG_OBJ, {.u_obj = nb_const_none}},
  };
  nb_arg_val_t vals[7];
  nb_arg_parse_all(n_args, args, kw_args, 7, allowed, vals);
  displayio_bitmap_t *b = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap);
  nb_buffer_info_t info;
  nb_get_buffer_raise(vals[ARG_data].u_obj, &info, NB_BUFFER_READ);
  bitmaptools_rect_t r = bitmaptools_validate_coord_range_pair(
      vals[ARG_x1].u_obj, vals[ARG_y1].u_obj, vals[ARG_x2].u_obj,
      vals[ARG_y2].u_obj, b->width, b->height);
  bool is_signed;
  size_t size = element_of(info, &is_signed);
  // The rectangle is never reversed, so both differences are zero or more and can be converted to
  // size_t. A region from (2, 1) to (6, 4) needs 4 * 3 = 12 elements, which is 24 bytes of 16-bit
  // data.
  size_t need = size_t(r.x2 - r.x1) * size_t(r.y2 - r.y1);
  // The comparison is in elements, not bytes. The buffer may be longer than needed, and an empty
  // region accepts even an empty buffer. This is the only length check before the raw pointer is
  // handed over.
  if (info.len / size < need) {
    nb_raise_IndexError(NB_ERROR_TEXT("index out of range"));
  }
  common_hal_bitmaptools_arrayblit(b, info.buf, size, &r,
                                   optional_index(vals[ARG_skip_index].u_obj));
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_arrayblit_obj, 0,
                                  bitmaptools_arrayblit);

// ---- Enumerations
// ---------------------------------------------------------------------------------

extern const nb_obj_type_def_t<2> bitmaptools_blendmode_type;
// The two types are declared ahead of their definitions because the references form a circle: each
// enumeration object points to its type, and the type points to a dictionary that holds the
// objects. The extern also gives these constants external linkage, which C++ would otherwise deny
// to a const at namespace scope.
extern const nb_obj_type_def_t<2> bitmaptools_dither_algorithm_type;

// The number after the type is the one kl_enum_value is used to fetch. alphablend selects screen
// blending by testing for 1, so the numbers here must not change without that test.
static const kl_enum_obj_t blendmode_normal = {
    {&bitmaptools_blendmode_type}, 0, int16_t(NB_QSTR_Normal)};
static const kl_enum_obj_t blendmode_screen = {
    {&bitmaptools_blendmode_type}, 1, int16_t(NB_QSTR_Screen)};
static const nb_rom_map_elem_t blendmode_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_Normal), NB_ROM_PTR(&blendmode_normal)},
    {NB_ROM_QSTR(NB_QSTR_Screen), NB_ROM_PTR(&blendmode_screen)},
};
static NB_DEFINE_CONST_DICT(blendmode_locals_dict, blendmode_locals_table);

static const kl_enum_obj_t dither_atkinson = {
    {&bitmaptools_dither_algorithm_type}, 0, int16_t(NB_QSTR_Atkinson)};
// dither passes this number on unchanged as the algorithm, so 0 and 1 are an agreement with the
// dithering routine and not just an order of listing.
static const kl_enum_obj_t dither_floyd_stenberg = {
    {&bitmaptools_dither_algorithm_type}, 1, int16_t(NB_QSTR_FloydStenberg)};
static const nb_rom_map_elem_t dither_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_Atkinson), NB_ROM_PTR(&dither_atkinson)},
    {NB_ROM_QSTR(NB_QSTR_FloydStenberg), NB_ROM_PTR(&dither_floyd_stenberg)},
};
static NB_DEFINE_CONST_DICT(dither_locals_dict, dither_locals_table);

// Shared by both enumeration types; it adds the module name, which the generic enumeration printer
// has to be told. The output is the same for every print kind.
static void bitmaptools_enum_print(const nb_print_t *print, nb_obj_t self,
                                   nb_print_kind_t kind) {
  (void)kind;
  kl_enum_print(print, self, NB_QSTR_bitmaptools);
}

// The 2 matches the number of slots listed, print and locals dictionary, and the template argument
// in the extern declaration. Adding a slot means changing all of them together.
NB_DEFINE_TYPE(bitmaptools_blendmode_type, 2, NB_QSTR_BlendMode,
               NB_TYPE_FLAG_NONE, nb_slot_print(bitmaptools_enum_print),
               nb_slot_locals_dict(&blendmode_locals_dict));
NB_DEFINE_TYPE(bitmaptools_dither_algorithm_type, 2, NB_QSTR_DitherAlgorithm,
               NB_TYPE_FLAG_NONE, nb_slot_print(bitmaptools_enum_print),
               nb_slot_locals_dict(&dither_locals_dict));

// ---- rotozoom
// -------------------------------------------------------------------------------------

// A clip point: a 2-item sequence, or the default.
static void clip_point(nb_obj_t o, int16_t dx, int16_t dy, int16_t *x,
                       int16_t *y) {
  // None takes both defaults at once; a point cannot leave out just one of its coordinates.
  if (o == nb_const_none) {
    *x = dx;
    *y = dy;
    return;
  }
  // Values that are not heap or static objects, such as small integers, get this specific message
  // instead of being handed to the sequence access below.
  if (!nb_obj_is_obj(o)) {
    nb_raise_ValueError(NB_ERROR_TEXT("clip point must be (x,y) tuple"));
  }
  nb_obj_t *items;
  // Exactly two items are requested, read as x and then y.
  nb_obj_get_array_fixed_n(o, 2, &items);
  *x = displayio_clamp16(nb_obj_get_int(items[0]));
  *y = displayio_clamp16(nb_obj_get_int(items[1]));
}

// Both corners of a clip rectangle, ordered and clamped into the bitmap.
static bitmaptools_rect_t clip_rect(nb_obj_t p0, nb_obj_t p1,
                                    const displayio_bitmap_t *b) {
  // Unlike the coordinate check used by blit, this accepts corners in any order and outside the
  // bitmap and adjusts them instead of raising.
  bitmaptools_rect_t r;
  // The defaults are the origin and the far corner, so with neither point given the clip is the
  // whole bitmap.
  clip_point(p0, 0, 0, &r.x1, &r.y1);
  clip_point(p1, int16_t(b->width), int16_t(b->height), &r.x2, &r.y2);
  // The axes are swapped independently, so any two opposite corners will do: (8, 2) and (3, 6)
  // become x 3..8 and y 2..6.
  if (r.x2 < r.x1) {
    int16_t t = r.x1;
    r.x1 = r.x2;
    r.x2 = t;
  }
  if (r.y2 < r.y1) {
    int16_t t = r.y1;
    r.y1 = r.y2;
    r.y2 = t;
  }
  // The upper limit is the width or height itself, not the last pixel, because the second edge is
  // exclusive.
  auto clamp = [](int16_t v, int16_t hi) {
    return v < 0 ? int16_t(0) : v > hi ? hi : v;
  };
  // Clamping keeps the order set up above. With width 10, the range -5..20 becomes 0..10, and
  // 12..20 becomes 10..10, an empty clip and not an error.
  r.x1 = clamp(r.x1, int16_t(b->width));
  r.x2 = clamp(r.x2, int16_t(b->width));
  r.y1 = clamp(r.y1, int16_t(b->height));
  r.y2 = clamp(r.y2, int16_t(b->height));
  return r;
}

// Draws a rotated and scaled copy of the source. The point (px, py) belongs to the source and (ox,
// oy) to the target, and each bitmap has its own clip rectangle.
static nb_obj_t bitmaptools_rotozoom(size_t n_args, const nb_obj_t *args,
                                     nb_map_t *kw_args) {
  enum {
    ARG_dest,
    ARG_source,
    ARG_ox,
    ARG_oy,
    ARG_dest_clip0,
    ARG_dest_clip1,
    ARG_px,
    ARG_py,
    ARG_source_clip0,
    ARG_source_clip1,
    ARG_angle,
    ARG_scale,
    ARG_skip_index
  };
  // Everything after the two bitmaps is keyword-only and defaults to None. The real defaults for
  // points and clips depend on the sizes of the bitmaps, which are known only after parsing, so
  // they are filled in below.
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_source_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_ox, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
      {NB_QSTR_oy, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
      {NB_QSTR_dest_clip0,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_dest_clip1,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_px, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
      {NB_QSTR_py, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
      {NB_QSTR_source_clip0,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_source_clip1,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_angle, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
      {NB_QSTR_scale, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
      {NB_QSTR_skip_index,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
  };
  nb_arg_val_t vals[13];
  nb_arg_parse_all(n_args, args, kw_args, 13, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  displayio_bitmap_t *source =
      bitmap_arg(vals[ARG_source].u_obj, NB_QSTR_source_bitmap);
  if (dest->bits_per_value < source->bits_per_value) {
    nb_raise_ValueError(NB_ERROR_TEXT("source palette too large"));
  }
  // Passes a given coordinate through displayio_clamp16 instead of range-checking it, so the
  // points may lie outside their bitmaps.
  auto coord = [](nb_obj_t o, int dflt) {
    return o == nb_const_none ? int16_t(dflt)
                              : displayio_clamp16(nb_obj_get_int(o));
  };
  // The default points are the centres, with integer division: a width of 5 gives 2. The first
  // pair must use dest and the second pair source.
  int16_t ox = coord(vals[ARG_ox].u_obj, dest->width / 2);
  int16_t oy = coord(vals[ARG_oy].u_obj, dest->height / 2);
  int16_t px = coord(vals[ARG_px].u_obj, source->width / 2);
  int16_t py = coord(vals[ARG_py].u_obj, source->height / 2);
  bitmaptools_rect_t dest_clip =
      clip_rect(vals[ARG_dest_clip0].u_obj, vals[ARG_dest_clip1].u_obj, dest);
  bitmaptools_rect_t source_clip = clip_rect(
      vals[ARG_source_clip0].u_obj, vals[ARG_source_clip1].u_obj, source);
  nb_float_t angle = vals[ARG_angle].u_obj == nb_const_none
                         ? 0.0f
                         : nb_obj_get_float(vals[ARG_angle].u_obj);
  nb_float_t scale = vals[ARG_scale].u_obj == nb_const_none
                         ? 1.0f
                         : nb_obj_get_float(vals[ARG_scale].u_obj);
  // A negative scale is replaced by 1, the same as leaving it out. Zero is not negative and is
  // passed on as it is.
  if (scale < 0.0f) {
    scale = 1.0f;
  }
  common_hal_bitmaptools_rotozoom(dest, ox, oy, &dest_clip, source, px, py,
                                  &source_clip, angle, scale,
                                  optional_index(vals[ARG_skip_index].u_obj));
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_rotozoom_obj, 0,
                                  bitmaptools_rotozoom);

// ---- alphablend
// -----------------------------------------------------------------------------------

static nb_obj_t bitmaptools_alphablend(size_t n_args, const nb_obj_t *args,
                                       nb_map_t *kw_args) {
  enum {
    ARG_dest,
    ARG_src1,
    ARG_src2,
    ARG_colorspace,
    ARG_factor1,
    ARG_factor2,
    ARG_blendmode,
    ARG_skip1,
    ARG_skip2,
    ARG_mask
  };
  // The default blend mode is a pointer to the constant Normal object, so the parsed value goes
  // through the same kl_enum_value lookup whether or not the caller gave one.
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_source_bitmap_1,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_source_bitmap_2,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_colorspace,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_factor_1, NB_ARG_OBJ, {.u_obj = nb_const_none}},
      {NB_QSTR_factor_2, NB_ARG_OBJ, {.u_obj = nb_const_none}},
      {NB_QSTR_blendmode,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_rom_obj = &blendmode_normal}},
      {NB_QSTR_skip_source1_index,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_skip_source2_index,
       NB_ARG_OBJ | NB_ARG_KW_ONLY,
       {.u_obj = nb_const_none}},
      {NB_QSTR_mask, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
  };
  nb_arg_val_t vals[10];
  nb_arg_parse_all(n_args, args, kw_args, 10, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  displayio_bitmap_t *src1 =
      bitmap_arg(vals[ARG_src1].u_obj, NB_QSTR_source_bitmap_1);
  displayio_bitmap_t *src2 =
      bitmap_arg(vals[ARG_src2].u_obj, NB_QSTR_source_bitmap_2);
  // Turns the enumeration object into its number, with the expected type and the argument name
  // supplied for the lookup. The tests below work on the numbers only.
  int cs = kl_enum_value(&displayio_colorspace_type, vals[ARG_colorspace].u_obj,
                         NB_QSTR_colorspace);
  int mode = kl_enum_value(&bitmaptools_blendmode_type,
                           vals[ARG_blendmode].u_obj, NB_QSTR_blendmode);
  // All three bitmaps must agree in width, height and depth. This is also why the colour space
  // checks below need to look only at dest: its depth stands for both sources.
  if (src1->width != dest->width || src1->height != dest->height ||
      src2->width != dest->width || src2->height != dest->height ||
      src1->bits_per_value != dest->bits_per_value ||
      src2->bits_per_value != dest->bits_per_value) {
    nb_raise_ValueError(
        NB_ERROR_TEXT("Bitmap size and bits per value must match"));
  }
  bool l8 = cs == DISPLAYIO_COLORSPACE_L8;
  // Only the swapped byte order is passed on, not whether the layout is RGB or BGR. In both 565
  // layouts red and blue are 5 bits wide, and the call carries a single pair of factors for all
  // channels.
  bool swapped = cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                 cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
  if (l8) {
    if (dest->bits_per_value != 8) {
      nb_raise_ValueError(NB_ERROR_TEXT(
          "For L8 colorspace, input bitmap must have 8 bits per pixel"));
    }
  } else if (cs == DISPLAYIO_COLORSPACE_RGB565 ||
             cs == DISPLAYIO_COLORSPACE_BGR565 || swapped) {
    if (dest->bits_per_value != 16) {
      nb_raise_ValueError(NB_ERROR_TEXT(
          "For RGB colorspaces, input bitmap must have 16 bits per pixel"));
    }
  } else {
    nb_raise_ValueError(NB_ERROR_TEXT("Unsupported colorspace"));
  }
  // A null mask tells the blend routine that none was given. A mask always has 8 bits per pixel,
  // even when the colour bitmaps have 16, so it is left out of the depth comparison above.
  displayio_bitmap_t *mask = nullptr;
  if (vals[ARG_mask].u_obj != nb_const_none) {
    mask = bitmap_arg(vals[ARG_mask].u_obj, NB_QSTR_mask);
    if (mask->width != dest->width || mask->height != dest->height) {
      nb_raise_ValueError(
          NB_ERROR_TEXT("Mask bitmap size must match the other bitmaps"));
    }
    if (mask->bits_per_value != 8) {
      nb_raise_ValueError(
          NB_ERROR_TEXT("Mask bitmap must have 8 bits per pixel"));
    }
  }
  nb_float_t f1 = vals[ARG_factor1].u_obj == nb_const_none
                      ? 0.5f
                      : nb_obj_get_float(vals[ARG_factor1].u_obj);
  // The second factor defaults to the rest of the first, so f1 must be settled before this line:
  // 0.75 alone gives 0.25, and neither gives 0.5 and 0.5. When both are given they are used as
  // they are and need not add up to 1.
  nb_float_t f2 = vals[ARG_factor2].u_obj == nb_const_none
                      ? 1.0f - f1
                      : nb_obj_get_float(vals[ARG_factor2].u_obj);
  common_hal_bitmaptools_alphablend(
      dest, src1, src2, l8, swapped, f1, f2, mode == 1,
      optional_index(vals[ARG_skip1].u_obj),
      optional_index(vals[ARG_skip2].u_obj), mask);
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_alphablend_obj, 0,
                                  bitmaptools_alphablend);

// ---- dither
// ---------------------------------------------------------------------------------------

static nb_obj_t bitmaptools_dither(size_t n_args, const nb_obj_t *args,
                                   nb_map_t *kw_args) {
  // Converts a source in a full colour space to a target of the same size. The two depths are
  // checked separately, as they may differ, for example a 16-bit source and a 1-bit target.
  enum { ARG_dest, ARG_source, ARG_colorspace, ARG_algorithm };
  static const nb_arg_t allowed[] = {
      {NB_QSTR_dest_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_source_bitmap,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_source_colorspace,
       NB_ARG_OBJ | NB_ARG_REQUIRED,
       {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_algorithm, NB_ARG_OBJ, {.u_rom_obj = &dither_atkinson}},
  };
  nb_arg_val_t vals[4];
  nb_arg_parse_all(n_args, args, kw_args, 4, allowed, vals);
  displayio_bitmap_t *dest =
      bitmap_arg(vals[ARG_dest].u_obj, NB_QSTR_dest_bitmap);
  displayio_bitmap_t *source =
      bitmap_arg(vals[ARG_source].u_obj, NB_QSTR_source_bitmap);
  int cs = kl_enum_value(&displayio_colorspace_type, vals[ARG_colorspace].u_obj,
                         NB_QSTR_source_colorspace);
  int algorithm = kl_enum_value(&bitmaptools_dither_algorithm_type,
                                vals[ARG_algorithm].u_obj, NB_QSTR_algorithm);
  if (source->width != dest->width || source->height != dest->height) {
    nb_raise_TypeError(NB_ERROR_TEXT("bitmap sizes must match"));
  }
  // The target may have 1 or 16 bits per value and no other depth, whatever the source colour
  // space is.
  if (dest->bits_per_value != 16 && dest->bits_per_value != 1) {
    nb_raise_TypeError(
        NB_ERROR_TEXT("source_bitmap must have value_count of 2 or 65536"));
  }
  bool l8 = cs == DISPLAYIO_COLORSPACE_L8;
  bool swapped = cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                 cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
  // Here the order of red and blue is passed on, unlike in alphablend. The flags overlap:
  // BGR565_SWAPPED sets both swapped and bgr, and plain RGB565 sets neither.
  bool bgr = cs == DISPLAYIO_COLORSPACE_BGR565 ||
             cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
  // swapped already covers the two byte-swapped spaces, so this branch takes all four 565 layouts.
  // A space that is neither one of them nor L8 ends in the last branch and raises.
  if (cs == DISPLAYIO_COLORSPACE_RGB565 || cs == DISPLAYIO_COLORSPACE_BGR565 ||
      swapped) {
    if (source->bits_per_value != 16) {
      nb_raise_TypeError(
          NB_ERROR_TEXT("source_bitmap must have value_count of 65536"));
    }
  } else if (l8) {
    if (source->bits_per_value != 8) {
      nb_raise_TypeError(
          NB_ERROR_TEXT("source_bitmap must have value_count of 8"));
    }
  } else {
    nb_raise_TypeError(NB_ERROR_TEXT("unsupported colorspace for dither"));
  }
  // Tested last, so a call with mismatched bitmaps or an unsupported colour space reports that
  // before the read-only state of the target.
  if (dest->read_only) {
    nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
  }
  common_hal_bitmaptools_dither(dest, source, l8, swapped, bgr, algorithm);
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_dither_obj, 0,
                                  bitmaptools_dither);

// ---- readinto
// --------------------------------------------------------------------------------------

static nb_obj_t bitmaptools_readinto(size_t n_args, const nb_obj_t *args,
                                     nb_map_t *kw_args) {
  enum {
    ARG_bitmap,
    ARG_file,
    ARG_bits,
    ARG_element_size,
    ARG_reverse_pixels,
    ARG_swap,
    ARG_reverse_rows
  };
  // The element size defaults to 1, where an element is a single byte and swapping its bytes
  // changes nothing; the swap option matters from size 2 up.
  static const nb_arg_t allowed[] = {
      {NB_QSTR_bitmap, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_file, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
      {NB_QSTR_bits_per_pixel, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
      {NB_QSTR_element_size, NB_ARG_INT, {.u_int = 1}},
      {NB_QSTR_reverse_pixels_in_element, NB_ARG_BOOL, {.u_bool = false}},
      {NB_QSTR_swap_bytes_in_element, NB_ARG_BOOL, {.u_bool = false}},
      {NB_QSTR_reverse_rows, NB_ARG_BOOL, {.u_bool = false}},
  };
  nb_arg_val_t vals[7];
  nb_arg_parse_all(n_args, args, kw_args, 7, allowed, vals);
  displayio_bitmap_t *b = bitmap_arg(vals[ARG_bitmap].u_obj, NB_QSTR_bitmap);
  nb_int_t element_size = vals[ARG_element_size].u_int,
           bits = vals[ARG_bits].u_int;
  // The element is the unit in which the file's bytes are grouped, separate from the pixel size:
  // 4-bit pixels may, for example, be stored in 2-byte elements, with four pixels in each.
  if (element_size != 1 && element_size != 2 && element_size != 4) {
    nb_raise_ValueError_varg(
        NB_ERROR_TEXT("invalid element_size %d, must be, 1, 2, or 4"),
        int(element_size));
  }
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 &&
      bits != 24 && bits != 32) {
    nb_raise_ValueError_varg(
        NB_ERROR_TEXT(
            "invalid bits_per_pixel %d, must be, 1, 2, 4, 8, 16, 24, or 32"),
        int(bits));
  }
  // A 24-bit pixel takes three bytes, which does not divide evenly into elements of 2 or 4 bytes,
  // so this depth is accepted only with byte elements.
  if (bits == 24 && element_size != 1) {
    nb_raise_ValueError_varg(
        NB_ERROR_TEXT("invalid element size %d for bits_per_pixel %d\r\n"),
        int(element_size), int(bits));
  }
  // Called only for its check: it raises if the object cannot be read as a stream, and the result
  // is dropped. The object itself is what gets passed on below.
  nb_get_stream_raise(vals[ARG_file].u_obj, NB_STREAM_OP_READ);
  common_hal_bitmaptools_readinto(
      b, vals[ARG_file].u_obj, int(bits), int(element_size),
      vals[ARG_reverse_pixels].u_bool, vals[ARG_swap].u_bool,
      vals[ARG_reverse_rows].u_bool);
  return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_readinto_obj, 0,
                                  bitmaptools_readinto);

// Maps the names seen by scripts to the constant objects above. A new function needs an entry here
// besides its function object, or scripts cannot reach it.
static const nb_rom_map_elem_t bitmaptools_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_bitmaptools)},
    {NB_ROM_QSTR(NB_QSTR_blit), NB_ROM_PTR(&bitmaptools_blit_obj)},
    {NB_ROM_QSTR(NB_QSTR_arrayblit), NB_ROM_PTR(&bitmaptools_arrayblit_obj)},
    {NB_ROM_QSTR(NB_QSTR_fill_region),
     NB_ROM_PTR(&bitmaptools_fill_region_obj)},
    {NB_ROM_QSTR(NB_QSTR_replace_color),
     NB_ROM_PTR(&bitmaptools_replace_color_obj)},
    {NB_ROM_QSTR(NB_QSTR_boundary_fill),
     NB_ROM_PTR(&bitmaptools_boundary_fill_obj)},
    {NB_ROM_QSTR(NB_QSTR_draw_line), NB_ROM_PTR(&bitmaptools_draw_line_obj)},
    {NB_ROM_QSTR(NB_QSTR_draw_polygon),
     NB_ROM_PTR(&bitmaptools_draw_polygon_obj)},
    {NB_ROM_QSTR(NB_QSTR_draw_circle),
     NB_ROM_PTR(&bitmaptools_draw_circle_obj)},
    {NB_ROM_QSTR(NB_QSTR_rotozoom), NB_ROM_PTR(&bitmaptools_rotozoom_obj)},
    {NB_ROM_QSTR(NB_QSTR_alphablend), NB_ROM_PTR(&bitmaptools_alphablend_obj)},
    {NB_ROM_QSTR(NB_QSTR_dither), NB_ROM_PTR(&bitmaptools_dither_obj)},
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&bitmaptools_readinto_obj)},
    {NB_ROM_QSTR(NB_QSTR_BlendMode), NB_ROM_PTR(&bitmaptools_blendmode_type)},
    {NB_ROM_QSTR(NB_QSTR_DitherAlgorithm),
     NB_ROM_PTR(&bitmaptools_dither_algorithm_type)},
};
static NB_DEFINE_CONST_DICT(bitmaptools_globals, bitmaptools_globals_table);

// A const object at namespace scope has internal linkage in C++ unless it was declared extern
// first, so without this line the definition below would be invisible to other source files.
extern const nb_obj_module_t nb_module_bitmaptools;
// The const_cast only satisfies the type of the globals field, which is a pointer to a non-const
// dictionary. The dictionary is a constant object and must not be written through that pointer.
const nb_obj_module_t nb_module_bitmaptools = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&bitmaptools_globals)};
NB_REGISTER_MODULE(NB_QSTR_bitmaptools, nb_module_bitmaptools);
