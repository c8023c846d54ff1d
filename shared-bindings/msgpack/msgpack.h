#pragma once
// The msgpack module: Python values to and from MessagePack, streamed straight to and from any
// stream (files, serial ports, BytesIO), and ExtType, the value of an extension record.
//
// Packing writes the smallest form of each kind that this packer uses (signed integer forms,
// 32-bit floats); unpacking accepts every type code but 0xC1. Nested values are handled
// recursively with the machine-stack check at every level (RuntimeError "maximum recursion
// depth exceeded"). Sizes read from the stream are never trusted: containers and byte strings
// grow as their contents actually arrive.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"
#include "py/stream.h"

// The msgpack module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_msgpack;

// An extension record: code 0..127 when made in Python (records read keep any signed code),
// data any object (packing needs a readable buffer).
struct mod_msgpack_extype_obj_t {
    nb_obj_base_t base;
    int32_t code;
    nb_obj_t data;
};
// "ExtType": make_new, locals_dict (the properties code and data).
extern const nb_obj_type_def_t<2> mod_msgpack_exttype_type;

// A new extension record (no range check). Raises MemoryError.
nb_obj_t mod_msgpack_exttype_new(int32_t code, nb_obj_t data);

// The stream a pack or unpack works on.
struct msgpack_stream_t {
    nb_obj_t stream_obj;
    nb_uint_t (*read)(nb_obj_t obj, void *buf, nb_uint_t size, int *errcode);
    nb_uint_t (*write)(nb_obj_t obj, const void *buf, nb_uint_t size, int *errcode);
    int errcode;
};

// Writes obj to the stream s (which has a write function); unsupported values go through
// default (a function, or null) once. Raises ValueError "no default packer", TypeError, OSError,
// EOFError (the stream took nothing), RuntimeError; what was written stays written.
void common_hal_msgpack_pack(nb_obj_t obj, msgpack_stream_t *s, nb_obj_t default_handler);
// Reads one value from the stream s (which has a read function): arrays as lists (use_list) or
// tuples, extensions through ext_hook (a function, or null) or as ExtType. Raises ValueError
// "Invalid format" / "short read", EOFError, OSError, UnicodeError, TypeError (unhashable keys),
// MemoryError, RuntimeError.
nb_obj_t common_hal_msgpack_unpack(msgpack_stream_t *s, nb_obj_t ext_hook, bool use_list);
