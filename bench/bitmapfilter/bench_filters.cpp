// bitmapfilter figures (prints; never fails).
//
//   bitmapfilter_bench [rounds]
// Runs every filter over a 320 x 240 16-bit bitmap and prints pixels per
// second, beside a memcpy of the same 153,600 bytes (the memory-bandwidth
// floor).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-module/bitmapfilter/bitmapfilter.h"
#include "tests/support/test_port.h"
#include "tests/support/test_vm.h"

namespace {

using clock_type = std::chrono::steady_clock;
// One bitmap is 320 * 240 = 76,800 pixels, or 153,600 bytes. The unsigned type lets the products
// print with %u.
constexpr uint32_t W = 320, H = 240;

// Both calls in main start from the same seed, so both bitmaps get the same pixels. test_keep
// comes before the construct call, so the object is already registered if construction allocates.
displayio_bitmap_t *bitmap16() {
    displayio_bitmap_t *b = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    test_keep(NB_OBJ_FROM_PTR(b));
    common_hal_displayio_bitmap_construct(b, W, H, 16);
    uint32_t seed = 1;
    uint16_t *p = reinterpret_cast<uint16_t *>(b->data);
    for (uint32_t i = 0; i < W * H; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of a power-of-two generator repeat quickly, so the upper half is used. The
        // first pixel is 1103527590 >> 16 = 16838.
        p[i] = uint16_t(seed >> 16);
    }
    return b;
}

// Times all rounds as one span and divides by their number, which must be at least 1. A mean of 1
// ms gives 76.8 Mpixel/s.
template <typename F> void report(const char *name, int rounds, F f) {
    auto t0 = clock_type::now();
    for (int r = 0; r < rounds; ++r) {
        f();
    }
    double s = std::chrono::duration<double>(clock_type::now() - t0).count() / rounds;
    std::printf("  %-22s %9.2f ms  %8.2f Mpixel/s\n", name, s * 1e3, W * H / s / 1e6);
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    test_vm_begin({1024 * 1024, 16 * 1024, 512 * 1024, nb_init});
    test_port_set_budget(64 * 1024); // the convolution's scratch rows come from the port heap
    displayio_bitmap_t *a = bitmap16(), *b = bitmap16();
    std::printf("bitmapfilter on a %u x %u 16-bit bitmap (%u bytes)\n", W, H, W * H * 2);
    int32_t box3[9], box5[25];
    for (int32_t &w : box3) {
        w = 1;
    }
    for (int32_t &w : box5) {
        w = 1;
    }
    // The filters work on a in place, so each round and each later filter starts from the previous
    // result. 7282 is 65536 / 9 rounded up, so nine unit weights sum to 65538, about one in 16.16
    // fixed point. 2622 does the same for 25.
    report("morph 3 x 3", rounds, [&] {
        shared_module_bitmapfilter_morph(a, nullptr, box3, 1, 7282, 0, false, 0, false);
    });
    report("morph 5 x 5", rounds, [&] {
        shared_module_bitmapfilter_morph(a, nullptr, box5, 2, 2622, 0, false, 0, false);
    });
    bitmapfilter_mix_t mix = {
        {{32768, 8192, 16384, 0}, {16384, 32768, 16384, 0}, {0, 0, 65536, 0}}};
    report("mix", rounds, [&] { shared_module_bitmapfilter_mix(a, nullptr, &mix); });
    report("solarize", rounds, [&] { shared_module_bitmapfilter_solarize(a, nullptr, 128); });
    bitmapfilter_lookup_table_t table;
    for (int i = 0; i < 32; ++i) {
        // Reversed ramps invert each channel: entry 0 gives 31 and entry 31 gives 0. Green has 64
        // entries because RGB565 gives it six bits.
        table.r[i] = table.b[i] = uint8_t(31 - i);
    }
    for (int i = 0; i < 64; ++i) {
        table.g[i] = uint8_t(63 - i);
    }
    report("lookup", rounds, [&] { shared_module_bitmapfilter_lookup(a, nullptr, &table); });
    uint16_t colors[256];
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 repeats the index in both bytes, so 0x12 becomes 0x1212 and 255
        // becomes 65535, which still fits.
        colors[i] = uint16_t(i * 257);
    }
    report("false_color", rounds,
           [&] { shared_module_bitmapfilter_false_color(a, nullptr, colors); });
    std::vector<uint8_t> blend(4096);
    for (int i = 0; i < 4096; ++i) {
        // The table is 64 x 64: the upper six index bits are one level, the lower six the other,
        // and the entry is their mean. Index 4035 holds (63 + 3) / 2 = 33.
        blend[i] = uint8_t(((i >> 6) + (i & 63)) / 2);
    }
    report("blend", rounds,
           [&] { shared_module_bitmapfilter_blend(a, a, b, nullptr, blend.data()); });
    std::vector<uint8_t> copy(W * H * 2);
    report("memcpy (floor)", rounds * 50, [&] {
        std::memcpy(copy.data(), b->data, copy.size());
        // The empty asm makes the compiler assume the copied bytes are read, so it cannot drop the
        // memcpy.
        asm volatile("" : : "r"(copy.data()) : "memory");
    });
    test_vm_end();
    return 0;
}
