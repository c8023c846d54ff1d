// The lvfontio module's table.

#include "shared-bindings/lvfontio/lvfontio.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/lvfontio/ondiskfont.h"

// Makes the OnDiskFont type importable: the constant table maps the module's names, the module
// object wraps the table, and the registration ties that object to the name lvfontio.
static const nb_rom_map_elem_t lvfontio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_lvfontio)},
    {NB_ROM_QSTR(NB_QSTR_OnDiskFont), NB_ROM_PTR(&lvfontio_ondiskfont_type)},
};
static NB_DEFINE_CONST_DICT(lvfontio_globals, lvfontio_globals_table);

const nb_obj_module_t nb_module_lvfontio = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&lvfontio_globals)};
NB_REGISTER_MODULE(NB_QSTR_lvfontio, nb_module_lvfontio);
