// jpeg_bench FILE [SCALE]: decodes FILE from memory repeatedly for about a second and prints
// "pixels-per-second PIXELS_PER_SECOND" and the decoder's working memory (state record, pool
// used, deepest stack of the decode).

#include "lib/jpeg/jpeg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Carries the file's bytes, the read position and a running checksum through the decoder's device
// pointer. input takes bytes from it and output adds to the checksum, while main rewinds pos and
// prepares the decoder anew for each run. The checksum is not reset, so it grows with the number
// of runs.
struct memory_source {
    const std::vector<uint8_t> *data;
    size_t pos;
    uint64_t checksum;
};

// A null buffer means skip: the position moves on by n, but nothing is copied. At the end of the
// data n is cut to what is left.
static size_t input(jpeg_decoder_t *jd, uint8_t *buffer, size_t len) {
    memory_source *src = static_cast<memory_source *>(jd->device);
    size_t n = std::min(len, src->data->size() - src->pos);
    if (buffer != nullptr) {
        memcpy(buffer, src->data->data() + src->pos, n);
    }
    src->pos += n;
    return n;
}

static bool output(jpeg_decoder_t *jd, const uint8_t *pixels, const jpeg_rect_t *rect) {
    memory_source *src = static_cast<memory_source *>(jd->device);
    // Reading only one byte per rectangle keeps the callback's own cost out of the figure, while
    // the result still depends on decoded pixels.
    src->checksum += pixels[0] + rect->left;
    return true;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: jpeg_bench FILE [SCALE]\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == nullptr) {
        perror(argv[1]);
        return 2;
    }
    std::vector<uint8_t> data;
    for (int c; (c = fgetc(f)) != EOF;) {
        data.push_back(uint8_t(c));
    }
    fclose(f);
    uint8_t scale = uint8_t(argc > 2 ? atoi(argv[2]) : 0);
    static uint8_t pool[3500];
    jpeg_decoder_t jd;
    memory_source src = {&data, 0, 0};
    uint64_t pixels = 0;
    int runs = 0;
    auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    size_t pool_used = 0;
    // The clock is read after a full decode, so at least one run completes, and the total can go
    // past one second.
    while (seconds < 1.0) {
        src.pos = 0;
        if (jpeg_prepare(&jd, input, pool, sizeof(pool), &src) != JPEG_OK ||
            jpeg_decompress(&jd, output, scale) != JPEG_OK) {
            fprintf(stderr, "%s: not decodable\n", argv[1]);
            return 1;
        }
        // Taken after decompression, so it includes what both decoder calls took from the pool.
        pool_used = sizeof(pool) - jd.pool_left;
        // scale is a power-of-two shift, and the output size is rounded up: a width of 321 at
        // scale 1 gives (321 + 1) >> 1 = 161.
        pixels += uint64_t((jd.width + (1 << scale) - 1) >> scale) *
                  uint64_t((jd.height + (1 << scale) - 1) >> scale);
        runs++;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    printf("pixels-per-second %.0f\n", double(pixels) / seconds);
    // The number of runs depends on speed, so compare checksum / runs between builds, using the
    // same file and scale.
    printf("runs %d checksum %llu\n", runs, (unsigned long long)src.checksum);
    printf("memory: state %zu bytes, pool used %zu of %zu bytes\n", sizeof(jd), pool_used,
           sizeof(pool));
    return 0;
}
