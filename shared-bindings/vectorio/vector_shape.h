#pragma once
// The members every vector shape type shares (x, y, location, hidden, pixel_shader, contains)
// and the checks every constructor makes.

#include "py/obj.h"
#include "py/objproperty.h"
#include "shared-module/vectorio/vector_shape.h"

struct nb_obj_fun_builtin_fixed_t;

extern const nb_obj_property_t vectorio_vector_shape_x_obj;
extern const nb_obj_property_t vectorio_vector_shape_y_obj;
extern const nb_obj_property_t vectorio_vector_shape_location_obj;
extern const nb_obj_property_t vectorio_vector_shape_hidden_obj;
extern const nb_obj_property_t vectorio_vector_shape_pixel_shader_obj;
extern const nb_obj_fun_builtin_fixed_t vectorio_vector_shape_contains_obj;

// shader itself when it is a Palette or ColorConverter; TypeError "unsupported %q type" naming
// pixel_shader otherwise.
nb_obj_t vectorio_check_pixel_shader(nb_obj_t shader);
// The companion of a shape object.
vectorio_vector_shape_t *vectorio_shape_companion(nb_obj_t shape);
