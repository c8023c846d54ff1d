// Prints the cost of malloc/free pairs against the number of live blocks: with constant-time
// operations the figures stay flat as the heap fills. Reports only; never fails.
#include "lib/tlsf/tlsf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main() {
    using clock = std::chrono::steady_clock;
    // The largest round holds 32768 blocks averaging roughly 185 bytes, about 6 MB, so this pool
    // still has ample free space.
    const size_t bytes = 16u << 20;
    std::vector<unsigned char> mem(bytes);
    const int ops = 400000;
    std::printf("%8s %14s %14s\n", "live", "tlsf ns/pair", "libc ns/pair");
    for (size_t live : {16, 256, 4096, 32768}) {
        // Building a new instance over the same memory drops the previous round's blocks, which is
        // why they are not freed one by one.
        tlsf_t t = tlsf_create_with_pool(mem.data(), bytes, 0);
        // The fixed seed gives each round the same sizes, and both allocators replay the same
        // arrays.
        std::mt19937 rng(7);
        std::vector<size_t> sizes(ops);
        std::vector<size_t> slots(ops);
        for (int i = 0; i < ops; i++) {
            // About seven draws in eight give 8 to 127 bytes, the rest 8 to 2007.
            sizes[i] = 8 + rng() % (rng() % 8 ? 120 : 2000);
            slots[i] = rng() % live;
        }
        std::vector<void *> blocks(live);
        for (size_t i = 0; i < live; i++) {
            blocks[i] = tlsf_malloc(t, sizes[i]);
        }
        auto start = clock::now();
        for (int i = 0; i < ops; i++) {
            // Freeing a slot before refilling it keeps the live count constant through the timed
            // loop.
            tlsf_free(t, blocks[slots[i]]);
            blocks[slots[i]] = tlsf_malloc(t, sizes[i]);
        }
        double tlsf_ns =
            std::chrono::duration<double, std::nano>(clock::now() - start).count() / ops;

        std::vector<void *> sys(live);
        for (size_t i = 0; i < live; i++) {
            sys[i] = std::malloc(sizes[i]);
        }
        start = clock::now();
        for (int i = 0; i < ops; i++) {
            std::free(sys[slots[i]]);
            sys[slots[i]] = std::malloc(sizes[i]);
        }
        double libc_ns =
            std::chrono::duration<double, std::nano>(clock::now() - start).count() / ops;
        for (void *p : sys) {
            std::free(p);
        }
        std::printf("%8zu %14.1f %14.1f\n", live, tlsf_ns, libc_ns);
    }
    return 0;
}
