#pragma once
// OnDiskBitmap: a read-only pixel source over a BMP file, read pixel by pixel on demand.

#include <cstdint>

#include "py/obj.h"

struct displayio_ondiskbitmap_t {
    nb_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t data_offset; // file offset of the pixel rows
    uint16_t stride;      // bytes per stored row
    uint32_t r_bitmask;   // channel masks of 16- and 32-bit pixels
    uint32_t g_bitmask;
    uint32_t b_bitmask;
    nb_obj_t file;         // the open binary stream
    nb_obj_t pixel_shader; // the Palette or ColorConverter made from the header
    bool bitfield_compressed;
    uint8_t bits_per_pixel;
    bool top_down; // rows are stored top row first
};
