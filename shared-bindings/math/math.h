#pragma once
// The math module: the platform library's single-precision functions on float-converted
// arguments; only sqrt and log check their domain (ValueError "math domain error").

#include "py/obj.h"
#include "py/runtime_deps.h"

// The math module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_math;
