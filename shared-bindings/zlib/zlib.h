#pragma once
// The zlib module: decompression of DEFLATE data, bare or in the zlib or gzip wrapper.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The zlib module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_zlib;

// A new bytearray holding the decompressed data[0 .. len): wbits >= 16 expects gzip, negative
// bare DEFLATE, 0..15 the zlib wrapper. Raises ValueError(-3) for malformed or truncated data,
// ValueError(-4) for a checksum mismatch, ValueError(-5) for a back-reference before the start,
// MemoryError when the output does not fit. data must stay valid (the caller holds its object).
nb_obj_t common_hal_zlib_decompress(const uint8_t *data, size_t len, nb_int_t wbits);
