#pragma once
// The rainbowio module: a colour wheel for LED effects.

#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The rainbowio module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_rainbowio;

// The colour 0xRRGGBB at position pos of a 256-step wheel (red at 0, green at 85, blue at 170),
// any position wrapped into 0..256 first; a position that is not finite counts as 0. Never
// raises.
uint32_t common_hal_rainbowio_colorwheel(nb_float_t pos);
