// The jpegio module's table.

#include "shared-bindings/jpegio/jpegio.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/jpegio/jpegdecoder.h"

// Makes the JpegDecoder type importable: the constant table maps the module's names, the module
// object wraps the table, and the registration ties that object to the name jpegio.
static const nb_rom_map_elem_t jpegio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_jpegio)},
    {NB_ROM_QSTR(NB_QSTR_JpegDecoder), NB_ROM_PTR(&jpegio_jpegdecoder_type)},
};
static NB_DEFINE_CONST_DICT(jpegio_globals, jpegio_globals_table);

const nb_obj_module_t nb_module_jpegio = {{&nb_type_module},
                                          const_cast<nb_obj_dict_t *>(&jpegio_globals)};
NB_REGISTER_MODULE(NB_QSTR_jpegio, nb_module_jpegio);
