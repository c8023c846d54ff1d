#pragma once
// Pieces of other parts of the interpreter that the parser and the number parsers use and
// that are not in a header of their own yet: big-int and complex construction and the errno
// module. When a part's own header lands, it replaces the matching declaration below.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// A heap integer from the digits at *str (len bytes; digits of base, underscores skipped),
// negated when neg; *str is advanced past the digits consumed. Raises MemoryError.
nb_obj_t nb_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);

// A new complex object real + imag j. Raises MemoryError.
nb_obj_t nb_obj_new_complex(nb_float_t real, nb_float_t imag);

// The errno module, whose integer constants the parser folds (errno.ENOENT). Weak until the
// module exists: a null address means "no constants to fold".
[[gnu::weak]] extern const nb_obj_module_t nb_module_errno;
