// bitmaptools figures (prints; never fails).
//
//   bitmaptools_bench [rounds]
// The rotozoom copy of a 320 x 240 16-bit bitmap into another (unrotated, and
// turned and zoomed), in pixels per second, beside a memcpy of the same 153,600
// bytes (the memory-bandwidth floor).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-module/bitmaptools/bitmaptools.h"
#include "tests/support/test_vm.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr uint32_t W = 320, H = 240;

displayio_bitmap_t *bitmap16() {
  displayio_bitmap_t *b =
      nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
  test_keep(NB_OBJ_FROM_PTR(b));
  common_hal_displayio_bitmap_construct(b, W, H, 16);
  uint16_t *p = reinterpret_cast<uint16_t *>(b->data);
  for (uint32_t i = 0; i < W * H; ++i) {
    // The product wraps at 32 bits and is then shifted, as * binds tighter than >>. Pixel 1 is
    // 2654435761 >> 16 = 40503. Both bitmaps start out equal.
    p[i] = uint16_t(i * 2654435761u >> 16);
  }
  return b;
}

// Gives the mean over all rounds, so rounds must be at least 1. The rate counts 76,800 pixels per
// call, however many the call really writes.
template <typename F> void report(const char *name, int rounds, F f) {
  auto t0 = clock_type::now();
  for (int r = 0; r < rounds; ++r) {
    f();
  }
  double s =
      std::chrono::duration<double>(clock_type::now() - t0).count() / rounds;
  std::printf("  %-22s %9.2f ms  %8.2f Mpixel/s\n", name, s * 1e3,
              W * H / s / 1e6);
}

} // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  test_vm_begin({1024 * 1024, 16 * 1024, 512 * 1024, nb_init});
  displayio_bitmap_t *src = bitmap16(), *dst = bitmap16();
  // Source and destination have the same size, so this one rectangle clips both.
  bitmaptools_rect_t clip = {0, 0, int16_t(W), int16_t(H)};
  std::printf("bitmaptools.rotozoom on %u x %u 16-bit bitmaps (%u bytes)\n", W,
              H, W * H * 2);
  // Angle 0, scale 1 and matching centres (160, 120) map each pixel to itself. The last argument,
  // 2^32, is above the largest 16-bit pixel, 65535, so no pixel can equal it. The shift needs a
  // 64-bit operand.
  report("rotozoom, straight", rounds, [&] {
    common_hal_bitmaptools_rotozoom(dst, W / 2, H / 2, &clip, src, W / 2, H / 2,
                                    &clip, 0.0f, 1.0f, int64_t(1) << 32);
  });
  // Here one pair of destination corners falls outside the source: turned back and divided by 1.2,
  // such a corner lies about 152 rows from the centre, where the source has 120.
  report("rotozoom, 0.5 rad x1.2", rounds, [&] {
    common_hal_bitmaptools_rotozoom(dst, W / 2, H / 2, &clip, src, W / 2, H / 2,
                                    &clip, 0.5f, 1.2f, int64_t(1) << 32);
  });
  std::vector<uint8_t> copy(W * H * 2);
  // A copy is short, so it runs 50 times as often. The report still shows the time of one copy.
  report("memcpy (floor)", rounds * 50, [&] {
    std::memcpy(copy.data(), src->data, copy.size());
    // Keeps the compiler from dropping a copy whose result is not read.
    asm volatile("" : : "r"(copy.data()) : "memory");
  });
  test_vm_end();
  return 0;
}
