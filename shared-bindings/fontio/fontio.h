#pragma once
// The fontio module: fixed-cell fonts and the glyph record.

#include "py/obj.h"

struct nb_obj_module_t;

extern const nb_obj_module_t nb_module_fontio;
