// Plays arbitrary bytes as a GIF file; the first byte picks the palette type and the number of
// frames. Every line must lie inside the canvas and the line buffer, and every saved or restored
// area inside the canvas and the size the summary announced (a restore is of the area saved), or
// it is a finding.

#include "lib/gif/gif.h"

#include <cstdlib>
#include <cstring>

struct fuzz_file {
    const uint8_t *data;
    int32_t size, pos;
    uint16_t width, height;
    int32_t max_saved;
    uint16_t saved_x, saved_y, saved_w, saved_h;
    bool saved;
};

static int32_t fuzz_read(void *user, uint8_t *buffer, int32_t len) {
    fuzz_file *f = static_cast<fuzz_file *>(user);
    if (len <= 0) {
        abort();
    }
    int32_t n = f->size - f->pos < len ? f->size - f->pos : len;
    memcpy(buffer, f->data + f->pos, size_t(n));
    f->pos += n;
    return n;
}

static bool fuzz_seek(void *user, int32_t pos) {
    fuzz_file *f = static_cast<fuzz_file *>(user);
    if (pos < 0 || pos > f->size) {
        return false;
    }
    f->pos = pos;
    return true;
}

static void fuzz_draw(const gif_draw_t *d) {
    fuzz_file *f = static_cast<fuzz_file *>(d->user);
    if (d->width == 0 || d->x + d->width > f->width || d->y >= f->height ||
        d->width > GIF_MAX_WIDTH) {
        abort();
    }
    volatile uint8_t sink = d->pixels[d->width - 1];
    sink = static_cast<const uint8_t *>(d->palette)[255 * 2];
    (void)sink;
}

static void fuzz_area(void *user, gif_area_op op, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    fuzz_file *f = static_cast<fuzz_file *>(user);
    if (w == 0 || h == 0 || x + w > f->width || y + h > f->height ||
        int32_t(w) * h > f->max_saved) {
        abort();
    }
    if (op == GIF_AREA_RESTORE) {
        if (!f->saved || x != f->saved_x || y != f->saved_y || w != f->saved_w || h != f->saved_h) {
            abort();
        }
        f->saved = false;
        return;
    }
    f->saved = true;
    f->saved_x = x, f->saved_y = y, f->saved_w = w, f->saved_h = h;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 20) {
        return 0;
    }
    fuzz_file f = {data + 1, int32_t(size - 1), 0, 0, 0, 0, 0, 0, 0, 0, false};
    static gif_t gif;
    gif_palette_type type = data[0] & 1 ? GIF_PALETTE_RGB888 : GIF_PALETTE_RGB565_SWAPPED;
    if (gif_open(&gif, fuzz_read, fuzz_seek, fuzz_draw, &f, f.size, type) != GIF_OK) {
        return 0;
    }
    f.width = gif.width;
    f.height = gif.height;
    gif_info_t info;
    if (gif_get_info(&gif, &info) != GIF_OK) {
        return 0;
    }
    f.max_saved = info.max_saved_area;
    gif.area = fuzz_area;
    int frames = 1 + (data[0] >> 1) % 8;
    for (int i = 0; i < frames; i++) {
        int32_t delay;
        if (gif_play_frame(&gif, &delay) == GIF_NO_FRAMES) {
            abort(); // the summary found a frame
        }
    }
    return 0;
}
