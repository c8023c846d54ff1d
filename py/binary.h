#pragma once
// Item codes and binary packing: the sizes and alignments of the one-character item codes and
// reading and writing one number of a code in memory, in native (`@`: natural alignment counted
// from the buffer start, little-endian), little-endian (`<`) or big-endian (`>`) form. Shared by
// bytearray / array / memoryview, the struct module and native modules that expose memory.
//
// Codes: b B (1 byte) h H e (2) i I l L f (4) q Q d (8), x (pad byte), and the byte value
// NB_BYTEARRAY_TYPECODE for the items of a bytearray. Upper case (and the bytearray code) is
// unsigned. Memory is accessed byte by byte, so no alignment of the pointers is assumed.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The item code of a bytearray's bytes (not a letter, so it never clashes with array codes).
constexpr char NB_BYTEARRAY_TYPECODE = 1;

// Size in bytes of code in mode ('@', '<' or '>'); *palign (may be null) gets its alignment:
// the size in native mode, 1 otherwise. The bytearray code is accepted in native mode only.
// Raises ValueError "bad typecode" for an unknown code or mode.
size_t nb_binary_get_size(char mode, char code, size_t *palign);
// The item size of an array code (native), or 0 for an unknown code. Never raises.
size_t nb_binary_code_size(char code);
// The size-byte integer at src, most significant byte first when big_endian, sign-extended from
// its top bit when is_signed (size 1..8).
long long nb_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the low size bytes (size <= 4) of val at dest, most significant first when big_endian.
void nb_binary_set_int(size_t size, bool big_endian, uint8_t *dest, nb_uint_t val);
// Reads one item of code at *ptr in mode (moving *ptr up to the item's alignment counted from
// p_base first in native mode) and advances *ptr past it. Integers come back exact (small or
// big ints), e f d as floats. Raises ValueError "bad typecode", MemoryError.
nb_obj_t nb_binary_get_val(char mode, char code, const uint8_t *p_base, const uint8_t **ptr);
// Writes val_in as one item of code at *ptr (aligned as for reading) and advances *ptr. Integer
// codes take ints (OverflowError "value must fit in %d byte(s)" when out of the code's range,
// TypeError for non-integers), e f d anything convertible to float.
void nb_binary_set_val(char mode, char code, nb_obj_t val_in, uint8_t *p_base, uint8_t **ptr);

// Item index of items (native order and size, no alignment search) as an object: integers
// exact, e f d as floats; an unknown code reads as 0. May allocate a big int.
nb_obj_t nb_binary_get_val_array(char code, const void *items, size_t index);
// Stores val_in at item index: e f d take floats, integer codes ints that fit the item
// (OverflowError "value must fit in %d byte(s)"; TypeError for non-integers).
void nb_binary_set_val_array(char code, void *items, size_t index, nb_obj_t val_in);
// Stores the machine integer val at item index with the item's width (64-bit items
// sign-extended; e f d store it as a float). No range check.
void nb_binary_set_val_array_from_int(char code, void *items, size_t index, nb_int_t val);

// IEEE binary16 <-> single precision: exact widening; narrowing rounds half up on the first
// dropped bit, overflows to infinity, underflows through subnormal halves to a signed zero.
nb_float_t nb_binary_half_to_float(uint16_t half);
uint16_t nb_binary_float_to_half(nb_float_t f);
