#pragma once
// The warnings module: issuing warnings and choosing what happens to them. The choice is the
// interpreter state's warnings_action, so it lasts for one run.

#include "py/obj.h"
#include "py/runtime_deps.h"
#include "py/state.h"

// The warnings module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_warnings;

// Issues the warning message (a str) of category (Warning or a subclass: checked by the
// caller): nothing when ignored, raised as category(message) for WARNINGS_ERROR, otherwise
// "Category: message" printed to the console every time. Raises what the category raises.
void common_hal_warnings_warn(nb_obj_t message, nb_obj_t category);
// Sets the action for later warnings.
void common_hal_warnings_simplefilter(nb_warnings_action_t action);
