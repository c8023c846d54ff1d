// The digitalio module: DigitalInOut and its three enumerations.

#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/enum.h"
#include "py/objdict.h"
#include "py/objmodule.h"

// Makes the digitalio names that Python code imports, all as constant tables; the pin work itself
// is behind the DigitalInOut type. Each enumeration is a closed ring: a member object points to
// its type and carries the C enumerator and its name, while the type's locals dict leads from the
// name back to the member. The header's extern declarations let the members refer to a type that
// is defined after them. The three types share this printer, which adds the module name to what
// kl_enum_print shows.
static void digitalio_enum_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    kl_enum_print(print, self, NB_QSTR_digitalio);
}

static const kl_enum_obj_t direction_input = {
    {&digitalio_direction_type}, DIRECTION_INPUT, int16_t(NB_QSTR_INPUT)};
static const kl_enum_obj_t direction_output = {
    {&digitalio_direction_type}, DIRECTION_OUTPUT, int16_t(NB_QSTR_OUTPUT)};
static const nb_rom_map_elem_t direction_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_INPUT), NB_ROM_PTR(&direction_input)},
    {NB_ROM_QSTR(NB_QSTR_OUTPUT), NB_ROM_PTR(&direction_output)},
};
static NB_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);
// The 2 is the number of slots listed and must equal the template argument of the extern
// declaration in the header. There is no constructor slot; the members are the constants above.
NB_DEFINE_TYPE(digitalio_direction_type, 2, NB_QSTR_Direction, NB_TYPE_FLAG_NONE,
               nb_slot_print(digitalio_enum_print), nb_slot_locals_dict(&direction_locals_dict));

static const kl_enum_obj_t drive_mode_push_pull = {
    {&digitalio_drive_mode_type}, DRIVE_MODE_PUSH_PULL, int16_t(NB_QSTR_PUSH_PULL)};
static const kl_enum_obj_t drive_mode_open_drain = {
    {&digitalio_drive_mode_type}, DRIVE_MODE_OPEN_DRAIN, int16_t(NB_QSTR_OPEN_DRAIN)};
static const nb_rom_map_elem_t drive_mode_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_PUSH_PULL), NB_ROM_PTR(&drive_mode_push_pull)},
    {NB_ROM_QSTR(NB_QSTR_OPEN_DRAIN), NB_ROM_PTR(&drive_mode_open_drain)},
};
static NB_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);
NB_DEFINE_TYPE(digitalio_drive_mode_type, 2, NB_QSTR_DriveMode, NB_TYPE_FLAG_NONE,
               nb_slot_print(digitalio_enum_print), nb_slot_locals_dict(&drive_mode_locals_dict));

// PULL_NONE has no member object, so Pull offers Python just UP and DOWN.
static const kl_enum_obj_t pull_up = {{&digitalio_pull_type}, PULL_UP, int16_t(NB_QSTR_UP)};
static const kl_enum_obj_t pull_down = {{&digitalio_pull_type}, PULL_DOWN, int16_t(NB_QSTR_DOWN)};
static const nb_rom_map_elem_t pull_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_UP), NB_ROM_PTR(&pull_up)},
    {NB_ROM_QSTR(NB_QSTR_DOWN), NB_ROM_PTR(&pull_down)},
};
static NB_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);
NB_DEFINE_TYPE(digitalio_pull_type, 2, NB_QSTR_Pull, NB_TYPE_FLAG_NONE,
               nb_slot_print(digitalio_enum_print), nb_slot_locals_dict(&pull_locals_dict));

static const nb_rom_map_elem_t digitalio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_digitalio)},
    {NB_ROM_QSTR(NB_QSTR_DigitalInOut), NB_ROM_PTR(&digitalio_digitalinout_type)},
    {NB_ROM_QSTR(NB_QSTR_Direction), NB_ROM_PTR(&digitalio_direction_type)},
    {NB_ROM_QSTR(NB_QSTR_DriveMode), NB_ROM_PTR(&digitalio_drive_mode_type)},
    {NB_ROM_QSTR(NB_QSTR_Pull), NB_ROM_PTR(&digitalio_pull_type)},
};
static NB_DEFINE_CONST_DICT(digitalio_globals, digitalio_globals_table);

NB_REGISTER_MODULE(NB_QSTR_digitalio, nb_module_digitalio);
// The const_cast only fits the constant dict to the field's pointer type. Nothing may write
// through it, since modifying a const object is undefined behaviour.
const nb_obj_module_t nb_module_digitalio = {{&nb_type_module},
                                             const_cast<nb_obj_dict_t *>(&digitalio_globals)};
