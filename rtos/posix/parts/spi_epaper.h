#pragma once
// The "epaper" SPI part: an electrophoretic panel's controller. Bytes sent with the data/command
// pin low are commands, high their data. The controller keeps one or two RAM planes that the
// RAM-write commands fill through an address window; the picture it shows changes only when the
// refresh command arrives, and the busy pin is held for the update time after it. Commands that
// arrive while the panel is busy are ignored, as the real controller ignores them. The protocol
// engine is separate from the description-file entry so that it can be driven byte by byte.
// Host-only.

#include <cstdint>
#include <mutex>
#include <vector>

struct host_panel;

// How the RAM planes make a picture.
enum host_epaper_colors : uint8_t {
    EPAPER_MONO,       // one plane, 1 bit per pixel: 1 white, 0 black
    EPAPER_GRAY,       // two planes, the black plane the high bit of a 2-bit grey level
    EPAPER_TRICOLOR,   // two planes: a set bit of the colour plane shows the ink
    EPAPER_FOURCOLOR,  // one plane, 2 bits per pixel: black, white, ink, second ink
    EPAPER_SEVENCOLOR, // one plane, 4 bits per pixel: the seven-ink palette
    EPAPER_SIXCOLOR,   // one plane, 4 bits per pixel: the six-ink palette
};

constexpr uint16_t EPAPER_NO_COMMAND = 256;

struct host_epaper_config {
    uint16_t width, height; // pixels of the RAM, which the panel shows whole
    host_epaper_colors colors;
    uint32_t ink, ink2; // 0xRRGGBB of the extra inks
    uint16_t black_ram, color_ram, refresh;
    uint16_t column_window, row_window, column_cursor, row_cursor; // EPAPER_NO_COMMAND: none
    bool little_endian;                  // two-byte addresses low byte first
    bool black_inverted, color_inverted; // the plane's bits mean the opposite
    uint32_t busy_ms;                    // the update after the refresh command
    uint32_t command_busy_ms;            // after each command listed in busy_after
    std::vector<uint8_t> busy_after;
};

struct host_epaper {
    host_epaper_config config;
    uint8_t depth;   // bits per pixel of a plane: 1, 2 or 4
    uint16_t stride; // bytes per plane row
    std::vector<uint8_t> planes[2];
    host_panel *shown; // the picture shown, with its counters (panel_registry.h)

    // Command decoding.
    uint16_t command; // the command whose data is arriving (EPAPER_NO_COMMAND: none)
    uint8_t args[8];
    uint8_t arg_count;
    uint16_t window_x1, window_x2, window_y1, window_y2; // columns in bytes, rows
    uint16_t cursor_x, cursor_y;
    int writing; // the plane the RAM data goes to, or -1

    uint64_t busy_until_ns; // monotonic time the busy period ends; 0: not busy
    uint32_t refreshes;
    uint32_t ignored_commands; // commands that arrived while busy
    std::mutex lock;           // the SPI thread and the busy timer share the state
};

// Checks the configuration and sizes the planes; the picture (`shown`, registered at the
// configured size) starts white. False with `*problem`.
bool host_epaper_init(host_epaper *panel, const host_epaper_config &config, host_panel *shown,
                      const char **problem);
// One byte while the panel is selected; `data` is the data/command pin's level. `now_ns` is the
// monotonic time. Returns true when the byte started a busy period (the caller drives the pin).
bool host_epaper_byte(host_epaper *panel, uint8_t byte, bool data, uint64_t now_ns);
// The hardware reset: command state and window are cleared, the RAM and picture are kept.
void host_epaper_reset(host_epaper *panel);
