#pragma once
// The bytecode: layout of a code unit, the opcodes with their operand encodings and stack
// effects, and the decoding helpers the bytecode loop, argument binding, tracebacks, the
// disassembler and the .nbc loader share.
//
// A code unit (nb_raw_code_t::fun_data) is one byte block:
//   signature    n_state - 1, n_exc_stack, scope flags & 0x1f, n_pos_args, n_kwonly_args,
//                n_def_pos_args, packed (nb_bc_decode_signature)
//   sizes        n_info, n_cell (nb_bc_decode_sizes)
//   info         n_info bytes: simple-name index, one name index per positional and
//                keyword-only parameter (slot order; "*" for a slot that is not a named
//                parameter), then the line-number table
//   cells        n_cell bytes: local slots to turn into cells on entry
//   instructions
// Name operands (q) index the module's name table, LOAD_CONST_OBJ operands its object table,
// child operands (c) the raw code's children (py/emitglue.h).
//
// Frame contract (what the compiler guarantees and the loop relies on):
// - n_state = locals + the deepest value stack the code can reach. Besides what the
//   instructions push, the compiler counts: the exception an except handler receives (one
//   word); the destination an UNWIND_JUMP pushes while it unwinds (one word); the reason a
//   finally or with handler is entered with, two words at most (destination + count, or value
//   + -1); and for WITH_CLEANUP two more words above (__exit__, self, reason) to build the call
//   of __exit__ in.
// - Unwinding (UNWIND_JUMP, RETURN_VALUE, END_FINALLY continuing either): a finally/with block
//   counts as entered once control has reached its handler, the handler's first instruction
//   included: entered <=> handler <= the address of the instruction being executed. So a
//   `break`, `continue` or `return` that is the first instruction of a finally body abandons
//   that finally (drops its reason) instead of running it again. The exception handler uses the
//   same test ("handler at or before ip": already running).
// - The code a block protects always lies between its SETUP_* and its handler; nothing the
//   block protects follows the handler.
// - STORE_MAP also stores into the object the OrderedDict({...}) rewrite made (whatever the
//   name OrderedDict calls returned): it must check that the target is a dict or an OrderedDict
//   and raise TypeError if not.
// - FOR_ITER at the end of its iterator, and UNWIND_JUMP with bit 7 of its count byte, drop the
//   four iterator slots; a `break` without blocks to unwind pops them with four POP_TOPs.

#include <cstddef>
#include <cstdint>

// ---- Operand formats ---------------------------------------------------------------------------

// How the bytes after an opcode are read. NB_BC_FMT_INVALID marks bytes that are not opcodes.
enum nb_bc_format_t : uint8_t {
    NB_BC_FMT_INVALID = 0,
    NB_BC_FMT_NONE,        // no operand
    NB_BC_FMT_QSTR,        // q: var-uint name-table index
    NB_BC_FMT_UINT,        // u: var-uint
    NB_BC_FMT_SINT,        // s: signed var-int
    NB_BC_FMT_CHILD,       // c: var-uint child index
    NB_BC_FMT_CHILD_BYTE,  // c, b: child index, then one raw byte (cell count)
    NB_BC_FMT_JUMP_S,      // js: signed jump
    NB_BC_FMT_JUMP_S_BYTE, // js, b: signed jump, then the unwind count byte
    NB_BC_FMT_JUMP_U,      // ju: unsigned (forward) jump
    NB_BC_FMT_NUM,
};

// Stack-effect code for opcodes whose effect depends on their operand (nb_bc_stack_effect).
constexpr int NB_BC_STACK_VAR = 99;

// ---- The opcode list -----------------------------------------------------------------------
//
// X(NAME, CODE, COUNT, FORMAT, STACK): COUNT opcodes from CODE (ranges carry their value in the
// opcode), operand FORMAT (nb_bc_format_t without the prefix) and the net stack effect (or VAR).
// WITH_CLEANUP's +2 is its peak (room for the call of __exit__); the emitter then drops it
// together with the __exit__ pair (-4, net -2).

#define NB_BC_OPCODES(X)                                                                           \
    X(LOAD_CONST_STRING, 0x10, 1, QSTR, 1)                                                         \
    X(LOAD_NAME, 0x11, 1, QSTR, 1)                                                                 \
    X(LOAD_GLOBAL, 0x12, 1, QSTR, 1)                                                               \
    X(LOAD_ATTR, 0x13, 1, QSTR, 0)                                                                 \
    X(LOAD_METHOD, 0x14, 1, QSTR, 1)                                                               \
    X(LOAD_SUPER_METHOD, 0x15, 1, QSTR, -1)                                                        \
    X(STORE_NAME, 0x16, 1, QSTR, -1)                                                               \
    X(STORE_GLOBAL, 0x17, 1, QSTR, -1)                                                             \
    X(STORE_ATTR, 0x18, 1, QSTR, -2)                                                               \
    X(DELETE_NAME, 0x19, 1, QSTR, 0)                                                               \
    X(DELETE_GLOBAL, 0x1a, 1, QSTR, 0)                                                             \
    X(IMPORT_NAME, 0x1b, 1, QSTR, -1)                                                              \
    X(IMPORT_FROM, 0x1c, 1, QSTR, 1)                                                               \
    X(MAKE_CLOSURE, 0x20, 1, CHILD_BYTE, VAR)                                                      \
    X(MAKE_CLOSURE_DEFARGS, 0x21, 1, CHILD_BYTE, VAR)                                              \
    X(LOAD_CONST_SMALL_INT, 0x22, 1, SINT, 1)                                                      \
    X(LOAD_CONST_OBJ, 0x23, 1, UINT, 1)                                                            \
    X(LOAD_FAST_N, 0x24, 1, UINT, 1)                                                               \
    X(LOAD_DEREF, 0x25, 1, UINT, 1)                                                                \
    X(STORE_FAST_N, 0x26, 1, UINT, -1)                                                             \
    X(STORE_DEREF, 0x27, 1, UINT, -1)                                                              \
    X(DELETE_FAST, 0x28, 1, UINT, 0)                                                               \
    X(DELETE_DEREF, 0x29, 1, UINT, 0)                                                              \
    X(BUILD_TUPLE, 0x2a, 1, UINT, VAR)                                                             \
    X(BUILD_LIST, 0x2b, 1, UINT, VAR)                                                              \
    X(BUILD_MAP, 0x2c, 1, UINT, 1)                                                                 \
    X(BUILD_SET, 0x2d, 1, UINT, VAR)                                                               \
    X(BUILD_SLICE, 0x2e, 1, UINT, VAR)                                                             \
    X(STORE_COMP, 0x2f, 1, UINT, VAR)                                                              \
    X(UNPACK_SEQUENCE, 0x30, 1, UINT, VAR)                                                         \
    X(UNPACK_EX, 0x31, 1, UINT, VAR)                                                               \
    X(MAKE_FUNCTION, 0x32, 1, CHILD, 1)                                                            \
    X(MAKE_FUNCTION_DEFARGS, 0x33, 1, CHILD, -1)                                                   \
    X(CALL_FUNCTION, 0x34, 1, UINT, VAR)                                                           \
    X(CALL_FUNCTION_VAR_KW, 0x35, 1, UINT, VAR)                                                    \
    X(CALL_METHOD, 0x36, 1, UINT, VAR)                                                             \
    X(CALL_METHOD_VAR_KW, 0x37, 1, UINT, VAR)                                                      \
    X(UNWIND_JUMP, 0x40, 1, JUMP_S_BYTE, 0)                                                        \
    X(JUMP, 0x42, 1, JUMP_S, 0)                                                                    \
    X(POP_JUMP_IF_TRUE, 0x43, 1, JUMP_S, -1)                                                       \
    X(POP_JUMP_IF_FALSE, 0x44, 1, JUMP_S, -1)                                                      \
    X(JUMP_IF_TRUE_OR_POP, 0x45, 1, JUMP_U, -1)                                                    \
    X(JUMP_IF_FALSE_OR_POP, 0x46, 1, JUMP_U, -1)                                                   \
    X(SETUP_WITH, 0x47, 1, JUMP_U, 2)                                                              \
    X(SETUP_EXCEPT, 0x48, 1, JUMP_U, 0)                                                            \
    X(SETUP_FINALLY, 0x49, 1, JUMP_U, 0)                                                           \
    X(POP_EXCEPT_JUMP, 0x4a, 1, JUMP_U, 0)                                                         \
    X(FOR_ITER, 0x4b, 1, JUMP_U, 1)                                                                \
    X(LOAD_CONST_FALSE, 0x50, 1, NONE, 1)                                                          \
    X(LOAD_CONST_NONE, 0x51, 1, NONE, 1)                                                           \
    X(LOAD_CONST_TRUE, 0x52, 1, NONE, 1)                                                           \
    X(LOAD_NULL, 0x53, 1, NONE, 1)                                                                 \
    X(LOAD_BUILD_CLASS, 0x54, 1, NONE, 1)                                                          \
    X(LOAD_SUBSCR, 0x55, 1, NONE, -1)                                                              \
    X(STORE_SUBSCR, 0x56, 1, NONE, -3)                                                             \
    X(DUP_TOP, 0x57, 1, NONE, 1)                                                                   \
    X(DUP_TOP_TWO, 0x58, 1, NONE, 2)                                                               \
    X(POP_TOP, 0x59, 1, NONE, -1)                                                                  \
    X(ROT_TWO, 0x5a, 1, NONE, 0)                                                                   \
    X(ROT_THREE, 0x5b, 1, NONE, 0)                                                                 \
    X(WITH_CLEANUP, 0x5c, 1, NONE, 2)                                                              \
    X(END_FINALLY, 0x5d, 1, NONE, -1)                                                              \
    X(GET_ITER, 0x5e, 1, NONE, 0)                                                                  \
    X(GET_ITER_STACK, 0x5f, 1, NONE, 3)                                                            \
    X(STORE_MAP, 0x62, 1, NONE, -2)                                                                \
    X(RETURN_VALUE, 0x63, 1, NONE, -1)                                                             \
    X(RAISE_LAST, 0x64, 1, NONE, 0)                                                                \
    X(RAISE_OBJ, 0x65, 1, NONE, -1)                                                                \
    X(RAISE_FROM, 0x66, 1, NONE, -2)                                                               \
    X(YIELD_VALUE, 0x67, 1, NONE, 0)                                                               \
    X(YIELD_FROM, 0x68, 1, NONE, -1)                                                               \
    X(IMPORT_STAR, 0x69, 1, NONE, -1)                                                              \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, NONE, 1)                                               \
    X(LOAD_FAST_MULTI, 0xb0, 16, NONE, 1)                                                          \
    X(STORE_FAST_MULTI, 0xc0, 16, NONE, -1)                                                        \
    X(UNARY_OP_MULTI, 0xd0, 4, NONE, 0)                                                            \
    X(BINARY_OP_MULTI, 0xd7, 35, NONE, -1)

// The opcodes, NB_BC_<NAME> = first code of the name.
enum nb_bc_opcode_t : uint8_t {
#define NB_BC_ENUM(NAME, CODE, COUNT, FMT, STACK) NB_BC_##NAME = CODE,
    NB_BC_OPCODES(NB_BC_ENUM)
#undef NB_BC_ENUM
};

// Value carried by the ranges: small int = opcode - 0x80; local slot = opcode - base; operator
// code = opcode - base.
constexpr int NB_BC_SMALL_INT_MULTI_ZERO = 0x80;
constexpr int NB_BC_SMALL_INT_MULTI_MIN = -16;
constexpr int NB_BC_SMALL_INT_MULTI_MAX = 47;
constexpr unsigned NB_BC_FAST_MULTI_NUM = 16;
constexpr unsigned NB_BC_UNARY_OP_MULTI_NUM = 4;
constexpr unsigned NB_BC_BINARY_OP_MULTI_NUM = 35;

static_assert(NB_BC_LOAD_CONST_SMALL_INT_MULTI - NB_BC_SMALL_INT_MULTI_ZERO ==
              NB_BC_SMALL_INT_MULTI_MIN);
static_assert(NB_BC_POP_JUMP_IF_FALSE == 0x44 && NB_BC_FOR_ITER == 0x4b);
static_assert(NB_BC_BINARY_OP_MULTI + NB_BC_BINARY_OP_MULTI_NUM - 1 == 0xf9);
// load const tok: opcode = token kind + 66 (KW_FALSE 14, KW_NONE 15, KW_TRUE 16).
static_assert(NB_BC_LOAD_CONST_FALSE == 14 + 66 && NB_BC_LOAD_CONST_TRUE == 16 + 66);

// Per opcode byte: bits 0..3 the format, bits 4..7 the stack effect + 8 (15 = operand-dependent).
// Built at compile time from NB_BC_OPCODES.
struct nb_bc_info_table_t {
    uint8_t info[256];
};
extern const nb_bc_info_table_t nb_bc_info;

// The operand format of byte op (NB_BC_FMT_INVALID when op is not an opcode).
inline nb_bc_format_t nb_bc_format(uint8_t op) {
    return nb_bc_format_t(nb_bc_info.info[op] & 15);
}

// Net stack effect of op with its operand: `arg` is the var-uint operand (for MAKE_CLOSURE* the
// cell count byte); ignored for fixed effects. Returns 0 for bytes that are not opcodes.
int nb_bc_stack_effect(uint8_t op, size_t arg);

// The name of op without prefix ("LOAD_FAST_MULTI" for the whole range), or null.
const char *nb_bc_opcode_name(uint8_t op);

// True for the signed jumps (UNWIND_JUMP .. POP_JUMP_IF_FALSE); other jumps are forward-only.
constexpr bool nb_bc_jump_is_signed(uint8_t op) {
    return op <= NB_BC_POP_JUMP_IF_FALSE;
}

// ---- Var-ints and jump offsets -----------------------------------------------------------

// Room for n bytes of output; the allocator of nb_encode_uint.
typedef uint8_t *(*nb_encode_alloc_t)(void *env, size_t n);
// Writes value as a var-uint (big-endian 7-bit groups, bit 7 on all but the last, shortest
// form) into the room allocator(env, len) returns. Returns the length (1..5).
size_t nb_encode_uint(void *env, nb_encode_alloc_t allocator, size_t value);
// Bytes nb_encode_uint writes for value.
size_t nb_encode_uint_len(size_t value);
// Writes the signed var-int of value into buf (at least 5 bytes); returns its length.
size_t nb_encode_sint(uint8_t *buf, int32_t value);

// Reads a var-uint at *ptr and advances *ptr past it.
inline size_t nb_decode_uint(const uint8_t **ptr) {
    size_t v = 0;
    uint8_t b;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}
// Reads a var-uint without advancing.
inline size_t nb_decode_uint_value(const uint8_t *ptr) {
    return nb_decode_uint(&ptr);
}
// The address after the var-uint at ptr.
inline const uint8_t *nb_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}
// Reads the signed var-int of LOAD_CONST_SMALL_INT at *ptr and advances.
inline int32_t nb_decode_sint(const uint8_t **ptr) {
    uint8_t b = **ptr;
    uint32_t v = (b & 0x40) ? ~uint32_t(0) : 0;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return int32_t(v);
}
// Reads a jump offset at *ptr (one byte, or two when bit 7 of the first is set) and advances.
// The offset is relative to the next instruction's address.
inline int32_t nb_decode_jump(const uint8_t **ptr, bool is_signed) {
    uint32_t v = *(*ptr)++;
    if (v & 0x80) {
        v = (v & 0x7f) | (uint32_t(*(*ptr)++) << 7);
        return is_signed ? int32_t(v) - 0x4000 : int32_t(v);
    }
    return is_signed ? int32_t(v) - 0x40 : int32_t(v);
}

// Length in bytes of the instruction at ip (opcode and operands); 1 for a byte that is not an
// opcode.
size_t nb_bc_opcode_size(const uint8_t *ip);

// ---- Prelude -------------------------------------------------------------------------------

// The decoded signature and sizes of a code unit, and where its parts start.
struct nb_bc_prelude_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
    size_t n_info;
    size_t n_cell;
    size_t simple_name;           // index into the module's name table
    const uint8_t *arg_names;     // n_pos_args + n_kwonly_args var-uint name indexes
    const uint8_t *line_info;     // the line-number table ...
    const uint8_t *line_info_top; // ... up to here
    const uint8_t *cells;         // n_cell local slot numbers
    const uint8_t *opcodes;       // the first instruction
};

// Reads the signature at *ip and advances; writes all six values (n_state already + 1).
void nb_bc_decode_signature(const uint8_t **ip, size_t *n_state, size_t *n_exc_stack,
                            size_t *scope_flags, size_t *n_pos_args, size_t *n_kwonly_args,
                            size_t *n_def_pos_args);
// Reads the sizes at *ip and advances.
void nb_bc_decode_sizes(const uint8_t **ip, size_t *n_info, size_t *n_cell);
// Decodes the whole prelude of the code unit at code.
void nb_bc_prelude_decode(const uint8_t *code, nb_bc_prelude_t *prelude);
// What a call needs: the signature, the sizes, cells and opcodes. simple_name, arg_names and the
// line table are left null (0); nb_bc_prelude_decode gives them.
void nb_bc_prelude_decode_call(const uint8_t *code, nb_bc_prelude_t *prelude);
// Writes the signature into buf (at least 8 bytes); returns its length.
size_t nb_bc_encode_signature(uint8_t *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                              size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args);
// Writes the sizes into buf (at least 10 bytes); returns its length (at least 1).
size_t nb_bc_encode_sizes(uint8_t *buf, size_t n_info, size_t n_cell);

// ---- Line-number table -----------------------------------------------------------------------

// Writes the next entry of a step of *bytes_skip instruction bytes and *lines_skip lines into buf
// (2 bytes of room) and takes what it covers off both; returns its length. Repeat while either
// is non-zero.
size_t nb_bc_encode_line_entry(uint8_t *buf, size_t *bytes_skip, size_t *lines_skip);
// Reads one entry at *ip (advancing) into its byte and line increments.
void nb_bc_decode_line_entry(const uint8_t **ip, size_t *bytes_skip, size_t *lines_skip);
// The source line of the instruction bc_offset bytes after the first one.
size_t nb_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                             size_t bc_offset);
