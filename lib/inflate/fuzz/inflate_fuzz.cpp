// Decodes the input in the wrapper chosen by its first byte, with an output buffer that starts
// small and grows (moving) by a step also chosen by the input, up to 1 MiB of output.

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
        uint8_t *bigger = static_cast<uint8_t *>(malloc(cap + step));
        memcpy(bigger, out, state.out_len);
        free(out);
        out = bigger;
        cap += step;
    }
    free(out);
    return 0;
}
