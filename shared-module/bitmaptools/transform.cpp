// Rotozoom, alpha blending, dithering and raw row imports.

#include <cmath>
#include <cstring>

#include "py/errno_values.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-module/bitmaptools/bitmaptools.h"

// ---- rotozoom
// -------------------------------------------------------------------------------------

void common_hal_bitmaptools_rotozoom(
    displayio_bitmap_t *dest, int16_t ox, int16_t oy,
    const bitmaptools_rect_t *dest_clip, displayio_bitmap_t *source, int16_t px,
    int16_t py, const bitmaptools_rect_t *source_clip, float angle, float scale,
    int64_t skip_index) {
  float s = sinf(angle), c = cosf(angle);
  // The box starts inside out, at the clip's opposite sides. A source wholly to the right of the
  // clip leaves minx at x2 while maxx is cut to x2 - 1, so the function returns before marking
  // anything.
  int32_t minx = dest_clip->x2, maxx = dest_clip->x1, miny = dest_clip->y2,
          maxy = dest_clip->y1;
  const float corners[4][2] = {{0.0f, 0.0f},
                               {float(source->width), 0.0f},
                               {float(source->width), float(source->height)},
                               {0.0f, float(source->height)}};
  for (const auto &corner : corners) {
    float dx = corner[0] - float(px), dy = corner[1] - float(py);
    // Maps forwards: turn about (px, py), scale, then move to (ox, oy). At 90 degrees and scale 2,
    // an offset of (1, 0) lands at (ox, oy + 2).
    int32_t X = int32_t(float(ox) + (dx * c - dy * s) * scale);
    int32_t Y = int32_t(float(oy) + (dx * s + dy * c) * scale);
    minx = X < minx ? X : minx;
    maxx = X > maxx ? X : maxx;
    miny = Y < miny ? Y : miny;
    maxy = Y > maxy ? Y : maxy;
  }
  minx = minx < dest_clip->x1 ? dest_clip->x1 : minx;
  maxx = maxx > dest_clip->x2 - 1 ? dest_clip->x2 - 1 : maxx;
  miny = miny < dest_clip->y1 ? dest_clip->y1 : miny;
  maxy = maxy > dest_clip->y2 - 1 ? dest_clip->y2 - 1 : maxy;
  if (minx > maxx || miny > maxy) {
    return; // nothing of the destination is covered
  }
  bitmaptools_mark_dirty(dest, minx, miny, int64_t(maxx) + 1,
                         int64_t(maxy) + 1);
  // The copy itself runs the other way, from destination pixel to source, so enlarging leaves no
  // holes. The steps are therefore divided by scale, which must not be 0.
  float sp = s / scale, cp = c / scale;
  float row_u = float(px) + float(minx - ox) * cp + float(miny - oy) * sp;
  float row_v = float(py) - float(minx - ox) * sp + float(miny - oy) * cp;
  // One row down moves the source point by (sp, cp) and one column right by (cp, -sp), so
  // additions replace a rotation per pixel. At angle 0 and scale 2 the step is 0.5, and a source
  // column fills two destination columns.
  for (int32_t Y = miny; Y <= maxy; ++Y, row_u += sp, row_v += cp) {
    float u = row_u, v = row_v;
    for (int32_t X = minx; X <= maxx; ++X, u += cp, v -= sp) {
      // Compared as floats before the casts, so a point far outside is rejected rather than
      // narrowed. This test is also what applies source_clip, since the box came from the whole
      // source.
      if (u >= float(source_clip->x1) && u < float(source_clip->x2) &&
          v >= float(source_clip->y1) && v < float(source_clip->y2)) {
        uint32_t value = common_hal_displayio_bitmap_get_pixel(
            source, int16_t(u), int16_t(v));
        if (skip_index >= (int64_t(1) << 32) || value != uint32_t(skip_index)) {
          displayio_bitmap_write_pixel(dest, int16_t(X), int16_t(Y), value);
        }
      }
    }
  }
}

// ---- alphablend
// ------------------------------------------------------------------------------------

static inline uint32_t swap16(uint32_t v) {
  return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}
static inline int64_t clamp(int64_t v, int64_t hi) {
  return v < 0 ? 0 : v > hi ? hi : v;
}

// One colour scaled by f / 256 within each field (red 11-15, green 5-10, blue
// 0-4).
static uint32_t scale565(uint32_t v, int64_t f) {
  // Fields are scaled separately so that none carries into the next: red 31 with f = 128 gives 15.
  // Factors above 1 or below 0 end at the field's limits.
  int64_t r = clamp(((v >> 11) & 0x1F) * f / 256, 31);
  int64_t g = clamp(((v >> 5) & 0x3F) * f / 256, 63);
  int64_t b = clamp((v & 0x1F) * f / 256, 31);
  return uint32_t(r << 11 | g << 5 | b);
}

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest,
                                       displayio_bitmap_t *src1,
                                       displayio_bitmap_t *src2, bool l8,
                                       bool swapped, float factor1,
                                       float factor2, bool screen,
                                       int64_t skip1, int64_t skip2,
                                       displayio_bitmap_t *mask) {
  bitmaptools_mark_dirty(dest, 0, 0, dest->width, dest->height);
  // Factors become whole 256ths, cut rather than rounded: 0.5 is 128.
  int64_t f1 = int64_t(factor1 * 256.0f), f2 = int64_t(factor2 * 256.0f);
  for (int32_t y = 0; y < dest->height; ++y) {
    for (int32_t x = 0; x < dest->width; ++x) {
      uint32_t s1 =
          common_hal_displayio_bitmap_get_pixel(src1, int16_t(x), int16_t(y));
      uint32_t s2 =
          common_hal_displayio_bitmap_get_pixel(src2, int16_t(x), int16_t(y));
      // Comes before the skip tests, so skip1 and skip2 are compared with the swapped-back values,
      // not the stored ones.
      if (swapped) {
        s1 = swap16(s1);
        s2 = swap16(s2);
      }
      bool use1 = skip1 >= (int64_t(1) << 32) || s1 != uint32_t(skip1);
      bool use2 = skip2 >= (int64_t(1) << 32) || s2 != uint32_t(skip2);
      int64_t pf2 = f2;
      if (mask != nullptr) {
        uint32_t m =
            common_hal_displayio_bitmap_get_pixel(mask, int16_t(x), int16_t(y));
        // Adding 127 rounds to the nearest: f2 = 256 with mask value 128 gives 32895 / 255 = 129,
        // and 255 leaves f2 as it is.
        pf2 = (f2 * m + 127) / 255;
        // A mask value of 0 takes source 2 out, so source 1 is scaled alone instead of blended.
        use2 = use2 && m != 0;
      }
      uint32_t out;
      if (use1 && use2) {
        // The combined coverage of the two layers: factors of 128 and 128 give 256 - 64 = 192.
        int64_t denom = f1 + pf2 - f1 * pf2 / 256;
        auto mixed = [&](int64_t c1, int64_t c2) {
          int64_t a = f1 * c1, b = pf2 * c2;
          // With both factors 128, c1 = 200 and c2 = 100, a is 25600 and b is 12800: normal gives
          // 25600 / 192 = 133, screen 33400 / 192 = 173.
          int64_t t =
              screen ? a + b - a * b / 65536 : b + (256 - pf2) * a / 256;
          return clamp(t / denom, 255); // factors beyond 0-1 must not wrap
        };
        // Without coverage there is nothing to divide by: a grey pixel becomes 0, while a colour
        // pixel is left as it was.
        if (l8) {
          out = denom <= 0 ? 0 : uint32_t(mixed(s1, s2));
        } else {
          if (denom <= 0) {
            continue;
          }
          int64_t r = mixed((s1 >> 8) & 0xF8, (s2 >> 8) & 0xF8);
          int64_t g = mixed((s1 >> 3) & 0xFC, (s2 >> 3) & 0xFC);
          int64_t b = mixed((s1 << 3) & 0xF8, (s2 << 3) & 0xF8);
          out = uint32_t(((r << 8) & 0xF800) | ((g << 3) & 0x7E0) |
                         ((b >> 3) & 0x1F));
        }
      } else if (use1 || use2) {
        // With one source left, it is scaled by its own factor and not divided by the coverage.
        uint32_t s = use1 ? s1 : s2;
        int64_t f = use1 ? f1 : pf2;
        out = l8 ? uint32_t(clamp(f * s / 256, 255)) : scale565(s, f);
      } else {
        continue;
      }
      if (swapped && !l8) {
        out = swap16(out);
      }
      displayio_bitmap_write_pixel(dest, int16_t(x), int16_t(y), out);
    }
  }
}

// ---- dither
// ----------------------------------------------------------------------------------------

struct dither_kernel_t {
  // mx is the widest sideways reach of the terms and sizes the row margins; dl is the share of the
  // error, in 256ths, handed to the next pixel in walking order.
  uint8_t count, mx, dl;
  // Column offset, rows below and weight in 256ths; entries from count on are not read.
  int8_t terms[4][3];
};
static constexpr dither_kernel_t kernels[2] = {
    {4, 2, 32, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}}, // Atkinson
    {3,
     1,
     112,
     {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}}, // Floyd-Steinberg
};

static void load_row(displayio_bitmap_t *source, int32_t y, bool l8,
                     bool swapped, bool bgr, int16_t *row, int mx) {
  for (int32_t x = 0; x < source->width; ++x) {
    uint32_t p =
        common_hal_displayio_bitmap_get_pixel(source, int16_t(x), int16_t(y));
    int32_t lum;
    if (l8) {
      lum = int32_t(p & 0xFF);
    } else {
      if (swapped) {
        p = swap16(p);
      }
      int32_t r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p << 3) & 0xFF;
      if (bgr) {
        int32_t t = r;
        r = b;
        b = t;
      }
      // The weights add up to 261, which makes up for fields that stop at 248 and 252: white gives
      // 65344 >> 8 = 255.
      lum = (78 * r + 154 * g + 29 * b) >> 8;
    }
    row[mx + x] = int16_t(lum);
  }
}

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest,
                                   displayio_bitmap_t *source, bool l8,
                                   bool swapped, bool bgr, int algorithm) {
  const dither_kernel_t &k = kernels[algorithm == 1 ? 1 : 0];
  int mx = k.mx;
  // A margin of mx on both sides takes the error pushed past the row's ends, so the inner loop
  // needs no edge tests.
  size_t len = size_t(source->width) + 2 * size_t(mx);
  // Three rows on the heap, not the machine stack: a wide bitmap would not fit
  // there.
  int16_t *rows = static_cast<int16_t *>(
      m_malloc_maybe(m_size_mul(3 * len, sizeof(int16_t))));
  if (rows == nullptr) {
    m_malloc_fail(3 * len * sizeof(int16_t));
  }
  bitmaptools_mark_dirty(dest, 0, 0, dest->width, dest->height);
  int16_t *buf[3] = {rows, rows + len, rows + 2 * len};
  for (int i = 0; i < 3; ++i) {
    if (i < source->height) {
      load_row(source, i, l8, swapped, bgr, buf[i], mx);
    }
  }
  // Not reset between rows: the walk turns round at the end of a row, so the carry goes to the
  // pixel directly below the last one.
  int32_t err = 0;
  for (int32_t y = 0; y < source->height; ++y) {
    int dir = (y & 1) ? -1 : 1;
    for (int32_t i = 0; i < source->width; ++i) {
      int32_t x = dir > 0 ? i : source->width - 1 - i;
      int32_t v = buf[0][mx + x] + err;
      bool on = v > 127;
      // The error is the distance from the level chosen: 100 becomes black and passes on 100, 200
      // becomes white and passes on -55.
      int32_t e = on ? v - 255 : v;
      for (int t = 0; t < k.count; ++t) {
        // Column offsets are mirrored on right-to-left rows, so a term that points ahead of the
        // walk still does.
        int32_t tx = x + k.terms[t][0] * dir;
        buf[k.terms[t][1]][mx + tx] =
            int16_t(buf[k.terms[t][1]][mx + tx] + e * k.terms[t][2] / 256);
      }
      err = e * k.dl / 256;
      uint32_t value = dest->bits_per_value == 1 ? uint32_t(on)
                       : on                      ? 0xFFFFu
                                                 : 0u;
      displayio_bitmap_write_pixel(dest, int16_t(x), int16_t(y), value);
    }
    // The finished row's buffer takes the row three below.
    int16_t *done = buf[0];
    buf[0] = buf[1];
    buf[1] = buf[2];
    buf[2] = done;
    // Clears the margins too, which hold error pushed out of earlier pixels, and leaves zeros
    // where no source row remains.
    std::memset(done, 0, len * sizeof(int16_t));
    if (y + 3 < source->height) {
      load_row(source, y + 3, l8, swapped, bgr, done, mx);
    }
  }
  m_free(rows);
}

// ---- readinto
// --------------------------------------------------------------------------------------

struct readinto_job_t {
  displayio_bitmap_t *bitmap;
  nb_obj_t file;
  // Owned by common_hal_bitmaptools_readinto, which frees it; readinto_rows only borrows it and
  // may raise without cleaning up.
  uint8_t *row;
  size_t row_bytes;
  int bits, element_size;
  bool reverse_pixels, swap_bytes, reverse_rows;
};

static void readinto_rows(readinto_job_t *j) {
  displayio_bitmap_t *b = j->bitmap;
  uint32_t mask =
      b->bits_per_value >= 32 ? 0xFFFFFFFFu : (1u << b->bits_per_value) - 1;
  for (int32_t i = 0; i < b->height; ++i) {
    int err;
    nb_uint_t got =
        nb_stream_rw(j->file, j->row, j->row_bytes, &err, NB_STREAM_RW_READ);
    if (err != 0) {
      nb_raise_OSError(err);
    }
    if (got < j->row_bytes) {
      nb_raise_msg(&nb_type_EOFError, nullptr);
    }
    // Reverses the bytes of each element before unpacking, so pixels narrower than an element
    // change places too.
    if (j->swap_bytes && j->element_size > 1) {
      for (size_t k = 0; k + size_t(j->element_size) <= j->row_bytes;
           k += j->element_size) {
        for (int a = 0, z = j->element_size - 1; a < z; ++a, --z) {
          uint8_t t = j->row[k + a];
          j->row[k + a] = j->row[k + z];
          j->row[k + z] = t;
        }
      }
    }
    int32_t y = j->reverse_rows ? b->height - 1 - i : i;
    const uint8_t *r = j->row;
    for (int32_t x = 0; x < b->width; ++x) {
      uint32_t v;
      switch (j->bits) {
      case 1:
        // Pixel 0 is the lowest bit unless reverse_pixels is set: byte 0x01 sets pixel 0, or pixel
        // 7 when reversed. The 2- and 4-bit cases order their pixels the same way.
        v = (r[x / 8] >> (j->reverse_pixels ? 7 - x % 8 : x % 8)) & 1;
        break;
      case 2:
        v = (r[x / 4] >> (j->reverse_pixels ? 6 - 2 * (x % 4) : 2 * (x % 4))) &
            3;
        break;
      case 4:
        v = (r[x / 2] >> (((x & 1) != 0) != j->reverse_pixels ? 4 : 0)) & 0xF;
        break;
      case 8:
        v = r[x];
        break;
      case 16: {
        uint16_t e;
        std::memcpy(&e, r + 2 * x, 2);
        v = e;
        break;
      }
      case 24:
        // The first byte is the most significant whatever the machine's byte order, whereas the
        // 16- and 32-bit cases take the machine's own.
        v = uint32_t(r[3 * x]) << 16 | uint32_t(r[3 * x + 1]) << 8 |
            r[3 * x + 2];
        break;
      default:
        std::memcpy(&v, r + 4 * x, 4);
        break;
      }
      displayio_bitmap_write_pixel(b, int16_t(x), int16_t(y), v & mask);
    }
  }
}

void common_hal_bitmaptools_readinto(displayio_bitmap_t *bitmap, nb_obj_t file,
                                     int bits, int element_size,
                                     bool reverse_pixels, bool swap_bytes,
                                     bool reverse_rows) {
  // Marked before reading, so rows that arrived before a stream error are redrawn as well.
  bitmaptools_mark_dirty(bitmap, 0, 0, bitmap->width, bitmap->height);
  size_t bits_per_element = size_t(8) * size_t(element_size);
  // Rows are padded to whole elements: 10 pixels of 1 bit in 4-byte elements take 4 bytes.
  size_t row_bytes =
      size_t(element_size) *
      ((size_t(bitmap->width) * size_t(bits) + bits_per_element - 1) /
       bits_per_element);
  readinto_job_t job = {bitmap,         file,       nullptr,
                        row_bytes,      bits,       element_size,
                        reverse_pixels, swap_bytes, reverse_rows};
  // The row is on the heap and freed on every way out.
  job.row = static_cast<uint8_t *>(m_malloc_without_collect(row_bytes + 4));
  nlr_buf_t nlr;
  if (nlr_push(&nlr) == 0) {
    readinto_rows(&job);
    nlr_pop();
    m_free(job.row);
  } else {
    m_free(job.row);
    nlr_jump(nlr.ret_val);
  }
}
