#pragma once
// rotaryio.IncrementalEncoder: a quadrature encoder on two pins, counted by pin-change
// interrupts.

#include <cstdint>

#include "py/obj.h"
#include "rtos/rtos_devices.h"
#include "shared-bindings/microcontroller/Pin.h"

struct rotaryio_incrementalencoder_obj_t;

// A pin's interrupt record with the way back to its encoder.
struct rotaryio_encoder_callback {
    rtos_gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    nb_obj_base_t base;
    const mcu_pin_obj_t *pin_a; // null after deinit
    const mcu_pin_obj_t *pin_b;
    rotaryio_encoder_callback callback_a;
    rotaryio_encoder_callback callback_b;
    volatile uint8_t state; // A << 1 | B
    volatile int8_t sub_count;
    int8_t divisor;
    volatile nb_int_t position;
    rotaryio_incrementalencoder_obj_t *next; // the encoders that are set up
};

extern const nb_obj_type_def_t<2> rotaryio_incrementalencoder_type;

// Sets the encoder up on both pins (inputs with pull-up, interrupts on both edges); an RTOS error
// deinitialises it and raises OSError through raise_zephyr_error.
void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a,
                                                      const mcu_pin_obj_t *pin_b);
// Removes the interrupts and callbacks and forgets the pins. Idempotent.
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(const rotaryio_incrementalencoder_obj_t *self);
nb_int_t
common_hal_rotaryio_incrementalencoder_get_position(const rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self,
                                                         nb_int_t position);
// State changes per count, 1 to 127 (already checked).
int8_t
common_hal_rotaryio_incrementalencoder_get_divisor(const rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self,
                                                        int8_t divisor);
// Counts one change of state (A << 1 | B) into sub_count and position. Interrupt context.
void rotaryio_incrementalencoder_apply(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);
// End of a run: deinitialises every encoder still set up, whose records the heap is about to
// lose.
void rotaryio_reset(void);
