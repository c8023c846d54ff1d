#pragma once
// The frame-buffer protocol: how an object offers a block of memory holding a whole picture to
// framebufferio.FramebufferDisplay, with its geometry, its pixel format and the step that hands
// a finished frame to the panel. The record is the type's protocol slot. Optional slots may be
// null; the display then uses the default given beside each.

#include <cstdint>

#include "py/obj.h"

struct framebuffer_p_t {
    uint16_t name; // NB_QSTR_protocol_framebuffer
    // Required. The buffer as it is now; buf may be null when no memory exists yet.
    void (*get_bufinfo)(nb_obj_t fb, nb_buffer_info_t *info);
    // Required. Sends the rows whose bits are set (row r: bit r % 8 of byte r / 8).
    void (*swapbuffers)(nb_obj_t fb, uint8_t *dirty_row_bitmask);
    // Required. The display is released; the object gives up its memory and bus.
    void (*deinit)(nb_obj_t fb);
    int (*get_width)(nb_obj_t fb);                     // required
    int (*get_height)(nb_obj_t fb);                    // required
    int (*get_bytes_per_cell)(nb_obj_t fb);            // 2
    int (*get_color_depth)(nb_obj_t fb);               // 16
    int (*get_first_pixel_offset)(nb_obj_t fb);        // 0
    bool (*get_grayscale)(nb_obj_t fb);                // true below 8 bits per pixel
    int (*get_native_frames_per_second)(nb_obj_t fb);  // 60
    bool (*get_pixels_in_byte_share_row)(nb_obj_t fb); // false
    bool (*get_reverse_pixels_in_byte)(nb_obj_t fb);   // false
    bool (*get_reverse_pixels_in_word)(nb_obj_t fb);   // false
    int (*get_row_stride)(nb_obj_t fb);                // width x depth / 8; 0 means the same
    nb_float_t (*get_brightness)(nb_obj_t fb);         // -1: not adjustable
    // False when the brightness cannot be set.
    bool (*set_brightness)(nb_obj_t fb, nb_float_t brightness);
};
