// I2C over the RTOS I2C driver. The bus mutex nests on its owner, so the lock's state is kept in
// `has_lock` too: a second try_lock from the same thread (a background task while the program
// holds the bus) must fail, not share the transaction.

#include "shared-bindings/busio/I2C.h"

static busio_i2c_obj_t board_i2c;

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, rtos_device_t device) {
    self->i2c_device = device;
    self->mutex = rtos_mutex_create();
    self->has_lock = false;
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (self->has_lock || self->mutex == nullptr) {
        return false;
    }
    self->has_lock = rtos_mutex_lock(self->mutex, RTOS_NO_WAIT);
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    if (self->has_lock) {
        self->has_lock = false;
        rtos_mutex_unlock(self->mutex);
    }
}

static int errno_of(int result) {
    if (result == 0) {
        return 0;
    }
    if (result == -RTOS_EBUSY) {
        return 16;
    }
    if (result == -RTOS_ENOTSUP) {
        return 95;
    }
    return 5;
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    rtos_i2c_msg msg = {nullptr, 0, RTOS_I2C_MSG_WRITE | RTOS_I2C_MSG_STOP};
    return rtos_i2c_transfer(self->i2c_device, &msg, 1, address) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                               size_t len) {
    rtos_i2c_msg msg = {const_cast<uint8_t *>(data), uint32_t(len),
                        RTOS_I2C_MSG_WRITE | RTOS_I2C_MSG_STOP};
    return errno_of(rtos_i2c_transfer(self->i2c_device, &msg, 1, address));
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t len) {
    if (len == 0) {
        return 0;
    }
    rtos_i2c_msg msg = {data, uint32_t(len), RTOS_I2C_MSG_READ | RTOS_I2C_MSG_STOP};
    return errno_of(rtos_i2c_transfer(self->i2c_device, &msg, 1, address));
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address,
                                    const uint8_t *out_data, size_t out_len, uint8_t *in_data,
                                    size_t in_len) {
    rtos_i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out_data), uint32_t(out_len), RTOS_I2C_MSG_WRITE},
        {in_data, uint32_t(in_len), RTOS_I2C_MSG_RESTART | RTOS_I2C_MSG_READ | RTOS_I2C_MSG_STOP},
    };
    return errno_of(rtos_i2c_transfer(self->i2c_device, msgs, 2, address));
}

busio_i2c_obj_t *common_hal_board_get_i2c(void) {
    if (board_i2c.i2c_device == nullptr) {
        common_hal_busio_i2c_construct_from_device(&board_i2c, &rtos_device_i2c1);
    }
    return &board_i2c;
}

void common_hal_busio_i2c_reset_board_bus(void) {
    // A program that ended holding the board bus must not keep it from the next one.
    if (board_i2c.i2c_device != nullptr) {
        common_hal_busio_i2c_unlock(&board_i2c);
    }
}
