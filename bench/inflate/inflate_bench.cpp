// Inflate throughput: lib/inflate against Debian's zlib decoding the same streams (compressed by
// zlib at levels 1, 6 and 9) of generated text, structured binary records and random bytes, and
// of any files named on the command line. Figures are MB of output per second, the best of a few
// rounds; the last column is lib/inflate with the output growing 256 bytes at a time, as the
// zlib module grows its buffer.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/inflate/inflate.h"

namespace {

double now_s() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

struct lcg_t {
    uint32_t x = 12345;
    uint32_t next() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    }
};

std::vector<uint8_t> text_data(size_t n) {
    static const char *words[] = {"the ",  "board ",  "runs ",  "a ",     "program ", "from ",
                                  "its ",  "drive ",  "and ",   "shows ", "output ",  "on ",
                                  "the ",  "serial ", "port. ", "\n",     "def ",     "return ",
                                  "self.", "value ",  "= ",     "None\n", "    ",     "import "};
    lcg_t r;
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const char *w = words[r.next() % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> binary_data(size_t n) {
    lcg_t r;
    std::vector<uint8_t> out;
    for (uint32_t i = 0; out.size() < n; ++i) {
        uint8_t rec[16] = {uint8_t(i),
                           uint8_t(i >> 8),
                           0,
                           0,
                           uint8_t(r.next() & 7),
                           0x40,
                           0,
                           0,
                           uint8_t(i * 3),
                           uint8_t(r.next() & 1),
                           0xFF,
                           0xFF,
                           0,
                           0,
                           0,
                           1};
        out.insert(out.end(), rec, rec + 16);
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> noise_data(size_t n) {
    lcg_t r;
    std::vector<uint8_t> out(n);
    for (uint8_t &b : out) {
        b = uint8_t(r.next());
    }
    return out;
}

std::vector<uint8_t> compress(const std::vector<uint8_t> &data, int level) {
    uLongf len = compressBound(data.size());
    std::vector<uint8_t> out(len);
    if (compress2(out.data(), &len, data.data(), data.size(), level) != Z_OK) {
        std::fprintf(stderr, "compress2 failed\n");
        std::exit(1);
    }
    out.resize(len);
    return out;
}

// Best time of `rounds` calls of f.
template <typename F> double best_of(int rounds, F f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        double t0 = now_s();
        f();
        best = std::min(best, now_s() - t0);
    }
    return best;
}

void run(const char *name, const std::vector<uint8_t> &data) {
    for (int level : {1, 6, 9}) {
        std::vector<uint8_t> z = compress(data, level);
        std::vector<uint8_t> out(data.size());
        const int rounds = 5;
        double t_zlib = best_of(rounds, [&] {
            uLongf n = out.size();
            if (uncompress(out.data(), &n, z.data(), z.size()) != Z_OK || n != data.size()) {
                std::fprintf(stderr, "zlib failed\n");
                std::exit(1);
            }
        });
        static inflate_t state;
        double t_ours = best_of(rounds, [&] {
            inflate_init(&state, INFLATE_ZLIB);
            if (inflate_decode(&state, z.data(), z.size(), out.data(), out.size()) !=
                    INFLATE_DONE ||
                state.out_len != data.size() || memcmp(out.data(), data.data(), data.size())) {
                std::fprintf(stderr, "lib/inflate failed\n");
                std::exit(1);
            }
        });
        // The zlib module's path: start at the input size, grow by 256 bytes (in place here,
        // as the heap can when the block is last; copying is the heap's cost, not the decoder's).
        std::vector<uint8_t> grow(data.size() + 256);
        double t_grow = best_of(rounds, [&] {
            inflate_init(&state, INFLATE_ZLIB);
            size_t cap = (z.size() + 15) & ~size_t(15);
            int st;
            while ((st = inflate_decode(&state, z.data(), z.size(), grow.data(),
                                        std::min(cap, grow.size()))) == INFLATE_NEED_OUTPUT) {
                cap += 256;
            }
            if (st != INFLATE_DONE) {
                std::fprintf(stderr, "lib/inflate (growing) failed\n");
                std::exit(1);
            }
        });
        double mb = double(data.size()) / 1e6;
        std::printf("%-10s level %d %8zu -> %7zu bytes  zlib %7.1f MB/s  inflate %7.1f MB/s"
                    "  (%.2fx)  growing %7.1f MB/s\n",
                    name, level, data.size(), z.size(), mb / t_zlib, mb / t_ours, t_zlib / t_ours,
                    mb / t_grow);
    }
}

} // namespace

int main(int argc, char **argv) {
    const size_t n = 1 << 20;
    run("text", text_data(n));
    run("binary", binary_data(n));
    run("random", noise_data(n));
    for (int i = 1; i < argc; ++i) {
        FILE *f = std::fopen(argv[i], "rb");
        if (f == nullptr) {
            std::perror(argv[i]);
            return 2;
        }
        std::vector<uint8_t> data;
        uint8_t buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
            data.insert(data.end(), buf, buf + got);
        }
        std::fclose(f);
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        run(name.c_str(), data);
    }
    return 0;
}
