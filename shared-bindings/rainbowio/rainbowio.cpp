// The rainbowio module's Python function and table.

#include "shared-bindings/rainbowio/rainbowio.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Passes the position on as a float, so whole and fractional steps both work, and leaves wrapping
// to the common_hal function; the colour needs at most 24 bits (0xFFFFFF), which is why a small
// int can hold it.
static nb_obj_t rainbowio_colorwheel(nb_obj_t n) {
    return nb_obj_new_small_int(nb_int_t(common_hal_rainbowio_colorwheel(nb_obj_get_float(n))));
}
static NB_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const nb_rom_map_elem_t rainbowio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_rainbowio)},
    {NB_ROM_QSTR(NB_QSTR_colorwheel), NB_ROM_PTR(&rainbowio_colorwheel_obj)},
};
static NB_DEFINE_CONST_DICT(rainbowio_globals, rainbowio_globals_table);

const nb_obj_module_t nb_module_rainbowio = {{&nb_type_module},
                                             const_cast<nb_obj_dict_t *>(&rainbowio_globals)};
NB_REGISTER_MODULE(NB_QSTR_rainbowio, nb_module_rainbowio);
