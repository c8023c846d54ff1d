// The fontio module's table.

#include "shared-bindings/fontio/fontio.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/fontio/builtinfont.h"

// Makes the font type and the Glyph record importable from Python by listing both in a constant
// globals dict, which the module object points to and the registration ties to the name fontio.
static const nb_rom_map_elem_t fontio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_fontio)},
    {NB_ROM_QSTR(NB_QSTR_BuiltinFont), NB_ROM_PTR(&fontio_builtinfont_type)},
    {NB_ROM_QSTR(NB_QSTR_Glyph), NB_ROM_PTR(&fontio_glyph_type)},
};
static NB_DEFINE_CONST_DICT(fontio_globals, fontio_globals_table);

const nb_obj_module_t nb_module_fontio = {{&nb_type_module},
                                          const_cast<nb_obj_dict_t *>(&fontio_globals)};
NB_REGISTER_MODULE(NB_QSTR_fontio, nb_module_fontio);
