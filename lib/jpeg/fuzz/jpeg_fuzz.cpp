// Decodes arbitrary bytes as a JPEG file; the first byte picks the scale. Output blocks are
// checked against the image's scaled size, so a rectangle outside it is a finding.

#include "lib/jpeg/jpeg.h"

#include <cstdlib>
#include <cstring>

struct fuzz_source {
    const uint8_t *data;
    size_t left;
    int width, height;
};

static size_t fuzz_input(jpeg_decoder_t *jd, uint8_t *buffer, size_t len) {
    fuzz_source *src = static_cast<fuzz_source *>(jd->device);
    size_t n = len < src->left ? len : src->left;
    if (buffer != nullptr) {
        memcpy(buffer, src->data, n);
    }
    src->data += n;
    src->left -= n;
    return n;
}

static bool fuzz_output(jpeg_decoder_t *jd, const uint8_t *pixels, const jpeg_rect_t *rect) {
    fuzz_source *src = static_cast<fuzz_source *>(jd->device);
    if (rect->left > rect->right || rect->top > rect->bottom || rect->right >= src->width ||
        rect->bottom >= src->height || rect->right - rect->left >= 16 ||
        rect->bottom - rect->top >= 16) {
        abort();
    }
    volatile uint8_t sink =
        pixels[(rect->right - rect->left + 1) * (rect->bottom - rect->top + 1) * 2 - 1];
    (void)sink;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    uint8_t scale = data[0] & 3;
    fuzz_source src = {data + 1, size - 1, 0, 0};
    static uint8_t pool[3500];
    jpeg_decoder_t jd;
    if (jpeg_prepare(&jd, fuzz_input, pool, sizeof(pool), &src) != JPEG_OK) {
        return 0;
    }
    // Huge images cost time, not coverage.
    if (uint32_t(jd.width) * jd.height > 1u << 20) {
        return 0;
    }
    src.width = (jd.width + (1 << scale) - 1) >> scale;
    src.height = (jd.height + (1 << scale) - 1) >> scale;
    jpeg_decompress(&jd, fuzz_output, scale);
    return 0;
}
