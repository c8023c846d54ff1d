#pragma once
// The struct module: packed binary records described by a format string.
//
// Format: an optional mode character (`@` native: natural sizes, each item aligned to its size
// counted from the record start, little-endian; `<` and `=` little-endian, `>` and `!`
// big-endian, both without alignment), then items, each an optional decimal count and one item
// code (those of py/binary.h, plus `s`: a byte string of count bytes). Anything else raises
// ValueError "bad typecode"; counts whose record size would not fit the machine word raise
// MemoryError.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The struct module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_struct;

// The record size of the format fmt[0 .. len). Raises ValueError, MemoryError.
size_t common_hal_struct_calcsize(const char *fmt, size_t len);
// Packs the values args[0 .. n_args) as the record fmt at p (calcsize bytes, checked by the
// caller). Raises the conversion errors, then ValueError "%q length must be %d" when the values
// do not match the format (the items before an error are written).
void common_hal_struct_pack(const char *fmt, size_t len, uint8_t *p, size_t n_args,
                            const nb_obj_t *args);
// The values of the record fmt at p (calcsize bytes, checked by the caller) as a new tuple.
// Raises MemoryError.
nb_obj_t common_hal_struct_unpack(const char *fmt, size_t len, const uint8_t *p);
