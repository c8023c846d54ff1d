// Decodes a series of streams for the differential test. Standard input holds records
// (wrapper byte, 32-bit little-endian step, 32-bit little-endian length, the stream); for each,
// standard output gets the status and the output (32-bit little-endian status, length, bytes).
// The output buffer starts at `step` bytes and grows by `step` whenever the decoder asks, moving
// every time, so resuming with a relocated buffer is exercised on every stream.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/inflate/inflate.h"

static bool read_u32(uint32_t *v) {
    uint8_t b[4];
    if (fread(b, 1, 4, stdin) != 4) {
        return false;
    }
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    return true;
}

static void write_u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    fwrite(b, 1, 4, stdout);
}

int main() {
    constexpr size_t limit = 64u << 20; // a bomb stops here with the "need output" status
    static inflate_t state;
    int wrapper;
    while ((wrapper = getchar()) != EOF) {
        uint32_t step = 0;
        uint32_t len = 0;
        if (!read_u32(&step) || !read_u32(&len) || step == 0) {
            return 2;
        }
        std::vector<uint8_t> in(len);
        if (len > 0 && fread(in.data(), 1, len, stdin) != len) {
            return 2;
        }
        inflate_init(&state, inflate_wrapper_t(wrapper));
        std::vector<uint8_t> out(step);
        int status;
        for (;;) {
            status = inflate_decode(&state, in.data(), len, out.data(), out.size());
            if (status != INFLATE_NEED_OUTPUT || out.size() >= limit) {
                break;
            }
            std::vector<uint8_t> bigger(out.size() + step); // always a new block
            memcpy(bigger.data(), out.data(), state.out_len);
            out.swap(bigger);
        }
        write_u32(uint32_t(status));
        uint32_t n = status == INFLATE_DONE ? state.out_len : 0;
        write_u32(n);
        fwrite(out.data(), 1, n, stdout);
    }
    return 0;
}
