#pragma once
// Pieces of other parts of the interpreter that str and bytes use and that no header declares
// yet: read-only dicts, bytearray, the integer type's text conversion and the console output.
// Only their declarations are here (with the records str and bytes read); until those parts
// exist the string unit tests supply minimal definitions. When a part's own header lands, it
// replaces the matching block below.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/state.h"

// ---- Read-only dicts (method tables) ----------------------------------------------------------

// A read-only dict over a table: NB_DEFINE_CONST_DICT(ident, table).
#define NB_DEFINE_CONST_DICT(IDENT, TABLE)                                                         \
    const nb_obj_dict_t IDENT = {{&nb_type_dict},                                                  \
                                 {1, 1, 1, sizeof(TABLE) / sizeof(TABLE[0]),                       \
                                  sizeof(TABLE) / sizeof(TABLE[0]), (nb_map_elem_t *)(TABLE)}}
// The key word of an interned name in a read-only table.
#define NB_ROM_QSTR(Q) (nb_obj_new_qstr(Q))

// ---- bytearray ----------------------------------------------------------------------------------

// bytearray: make_new, print, unary_op, binary_op, subscr, iter, buffer, locals_dict.
extern const nb_obj_type_def_t<8> nb_type_bytearray;

// The record of bytearray (shared with array and memoryview).
struct nb_obj_array_t {
    nb_obj_base_t base;
    uint32_t typecode : 8;
    uint32_t free : 24;
    size_t len;
    void *items;
};
// A bytearray over storage items[0 .. n) that it takes over (no copy). Raises MemoryError.
nb_obj_t nb_obj_new_bytearray_by_ref(size_t n, void *items);

// ---- Integers and the console -----------------------------------------------------------------

// Text of the int object self_in (small or big) in base with prefix (may be null) and grouping
// character comma (0 for none), letters from base_char: a '-' for negative values, the prefix,
// the digits. Uses *buf (*buf_size bytes) or replaces it with a heap buffer the caller frees.
// Returns the start of the text inside *buf and stores its length in *fmt_size.
char *nb_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nb_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);
// The int object of the integral part of f: OverflowError for inf, ValueError for NaN.
nb_obj_t nb_obj_new_int_from_float(nb_float_t f);

// The console output with each LF sent as CR LF (the supervisor's console, supervisor/serial.h;
// declared here because py links nothing above it).
void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len);
