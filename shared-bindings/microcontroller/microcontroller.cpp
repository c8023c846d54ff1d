// The microcontroller module: the processor, delays, the interrupt switch, reset and run mode,
// the pins and the non-volatile memory.

#include "shared-bindings/microcontroller/microcontroller.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/mcu_enums.h"
#include "shared-bindings/nvm/ByteArray.h"

static void mcu_enum_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    kl_enum_print(print, self, NB_QSTR_microcontroller);
}

static const kl_enum_obj_t reset_reason_power_on = {
    {&mcu_reset_reason_type}, 0, int16_t(NB_QSTR_POWER_ON)};
static const kl_enum_obj_t reset_reason_brownout = {
    {&mcu_reset_reason_type}, 1, int16_t(NB_QSTR_BROWNOUT)};
static const kl_enum_obj_t reset_reason_software = {
    {&mcu_reset_reason_type}, 2, int16_t(NB_QSTR_SOFTWARE)};
static const kl_enum_obj_t reset_reason_deep_sleep_alarm = {
    {&mcu_reset_reason_type}, 3, int16_t(NB_QSTR_DEEP_SLEEP_ALARM)};
static const kl_enum_obj_t reset_reason_reset_pin = {
    {&mcu_reset_reason_type}, 4, int16_t(NB_QSTR_RESET_PIN)};
static const kl_enum_obj_t reset_reason_watchdog = {
    {&mcu_reset_reason_type}, 5, int16_t(NB_QSTR_WATCHDOG)};
static const kl_enum_obj_t reset_reason_unknown = {
    {&mcu_reset_reason_type}, 6, int16_t(NB_QSTR_UNKNOWN)};
static const kl_enum_obj_t reset_reason_rescue_debug = {
    {&mcu_reset_reason_type}, 7, int16_t(NB_QSTR_RESCUE_DEBUG)};
static const nb_rom_map_elem_t reset_reason_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_POWER_ON), NB_ROM_PTR(&reset_reason_power_on)},
    {NB_ROM_QSTR(NB_QSTR_BROWNOUT), NB_ROM_PTR(&reset_reason_brownout)},
    {NB_ROM_QSTR(NB_QSTR_SOFTWARE), NB_ROM_PTR(&reset_reason_software)},
    {NB_ROM_QSTR(NB_QSTR_DEEP_SLEEP_ALARM), NB_ROM_PTR(&reset_reason_deep_sleep_alarm)},
    {NB_ROM_QSTR(NB_QSTR_RESET_PIN), NB_ROM_PTR(&reset_reason_reset_pin)},
    {NB_ROM_QSTR(NB_QSTR_WATCHDOG), NB_ROM_PTR(&reset_reason_watchdog)},
    {NB_ROM_QSTR(NB_QSTR_UNKNOWN), NB_ROM_PTR(&reset_reason_unknown)},
    {NB_ROM_QSTR(NB_QSTR_RESCUE_DEBUG), NB_ROM_PTR(&reset_reason_rescue_debug)},
};
static NB_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);
NB_DEFINE_TYPE(mcu_reset_reason_type, 2, NB_QSTR_ResetReason, NB_TYPE_FLAG_NONE,
               nb_slot_print(mcu_enum_print), nb_slot_locals_dict(&reset_reason_locals_dict));

static const kl_enum_obj_t run_mode_uf2 = {{&mcu_run_mode_type}, 0, int16_t(NB_QSTR_UF2)};
static const kl_enum_obj_t run_mode_normal = {{&mcu_run_mode_type}, 1, int16_t(NB_QSTR_NORMAL)};
static const kl_enum_obj_t run_mode_safe_mode = {
    {&mcu_run_mode_type}, 2, int16_t(NB_QSTR_SAFE_MODE)};
static const kl_enum_obj_t run_mode_bootloader = {
    {&mcu_run_mode_type}, 3, int16_t(NB_QSTR_BOOTLOADER)};
static const nb_rom_map_elem_t run_mode_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_UF2), NB_ROM_PTR(&run_mode_uf2)},
    {NB_ROM_QSTR(NB_QSTR_NORMAL), NB_ROM_PTR(&run_mode_normal)},
    {NB_ROM_QSTR(NB_QSTR_SAFE_MODE), NB_ROM_PTR(&run_mode_safe_mode)},
    {NB_ROM_QSTR(NB_QSTR_BOOTLOADER), NB_ROM_PTR(&run_mode_bootloader)},
};
static NB_DEFINE_CONST_DICT(run_mode_locals_dict, run_mode_locals_table);
NB_DEFINE_TYPE(mcu_run_mode_type, 2, NB_QSTR_RunMode, NB_TYPE_FLAG_NONE,
               nb_slot_print(mcu_enum_print), nb_slot_locals_dict(&run_mode_locals_dict));

static nb_obj_t mcu_delay_us(nb_obj_t delay) {
    nb_int_t us = nb_obj_get_int(delay);
    if (us > 0) {
        common_hal_mcu_delay_us(uint32_t(us));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static nb_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static nb_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static nb_obj_t mcu_on_next_reset(nb_obj_t run_mode) {
    if (nb_obj_get_type(run_mode) != &mcu_run_mode_type) {
        nb_arg_error_invalid(NB_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(
        mcu_runmode_t(nb_obj_to_ptr<const kl_enum_obj_t>(run_mode)->value));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static nb_obj_t mcu_reset(void) {
    common_hal_mcu_reset();
}
static NB_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

static const nb_rom_map_elem_t mcu_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_microcontroller)},
    {NB_ROM_QSTR(NB_QSTR_cpu), NB_ROM_PTR(&common_hal_mcu_processor_obj)},
    {NB_ROM_QSTR(NB_QSTR_delay_us), NB_ROM_PTR(&mcu_delay_us_obj)},
    {NB_ROM_QSTR(NB_QSTR_disable_interrupts), NB_ROM_PTR(&mcu_disable_interrupts_obj)},
    {NB_ROM_QSTR(NB_QSTR_enable_interrupts), NB_ROM_PTR(&mcu_enable_interrupts_obj)},
    {NB_ROM_QSTR(NB_QSTR_on_next_reset), NB_ROM_PTR(&mcu_on_next_reset_obj)},
    {NB_ROM_QSTR(NB_QSTR_reset), NB_ROM_PTR(&mcu_reset_obj)},
    {NB_ROM_QSTR(NB_QSTR_nvm), NB_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {NB_ROM_QSTR(NB_QSTR_watchdog), nb_const_none},
    {NB_ROM_QSTR(NB_QSTR_ResetReason), NB_ROM_PTR(&mcu_reset_reason_type)},
    {NB_ROM_QSTR(NB_QSTR_RunMode), NB_ROM_PTR(&mcu_run_mode_type)},
    {NB_ROM_QSTR(NB_QSTR_Pin), NB_ROM_PTR(&mcu_pin_type)},
    {NB_ROM_QSTR(NB_QSTR_pin), NB_ROM_PTR(&mcu_pin_module)},
};
static NB_DEFINE_CONST_DICT(mcu_globals, mcu_globals_table);

NB_REGISTER_MODULE(NB_QSTR_microcontroller, nb_module_microcontroller);
const nb_obj_module_t nb_module_microcontroller = {{&nb_type_module},
                                                   const_cast<nb_obj_dict_t *>(&mcu_globals)};
