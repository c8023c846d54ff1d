#pragma once
// Helpers shared by the hardware and library modules.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The __exit__ method of objects that need only releasing: calls args[0].deinit(), returns None.
nb_obj_t default___exit__(size_t n_args, const nb_obj_t *args);
// As a method-table entry (4 arguments: self and the exception triple).
extern const struct nb_obj_fun_builtin_var_t default___exit___obj;
// The __enter__ of those objects: returns the object itself.
extern const struct nb_obj_fun_builtin_fixed_t default___enter___obj;

// Raises ValueError "Object has been deinitialized and can no longer be used. Create a new
// object.".
[[noreturn]] void raise_deinited_error(void);

// True when the file system has an entry at `path`; any error (also a Python one) gives false.
bool path_exists(const char *path);

// Clamps the element range [*start, *end) of a buffer of `length` elements as a slice does:
// negative indices count from the end, and both ends land in 0..length. Returns the range's
// length (0 when it is empty).
size_t normalize_buffer_bounds(int32_t *start, int32_t end, size_t length);
