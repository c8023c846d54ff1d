#pragma once
// GIF (87a and 89a) decoder for small memories. The caller supplies read and seek functions
// over the file and a draw function; the decoder hands over one line of a frame at a time as
// 8-bit colour indices with the frame's palette, so it holds no canvas of its own. Its whole
// state is the gif_t record (about 18 KiB), which the caller owns.
//
// Covered: global and local colour tables, LZW with every code size, interlaced frames,
// transparency, frame delays, the looping extension, and the disposal methods "leave",
// "restore to background" (as restore lines) and "restore to previous" (through the caller's
// area function, which saves the canvas under such a frame and puts it back; without one those
// frames are played as "leave").

#include <cstddef>
#include <cstdint>

enum gif_result : uint8_t {
    GIF_OK = 0,
    GIF_INPUT_ERROR, // the file ended or could not be read before a complete header
    GIF_FORMAT,      // not a GIF file, or an empty canvas
    GIF_TOO_WIDE,    // the canvas is wider than GIF_MAX_WIDTH
    GIF_NO_FRAMES,   // the file holds no image
    GIF_BAD_DATA,    // a frame's data was broken or cut short (what was decoded is drawn)
};

constexpr uint16_t GIF_MAX_WIDTH = 320;

// Colours handed to the draw function: 16-bit RGB565 values with their two bytes exchanged (the
// bytes lie in memory high first), or 3 bytes R, G, B per entry.
enum gif_palette_type : uint8_t {
    GIF_PALETTE_RGB565_SWAPPED = 1,
    GIF_PALETTE_RGB888 = 2,
};

// What a line is.
enum gif_line_kind : uint8_t {
    GIF_LINE_FRAME,   // a frame's pixels: those equal to the transparent index leave the canvas
    GIF_LINE_RESTORE, // an area given back to the background: every pixel is stored; with
                      // has_transparent the area becomes transparent (pixels are that index)
};

struct gif_t;

// One line: `width` (at least 1) indices at (x, y) of the canvas, already clipped to it.
struct gif_draw_t {
    void *user;
    uint16_t x, y, width;
    const uint8_t *pixels;
    const void *palette; // 256 entries of the decoder's palette type
    bool has_transparent;
    uint8_t transparent;
    gif_line_kind kind;
    bool first_frame; // the first frame of the file (not of a later loop)
};

// Reads up to len (> 0) bytes at the file's current position: the count, 0 at the end.
typedef int32_t (*gif_read_fn)(void *user, uint8_t *buffer, int32_t len);
// Moves the file's position to pos; false on failure.
typedef bool (*gif_seek_fn)(void *user, int32_t pos);
typedef void (*gif_draw_fn)(const gif_draw_t *line);

// What the area function is asked: to save the canvas in a rectangle before a frame whose
// disposal is "restore to previous" is drawn there, and to restore that same rectangle before
// the next frame. Rectangles are clipped to the canvas, never empty and never larger than the
// largest that gif_get_info announced; at most one is saved at a time.
enum gif_area_op : uint8_t { GIF_AREA_SAVE, GIF_AREA_RESTORE };
typedef void (*gif_area_fn)(void *user, gif_area_op op, uint16_t x, uint16_t y, uint16_t w,
                            uint16_t h);

// Totals over every frame, in milliseconds; and the largest rectangle, in pixels, that a frame
// asks the area function to save (0 when none does).
struct gif_info_t {
    int32_t duration, frame_count, min_delay, max_delay;
    int32_t max_saved_area;
};

struct gif_t {
    void *user;
    gif_read_fn read;
    gif_seek_fn seek;
    gif_draw_fn draw;
    gif_area_fn area; // null (from gif_open): "restore to previous" plays as "leave"
    int32_t file_size;
    int32_t file_pos;  // position of the byte after what the buffer holds
    int32_t frames_at; // file position of the first block after the header
    uint16_t width, height;
    uint8_t palette_type;
    uint8_t background;
    bool has_global;
    bool any_frame;      // a frame was played since the start of the file
    bool played_first;   // the first frame of the file has been drawn once
    uint16_t loop_count; // from the looping extension: 0 forever; 1 when absent
    int32_t saved_limit; // gif_get_info's largest saved area: larger ones (a changed file) leave
    uint16_t in_pos, in_len;
    // The disposal of the frame last drawn, applied before the next one; for "restore to
    // previous" the rectangle is the one saved (clipped).
    uint8_t dispose;
    bool dispose_transparent;
    uint8_t dispose_index;
    uint16_t dispose_x, dispose_y, dispose_w, dispose_h;
    uint8_t in_buf[512];
    uint8_t global[768];  // the global table as stored (R, G, B)
    uint8_t colours[768]; // the current frame's table in the palette type
    uint8_t line[GIF_MAX_WIDTH];
    uint8_t suffix[4096]; // LZW table: last byte and prefix code of every code
    uint16_t prefix[4096];
    uint8_t stack[4097];
};

// Reads the header and global table. Returns GIF_OK, or why the file cannot be played. The
// caller may set gif->area afterwards.
gif_result gif_open(gif_t *gif, gif_read_fn read, gif_seek_fn seek, gif_draw_fn draw, void *user,
                    int32_t file_size, gif_palette_type palette_type);
// Walks every frame without decoding, then returns to the first. GIF_NO_FRAMES for none.
gif_result gif_get_info(gif_t *gif, gif_info_t *info);
// Draws the next frame (after the last, the first again) and stores its delay in ms. GIF_OK, or
// GIF_BAD_DATA after drawing what could be decoded, or GIF_NO_FRAMES.
gif_result gif_play_frame(gif_t *gif, int32_t *delay_ms);
