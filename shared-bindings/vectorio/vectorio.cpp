// The vectorio module's table.

#include "shared-bindings/vectorio/vectorio.h"

#include "py/objdict.h"
#include "py/objmodule.h"

// Maps the names visible in Python's vectorio module to the three shape types, and registers the
// module under that name.
static const nb_rom_map_elem_t vectorio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_vectorio)},
    {NB_ROM_QSTR(NB_QSTR_Circle), NB_ROM_PTR(&vectorio_circle_type)},
    {NB_ROM_QSTR(NB_QSTR_Polygon), NB_ROM_PTR(&vectorio_polygon_type)},
    {NB_ROM_QSTR(NB_QSTR_Rectangle), NB_ROM_PTR(&vectorio_rectangle_type)},
};
static NB_DEFINE_CONST_DICT(vectorio_globals, vectorio_globals_table);

// The const_cast only satisfies the field's pointer type; the dict is const and must not be
// written through it.
const nb_obj_module_t nb_module_vectorio = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&vectorio_globals)};
NB_REGISTER_MODULE(NB_QSTR_vectorio, nb_module_vectorio);
