// The displayio module's table.

#include "shared-bindings/displayio/displayio.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/displayio/ondiskbitmap.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "shared-module/displayio/displays.h"
#include "supervisor/board_hooks.h"

// Assembles the displayio module from types defined in their own files, and holds the two
// functions that belong to no single type. This one is the common exit for using a deinitialised
// object, so that the types report it in the same words; it never returns, and callers such as
// live_bitmap rely on that to go on without a further check.
void displayio_raise_deinited_error(void) {
    nb_raise_ValueError(NB_ERROR_TEXT(
        "Object has been deinitialized and can no longer be used. Create a new object."));
}

// Frees the display and bus slots so that new ones can be made; the console stops showing.
static nb_obj_t displayio_release_displays(void) {
    common_hal_displayio_release_displays();
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

// The keys are the names scripts see. KELPIE_TERMINAL differs from its neighbours: it leads to an
// existing group object, not to a type or function.
static const nb_rom_map_elem_t displayio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_displayio)},
    {NB_ROM_QSTR(NB_QSTR_Bitmap), NB_ROM_PTR(&displayio_bitmap_type)},
    {NB_ROM_QSTR(NB_QSTR_ColorConverter), NB_ROM_PTR(&displayio_colorconverter_type)},
    {NB_ROM_QSTR(NB_QSTR_Colorspace), NB_ROM_PTR(&displayio_colorspace_type)},
    {NB_ROM_QSTR(NB_QSTR_Group), NB_ROM_PTR(&displayio_group_type)},
    {NB_ROM_QSTR(NB_QSTR_OnDiskBitmap), NB_ROM_PTR(&displayio_ondiskbitmap_type)},
    {NB_ROM_QSTR(NB_QSTR_Palette), NB_ROM_PTR(&displayio_palette_type)},
    {NB_ROM_QSTR(NB_QSTR_TileGrid), NB_ROM_PTR(&displayio_tilegrid_type)},
    {NB_ROM_QSTR(NB_QSTR_release_displays), NB_ROM_PTR(&displayio_release_displays_obj)},
    {NB_ROM_QSTR(NB_QSTR_KELPIE_TERMINAL), NB_ROM_PTR(&kelpie_terminal_group)},
};
static NB_DEFINE_CONST_DICT(displayio_globals, displayio_globals_table);

// The extern declaration in displayio.h gives this constant external linkage; without it, a
// namespace-scope const would be private to this file in C++.
const nb_obj_module_t nb_module_displayio = {{&nb_type_module},
                                             const_cast<nb_obj_dict_t *>(&displayio_globals)};
NB_REGISTER_MODULE(NB_QSTR_displayio, nb_module_displayio);
