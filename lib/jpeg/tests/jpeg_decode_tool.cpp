// jpeg-decode FILE SCALE [OUT]: decodes FILE at 1/2**SCALE with a 3,500-byte pool. Prints
// "WIDTH HEIGHT" (the full size) or the failing result as "error N"; with OUT, writes the
// scaled picture there as 16-bit big-endian RGB565 values, row after row. Status 0 on success.

#include "lib/jpeg/jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

struct source {
    FILE *file;
    std::vector<uint16_t> picture;
    int width;
};

static size_t input(jpeg_decoder_t *jd, uint8_t *buffer, size_t len) {
    source *src = static_cast<source *>(jd->device);
    if (buffer == nullptr) {
        long here = ftell(src->file);
        fseek(src->file, 0, SEEK_END);
        long end = ftell(src->file);
        size_t n = size_t(end - here) < len ? size_t(end - here) : len;
        fseek(src->file, here + long(n), SEEK_SET);
        return n;
    }
    return fread(buffer, 1, len, src->file);
}

static bool output(jpeg_decoder_t *jd, const uint8_t *pixels, const jpeg_rect_t *rect) {
    source *src = static_cast<source *>(jd->device);
    for (int y = rect->top; y <= rect->bottom; y++) {
        for (int x = rect->left; x <= rect->right; x++) {
            src->picture[size_t(y) * size_t(src->width) + size_t(x)] =
                uint16_t(pixels[0] << 8 | pixels[1]);
            pixels += 2;
        }
    }
    return true;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: jpeg-decode FILE SCALE [OUT]\n");
        return 2;
    }
    source src = {fopen(argv[1], "rb"), {}, 0};
    if (src.file == nullptr) {
        perror(argv[1]);
        return 2;
    }
    static uint8_t pool[3500];
    jpeg_decoder_t jd;
    jpeg_result r = jpeg_prepare(&jd, input, pool, sizeof(pool), &src);
    if (r != JPEG_OK) {
        printf("error %d\n", r);
        return 1;
    }
    int scale = atoi(argv[2]);
    src.width = (jd.width + (1 << scale) - 1) >> scale;
    int height = (jd.height + (1 << scale) - 1) >> scale;
    src.picture.assign(size_t(src.width) * size_t(height), 0);
    printf("%d %d\n", jd.width, jd.height);
    r = jpeg_decompress(&jd, output, uint8_t(scale));
    if (r != JPEG_OK) {
        printf("error %d\n", r);
        return 1;
    }
    if (argc > 3) {
        FILE *out = fopen(argv[3], "wb");
        for (uint16_t v : src.picture) {
            fputc(v >> 8, out);
            fputc(v & 0xFF, out);
        }
        fclose(out);
    }
    return 0;
}
