#pragma once
// digitalio.DigitalInOut: one pin as a digital input or output, and the C interface behind it
// that other modules (status LED, display buses, SD cards) use directly.

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

enum digitalio_direction_t : uint8_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t : uint8_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t : uint8_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };
enum digitalinout_result_t : uint8_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

struct digitalio_digitalinout_obj_t {
    nb_obj_base_t base;
    const mcu_pin_obj_t *pin; // null after deinit
    digitalio_direction_t direction;
    bool value; // the last value written
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};

extern const nb_obj_type_def_t<2> digitalio_digitalinout_type;
extern const nb_obj_type_def_t<2> digitalio_direction_type;
extern const nb_obj_type_def_t<2> digitalio_drive_mode_type;
extern const nb_obj_type_def_t<2> digitalio_pull_type;

// Sets `self` up on `pin` as an input without pull. DIGITALINOUT_PIN_BUSY when the GPIO device
// is not ready (the object then holds no pin).
digitalinout_result_t
common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                            const mcu_pin_obj_t *pin);
bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self);
// Releases the pin; the object is deinitialised afterwards. Idempotent.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                  digitalio_pull_t pull);
// Writes `value` first and then enables the output, so the pin never shows the other level.
digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                   digitalio_drive_mode_t drive_mode);
digitalio_direction_t
common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// An output's last written value; an input's level.
bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self);
digitalinout_result_t
common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                 digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t
common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t
common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self);

// Raises the exception of a failed configuration result (nothing for DIGITALINOUT_OK).
void raise_digitalinout_result(digitalinout_result_t result);

// For modules that take a pin: None (when `allow_none`) stays None; a pin gets a new
// DigitalInOut owned by the caller (`*owns_pin` set), in the port heap when
// `use_port_allocation` (it then survives the interpreter) or in the interpreter heap. Raises
// TypeError "'%q' object does not support '%q'" for anything else, ValueError "%q init failed"
// when the pin cannot be set up, MemoryError.
nb_obj_t digitalinout_protocol_from_pin(nb_obj_t pin_or_none, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *owns_pin);
