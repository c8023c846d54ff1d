#pragma once
// The board module: the board's silk-screen names for the chip's pins and its default buses.

#include "py/obj.h"

// The module's table (pin entries in the order their names print, first name first).
extern const nb_obj_dict_t board_module_globals;
