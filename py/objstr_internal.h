#pragma once
// Helpers shared by the str and bytes implementation files (objstr*.cpp); not an interface for
// other parts of the interpreter.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objstr.h"
#include "py/objstr_deps.h"
#include "py/print.h"
#include "py/vstr.h"

// The native str, bytes or bytearray inside an instance of a user subclass of one of them (once
// constructed); any other object is returned as it is.
nb_obj_t nb_str_native(nb_obj_t o);

// The bytes of self: an interned string, a str/bytes record, or the buffer of a bytearray (or
// another buffer object). Raises TypeError for an object without bytes.
const uint8_t *nb_str_self_data(nb_obj_t self, size_t *len);

// True when objects of type t are byte strings (bytes, bytearray) rather than text.
bool nb_str_type_is_bytes(const nb_obj_type_t *t);

// The type results of self's methods get: str for interned strings, else the type of self's
// native string.
const nb_obj_type_t *nb_str_result_type(nb_obj_t self);

// The bytes of a method argument that must match self's kind: str for text, bytes-like (but not
// str) for bytes. Raises the implicit-conversion TypeError otherwise.
const uint8_t *nb_str_arg_data(bool self_is_bytes, nb_obj_t arg, size_t *len);

// TypeError "can't convert '%q' object to %q implicitly" for o.
[[noreturn]] void nb_str_bad_implicit_conversion(nb_obj_t o);

// A str, bytes or bytearray of type with the bytes data[0 .. len): interned text is looked up
// first, empty bytes is the shared constant. No UTF-8 check (callers cut at character bounds).
nb_obj_t nb_str_new_of_type(const nb_obj_type_t *type, const uint8_t *data, size_t len);

// The empty string of type (interned empty str, shared empty bytes, new empty bytearray).
nb_obj_t nb_str_empty_of_type(const nb_obj_type_t *type);

// Finds needle in haystack: the first occurrence (direction > 0) or the last (direction < 0),
// or null. An empty needle is found at the start (or end).
const uint8_t *nb_str_find_bytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle,
                                 size_t nlen, int direction);

// Position of character index in a text: a non-negative index walks forward over characters, a
// negative one backward from the end. Out of range: IndexError "string index out of range", or
// with is_slice the nearest end. For bytes, index is a byte offset.
const uint8_t *nb_str_index_to_ptr(bool is_bytes, const uint8_t *data, size_t len, nb_int_t index,
                                   bool is_slice);

// Number of characters (bytes for a bytes kind) in data[0 .. len).
size_t nb_str_count_units(bool is_bytes, const uint8_t *data, size_t len);

// Resolves optional start and end arguments (absent when n is smaller, None meaning the ends)
// against data[0 .. len) to a byte range [*start, *end) (end may be before start). False when
// start lies beyond the end of the text: searches there find nothing, not even "".
bool nb_str_resolve_range(bool is_bytes, const uint8_t *data, size_t len, size_t n,
                          const nb_obj_t *bounds, const uint8_t **start, const uint8_t **end);

// A new record of type (str or bytes) sharing the data of src (a str or bytes word); the empty
// bytes / interned empty str for empty data. Raises MemoryError.
nb_obj_t nb_str_share(const nb_obj_type_t *type, nb_obj_t src);

// str(b, 'utf-8'): b's bytes must be UTF-8 (else UnicodeError); shares a bytes object's data,
// copies any other buffer. Raises TypeError for objects without a buffer.
nb_obj_t nb_str_decode(nb_obj_t b);

// Prints o with kind into a fresh buffer and returns it as a str (no UTF-8 check: printers
// write valid text).
nb_obj_t nb_str_from_print(nb_obj_t o, nb_print_kind_t kind);

// Writes code point c for a str format (UTF-8, 0 .. 0x10FFFF) or a byte for a bytes format
// (0 .. 255) into out, returning its length. Out of range raises OverflowError.
size_t nb_str_encode_format_char(bool is_bytes, nb_int_t c, uint8_t out[4]);

// Prints data[0 .. len) of a str (text: width and precision in characters) or of bytes (in
// bytes) cut to prec (negative: no limit) and padded to width with the fill character fill
// (given as its bytes).
int nb_str_print_field(const nb_print_t *print, bool is_bytes, const uint8_t *data, size_t len,
                       unsigned flags, const char *fill, size_t fill_len, int width, int prec);

// The method tables of str and bytes (objstr_methods.cpp).
extern const nb_obj_dict_t nb_str_locals_dict;
extern const nb_obj_dict_t nb_bytes_locals_dict;

// True for a heap int object (an int beyond the small-int range).
inline bool nb_obj_is_heap_int(nb_obj_t o) {
    return nb_obj_is_exact_type(o, &nb_type_int);
}
