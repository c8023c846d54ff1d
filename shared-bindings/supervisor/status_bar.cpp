// supervisor.status_bar: which channels the status bar goes to.

#include "shared-bindings/supervisor/supervisor.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "supervisor/status_bar.h"

// Exposes the supervisor's console and display switches for the status bar as two properties of
// one constant object. A read or write runs a small getter or setter that calls straight into the
// supervisor, so no state is kept here. The functions are wrapped as constant function objects,
// paired into property records and found through the type's locals dictionary.
static nb_obj_t status_bar_get_console(nb_obj_t self) {
    (void)self;
    return nb_obj_new_bool(supervisor_status_bar_get_console());
}
static NB_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);

// Takes an object of whatever type and uses its truth value, so 0 or None switches the console off
// and 1 switches it on.
static nb_obj_t status_bar_set_console(nb_obj_t self, nb_obj_t enabled) {
    (void)self;
    supervisor_status_bar_set_console(nb_obj_is_true(enabled));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);

static nb_obj_t status_bar_get_display(nb_obj_t self) {
    (void)self;
    return nb_obj_new_bool(supervisor_status_bar_get_display());
}
static NB_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);

static nb_obj_t status_bar_set_display(nb_obj_t self, nb_obj_t enabled) {
    (void)self;
    supervisor_status_bar_set_display(nb_obj_is_true(enabled));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);

static const nb_obj_property_t status_bar_console = {
    {&nb_type_property}, NB_ROM_PTR(&status_bar_get_console_obj),
    NB_ROM_PTR(&status_bar_set_console_obj), nb_const_none};
static const nb_obj_property_t status_bar_display = {
    {&nb_type_property}, NB_ROM_PTR(&status_bar_get_display_obj),
    NB_ROM_PTR(&status_bar_set_display_obj), nb_const_none};

static const nb_rom_map_elem_t status_bar_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_console), NB_ROM_PTR(&status_bar_console)},
    {NB_ROM_QSTR(NB_QSTR_display), NB_ROM_PTR(&status_bar_display)},
};
static NB_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

// The flag tells attribute access that the locals hold properties, whose getter and setter must
// run instead of a plain load or store.
static NB_DEFINE_TYPE(supervisor_status_bar_type, 1, NB_QSTR_StatusBar,
                      NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                      nb_slot_locals_dict(&status_bar_locals_dict));

// Holds nothing but its type pointer, which is why it can be constant.
const nb_obj_base_t supervisor_status_bar_obj = {&supervisor_status_bar_type};
