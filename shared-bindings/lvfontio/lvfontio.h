#pragma once
// The lvfontio module: fonts read from LVGL binary font files.

#include "py/obj.h"

struct nb_obj_module_t;

extern const nb_obj_module_t nb_module_lvfontio;
