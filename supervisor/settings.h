#pragma once
// Reader of "/settings.toml": one key per call, scanned from the start of the file, values into
// caller buffers. Works before the interpreter exists and allocates nothing.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

// A fixed-size output buffer: bytes beyond `capacity` are counted in `len` but not stored.
struct settings_buf_t {
    char *data;
    size_t capacity;
    size_t len;
};

// The value's bytes (escapes resolved for strings) appended to `out`; `quoted` tells whether the
// value was a string.
settings_err_t settings_get_buf(const char *key, settings_buf_t *out, bool *quoted);
// The value into `buffer`, terminated; SETTINGS_ERR_LENGTH when it does not fit.
settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size,
                                           bool *quoted);
// String value (a bare value is SETTINGS_ERR_BAD_VALUE). Reports errors on the console.
settings_err_t settings_get_str(const char *key, char *buffer, size_t size);
// Integer (automatic base: 0x1F hexadecimal, leading 0 octal). Reports errors on the console.
settings_err_t settings_get_int(const char *key, int32_t *value);
// Float ("inf", "nan", a decimal number). Reports errors on the console.
settings_err_t settings_get_float(const char *key, float *value);
// Boolean: bare true or false.
settings_err_t settings_get_bool(const char *key, bool *value);
// The value's bytes appended to `vstr` (grown to fit); `quoted` tells whether it was a string.
// Needs a running interpreter (the builder grows in its heap).
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
// A str for a string value; otherwise a bool, an int or a float, whichever reads the value
// whole; none fits: SETTINGS_ERR_BAD_VALUE. Needs a running interpreter; reports nothing.
settings_err_t settings_get_obj(const char *key, nb_obj_t *value);
