#pragma once
// sharpdisplay.SharpMemoryFramebuffer: a memory-in-pixel LCD on the SPI bus, monochrome or the
// 4-bit colour variant. The object lives in the display-bus slot and survives program runs; its
// buffer, in the port heap, is laid out as the panel's own line-write stream, so a swap sends
// the rows straight from it.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct sharpdisplay_framebuffer_obj_t {
    nb_obj_base_t base;
    busio_spi_obj_t *bus;                     // null once deinitialised
    digitalio_digitalinout_obj_t chip_select; // active high
    nb_buffer_info_t bufinfo;                 // the frame in the port heap
    uint16_t width, height;
    uint32_t baudrate;
    bool full_refresh; // the next swap sends every row
    bool jdi_display;  // the 4-bit colour panel
};

extern const nb_obj_type_def_t<4> sharpdisplay_framebuffer_type;

// Bytes per row in the buffer: the address byte, the pixels and the trailer.
uint32_t common_hal_sharpdisplay_framebuffer_stride(uint16_t width, bool jdi_display);
// Sets `self` (the bus slot) up on `spi` and `chip_select` and builds the buffer. Raises
// MemoryError when the port heap cannot hold it, ValueError when the pin cannot be set up.
void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self,
                                                   busio_spi_obj_t *spi,
                                                   const mcu_pin_obj_t *chip_select,
                                                   uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display);
// Releases the pin and the buffer and empties the slot. Only acts on a live Sharp object.
void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self);
bool common_hal_sharpdisplay_framebuffer_deinited(const sharpdisplay_framebuffer_obj_t *self);
// Between program runs: the bus is the board's, which outlives the heap, so nothing moves.
void common_hal_sharpdisplay_framebuffer_reset(sharpdisplay_framebuffer_obj_t *self);
// Marks what the object holds on the collected heap (nothing: bus, pin and buffer live outside).
void common_hal_sharpdisplay_framebuffer_collect_ptrs(sharpdisplay_framebuffer_obj_t *self);
// Sends the mode byte (its VCOM bit inverted), the rows marked in `dirty_row_bitmask` (every row
// after a full refresh was asked for) and the closing bytes. When the bus is held elsewhere, or
// a transfer fails, nothing more is sent and the next swap sends every row.
void common_hal_sharpdisplay_framebuffer_swapbuffers(sharpdisplay_framebuffer_obj_t *self,
                                                     const uint8_t *dirty_row_bitmask);
