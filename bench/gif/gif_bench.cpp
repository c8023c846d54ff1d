// gif_bench FILE...: plays every frame of each file from memory into a 16-bit canvas, as the
// board's player does, for at least half a second, and prints the rate in canvas pixels per
// second with the decoder's state size.

#include "lib/gif/gif.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

// Holds one GIF file in memory together with the canvas it is played on. The decoder gets it as
// its user pointer: read_fn and seek_fn serve data from pos, and draw_fn writes lines into canvas.
// For each file main loads the bytes, opens the decoder and only then sizes the canvas, which must
// happen before the first frame is played.
struct memory_file {
    std::vector<uint8_t> data;
    size_t pos = 0;
    std::vector<uint16_t> canvas;
    int width = 0;
};

// Near the end the count is cut to what is left: with 3 bytes remaining, a request for 10 returns
// 3, and the next one returns 0.
static int32_t read_fn(void *user, uint8_t *buffer, int32_t len) {
    memory_file *f = static_cast<memory_file *>(user);
    size_t n = f->data.size() - f->pos < size_t(len) ? f->data.size() - f->pos : size_t(len);
    memcpy(buffer, f->data.data() + f->pos, n);
    f->pos += n;
    return int32_t(n);
}

static bool seek_fn(void *user, int32_t pos) {
    static_cast<memory_file *>(user)->pos = size_t(pos);
    return true;
}

static void draw_fn(const gif_draw_t *d) {
    memory_file *f = static_cast<memory_file *>(d->user);
    uint16_t *row = f->canvas.data() + size_t(d->y) * size_t(f->width) + d->x;
    const uint8_t *colours = static_cast<const uint8_t *>(d->palette);
    // Transparent pixels keep the canvas content only on frame lines; the other line kinds write
    // every pixel.
    bool skip = d->kind == GIF_LINE_FRAME && d->has_transparent;
    for (int i = 0; i < d->width; i++) {
        uint8_t index = d->pixels[i];
        if (!(skip && index == d->transparent)) {
            // Each palette entry is two bytes, already in the byte order the canvas wants, so
            // index 5 copies bytes 10 and 11 unchanged.
            memcpy(&row[i], colours + 2 * index, 2);
        }
    }
}

int main(int argc, char **argv) {
    printf("decoder state: %zu bytes\n", sizeof(gif_t));
    for (int a = 1; a < argc; a++) {
        memory_file f;
        FILE *in = fopen(argv[a], "rb");
        if (in == nullptr) {
            perror(argv[a]);
            return 1;
        }
        // An int can hold EOF apart from the byte 0xFF, which a char could not do reliably.
        int c;
        while ((c = fgetc(in)) != EOF) {
            f.data.push_back(uint8_t(c));
        }
        fclose(in);
        static gif_t gif;
        gif_info_t info;
        if (gif_open(&gif, read_fn, seek_fn, draw_fn, &f, int32_t(f.data.size()),
                     GIF_PALETTE_RGB565_SWAPPED) != GIF_OK ||
            gif_get_info(&gif, &info) != GIF_OK) {
            printf("%s: not played\n", argv[a]);
            continue;
        }
        f.width = gif.width;
        f.canvas.assign(size_t(gif.width) * gif.height, 0);
        auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        long frames = 0;
        // The time is checked after each frame, so at least one is played. The returned delay is
        // not waited for.
        while (seconds < 0.5) {
            int32_t delay;
            gif_play_frame(&gif, &delay);
            frames++;
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // Each frame counts as a whole canvas, even if it redraws only part of it: 200 frames of
        // 100 x 50 are 1,000,000 pixels.
        double pixels = double(frames) * gif.width * gif.height;
        printf("%s: %dx%d, %d frames: %.1f Mpx/s (%.0f frames/s)\n", argv[a], gif.width, gif.height,
               int(info.frame_count), pixels / seconds / 1e6, frames / seconds);
    }
    return 0;
}
