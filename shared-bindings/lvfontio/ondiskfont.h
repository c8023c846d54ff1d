#pragma once
// lvfontio.OnDiskFont.

#include "py/obj.h"
#include "shared-module/lvfontio/ondiskfont.h"

extern const nb_obj_type_def_t<2> lvfontio_ondiskfont_type;

// A font over the LVGL binary font file at path (opened through the mounted volumes and kept
// open), with at most max_glyphs (>= 1) cache slots on the collected heap. Raises ValueError
// "File not found" and "Invalid %q" (file), MemoryError.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, nb_obj_t path,
                                              uint16_t max_glyphs);
