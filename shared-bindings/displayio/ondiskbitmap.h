#pragma once
// displayio.OnDiskBitmap: pixels of a BMP file read on demand.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ondiskbitmap.h"

extern const nb_obj_type_def_t<2> displayio_ondiskbitmap_type;

// Parses the BMP header of file (an open binary stream, kept) and builds the pixel shader: a
// Palette for 8 bits or fewer, else a ColorConverter. Raises OSError 5 on a read error and
// ValueError for files it cannot show ("Invalid %q", the header-size and compression messages,
// "Unable to read color palette data"); may collect.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, nb_obj_t file);
// The file's value at (x, y): a palette index or 0xRRGGBB; 0 outside, on a short or failed read.
// Never raises.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x,
                                                     int16_t y);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
nb_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
