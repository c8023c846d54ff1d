#pragma once
// Pieces of other parts that the os module uses and that no header declares yet. When a part's
// own header lands, it replaces the matching declaration below.

#include <cstddef>

#include "py/obj.h"

// A tuple of the n items whose elements are also reachable by the names in fields (which must
// outlive it). Raises MemoryError. Weak until attribute tuples exist (null address).
[[gnu::weak]] nb_obj_t nb_obj_new_attrtuple(const qstr *fields, size_t n, const nb_obj_t *items);
