// The nvm module: the ByteArray type (its one object is microcontroller.nvm).

#include "shared-bindings/nvm/ByteArray.h"

#include "py/objdict.h"
#include "py/objmodule.h"

static const nb_rom_map_elem_t nvm_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_nvm)},
    {NB_ROM_QSTR(NB_QSTR_ByteArray), NB_ROM_PTR(&nvm_bytearray_type)},
};
static NB_DEFINE_CONST_DICT(nvm_globals, nvm_globals_table);

NB_REGISTER_MODULE(NB_QSTR_nvm, nb_module_nvm);
const nb_obj_module_t nb_module_nvm = {{&nb_type_module},
                                       const_cast<nb_obj_dict_t *>(&nvm_globals)};
