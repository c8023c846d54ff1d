// microcontroller.cpu: clock, voltage, temperature, unique id and reset reason.

#include "shared-bindings/microcontroller/Processor.h"

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-bindings/microcontroller/mcu_enums.h"

static nb_obj_t processor_get_frequency(nb_obj_t self) {
    (void)self;
    return nb_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
static NB_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);

static nb_obj_t processor_get_voltage(nb_obj_t self) {
    (void)self;
    return nb_obj_new_float(common_hal_mcu_processor_get_voltage());
}
static NB_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);

static nb_obj_t processor_get_temperature(nb_obj_t self) {
    (void)self;
    float t = common_hal_mcu_processor_get_temperature();
    return t != t ? nb_const_none : nb_obj_new_float(t);
}
static NB_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);

static nb_obj_t processor_get_uid(nb_obj_t self) {
    (void)self;
    uint8_t raw[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw);
    return nb_obj_new_bytearray(sizeof raw, raw);
}
static NB_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);

static nb_obj_t processor_get_reset_reason(nb_obj_t self) {
    (void)self;
    return kl_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
static NB_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);

static const nb_obj_property_t processor_frequency = {
    {&nb_type_property}, NB_ROM_PTR(&processor_get_frequency_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t processor_voltage = {
    {&nb_type_property}, NB_ROM_PTR(&processor_get_voltage_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t processor_temperature = {
    {&nb_type_property}, NB_ROM_PTR(&processor_get_temperature_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t processor_uid = {
    {&nb_type_property}, NB_ROM_PTR(&processor_get_uid_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t processor_reset_reason = {
    {&nb_type_property}, NB_ROM_PTR(&processor_get_reset_reason_obj), nb_const_none, nb_const_none};

static const nb_rom_map_elem_t processor_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_frequency), NB_ROM_PTR(&processor_frequency)},
    {NB_ROM_QSTR(NB_QSTR_voltage), NB_ROM_PTR(&processor_voltage)},
    {NB_ROM_QSTR(NB_QSTR_temperature), NB_ROM_PTR(&processor_temperature)},
    {NB_ROM_QSTR(NB_QSTR_uid), NB_ROM_PTR(&processor_uid)},
    {NB_ROM_QSTR(NB_QSTR_reset_reason), NB_ROM_PTR(&processor_reset_reason)},
};
static NB_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

static NB_DEFINE_TYPE(mcu_processor_type, 1, NB_QSTR_Processor, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                      nb_slot_locals_dict(&processor_locals_dict));

const nb_obj_base_t common_hal_mcu_processor_obj = {&mcu_processor_type};
