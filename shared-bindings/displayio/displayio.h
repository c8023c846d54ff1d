#pragma once
// The displayio module: the display framework's types.

#include "py/obj.h"

struct nb_obj_module_t;

// The displayio module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_displayio;

// Raises ValueError "Object has been deinitialized and can no longer be used. Create a new
// object."
[[noreturn]] void displayio_raise_deinited_error(void);
