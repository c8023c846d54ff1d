#pragma once
// displayio.ColorConverter and the Colorspace enumeration of its input encodings.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorconverter.h"

extern const nb_obj_type_def_t<2> displayio_colorconverter_type;
// The enumeration type ColorSpace (the module names it Colorspace).
extern const nb_obj_type_def_t<2> displayio_colorspace_type;

// A converter from input_colorspace (a displayio_colorspace_t) with no transparent colour.
void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   uint8_t input_colorspace);
// input_color converted to RGB565; the transparent colour gives 0.
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                                     uint32_t input_color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// Makes transparent_color (a raw input value) transparent; false when one colour already is.
bool common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t transparent_color);
// No colour is transparent afterwards.
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self);
