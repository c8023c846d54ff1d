// The io module's table.

#include "py/modio.h"

#include "py/objfun.h"
#include "py/objstringio.h"
#include "py/stream_deps.h"

// Publishes open and the two in-memory stream types as the io module, through a constant name
// table wrapped in the dict that the module object uses as its globals.
static const nb_rom_map_elem_t io_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_io)},
    {NB_ROM_QSTR(NB_QSTR_open), NB_ROM_PTR(&nb_builtin_open_obj)},
    {NB_ROM_QSTR(NB_QSTR_StringIO), NB_ROM_PTR(&nb_type_stringio)},
    {NB_ROM_QSTR(NB_QSTR_BytesIO), NB_ROM_PTR(&nb_type_bytesio)},
};
static NB_DEFINE_CONST_DICT(io_globals, io_globals_table);

const nb_obj_module_t nb_module_io = {{&nb_type_module}, const_cast<nb_obj_dict_t *>(&io_globals)};
