// gif-decode FILE FRAMES TYPE [OUT]: plays FRAMES frames of FILE (TYPE 1: RGB565 palette, 2:
// 24-bit palette) onto a canvas. Prints "WIDTH HEIGHT FRAMES DURATION MIN MAX LOOP SAVED", then
// one "delay RESULT MS" line per frame played, or "error N". The canvas under a "restore to
// previous" frame is saved in a buffer of exactly SAVED pixels. With OUT, writes every frame's
// canvas there as 4 bytes a pixel: R, G, B (as the palette gives them, 565 values widened by
// shifts) and 255 where a pixel is opaque, 0 where it is transparent or never drawn.

#include "lib/gif/gif.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

struct canvas {
    FILE *file;
    int type;
    int width, height;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> saved; // 4 bytes a pixel, the size gif_get_info gave
    long lines_outside = 0;
    uint16_t saved_w = 0, saved_h = 0;
};

static int32_t read_fn(void *user, uint8_t *buffer, int32_t len) {
    canvas *c = static_cast<canvas *>(user);
    return int32_t(fread(buffer, 1, size_t(len), c->file));
}

static bool seek_fn(void *user, int32_t pos) {
    return fseek(static_cast<canvas *>(user)->file, pos, SEEK_SET) == 0;
}

static void colour(const canvas *c, const void *palette, uint8_t index, uint8_t *out) {
    const uint8_t *p = static_cast<const uint8_t *>(palette);
    if (c->type == GIF_PALETTE_RGB888) {
        out[0] = p[3 * index];
        out[1] = p[3 * index + 1];
        out[2] = p[3 * index + 2];
        return;
    }
    unsigned v = unsigned(p[2 * index]) << 8 | p[2 * index + 1];
    out[0] = uint8_t((v >> 11) << 3);
    out[1] = uint8_t(((v >> 5) & 63) << 2);
    out[2] = uint8_t((v & 31) << 3);
}

static void draw_fn(const gif_draw_t *d) {
    canvas *c = static_cast<canvas *>(d->user);
    if (d->x + d->width > c->width || d->y >= c->height || d->width == 0) {
        c->lines_outside++;
        return;
    }
    for (int i = 0; i < d->width; i++) {
        uint8_t idx = d->pixels[i];
        uint8_t *px = &c->rgba[(size_t(d->y) * size_t(c->width) + size_t(d->x + i)) * 4];
        if (d->kind == GIF_LINE_FRAME && d->has_transparent && idx == d->transparent) {
            continue;
        }
        colour(c, d->palette, idx, px);
        px[3] = d->kind == GIF_LINE_RESTORE && d->has_transparent ? 0 : 255;
    }
}

static void area_fn(void *user, gif_area_op op, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    canvas *c = static_cast<canvas *>(user);
    size_t row = size_t(w) * 4;
    if (x + w > c->width || y + h > c->height || size_t(w) * h * 4 > c->saved.size() ||
        (op == GIF_AREA_RESTORE && (w != c->saved_w || h != c->saved_h))) {
        c->lines_outside++;
        return;
    }
    for (uint16_t i = 0; i < h; i++) {
        uint8_t *px = &c->rgba[(size_t(y + i) * size_t(c->width) + x) * 4];
        uint8_t *keep = &c->saved[i * row];
        if (op == GIF_AREA_SAVE) {
            std::copy(px, px + row, keep);
        } else {
            std::copy(keep, keep + row, px);
        }
    }
    c->saved_w = w;
    c->saved_h = h;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: gif-decode FILE FRAMES TYPE [OUT]\n");
        return 2;
    }
    canvas c = {fopen(argv[1], "rb"), atoi(argv[3]), 0, 0, {}, {}};
    if (c.file == nullptr) {
        perror(argv[1]);
        return 2;
    }
    fseek(c.file, 0, SEEK_END);
    long size = ftell(c.file);
    static gif_t gif;
    gif_result r =
        gif_open(&gif, read_fn, seek_fn, draw_fn, &c, int32_t(size), gif_palette_type(c.type));
    if (r != GIF_OK) {
        printf("error %d\n", r);
        return 1;
    }
    gif_info_t info;
    r = gif_get_info(&gif, &info);
    if (r != GIF_OK) {
        printf("error %d\n", r);
        return 1;
    }
    c.width = gif.width;
    c.height = gif.height;
    c.rgba.assign(size_t(c.width) * size_t(c.height) * 4, 0);
    c.saved.assign(size_t(info.max_saved_area) * 4, 0);
    gif.area = area_fn;
    printf("%d %d %d %d %d %d %d %d\n", c.width, c.height, int(info.frame_count),
           int(info.duration), int(info.min_delay), int(info.max_delay), int(gif.loop_count),
           int(info.max_saved_area));
    FILE *out = argc > 4 ? fopen(argv[4], "wb") : nullptr;
    int frames = atoi(argv[2]);
    for (int i = 0; i < frames; i++) {
        int32_t delay;
        r = gif_play_frame(&gif, &delay);
        printf("delay %d %d\n", r, int(delay));
        if (out != nullptr) {
            fwrite(c.rgba.data(), 1, c.rgba.size(), out);
        }
    }
    if (out != nullptr) {
        fclose(out);
    }
    if (c.lines_outside != 0) {
        printf("lines outside the canvas: %ld\n", c.lines_outside);
        return 1;
    }
    return 0;
}
