// GIF decoding: blocks, colour tables, LZW and interlacing, line by line.

#include "lib/gif/gif.h"

#include <cstring>

static_assert(sizeof(gif_t) < 20 * 1024, "the decoder lives inside a Python object");

// ---- Input ----------------------------------------------------------------------------------

// The next byte, or -1 at the end of the file (or a read failure).
static int next_byte(gif_t *gif) {
    if (gif->in_pos == gif->in_len) {
        int32_t want = int32_t(sizeof(gif->in_buf));
        int32_t left = gif->file_size - gif->file_pos;
        if (left < want) {
            want = left;
        }
        if (want <= 0) {
            return -1;
        }
        int32_t got = gif->read(gif->user, gif->in_buf, want);
        if (got <= 0 || got > want) {
            return -1;
        }
        gif->file_pos += got;
        gif->in_pos = 0;
        gif->in_len = uint16_t(got);
    }
    return gif->in_buf[gif->in_pos++];
}

static bool read_bytes(gif_t *gif, uint8_t *out, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int b = next_byte(gif);
        if (b < 0) {
            return false;
        }
        out[i] = uint8_t(b);
    }
    return true;
}

static bool seek_to(gif_t *gif, int32_t pos) {
    gif->in_pos = gif->in_len = 0;
    gif->file_pos = pos;
    return gif->seek(gif->user, pos);
}

// Skips a chain of data sub-blocks through its terminator. False when the file ends first.
static bool skip_sub_blocks(gif_t *gif) {
    for (;;) {
        int len = next_byte(gif);
        if (len <= 0) {
            return len == 0;
        }
        for (int i = 0; i < len; i++) {
            if (next_byte(gif) < 0) {
                return false;
            }
        }
    }
}

// ---- Colour tables --------------------------------------------------------------------------

// Converts `count` stored entries into the current frame's palette; the rest become black.
static void set_colours(gif_t *gif, const uint8_t *rgb, unsigned count) {
    memset(gif->colours, 0, sizeof(gif->colours));
    if (gif->palette_type == GIF_PALETTE_RGB888) {
        memcpy(gif->colours, rgb, count * 3);
        return;
    }
    for (unsigned i = 0; i < count; i++) {
        const uint8_t *c = rgb + 3 * i;
        unsigned v = unsigned(c[0] >> 3) << 11 | unsigned(c[1] >> 2) << 5 | unsigned(c[2] >> 3);
        // High byte first in memory, whatever the processor's order.
        gif->colours[2 * i] = uint8_t(v >> 8);
        gif->colours[2 * i + 1] = uint8_t(v);
    }
}

gif_result gif_open(gif_t *gif, gif_read_fn read, gif_seek_fn seek, gif_draw_fn draw, void *user,
                    int32_t file_size, gif_palette_type palette_type) {
    memset(gif, 0, offsetof(gif_t, in_buf));
    gif->user = user;
    gif->read = read;
    gif->seek = seek;
    gif->draw = draw;
    gif->file_size = file_size < 0 ? 0 : file_size;
    gif->palette_type = palette_type;
    gif->loop_count = 1;
    if (!seek_to(gif, 0)) {
        return GIF_INPUT_ERROR;
    }
    uint8_t head[13];
    if (!read_bytes(gif, head, sizeof(head))) {
        return GIF_INPUT_ERROR;
    }
    if (memcmp(head, "GIF8", 4) != 0 || (head[4] != '7' && head[4] != '9') || head[5] != 'a') {
        return GIF_FORMAT;
    }
    gif->width = uint16_t(head[6] | head[7] << 8);
    gif->height = uint16_t(head[8] | head[9] << 8);
    if (gif->width == 0 || gif->height == 0) {
        return GIF_FORMAT;
    }
    if (gif->width > GIF_MAX_WIDTH) {
        return GIF_TOO_WIDE;
    }
    memset(gif->global, 0, sizeof(gif->global));
    if (head[10] & 0x80) {
        gif->has_global = true;
        if (!read_bytes(gif, gif->global, 3u << ((head[10] & 7) + 1))) {
            return GIF_INPUT_ERROR;
        }
        gif->background = head[11];
    }
    gif->frames_at = gif->file_pos - gif->in_len + gif->in_pos;
    return GIF_OK;
}

// ---- Blocks ---------------------------------------------------------------------------------

// What the graphic control extension says of the next image.
struct frame_control {
    uint8_t dispose;
    bool has_transparent;
    uint8_t transparent;
    uint16_t delay; // hundredths of a second
};

struct image_desc {
    uint16_t x, y, w, h;
    uint8_t flags;
};

enum block_kind { BLOCK_IMAGE, BLOCK_END, BLOCK_BROKEN };

// Clips a rectangle to the canvas in place; false when nothing of it is left.
static bool clip_to_canvas(const gif_t *gif, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h) {
    if (*x >= gif->width || *y >= gif->height || *w == 0 || *h == 0) {
        return false;
    }
    if (*w > gif->width - *x) {
        *w = uint16_t(gif->width - *x);
    }
    if (*h > gif->height - *y) {
        *h = uint16_t(gif->height - *y);
    }
    return true;
}

// Reads blocks up to the next image descriptor, taking in control and looping extensions.
static block_kind next_image(gif_t *gif, frame_control *ctl, image_desc *img) {
    *ctl = {};
    for (;;) {
        int kind = next_byte(gif);
        if (kind == 0x3B || kind < 0) {
            return BLOCK_END;
        }
        if (kind == 0x2C) {
            uint8_t d[9];
            if (!read_bytes(gif, d, sizeof(d))) {
                return BLOCK_END;
            }
            img->x = uint16_t(d[0] | d[1] << 8);
            img->y = uint16_t(d[2] | d[3] << 8);
            img->w = uint16_t(d[4] | d[5] << 8);
            img->h = uint16_t(d[6] | d[7] << 8);
            img->flags = d[8];
            return BLOCK_IMAGE;
        }
        if (kind != 0x21) {
            return BLOCK_BROKEN;
        }
        int label = next_byte(gif);
        if (label == 0xF9) {
            int len = next_byte(gif);
            if (len >= 4) {
                uint8_t c[4];
                if (!read_bytes(gif, c, 4)) {
                    return BLOCK_END;
                }
                ctl->dispose = (c[0] >> 2) & 7;
                ctl->has_transparent = c[0] & 1;
                ctl->delay = uint16_t(c[1] | c[2] << 8);
                ctl->transparent = c[3];
                for (int i = 4; i < len; i++) {
                    next_byte(gif);
                }
            } else {
                for (int i = 0; i < len; i++) {
                    next_byte(gif);
                }
            }
        } else if (label == 0xFF) {
            int len = next_byte(gif);
            uint8_t app[11] = {};
            if (len == 11 && read_bytes(gif, app, 11) && memcmp(app, "NETSCAPE2.0", 11) == 0) {
                uint8_t sub[4];
                int sub_len = next_byte(gif);
                if (sub_len == 3 && read_bytes(gif, sub, 3) && sub[0] == 1) {
                    gif->loop_count = uint16_t(sub[1] | sub[2] << 8);
                }
            } else {
                for (int i = len == 11 ? 11 : 0; i < len; i++) {
                    next_byte(gif);
                }
            }
        }
        if (!skip_sub_blocks(gif)) {
            return BLOCK_END;
        }
    }
}

gif_result gif_get_info(gif_t *gif, gif_info_t *info) {
    *info = {0, 0, 0, 0, 0};
    if (!seek_to(gif, gif->frames_at)) {
        return GIF_INPUT_ERROR;
    }
    frame_control ctl;
    image_desc img;
    while (next_image(gif, &ctl, &img) == BLOCK_IMAGE) {
        if (img.flags & 0x80) {
            for (unsigned i = 0; i < (3u << ((img.flags & 7) + 1)); i++) {
                next_byte(gif);
            }
        }
        next_byte(gif); // the minimum code size
        bool complete = skip_sub_blocks(gif);
        int32_t delay = int32_t(ctl.delay) * 10;
        if (info->frame_count == 0 || delay < info->min_delay) {
            info->min_delay = delay;
        }
        if (delay > info->max_delay) {
            info->max_delay = delay;
        }
        info->duration += delay;
        info->frame_count++;
        if (ctl.dispose == 3 && clip_to_canvas(gif, &img.x, &img.y, &img.w, &img.h) &&
            int32_t(img.w) * img.h > info->max_saved_area) {
            info->max_saved_area = int32_t(img.w) * img.h;
        }
        if (!complete) {
            break;
        }
    }
    seek_to(gif, gif->frames_at);
    gif->any_frame = false;
    gif->saved_limit = info->max_saved_area;
    return info->frame_count == 0 ? GIF_NO_FRAMES : GIF_OK;
}

// ---- Drawing --------------------------------------------------------------------------------

// Draws a rectangle of canvas as restore lines of one index, in the colours of the frame last
// drawn (what the palette holds until the next frame's table is read).
static void restore_area(gif_t *gif, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                         bool transparent, uint8_t index) {
    if (!clip_to_canvas(gif, &x, &y, &w, &h)) {
        return;
    }
    memset(gif->line, index, w);
    gif_draw_t d = {
        gif->user,         x, 0, w, gif->line, gif->colours, transparent, index, GIF_LINE_RESTORE,
        !gif->played_first};
    for (uint16_t row = 0; row < h; row++) {
        d.y = uint16_t(y + row);
        gif->draw(&d);
    }
}

// Where LZW output goes: the current row's pixels, then the next row in interlace order.
struct line_sink {
    gif_t *gif;
    image_desc img;
    gif_draw_t draw;
    uint16_t keep; // pixels of a row that land on the canvas
    uint16_t x;    // pixels of the current row received
    uint32_t rows; // rows finished
    uint8_t pass;  // interlace pass 0-3
    uint16_t row;  // frame row being filled
    bool done;     // every row received
};

static void finish_row(line_sink *s) {
    gif_t *gif = s->gif;
    uint32_t canvas_y = uint32_t(s->img.y) + s->row;
    if (s->keep > 0 && canvas_y < gif->height) {
        s->draw.y = uint16_t(canvas_y);
        s->draw.width = s->keep;
        gif->draw(&s->draw);
    }
    s->x = 0;
    if (++s->rows >= s->img.h) {
        s->done = true;
        return;
    }
    if (!(s->img.flags & 0x40)) {
        s->row++;
        return;
    }
    static constexpr uint8_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    uint32_t next = uint32_t(s->row) + step[s->pass];
    while (next >= s->img.h) {
        if (++s->pass == 4) {
            s->done = true;
            return;
        }
        next = start[s->pass];
    }
    s->row = uint16_t(next);
}

static inline void put_pixel(line_sink *s, uint8_t index) {
    if (s->x < s->keep) {
        s->gif->line[s->x] = index;
    }
    if (++s->x == s->img.w) {
        finish_row(s);
    }
}

// Data sub-blocks as a stream of bytes: -1 at the terminator or the end of the file.
struct data_reader {
    gif_t *gif;
    int left; // bytes left in the current sub-block
    bool ended;
};

static int data_byte(data_reader *r) {
    if (r->ended) {
        return -1;
    }
    while (r->left == 0) {
        int len = next_byte(r->gif);
        if (len <= 0) {
            r->ended = true;
            return -1;
        }
        r->left = len;
    }
    r->left--;
    int b = next_byte(r->gif);
    if (b < 0) {
        r->ended = true;
    }
    return b;
}

// Decodes the image's LZW data into the sink. False when the data was broken or short.
// The data is read through its terminator in every case.
static bool decode_lzw(gif_t *gif, line_sink *s, int min_size) {
    data_reader r = {gif, 0, false};
    if (min_size < 1 || min_size > 8) {
        while (data_byte(&r) >= 0) {
        }
        return false;
    }
    bool broken = false;
    const unsigned clear = 1u << min_size, end = clear + 1;
    unsigned width = unsigned(min_size) + 1, next = clear + 2;
    int old = -1;
    uint8_t first = 0;
    uint32_t bits = 0;
    unsigned nbits = 0;
    while (!s->done) {
        while (nbits < width) {
            int b = data_byte(&r);
            if (b < 0) {
                return false; // the reader has ended
            }
            bits |= uint32_t(b) << nbits;
            nbits += 8;
        }
        unsigned code = bits & ((1u << width) - 1);
        bits >>= width;
        nbits -= width;
        if (code == clear) {
            width = unsigned(min_size) + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == end) {
            break;
        }
        if (old < 0) {
            if (code >= clear) {
                broken = true;
                break;
            }
            first = uint8_t(code);
            put_pixel(s, first);
            old = int(code);
            continue;
        }
        // Unwind the code's string onto the stack, last byte first.
        unsigned depth = 0, c = code;
        if (code >= next) {
            if (code > next) {
                broken = true;
                break;
            }
            gif->stack[depth++] = first; // the string of old plus its own first byte
            c = unsigned(old);
        }
        while (c >= clear) {
            gif->stack[depth++] = gif->suffix[c];
            c = gif->prefix[c];
        }
        gif->stack[depth++] = uint8_t(c);
        first = uint8_t(c);
        while (depth > 0 && !s->done) {
            put_pixel(s, gif->stack[--depth]);
        }
        if (next < 4096) {
            gif->prefix[next] = uint16_t(old);
            gif->suffix[next] = first;
            next++;
            if (next == (1u << width) && width < 12) {
                width++;
            }
        }
        old = int(code);
    }
    // The rest of the data (normally just the terminator).
    while (data_byte(&r) >= 0) {
    }
    return s->done && !broken;
}

gif_result gif_play_frame(gif_t *gif, int32_t *delay_ms) {
    frame_control ctl;
    image_desc img;
    *delay_ms = 0;
    block_kind k = next_image(gif, &ctl, &img);
    if (k != BLOCK_IMAGE) {
        if (!gif->any_frame) {
            return GIF_NO_FRAMES;
        }
        // Next loop: the canvas starts empty again.
        if (!seek_to(gif, gif->frames_at)) {
            return GIF_INPUT_ERROR;
        }
        gif->any_frame = false;
        gif->dispose = 0;
        k = next_image(gif, &ctl, &img);
        if (k != BLOCK_IMAGE) {
            return GIF_NO_FRAMES;
        }
    }
    if (!gif->any_frame) {
        // A loop starts on the background, unless its first frame covers every pixel.
        bool covers = img.x == 0 && img.y == 0 && img.w >= gif->width && img.h >= gif->height;
        if (!covers || (ctl.has_transparent && gif->played_first)) {
            set_colours(gif, gif->global, 256);
            restore_area(gif, 0, 0, gif->width, gif->height, ctl.has_transparent,
                         ctl.has_transparent ? ctl.transparent : gif->background);
        }
    } else if (gif->dispose == 2) {
        restore_area(gif, gif->dispose_x, gif->dispose_y, gif->dispose_w, gif->dispose_h,
                     gif->dispose_transparent, gif->dispose_index);
    } else if (gif->dispose == 3) {
        gif->area(gif->user, GIF_AREA_RESTORE, gif->dispose_x, gif->dispose_y, gif->dispose_w,
                  gif->dispose_h);
    }
    gif->any_frame = true;
    // What this frame covers comes back before the next one.
    uint16_t sx = img.x, sy = img.y, sw = img.w, sh = img.h;
    bool saved = ctl.dispose == 3 && gif->area != nullptr &&
                 clip_to_canvas(gif, &sx, &sy, &sw, &sh) && int32_t(sw) * sh <= gif->saved_limit;
    if (saved) {
        gif->area(gif->user, GIF_AREA_SAVE, sx, sy, sw, sh);
    }
    // The disposal for the next frame, also when this one's data turns out broken. Without a
    // saved area "restore to previous" leaves the frame as it is.
    gif->dispose = ctl.dispose == 3 && !saved ? 1 : ctl.dispose;
    gif->dispose_transparent = ctl.has_transparent;
    gif->dispose_index = ctl.has_transparent ? ctl.transparent : gif->background;
    gif->dispose_x = saved ? sx : img.x;
    gif->dispose_y = saved ? sy : img.y;
    gif->dispose_w = saved ? sw : img.w;
    gif->dispose_h = saved ? sh : img.h;
    *delay_ms = int32_t(ctl.delay) * 10;

    if (img.flags & 0x80) {
        unsigned count = 2u << (img.flags & 7);
        uint8_t *table = gif->stack; // free until the LZW data starts
        if (!read_bytes(gif, table, count * 3)) {
            return GIF_BAD_DATA;
        }
        set_colours(gif, table, count);
    } else {
        set_colours(gif, gif->global, 256);
    }

    line_sink s = {};
    s.gif = gif;
    s.img = img;
    s.keep = img.x < gif->width ? uint16_t(gif->width - img.x) : 0;
    if (s.keep > img.w) {
        s.keep = img.w;
    }
    s.draw = {gif->user,
              img.x,
              0,
              0,
              gif->line,
              gif->colours,
              ctl.has_transparent,
              ctl.transparent,
              GIF_LINE_FRAME,
              !gif->played_first};
    s.done = img.w == 0 || img.h == 0;
    int min_size = next_byte(gif);
    bool ok = min_size >= 0 && (s.done ? skip_sub_blocks(gif) : decode_lzw(gif, &s, min_size));
    gif->played_first = true;
    return ok ? GIF_OK : GIF_BAD_DATA;
}
