// The gifio module's table.

#include "shared-bindings/gifio/gifio.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/gifio/gifwriter.h"
#include "shared-bindings/gifio/ondiskgif.h"

static const nb_rom_map_elem_t gifio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_gifio)},
    {NB_ROM_QSTR(NB_QSTR_GifWriter), NB_ROM_PTR(&gifio_gifwriter_type)},
    {NB_ROM_QSTR(NB_QSTR_OnDiskGif), NB_ROM_PTR(&gifio_ondiskgif_type)},
};
static NB_DEFINE_CONST_DICT(gifio_globals, gifio_globals_table);

const nb_obj_module_t nb_module_gifio = {{&nb_type_module},
                                         const_cast<nb_obj_dict_t *>(&gifio_globals)};
NB_REGISTER_MODULE(NB_QSTR_gifio, nb_module_gifio);
