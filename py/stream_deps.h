#pragma once
// Pieces of other parts of the interpreter that the streams, the in-memory files and the io module
// use and that no header declares yet: the native-base cast of classes and read-only dicts. When
// a part's own header lands, it replaces the matching declaration below.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objstr_deps.h" // NB_DEFINE_CONST_DICT, NB_ROM_QSTR
#include "py/runtime_deps.h"

// obj itself when its type is native_type, the native sub-object of an instance of a user class
// derived from native_type, else null. Weak until the class machinery defines it (null address).
[[gnu::weak]] nb_obj_t nb_obj_cast_to_native_base(nb_obj_t obj, const nb_obj_type_t *native_type);
