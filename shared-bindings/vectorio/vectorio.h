#pragma once
// The vectorio module: solid shapes that take part in scenes beside tile grids.

#include "py/obj.h"

struct nb_obj_module_t;

extern const nb_obj_type_def_t<3> vectorio_circle_type;
extern const nb_obj_type_def_t<3> vectorio_rectangle_type;
extern const nb_obj_type_def_t<3> vectorio_polygon_type;

// The vectorio module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_vectorio;
