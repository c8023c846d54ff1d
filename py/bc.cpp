// Bytecode tables built from the opcode list, and the encoders and decoders of the var-ints,
// the prelude and the line-number table.

#include "py/bc.h"

#include <cstring>

// ---- Tables from the opcode list ---------------------------------------------------------------

struct opcode_def_t {
    // First byte of the entry's range, which runs to code + count - 1: BINARY_OP_MULTI at 0xd7
    // with 35 opcodes ends at 0xf9.
    uint8_t code;
    uint8_t count;
    nb_bc_format_t format;
    int8_t stack;
    const char *name;
};

static constexpr int VAR = NB_BC_STACK_VAR;
// Marks an operand-dependent effect in the table's upper four bits. Fixed effects are stored plus
// 8 and must stay below it.
static constexpr unsigned STACK_FIELD_VAR = 15;

static constexpr opcode_def_t opcode_defs[] = {
#define NB_BC_DEF(NAME, CODE, COUNT, FMT, STACK)                                                   \
    {CODE, COUNT, NB_BC_FMT_##FMT, int8_t(STACK), #NAME},
    NB_BC_OPCODES(NB_BC_DEF)
#undef NB_BC_DEF
};

static consteval bool opcode_defs_are_sound() {
    bool seen[256] = {};
    for (const opcode_def_t &d : opcode_defs) {
        // An effect from -7 to 6 becomes 1 to 14 once 8 is added, so it fits four bits and cannot
        // be mistaken for the marker 15.
        if (d.stack != VAR && (d.stack < -7 || d.stack > 6)) {
            return false;
        }
        for (unsigned i = 0; i < d.count; ++i) {
            if (d.code + i > 255 || seen[d.code + i]) {
                return false;
            }
            seen[d.code + i] = true;
        }
    }
    return true;
}
static_assert(opcode_defs_are_sound(), "opcode ranges overlap or a stack effect does not fit");

static consteval nb_bc_info_table_t build_info_table() {
    // Zero-filled, so bytes outside the list keep format 0, which is NB_BC_FMT_INVALID.
    nb_bc_info_table_t t{};
    for (const opcode_def_t &d : opcode_defs) {
        unsigned stack = d.stack == VAR ? STACK_FIELD_VAR : unsigned(d.stack + 8);
        for (unsigned i = 0; i < d.count; ++i) {
            // LOAD_SUBSCR, format 1 and effect -1, becomes 1 | (7 << 4) = 0x71.
            t.info[d.code + i] = uint8_t(d.format | (stack << 4));
        }
    }
    return t;
}

constinit const nb_bc_info_table_t nb_bc_info = build_info_table();

// Every byte the opcode list does not name is no opcode.
static_assert(build_info_table().info[0x00] == 0 && build_info_table().info[0x41] == 0 &&
              build_info_table().info[0x60] == 0 && build_info_table().info[0xd4] == 0 &&
              build_info_table().info[0xfa] == 0);

int nb_bc_stack_effect(uint8_t op, size_t arg) {
    unsigned stack = nb_bc_info.info[op] >> 4;
    // Must come before the fixed-effect return: the zero entry of a byte that is no opcode would
    // otherwise read as an effect of -8.
    if (nb_bc_format(op) == NB_BC_FMT_INVALID) {
        return 0;
    }
    if (stack != STACK_FIELD_VAR) {
        return int(stack) - 8;
    }
    // Calls and UNPACK_EX pack two counts into the operand. For CALL_FUNCTION with 0x0102, n is 2
    // and k is 1; k counts double, giving -(2 + 2) = -4.
    int n = int(arg & 0xff);
    int k = int((arg >> 8) & 0xff);
    switch (op) {
    // The operand counts cells, which are popped for one pushed result: 3 cells give -2. The
    // DEFARGS form pops two words more, giving -4.
    case NB_BC_MAKE_CLOSURE:
        return 1 - int(arg);
    case NB_BC_MAKE_CLOSURE_DEFARGS:
        return -1 - int(arg);
    case NB_BC_BUILD_TUPLE:
    case NB_BC_BUILD_LIST:
    case NB_BC_BUILD_SET:
    case NB_BC_BUILD_SLICE:
        return 1 - int(arg);
    case NB_BC_STORE_COMP:
        return (arg & 3) == 1 ? -2 : -1;
    case NB_BC_UNPACK_SEQUENCE:
        return int(arg) - 1;
    // One value is popped and n + k + 1 are pushed.
    case NB_BC_UNPACK_EX:
        return n + k;
    case NB_BC_CALL_FUNCTION:
        return -(n + 2 * k);
    case NB_BC_CALL_FUNCTION_VAR_KW:
    case NB_BC_CALL_METHOD:
        return -(n + 2 * k) - 1;
    case NB_BC_CALL_METHOD_VAR_KW:
        return -(n + 2 * k) - 2;
    // The opcodes now marked VAR have a case above. A new one needs its own, or it would silently
    // count as 0.
    default:
        return 0;
    }
}

const char *nb_bc_opcode_name(uint8_t op) {
    for (const opcode_def_t &d : opcode_defs) {
        // The sum is computed as int, so a range near the top of the byte values does not wrap.
        if (op >= d.code && op < d.code + d.count) {
            return d.name;
        }
    }
    return nullptr;
}

size_t nb_bc_opcode_size(const uint8_t *ip) {
    const uint8_t *p = ip;
    switch (nb_bc_format(*p++)) {
    case NB_BC_FMT_QSTR:
    case NB_BC_FMT_UINT:
    case NB_BC_FMT_SINT:
    case NB_BC_FMT_CHILD:
        p = nb_decode_uint_skip(p);
        break;
    case NB_BC_FMT_CHILD_BYTE:
        p = nb_decode_uint_skip(p) + 1;
        break;
    case NB_BC_FMT_JUMP_S:
    case NB_BC_FMT_JUMP_U:
        // Bit 7 of the first offset byte announces a second one, as nb_decode_jump reads it.
        p += (*p & 0x80) ? 2 : 1;
        break;
    case NB_BC_FMT_JUMP_S_BYTE:
        p += ((*p & 0x80) ? 2 : 1) + 1;
        break;
    // Without an operand, and for a byte that is no opcode, the length stays 1, so a caller
    // stepping through code still advances.
    default:
        break;
    }
    return size_t(p - ip);
}

// ---- Var-ints -----------------------------------------------------------------------------------

size_t nb_encode_uint_len(size_t value) {
    size_t n = 1;
    // Zero still takes one byte; 127 fits in one, 128 needs two.
    while (value >>= 7) {
        ++n;
    }
    return n;
}

size_t nb_encode_uint(void *env, nb_encode_alloc_t allocator, size_t value) {
    // The length is needed first because the low group goes last: the loop fills the room from its
    // end. 300 becomes 0x82 0x2c.
    size_t n = nb_encode_uint_len(value);
    uint8_t *p = allocator(env, n);
    for (size_t i = n; i-- > 0;) {
        p[i] = uint8_t((value & 0x7f) | (i + 1 < n ? 0x80 : 0));
        value >>= 7;
    }
    return n;
}

size_t nb_encode_sint(uint8_t *buf, int32_t value) {
    // Groups least significant first into tmp, then reversed; the first group's bit 6 must
    // repeat the sign, else one more group carries it.
    uint8_t tmp[6];
    size_t n = 0;
    int32_t v = value;
    do {
        tmp[n++] = uint8_t(v & 0x7f);
        v >>= 7; // arithmetic: the sign stays
    } while (v != 0 && v != -1);
    bool negative = value < 0;
    // The decoder takes the sign from bit 6 of the first byte. 64 has that bit set in its one
    // group 0x40, so it gets a zero group and is written 0x80 0x40; -64 is the single byte 0x40.
    if (((tmp[n - 1] & 0x40) != 0) != negative) {
        tmp[n++] = negative ? 0x7f : 0x00;
    }
    for (size_t i = 0; i < n; ++i) {
        buf[i] = uint8_t(tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

// ---- Prelude -----------------------------------------------------------------------------------

size_t nb_bc_encode_signature(uint8_t *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                              size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args) {
    // n_state must be at least 1, since storing it minus one would wrap for 0. Scope flags above
    // the low five bits are dropped.
    size_t s = n_state - 1, e = n_exc_stack, f = scope_flags & 0x1f, a = n_pos_args;
    size_t k = n_kwonly_args, d = n_def_pos_args;
    size_t n = 0;
    // The first byte holds four bits of s, one of e and two of a. Flags, keyword-only and default
    // counts have no place in it, so a non-zero one costs a further byte.
    uint8_t z = uint8_t(((s & 0xf) << 3) | ((e & 1) << 2) | (a & 3));
    s >>= 4;
    e >>= 1;
    a >>= 2;
    while (s | e | f | a | k | d) {
        // z is held back until it is known that another byte follows, because bit 7 says so.
        // n_state 20, one exception slot and two positional arguments give 0x9e 0x10.
        buf[n++] = uint8_t(z | 0x80);
        z = uint8_t(((f & 1) << 6) | ((s & 3) << 4) | ((k & 1) << 3) | ((a & 1) << 2) |
                    ((e & 1) << 1) | (d & 1));
        f >>= 1;
        s >>= 2;
        k >>= 1;
        a >>= 1;
        e >>= 1;
        d >>= 1;
    }
    buf[n++] = z;
    return n;
}

// The prelude decoder runs at every call: the decoders are inlined there.
[[gnu::always_inline]] static inline void decode_signature(const uint8_t **ip, size_t *n_state,
                                                           size_t *n_exc_stack,
                                                           size_t *scope_flags,
                                                           size_t *n_pos_args,
                                                           size_t *n_kwonly_args,
                                                           size_t *n_def_pos_args) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t s = (z >> 3) & 0xf, e = (z >> 2) & 1, f = 0, a = z & 3, k = 0, d = 0;
    // The condition tests the byte read last. Byte n of the continuation adds its bits above those
    // already taken: s from bit 4 + 2n, a from 2 + n, e from 1 + n. These shifts must match the
    // encoder's; 0x9e 0x10 gives s = 3 + 16 = 19, so n_state 20.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        f |= size_t((z >> 6) & 1) << n;
        s |= size_t((z >> 4) & 3) << (4 + 2 * n);
        k |= size_t((z >> 3) & 1) << n;
        a |= size_t((z >> 2) & 1) << (2 + n);
        e |= size_t((z >> 1) & 1) << (1 + n);
        d |= size_t(z & 1) << n;
    }
    *ip = p;
    *n_state = s + 1;
    *n_exc_stack = e;
    *scope_flags = f;
    *n_pos_args = a;
    *n_kwonly_args = k;
    *n_def_pos_args = d;
}

size_t nb_bc_encode_sizes(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    do {
        // Six bits of n_info and one of n_cell go into a byte, so cells are the costly part:
        // n_cell 8 takes four bytes. n_info 70 with one cell gives 0x8d 0x02.
        uint8_t z = uint8_t(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        buf[n++] = z;
    } while (n_info | n_cell);
    return n;
}

[[gnu::always_inline]] static inline void decode_sizes(const uint8_t **ip, size_t *n_info,
                                                       size_t *n_cell) {
    const uint8_t *p = *ip;
    size_t info = 0, cell = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *p++;
        // Low groups come first here, unlike in the var-ints, so later bytes are shifted further
        // up.
        info |= size_t((z >> 1) & 0x3f) << (6 * n);
        cell |= size_t(z & 1) << n;
        ++n;
    } while (z & 0x80);
    *ip = p;
    *n_info = info;
    *n_cell = cell;
}

void nb_bc_decode_signature(const uint8_t **ip, size_t *n_state, size_t *n_exc_stack,
                            size_t *scope_flags, size_t *n_pos_args, size_t *n_kwonly_args,
                            size_t *n_def_pos_args) {
    decode_signature(ip, n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args,
                     n_def_pos_args);
}

void nb_bc_decode_sizes(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    decode_sizes(ip, n_info, n_cell);
}

void nb_bc_prelude_decode_call(const uint8_t *code, nb_bc_prelude_t *prelude) {
    const uint8_t *p = code;
    decode_signature(&p, &prelude->n_state, &prelude->n_exc_stack, &prelude->scope_flags,
                     &prelude->n_pos_args, &prelude->n_kwonly_args, &prelude->n_def_pos_args);
    decode_sizes(&p, &prelude->n_info, &prelude->n_cell);
    prelude->simple_name = 0;
    prelude->arg_names = nullptr;
    prelude->line_info = nullptr;
    prelude->line_info_top = nullptr;
    // n_info counts from the end of the sizes, so a call jumps over names and line table without
    // reading them.
    prelude->cells = p + prelude->n_info;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

void nb_bc_prelude_decode(const uint8_t *code, nb_bc_prelude_t *prelude) {
    const uint8_t *p = code;
    decode_signature(&p, &prelude->n_state, &prelude->n_exc_stack, &prelude->scope_flags,
                     &prelude->n_pos_args, &prelude->n_kwonly_args, &prelude->n_def_pos_args);
    decode_sizes(&p, &prelude->n_info, &prelude->n_cell);
    // Kept before p moves on through the names, because the end of the line table is measured from
    // here.
    const uint8_t *info = p;
    prelude->simple_name = nb_decode_uint(&p);
    prelude->arg_names = p;
    // Names are var-uints of varying length, so the line table's start is found only by stepping
    // over one per parameter.
    for (size_t i = prelude->n_pos_args + prelude->n_kwonly_args; i > 0; --i) {
        p = nb_decode_uint_skip(p);
    }
    prelude->line_info = p;
    prelude->line_info_top = info + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

// ---- Line-number table ------------------------------------------------------------------------

size_t nb_bc_encode_line_entry(uint8_t *buf, size_t *bytes_skip, size_t *lines_skip) {
    size_t b = *bytes_skip, l = *lines_skip;
    // The short form also serves many lines when more than 15 bytes are skipped, as the long form
    // has just four bits for bytes.
    if (l <= 6 || b > 15) {
        size_t bytes = b < 31 ? b : 31;
        // While more than 31 bytes remain, no lines are given out, or instructions in the rest of
        // the step would get the new line too early. 40 bytes and 2 lines become 0x1f, then 0x49.
        size_t lines = b > 31 ? 0 : (l < 3 ? l : 3);
        buf[0] = uint8_t(bytes | (lines << 5));
        *bytes_skip = b - bytes;
        *lines_skip = l - lines;
        return 1;
    }
    // Eleven bits hold the lines, three in the first byte and eight in the second: 4 bytes and 300
    // lines give 0x94 0x2c. Lines beyond 2047 are left for the next entry.
    size_t lines = l < 2047 ? l : 2047;
    buf[0] = uint8_t(0x80 | ((lines >> 4) & 0x70) | b);
    buf[1] = uint8_t(lines & 0xff);
    *bytes_skip = 0;
    *lines_skip = l - lines;
    return 2;
}

void nb_bc_decode_line_entry(const uint8_t **ip, size_t *bytes_skip, size_t *lines_skip) {
    const uint8_t *p = *ip;
    // Bit 7 selects the two-byte form.
    if ((p[0] & 0x80) == 0) {
        *bytes_skip = p[0] & 0x1f;
        *lines_skip = (p[0] >> 5) & 3;
        *ip = p + 1;
    } else {
        *bytes_skip = p[0] & 0x0f;
        *lines_skip = (size_t(p[0] & 0x70) << 4) | p[1];
        *ip = p + 2;
    }
}

size_t nb_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                             size_t bc_offset) {
    size_t line = 1;
    while (line_info < line_info_top) {
        const uint8_t *p = line_info;
        size_t b, l;
        nb_bc_decode_line_entry(&p, &b, &l);
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
        line_info = p;
    }
    return line;
}
