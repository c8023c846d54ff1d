// Digital pins over the RTOS GPIO driver. No pin is active-low on this board: every
// configuration clears the pin's active-low bit first.

#include "shared-bindings/digitalio/DigitalInOut.h"

#include "rtos/rtos_devices.h"

static int configure(const mcu_pin_obj_t *pin, rtos_gpio_flags_t flags) {
    rtos_gpio_set_active_low(pin->port, rtos_gpio_get_active_low(pin->port) & ~(1u << pin->number));
    return rtos_gpio_pin_configure(pin->port, pin->number, flags);
}

static void write_level(const mcu_pin_obj_t *pin, bool value) {
    bool level = value != ((rtos_gpio_get_active_low(pin->port) >> pin->number) & 1);
    uint32_t mask = 1u << pin->number;
    int err = level ? rtos_gpio_port_set_bits_raw(pin->port, mask)
                    : rtos_gpio_port_clear_bits_raw(pin->port, mask);
    if (err != 0) {
        printk("Failed to set value %d\n", err);
    }
}

digitalinout_result_t
common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                            const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
    if (!rtos_device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        self->pin = nullptr;
        return DIGITALINOUT_PIN_BUSY;
    }
    if (configure(pin, RTOS_GPIO_INPUT) != 0) {
        self->pin = nullptr;
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin != nullptr) {
        reset_pin(self->pin);
        self->pin = nullptr;
    }
}

digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                  digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                   digitalio_drive_mode_t drive_mode) {
    // The latch first: a chip-select or reset line must not pulse when it becomes an output.
    write_level(self->pin, value);
    self->value = value;
    self->direction = DIRECTION_OUTPUT;
    return common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
}

digitalio_direction_t
common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    write_level(self->pin, value);
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    uint32_t bits = 0;
    rtos_gpio_port_get_raw(self->pin->port, &bits);
    bits ^= rtos_gpio_get_active_low(self->pin->port);
    return ((bits >> self->pin->number) & 1) != 0;
}

digitalinout_result_t
common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                 digitalio_drive_mode_t drive_mode) {
    rtos_gpio_flags_t flags = RTOS_GPIO_OUTPUT;
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= RTOS_GPIO_SINGLE_ENDED | RTOS_GPIO_OPEN_DRAIN;
    }
    int err = configure(self->pin, flags);
    if (err != 0) {
        printk("Failed to set drive mode %d\n", err);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t
common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    rtos_gpio_flags_t flags = RTOS_GPIO_INPUT;
    if (pull == PULL_UP) {
        flags |= RTOS_GPIO_PULL_UP;
    } else if (pull == PULL_DOWN) {
        flags |= RTOS_GPIO_PULL_DOWN;
    }
    if (configure(self->pin, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t
common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
