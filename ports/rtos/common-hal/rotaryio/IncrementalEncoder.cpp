// Quadrature decoding in the pin-change interrupt: each change of the two contacts' state moves
// sub_count by the transition table; a full `divisor` of steps one way moves the position.

#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "ports/rtos/common-hal/zephyr_error.h"
#include "shared-bindings/microcontroller/microcontroller.h"

#include <cstddef>

// +1 forward, -1 backward, 0 for no change or a skipped (invalid) transition; indexed by
// old state << 2 | new state.
static const int8_t transitions[16] = {0, -1, +1, 0, +1, 0, 0, -1, -1, 0, 0, +1, 0, +1, -1, 0};

// Encoders set up now; the list is changed with interrupts held off.
static rotaryio_incrementalencoder_obj_t *encoders;

void rotaryio_incrementalencoder_apply(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    int sub = self->sub_count + transitions[(self->state << 2) | (new_state & 3)];
    self->state = new_state & 3;
    if (sub >= self->divisor) {
        self->position = self->position + 1;
        sub = 0;
    } else if (sub <= -self->divisor) {
        self->position = self->position - 1;
        sub = 0;
    }
    self->sub_count = int8_t(sub);
}

static void pin_changed(rtos_device_t port, rtos_gpio_callback *cb, uint32_t pins) {
    (void)port;
    (void)pins;
    rotaryio_incrementalencoder_obj_t *self =
        reinterpret_cast<rotaryio_encoder_callback *>(cb)->encoder;
    if (self->pin_a == nullptr) {
        return;
    }
    int a = rtos_gpio_pin_get_raw(self->pin_a->port, self->pin_a->number);
    int b = rtos_gpio_pin_get_raw(self->pin_b->port, self->pin_b->number);
    if (a >= 0 && b >= 0) {
        rotaryio_incrementalencoder_apply(self, uint8_t(a << 1 | b));
    }
}

static void fail(rotaryio_incrementalencoder_obj_t *self, int err) {
    common_hal_rotaryio_incrementalencoder_deinit(self);
    raise_zephyr_error(err);
}

void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a,
                                                      const mcu_pin_obj_t *pin_b) {
    self->divisor = 4;
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    claim_pin(pin_a);
    claim_pin(pin_b);
    if (!rtos_device_is_ready(pin_a->port) || !rtos_device_is_ready(pin_b->port)) {
        fail(self, -RTOS_ENODEV);
    }
    int err =
        rtos_gpio_pin_configure(pin_a->port, pin_a->number, RTOS_GPIO_INPUT | RTOS_GPIO_PULL_UP);
    if (err == 0) {
        err = rtos_gpio_pin_configure(pin_b->port, pin_b->number,
                                      RTOS_GPIO_INPUT | RTOS_GPIO_PULL_UP);
    }
    if (err != 0) {
        fail(self, err);
    }
    self->callback_a = {{nullptr, pin_changed, 1u << pin_a->number}, self};
    self->callback_b = {{nullptr, pin_changed, 1u << pin_b->number}, self};
    common_hal_mcu_disable_interrupts();
    self->next = encoders;
    encoders = self;
    common_hal_mcu_enable_interrupts();
    err = rtos_gpio_add_callback(pin_a->port, &self->callback_a.callback);
    if (err == 0) {
        err = rtos_gpio_add_callback(pin_b->port, &self->callback_b.callback);
    }
    if (err == 0) {
        err =
            rtos_gpio_pin_interrupt_configure(pin_a->port, pin_a->number, RTOS_GPIO_INT_EDGE_BOTH);
    }
    if (err == 0) {
        err =
            rtos_gpio_pin_interrupt_configure(pin_b->port, pin_b->number, RTOS_GPIO_INT_EDGE_BOTH);
    }
    if (err != 0) {
        fail(self, err);
    }
    int a = rtos_gpio_pin_get_raw(pin_a->port, pin_a->number);
    int b = rtos_gpio_pin_get_raw(pin_b->port, pin_b->number);
    common_hal_mcu_disable_interrupts();
    self->state = uint8_t((a > 0 ? 2 : 0) | (b > 0 ? 1 : 0));
    self->sub_count = 0;
    self->position = 0;
    common_hal_mcu_enable_interrupts();
}

bool common_hal_rotaryio_incrementalencoder_deinited(
    const rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (self->pin_a == nullptr) {
        return;
    }
    rtos_gpio_pin_interrupt_configure(self->pin_a->port, self->pin_a->number,
                                      RTOS_GPIO_INT_DISABLE);
    rtos_gpio_pin_interrupt_configure(self->pin_b->port, self->pin_b->number,
                                      RTOS_GPIO_INT_DISABLE);
    rtos_gpio_remove_callback(self->pin_a->port, &self->callback_a.callback);
    rtos_gpio_remove_callback(self->pin_b->port, &self->callback_b.callback);
    common_hal_mcu_disable_interrupts();
    for (rotaryio_incrementalencoder_obj_t **link = &encoders; *link != nullptr;
         link = &(*link)->next) {
        if (*link == self) {
            *link = self->next;
            break;
        }
    }
    reset_pin(self->pin_a);
    reset_pin(self->pin_b);
    self->pin_a = nullptr;
    self->pin_b = nullptr;
    common_hal_mcu_enable_interrupts();
}

nb_int_t
common_hal_rotaryio_incrementalencoder_get_position(const rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self,
                                                         nb_int_t position) {
    self->position = position;
}

int8_t
common_hal_rotaryio_incrementalencoder_get_divisor(const rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self,
                                                        int8_t divisor) {
    self->divisor = divisor;
}

void rotaryio_reset(void) {
    while (encoders != nullptr) {
        common_hal_rotaryio_incrementalencoder_deinit(encoders);
    }
}
