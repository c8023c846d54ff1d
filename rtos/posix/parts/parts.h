#pragma once
// Kinds of simulated parts that the board description file can wire to a bus. Each kind is one
// small file with a `create` function that reads its entry's keys through the accessors below,
// builds the part and attaches it (rtos/posix/host_devices.h); parts.cpp lists the kinds.
// Host-only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum host_part_bus : uint8_t { HOST_PART_I2C, HOST_PART_SPI, HOST_PART_UART };

// One entry of the description file ([[i2c]], [[spi]] or [[uart]]).
struct host_part_args;

// Readers of the entry's keys. Each returns false after recording a problem that names the key
// and its line; a key that is never read is reported as unknown after `create` returns.
bool host_args_int(host_part_args *args, const char *key, int64_t min, int64_t max, int64_t *out);
bool host_args_int_or(host_part_args *args, const char *key, int64_t min, int64_t max,
                      int64_t fallback, int64_t *out);
// A pin name "P_00".."P_29"; `*pin` is -1 when the key is absent and not required.
bool host_args_pin(host_part_args *args, const char *key, bool required, int *pin);
bool host_args_string(host_part_args *args, const char *key, bool required, std::string *out);
// true or false; `fallback` when the key is absent.
bool host_args_bool_or(host_part_args *args, const char *key, bool fallback, bool *out);
// A required file name; a relative one is taken from the description file's folder.
bool host_args_path(host_part_args *args, const char *key, std::string *out);
// An array of integers 0-255; empty when the key is absent.
bool host_args_bytes(host_part_args *args, const char *key, std::vector<uint8_t> *out);
// Records a problem at the entry's line; returns false.
bool host_args_fail(host_part_args *args, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

struct host_part_kind {
    host_part_bus bus;
    const char *name; // the entry's `kind`
    // Builds the part from the entry and attaches it; false after host_args_fail or a reader's
    // error.
    bool (*create)(host_part_args *args);
};

extern const host_part_kind host_part_kinds[];
extern const size_t host_part_kind_count;

// The kinds' create functions (one file each).
bool host_part_i2c_registers(host_part_args *args);
bool host_part_i2c_oled(host_part_args *args);
bool host_part_spi_loopback(host_part_args *args);
bool host_part_spi_panel(host_part_args *args);
bool host_part_spi_sdcard(host_part_args *args);
bool host_part_spi_epaper(host_part_args *args);
bool host_part_spi_memory_lcd(host_part_args *args);
bool host_part_uart_loopback(host_part_args *args);
bool host_part_uart_pty(host_part_args *args);
