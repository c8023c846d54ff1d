// supervisor.runtime (the run loop's state as properties) and the RunReason enumeration.

#include "shared-bindings/supervisor/supervisor.h"

#include "py/objexcept.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-module/displayio/displays.h"
#include "supervisor/reload.h"
#include "supervisor/serial.h"
#include "supervisor/status_led.h"

// ---- RunReason -------------------------------------------------------------------------------

static const kl_enum_obj_t run_reason_startup = {
    {&supervisor_run_reason_type}, RUN_REASON_STARTUP, int16_t(NB_QSTR_STARTUP)};
// A member pairs a run-loop constant with the qstr of its own name, and the two must stay matched,
// since the constant is what the supervisor reports and the qstr is what the member is called. The
// explicit int16_t cast narrows the qstr, so its number has to fit in 16 bits.
static const kl_enum_obj_t run_reason_auto_reload = {
    {&supervisor_run_reason_type}, RUN_REASON_AUTO_RELOAD, int16_t(NB_QSTR_AUTO_RELOAD)};
static const kl_enum_obj_t run_reason_supervisor_reload = {{&supervisor_run_reason_type},
                                                           RUN_REASON_SUPERVISOR_RELOAD,
                                                           int16_t(NB_QSTR_SUPERVISOR_RELOAD)};
static const kl_enum_obj_t run_reason_repl_reload = {
    {&supervisor_run_reason_type}, RUN_REASON_REPL_RELOAD, int16_t(NB_QSTR_REPL_RELOAD)};

// Makes the members readable as attributes of the class, such as RunReason.STARTUP. The type has
// no other link to its members, so a new run reason needs both a member object above and a row
// here.
static const nb_rom_map_elem_t run_reason_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_STARTUP), NB_ROM_PTR(&run_reason_startup)},
    {NB_ROM_QSTR(NB_QSTR_AUTO_RELOAD), NB_ROM_PTR(&run_reason_auto_reload)},
    {NB_ROM_QSTR(NB_QSTR_SUPERVISOR_RELOAD), NB_ROM_PTR(&run_reason_supervisor_reload)},
    {NB_ROM_QSTR(NB_QSTR_REPL_RELOAD), NB_ROM_PTR(&run_reason_repl_reload)},
};
static NB_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

// Drops the print kind, so str() and repr() of a member give the same text. The module's qstr is
// passed along because the shared enum printer serves types of other modules too.
static void run_reason_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    kl_enum_print(print, self, NB_QSTR_supervisor);
}

// The 2 counts the slots that follow (print and locals dict) and must agree with
// nb_obj_type_def_t<2> in supervisor.h. No make_new slot is given, so the static objects above
// stay the only members.
NB_DEFINE_TYPE(supervisor_run_reason_type, 2, NB_QSTR_RunReason, NB_TYPE_FLAG_NONE,
               nb_slot_print(run_reason_print), nb_slot_locals_dict(&run_reason_locals_dict));

// Turns the supervisor's numeric reason into the matching member object. The number is fetched on
// each call and not cached here. The function is declared in the header, so other C++ code can get
// the same member that the property returns.
nb_obj_t supervisor_run_reason_obj(void) {
    return kl_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason());
}

// ---- Runtime ---------------------------------------------------------------------------------

static nb_obj_t runtime_get_usb_connected(nb_obj_t self) {
    (void)self;
    return nb_const_false; // no USB device stack on this board
}
// Properties call their accessors as ordinary function objects with the instance as the single
// argument, which is why each getter is wrapped like this and takes a self it does not use.
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);

// Queries the serial layer at each read, so a program can poll the property in a loop and see a
// change.
static nb_obj_t runtime_get_serial_connected(nb_obj_t self) {
    (void)self;
    return nb_obj_new_bool(serial_connected());
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);

static nb_obj_t runtime_get_serial_bytes_available(nb_obj_t self) {
    (void)self;
    // Converted from an unsigned count, so a large value cannot come out negative. Zero means that
    // there is nothing to read.
    return nb_obj_new_int_from_uint(serial_bytes_available());
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj,
                                 runtime_get_serial_bytes_available);

static nb_obj_t runtime_get_run_reason(nb_obj_t self) {
    (void)self;
    return supervisor_run_reason_obj();
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);

// Serves as a getter that raises when the property is read. The name therefore still exists on the
// object, and a program gets NotImplementedError where an absent name would give AttributeError.
static nb_obj_t runtime_not_implemented(nb_obj_t self) {
    (void)self;
    nb_raise_NotImplementedError(nullptr);
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_not_implemented);

static nb_obj_t runtime_get_autoreload(nb_obj_t self) {
    (void)self;
    return nb_obj_new_bool(autoreload_is_enabled());
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);

// Follows Python truth rules and does not insist on a bool: 1 or a non-empty list enables
// auto-reload, while 0 or None disables it.
static nb_obj_t runtime_set_autoreload(nb_obj_t self, nb_obj_t enabled) {
    (void)self;
    if (nb_obj_is_true(enabled)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    // A function object has to return some object; the assignment that triggered the setter
    // discards it.
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);

// Constant getter for a feature that is reported as off. It pairs with a setter that raises.
static nb_obj_t runtime_get_false(nb_obj_t self) {
    (void)self;
    return nb_const_false;
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_false);

// Raises for whatever value is assigned, even False, which is what the getter already reports.
static nb_obj_t runtime_set_not_implemented(nb_obj_t self, nb_obj_t value) {
    (void)self;
    (void)value;
    nb_raise_NotImplementedError(nullptr);
}
static NB_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_not_implemented);

static nb_obj_t runtime_get_rgb_status_brightness(nb_obj_t self) {
    (void)self;
    // The setter admits 0 to 255, which fits a small int with room to spare, so no heap object is
    // needed.
    return nb_obj_new_small_int(get_status_brightness());
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj,
                                 runtime_get_rgb_status_brightness);

static nb_obj_t runtime_set_rgb_status_brightness(nb_obj_t self, nb_obj_t level) {
    (void)self;
    // The type check comes first, because the range check works on a plain integer.
    nb_int_t brightness = nb_arg_validate_type_int(level, NB_QSTR_brightness);
    // The range is checked before the cast to uint8_t. Without it 256 would wrap to 0 and -1 to
    // 255; here both raise, and the current brightness is left as it was.
    set_status_brightness(
        uint8_t(nb_arg_validate_int_range(brightness, 0, 255, NB_QSTR_brightness)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj,
                                 runtime_set_rgb_status_brightness);

static nb_obj_t runtime_get_display(nb_obj_t self) {
    (void)self;
    return common_hal_displayio_get_primary_display();
}
static NB_DEFINE_CONST_FUN_OBJ_1(runtime_get_display_obj, runtime_get_display);

// Forwards the object unchanged, so displayio decides which values it accepts as the primary
// display.
static nb_obj_t runtime_set_display(nb_obj_t self, nb_obj_t display) {
    (void)self;
    common_hal_displayio_set_primary_display(display);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);

// The three entries after the base are getter, setter and deleter. None in the setter's place
// makes the property read-only, and None in the last place rules out del.
static const nb_obj_property_t runtime_usb_connected = {
    {&nb_type_property}, NB_ROM_PTR(&runtime_get_usb_connected_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t runtime_serial_connected = {
    {&nb_type_property},
    NB_ROM_PTR(&runtime_get_serial_connected_obj),
    nb_const_none,
    nb_const_none};
static const nb_obj_property_t runtime_serial_bytes_available = {
    {&nb_type_property},
    NB_ROM_PTR(&runtime_get_serial_bytes_available_obj),
    nb_const_none,
    nb_const_none};
static const nb_obj_property_t runtime_run_reason = {
    {&nb_type_property}, NB_ROM_PTR(&runtime_get_run_reason_obj), nb_const_none, nb_const_none};
// Read-only like the ones above, but its getter raises, so neither reading nor assigning gives a
// result.
static const nb_obj_property_t runtime_safe_mode_reason = {
    {&nb_type_property},
    NB_ROM_PTR(&runtime_get_safe_mode_reason_obj),
    nb_const_none,
    nb_const_none};
// Filling the setter's place is what makes this property assignable.
static const nb_obj_property_t runtime_autoreload = {{&nb_type_property},
                                                     NB_ROM_PTR(&runtime_get_autoreload_obj),
                                                     NB_ROM_PTR(&runtime_set_autoreload_obj),
                                                     nb_const_none};
// Has a setter only so that an assignment raises NotImplementedError and not the error for a
// read-only attribute.
static const nb_obj_property_t runtime_ble_workflow = {{&nb_type_property},
                                                       NB_ROM_PTR(&runtime_get_ble_workflow_obj),
                                                       NB_ROM_PTR(&runtime_set_ble_workflow_obj),
                                                       nb_const_none};
static const nb_obj_property_t runtime_rgb_status_brightness = {
    {&nb_type_property},
    NB_ROM_PTR(&runtime_get_rgb_status_brightness_obj),
    NB_ROM_PTR(&runtime_set_rgb_status_brightness_obj),
    nb_const_none};
static const nb_obj_property_t runtime_display = {{&nb_type_property},
                                                  NB_ROM_PTR(&runtime_get_display_obj),
                                                  NB_ROM_PTR(&runtime_set_display_obj),
                                                  nb_const_none};

// Maps attribute names to the property objects, not to the getters. An entry that pointed at a
// getter would show up as a method the program has to call.
static const nb_rom_map_elem_t runtime_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_usb_connected), NB_ROM_PTR(&runtime_usb_connected)},
    {NB_ROM_QSTR(NB_QSTR_serial_connected), NB_ROM_PTR(&runtime_serial_connected)},
    {NB_ROM_QSTR(NB_QSTR_serial_bytes_available), NB_ROM_PTR(&runtime_serial_bytes_available)},
    {NB_ROM_QSTR(NB_QSTR_run_reason), NB_ROM_PTR(&runtime_run_reason)},
    {NB_ROM_QSTR(NB_QSTR_safe_mode_reason), NB_ROM_PTR(&runtime_safe_mode_reason)},
    {NB_ROM_QSTR(NB_QSTR_autoreload), NB_ROM_PTR(&runtime_autoreload)},
    {NB_ROM_QSTR(NB_QSTR_ble_workflow), NB_ROM_PTR(&runtime_ble_workflow)},
    {NB_ROM_QSTR(NB_QSTR_rgb_status_brightness), NB_ROM_PTR(&runtime_rgb_status_brightness)},
    {NB_ROM_QSTR(NB_QSTR_display), NB_ROM_PTR(&runtime_display)},
};
static NB_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

// The special-accessors flag tells attribute lookup to check for properties in the locals dict and
// run their accessors. Without it, reading runtime.autoreload would give the property object
// itself, and assigning would not reach the setter.
static NB_DEFINE_TYPE(supervisor_runtime_type, 1, NB_QSTR_Runtime,
                      NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                      nb_slot_locals_dict(&runtime_locals_dict));

// The one instance holds nothing but its type pointer. The accessors ignore self and ask the
// supervisor, serial or displayio code, so the object can be constant and needs no construction.
const nb_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};
