#pragma once
// The terminalio module: the Terminal type and the built-in font FONT.

#include "py/obj.h"

struct nb_obj_module_t;

extern const nb_obj_module_t nb_module_terminalio;
