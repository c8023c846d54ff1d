// Decodes the input in the wrapper chosen by its first byte, with an output buffer that starts
// small and grows (moving) by a step also chosen by the input plus a quarter of its size, up to
// 1 MiB of output: growing by a fixed small step alone made a bomb cost a million moves.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/inflate/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    inflate_wrapper_t wrapper = inflate_wrapper_t(data[0] % 3);
    size_t step = 1 + (data[0] >> 2) * 37u;
    static inflate_t state;
    inflate_init(&state, wrapper);
    size_t cap = step;
    uint8_t *out = static_cast<uint8_t *>(malloc(cap));
    while (inflate_decode(&state, data + 1, size - 1, out, cap) == INFLATE_NEED_OUTPUT &&
           cap < (1u << 20)) {
        size_t grown = cap + step + cap / 4;
        uint8_t *bigger = static_cast<uint8_t *>(malloc(grown));
        memcpy(bigger, out, state.out_len);
        free(out);
        out = bigger;
        cap = grown;
    }
    free(out);
    return 0;
}
