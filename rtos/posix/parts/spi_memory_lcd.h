#pragma once
// The "memory-lcd" SPI part: a memory-in-pixel LCD. Its chip select is active high. A frame is
// a mode byte (0x80 write lines, 0x20 clear the screen, 0x40 the VCOM level; the colour variant
// writes lines with 0x90), then for each line its address byte (1..height; bits reversed on the
// monochrome panel, which shifts the address in least significant bit first), its pixels and a
// zero trailer, and a closing zero address. Each line shows as soon as it has arrived. The
// monochrome panel takes 1 bit per pixel (1 white), the colour one 4 bits (red, green, blue,
// unused), the leftmost pixel first on the wire. Host-only.

#include <cstdint>
#include <mutex>
#include <vector>

struct host_panel;

struct host_memory_lcd {
    uint16_t width, height;
    bool color;        // the 4-bit colour variant
    uint16_t stride;   // pixel bytes per line
    host_panel *shown; // the picture shown, with its counters (panel_registry.h)

    enum : uint8_t { IDLE, MODE, ADDRESS, PIXELS, TRAILER } state;
    uint16_t line;  // the line being received (0-based)
    uint16_t count; // its pixel bytes received so far
    std::vector<uint8_t> pixels;

    uint32_t frames;        // mode bytes received
    uint32_t lines;         // lines received whole
    uint32_t stale_vcom;    // frames whose VCOM bit equalled the previous frame's
    uint32_t bad_addresses; // address bytes outside 1..height
    uint32_t bad_trailers;  // line trailers that were not zero
    int last_vcom;          // -1 before the first frame
    std::mutex lock;
};

// Sizes the panel; the picture (`shown`, registered at that size) starts white.
void host_memory_lcd_init(host_memory_lcd *panel, uint16_t width, uint16_t height, bool color,
                          host_panel *shown);
// The chip select went active (true) or inactive.
void host_memory_lcd_select(host_memory_lcd *panel, bool selected);
// One byte shifted in while selected.
void host_memory_lcd_byte(host_memory_lcd *panel, uint8_t byte);
