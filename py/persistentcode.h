#pragma once
// Compiled modules: .nbc files, read by the loader (persistentcode.cpp) and written by the
// cross-compiler's writer (persistentcode_save.cpp, built only with NB_PERSISTENT_CODE_SAVE).
//
// A file is the module's name table, its constant table and its tree of code units, so that
// loading one gives exactly what compiling the source gives (py/compile.h):
//   'K', version 6, features (bits 0..1 sub-version, bits 2..7 native architecture: 0),
//   small-int bits (at most 31), name count, constant count (var-uints, py/bc.h),
//   names: var-uint L; odd: static interned string L >> 1 (py/qstr_static.txt);
//          even: L >> 1 bytes of text and a terminator byte, interned on load,
//   constants: a kind byte (nb_nbc_const_kind_t), for str .. tuple a var-uint length and data
//          (text and a terminator byte for str and bytes, decimal text for numbers, the items
//          for tuples),
//   code unit: var-uint (fun_data length << 3) | (has children << 2) | kind (0), fun_data
//          (py/bc.h), then when it has children a var-uint count and the children, recursively.

#include <cstddef>
#include <cstdint>

#include "py/builtin.h"
#include "py/emitglue.h"
#include "py/print.h"
#include "py/reader.h"

// The header: magic, version, features (the sub-version the writer sets), small-int bits.
constexpr uint8_t NB_NBC_MAGIC = 'K';
constexpr uint8_t NB_NBC_MAGIC_NIMBUS = 'N'; // the parent interpreter family's files
constexpr uint8_t NB_NBC_VERSION = 6;
constexpr uint8_t NB_NBC_SUB_VERSION = 3;
// Bits of a small int (py/obj.h: 30 value bits and the sign).
constexpr uint8_t NB_NBC_SMALL_INT_BITS = 31;
// The format value reported as sys.implementation._nbc: sub-version above version.
constexpr unsigned NB_NBC_FORMAT = (NB_NBC_SUB_VERSION << 8) | NB_NBC_VERSION;
static_assert(NB_NBC_FORMAT == 0x306 && NB_NBC_MAGIC == 0x4b && NB_NBC_MAGIC_NIMBUS == 0x4e);

// Kinds of constants in a file.
enum nb_nbc_const_kind_t : uint8_t {
    NB_NBC_CONST_NONE = 1,
    NB_NBC_CONST_FALSE = 2,
    NB_NBC_CONST_TRUE = 3,
    NB_NBC_CONST_ELLIPSIS = 4,
    NB_NBC_CONST_STR = 5,
    NB_NBC_CONST_BYTES = 6,
    NB_NBC_CONST_INT = 7,
    NB_NBC_CONST_FLOAT = 8,
    NB_NBC_CONST_COMPLEX = 9,
    NB_NBC_CONST_TUPLE = 10,
};

// Reads a .nbc file from reader into cm: fills cm->context->constants (the module object is
// the caller's) and sets cm->rc to the root raw code. The reader is closed in every case.
// Raises ValueError "Nimbus .nbc file; use Kelpie nbc-cross", "incompatible .nbc file" (also
// for a truncated or malformed file), "native code in .nbc unsupported", "invalid bytecode in
// %q" (a code unit the bytecode verifier refuses, naming the file); ValueError of the
// number parsers; RuntimeError "name too long" / "maximum recursion depth exceeded";
// MemoryError; what the reader raises. May collect.
void nb_raw_code_load(nb_reader_t *reader, nb_compiled_module_t *cm);

// nb_raw_code_load over the file `filename` (the file system's byte source); also raises the
// file system's OSError.
void nb_raw_code_load_file(qstr filename, nb_compiled_module_t *cm);

#if NB_PERSISTENT_CODE_SAVE

// Names and constants the code of rc and its children refer to: one more than the highest
// index used in either table (at least 1 name: entry 0 is the source file). Never raises.
void nb_raw_code_table_sizes(const nb_raw_code_t *rc, size_t *n_qstr, size_t *n_obj);

// Writes the .nbc file of a compiled module (cm->rc with cm->context->constants, as
// nb_compile_to_raw_code leaves them) to print. Raises ValueError "can't save constant" for a
// constant of another type, and what the sink raises; may allocate.
void nb_raw_code_save(const nb_compiled_module_t *cm, const nb_print_t *print);

#endif
