// The chip's 30 general-purpose pins, all on the GPIO port "gpio0", their type, and the
// microcontroller.pin module that lists them. Every pin is free on this port: claiming and
// resetting do nothing.

#include "ports/rtos/common-hal/microcontroller/Pin.h"

#include "py/map.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/print.h"

[[gnu::weak]] extern const nb_obj_dict_t board_module_globals;

qstr common_hal_mcu_pin_name(const mcu_pin_obj_t *pin) {
    const nb_map_t *map = &mcu_pin_globals.map;
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == NB_OBJ_FROM_PTR(pin)) {
            return nb_obj_qstr_value(map->table[i].key);
        }
    }
    return NB_QSTR_Pin;
}

// The first board name of the pin, so P_13 prints as board.LED; other pins by their chip name.
static void pin_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    // The board module may be left out of a build (unit tests): then chip names only.
    const nb_map_t *map = &board_module_globals != nullptr ? &board_module_globals.map : nullptr;
    for (size_t i = 0; map != nullptr && i < map->used; i++) {
        if (map->table[i].value == self) {
            nb_printf(print, "%q.%q", unsigned(NB_QSTR_board),
                      unsigned(nb_obj_qstr_value(map->table[i].key)));
            return;
        }
    }
    nb_printf(print, "%q.%q.%q", unsigned(NB_QSTR_microcontroller), unsigned(NB_QSTR_pin),
              unsigned(common_hal_mcu_pin_name(nb_obj_to_ptr<const mcu_pin_obj_t>(self))));
}

NB_DEFINE_TYPE(mcu_pin_type, 1, NB_QSTR_Pin, NB_TYPE_FLAG_NONE, nb_slot_print(pin_print));

const mcu_pin_obj_t pin_P_00 = {{&mcu_pin_type}, &rtos_device_gpio0, 0};
const mcu_pin_obj_t pin_P_01 = {{&mcu_pin_type}, &rtos_device_gpio0, 1};
const mcu_pin_obj_t pin_P_02 = {{&mcu_pin_type}, &rtos_device_gpio0, 2};
const mcu_pin_obj_t pin_P_03 = {{&mcu_pin_type}, &rtos_device_gpio0, 3};
const mcu_pin_obj_t pin_P_04 = {{&mcu_pin_type}, &rtos_device_gpio0, 4};
const mcu_pin_obj_t pin_P_05 = {{&mcu_pin_type}, &rtos_device_gpio0, 5};
const mcu_pin_obj_t pin_P_06 = {{&mcu_pin_type}, &rtos_device_gpio0, 6};
const mcu_pin_obj_t pin_P_07 = {{&mcu_pin_type}, &rtos_device_gpio0, 7};
const mcu_pin_obj_t pin_P_08 = {{&mcu_pin_type}, &rtos_device_gpio0, 8};
const mcu_pin_obj_t pin_P_09 = {{&mcu_pin_type}, &rtos_device_gpio0, 9};
const mcu_pin_obj_t pin_P_10 = {{&mcu_pin_type}, &rtos_device_gpio0, 10};
const mcu_pin_obj_t pin_P_11 = {{&mcu_pin_type}, &rtos_device_gpio0, 11};
const mcu_pin_obj_t pin_P_12 = {{&mcu_pin_type}, &rtos_device_gpio0, 12};
const mcu_pin_obj_t pin_P_13 = {{&mcu_pin_type}, &rtos_device_gpio0, 13};
const mcu_pin_obj_t pin_P_14 = {{&mcu_pin_type}, &rtos_device_gpio0, 14};
const mcu_pin_obj_t pin_P_15 = {{&mcu_pin_type}, &rtos_device_gpio0, 15};
const mcu_pin_obj_t pin_P_16 = {{&mcu_pin_type}, &rtos_device_gpio0, 16};
const mcu_pin_obj_t pin_P_17 = {{&mcu_pin_type}, &rtos_device_gpio0, 17};
const mcu_pin_obj_t pin_P_18 = {{&mcu_pin_type}, &rtos_device_gpio0, 18};
const mcu_pin_obj_t pin_P_19 = {{&mcu_pin_type}, &rtos_device_gpio0, 19};
const mcu_pin_obj_t pin_P_20 = {{&mcu_pin_type}, &rtos_device_gpio0, 20};
const mcu_pin_obj_t pin_P_21 = {{&mcu_pin_type}, &rtos_device_gpio0, 21};
const mcu_pin_obj_t pin_P_22 = {{&mcu_pin_type}, &rtos_device_gpio0, 22};
const mcu_pin_obj_t pin_P_23 = {{&mcu_pin_type}, &rtos_device_gpio0, 23};
const mcu_pin_obj_t pin_P_24 = {{&mcu_pin_type}, &rtos_device_gpio0, 24};
const mcu_pin_obj_t pin_P_25 = {{&mcu_pin_type}, &rtos_device_gpio0, 25};
const mcu_pin_obj_t pin_P_26 = {{&mcu_pin_type}, &rtos_device_gpio0, 26};
const mcu_pin_obj_t pin_P_27 = {{&mcu_pin_type}, &rtos_device_gpio0, 27};
const mcu_pin_obj_t pin_P_28 = {{&mcu_pin_type}, &rtos_device_gpio0, 28};
const mcu_pin_obj_t pin_P_29 = {{&mcu_pin_type}, &rtos_device_gpio0, 29};

static const nb_rom_map_elem_t pin_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_pin)},
    {NB_ROM_QSTR(NB_QSTR_P_00), NB_ROM_PTR(&pin_P_00)},
    {NB_ROM_QSTR(NB_QSTR_P_01), NB_ROM_PTR(&pin_P_01)},
    {NB_ROM_QSTR(NB_QSTR_P_02), NB_ROM_PTR(&pin_P_02)},
    {NB_ROM_QSTR(NB_QSTR_P_03), NB_ROM_PTR(&pin_P_03)},
    {NB_ROM_QSTR(NB_QSTR_P_04), NB_ROM_PTR(&pin_P_04)},
    {NB_ROM_QSTR(NB_QSTR_P_05), NB_ROM_PTR(&pin_P_05)},
    {NB_ROM_QSTR(NB_QSTR_P_06), NB_ROM_PTR(&pin_P_06)},
    {NB_ROM_QSTR(NB_QSTR_P_07), NB_ROM_PTR(&pin_P_07)},
    {NB_ROM_QSTR(NB_QSTR_P_08), NB_ROM_PTR(&pin_P_08)},
    {NB_ROM_QSTR(NB_QSTR_P_09), NB_ROM_PTR(&pin_P_09)},
    {NB_ROM_QSTR(NB_QSTR_P_10), NB_ROM_PTR(&pin_P_10)},
    {NB_ROM_QSTR(NB_QSTR_P_11), NB_ROM_PTR(&pin_P_11)},
    {NB_ROM_QSTR(NB_QSTR_P_12), NB_ROM_PTR(&pin_P_12)},
    {NB_ROM_QSTR(NB_QSTR_P_13), NB_ROM_PTR(&pin_P_13)},
    {NB_ROM_QSTR(NB_QSTR_P_14), NB_ROM_PTR(&pin_P_14)},
    {NB_ROM_QSTR(NB_QSTR_P_15), NB_ROM_PTR(&pin_P_15)},
    {NB_ROM_QSTR(NB_QSTR_P_16), NB_ROM_PTR(&pin_P_16)},
    {NB_ROM_QSTR(NB_QSTR_P_17), NB_ROM_PTR(&pin_P_17)},
    {NB_ROM_QSTR(NB_QSTR_P_18), NB_ROM_PTR(&pin_P_18)},
    {NB_ROM_QSTR(NB_QSTR_P_19), NB_ROM_PTR(&pin_P_19)},
    {NB_ROM_QSTR(NB_QSTR_P_20), NB_ROM_PTR(&pin_P_20)},
    {NB_ROM_QSTR(NB_QSTR_P_21), NB_ROM_PTR(&pin_P_21)},
    {NB_ROM_QSTR(NB_QSTR_P_22), NB_ROM_PTR(&pin_P_22)},
    {NB_ROM_QSTR(NB_QSTR_P_23), NB_ROM_PTR(&pin_P_23)},
    {NB_ROM_QSTR(NB_QSTR_P_24), NB_ROM_PTR(&pin_P_24)},
    {NB_ROM_QSTR(NB_QSTR_P_25), NB_ROM_PTR(&pin_P_25)},
    {NB_ROM_QSTR(NB_QSTR_P_26), NB_ROM_PTR(&pin_P_26)},
    {NB_ROM_QSTR(NB_QSTR_P_27), NB_ROM_PTR(&pin_P_27)},
    {NB_ROM_QSTR(NB_QSTR_P_28), NB_ROM_PTR(&pin_P_28)},
    {NB_ROM_QSTR(NB_QSTR_P_29), NB_ROM_PTR(&pin_P_29)},
};
NB_DEFINE_CONST_DICT(mcu_pin_globals, pin_globals_table);

const nb_obj_module_t mcu_pin_module = {{&nb_type_module},
                                        const_cast<nb_obj_dict_t *>(&mcu_pin_globals)};

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    (void)pin;
    return true;
}

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void claim_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}

void reset_pin(const mcu_pin_obj_t *pin) {
    (void)pin;
}
