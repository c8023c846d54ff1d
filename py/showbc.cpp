// The disassembler: code units as text, one instruction a line.

#include "py/showbc.h"

#include "py/bc.h"
#include "py/obj.h"
#include "py/qstr.h"

// Operator symbols of BINARY_OP_MULTI (0 .. NB_BINARY_OP_POWER) and UNARY_OP_MULTI.
static const char *const binary_op_symbol[NB_BC_BINARY_OP_MULTI_NUM] = {
    "<",   ">",  "==", "<=",  ">=",  "!=", "in", "is", "exception-match",
    "|=",  "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=",
    "//=", "/=", "%=", "**=", "|",   "^",  "&",  "<<", ">>",
    "+",   "-",  "*",  "@",   "//",  "/",  "%",  "**",
};
// Indexed by opcode minus NB_BC_UNARY_OP_MULTI, so the order of the strings has to follow the
// operator numbering.
static const char *const unary_op_symbol[NB_BC_UNARY_OP_MULTI_NUM] = {"+", "-", "~", "not"};

// The index that the code unit holds is a position in the module's qstr_table, not a qstr; the
// table turns it into one.
static void print_name(const nb_print_t *print, const nb_module_constants_t *cm, size_t index) {
    nb_printf(print, "%q", qstr(cm->qstr_table[index]));
}

// The operand decoders move ip on through its address, which is how the returned pointer ends up
// after the operands. An unknown opcode consumes only its own byte, so a listing carries on with
// the next one.
const uint8_t *nb_showbc_print_instruction(const nb_print_t *print, const uint8_t *opcodes,
                                           const uint8_t *ip, const nb_module_constants_t *cm) {
    uint8_t op = *ip++;
    const char *name = nb_bc_opcode_name(op);
    if (name == nullptr) {
        nb_printf(print, "<invalid 0x%02x>", op);
        return ip;
    }
    nb_print_str(print, name);
    switch (nb_bc_format(op)) {
    case NB_BC_FMT_NONE:
        // The ranges are tested from the highest base down, so the first match gives the range and
        // the rest of the opcode is its embedded operand: NB_BC_LOAD_FAST_MULTI + 2 prints "2". An
        // opcode below all of them prints its name alone.
        if (op >= NB_BC_BINARY_OP_MULTI) {
            nb_printf(print, " %s", binary_op_symbol[op - NB_BC_BINARY_OP_MULTI]);
        } else if (op >= NB_BC_UNARY_OP_MULTI) {
            nb_printf(print, " %s", unary_op_symbol[op - NB_BC_UNARY_OP_MULTI]);
        } else if (op >= NB_BC_STORE_FAST_MULTI) {
            nb_printf(print, " %u", unsigned(op - NB_BC_STORE_FAST_MULTI));
        } else if (op >= NB_BC_LOAD_FAST_MULTI) {
            nb_printf(print, " %u", unsigned(op - NB_BC_LOAD_FAST_MULTI));
        } else if (op >= NB_BC_LOAD_CONST_SMALL_INT_MULTI) {
            // Subtracted as int, so an opcode below the zero point prints as a negative number.
            nb_printf(print, " %d", int(op) - NB_BC_SMALL_INT_MULTI_ZERO);
        }
        break;
    case NB_BC_FMT_QSTR:
        nb_print_str(print, " ");
        print_name(print, cm, nb_decode_uint(&ip));
        break;
    case NB_BC_FMT_UINT: {
        size_t v = nb_decode_uint(&ip);
        if (op == NB_BC_LOAD_CONST_OBJ) {
            nb_printf(print, " %u ", unsigned(v));
            nb_obj_print_helper(print, cm->obj_table[v], PRINT_REPR);
        } else if (op == NB_BC_UNPACK_EX ||
                   (op >= NB_BC_CALL_FUNCTION && op <= NB_BC_CALL_METHOD_VAR_KW)) {
            // Two numbers share one operand, the first in the low byte: 0x0203 prints "3 2".
            nb_printf(print, " %u %u", unsigned(v & 0xff), unsigned(v >> 8));
        } else if (op == NB_BC_STORE_COMP) {
            // The low two bits are the second number: 14 prints "3 2".
            nb_printf(print, " %u %u", unsigned(v >> 2), unsigned(v & 3));
        } else {
            nb_printf(print, " %u", unsigned(v));
        }
        break;
    }
    case NB_BC_FMT_SINT:
        nb_printf(print, " %d", int(nb_decode_sint(&ip)));
        break;
    case NB_BC_FMT_CHILD:
        nb_printf(print, " #%u", unsigned(nb_decode_uint(&ip)));
        break;
    case NB_BC_FMT_CHILD_BYTE: {
        // Decoded in a statement of its own: C++ leaves the evaluation order of arguments open, so
        // two reads through ip in one call could take the bytes in the wrong order.
        size_t child = nb_decode_uint(&ip);
        nb_printf(print, " #%u %u", unsigned(child), unsigned(*ip++));
        break;
    }
    case NB_BC_FMT_JUMP_S:
    case NB_BC_FMT_JUMP_U:
    case NB_BC_FMT_JUMP_S_BYTE: {
        bool has_byte = nb_bc_format(op) == NB_BC_FMT_JUMP_S_BYTE;
        int32_t off = nb_decode_jump(&ip, nb_bc_jump_is_signed(op));
        // The extra byte has to be consumed before the target is worked out, because offsets count
        // from the end of the whole instruction: one that ends at 12 with off -8 prints "-> 4".
        uint8_t byte = has_byte ? *ip++ : 0;
        nb_printf(print, " -> %d", int(ip - opcodes) + int(off));
        if (has_byte) {
            nb_printf(print, " %u%s", unsigned(byte & 0x7f), (byte & 0x80) ? " for" : "");
        }
        break;
    }
    default:
        break;
    }
    return ip;
}

// Moves *ip past the n indexes it reads, so a second call continues where the first stopped. An
// empty list prints "-".
static void print_name_list(const nb_print_t *print, const nb_module_constants_t *cm,
                            const uint8_t **ip, size_t n) {
    if (n == 0) {
        nb_print_str(print, "-");
    }
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            nb_print_str(print, ",");
        }
        print_name(print, cm, nb_decode_uint(ip));
    }
}

void nb_showbc_print_code(const nb_print_t *print, const nb_raw_code_t *rc,
                          const nb_module_constants_t *cm, bool recursive) {
    const uint8_t *code = rc->fun_data;
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(code, &pre);
    print_name(print, cm, pre.simple_name);
    // One cursor serves both lists: the keyword-only names directly follow the positional ones.
    const uint8_t *names = pre.arg_names;
    nb_print_str(print, " args=");
    print_name_list(print, cm, &names, pre.n_pos_args);
    nb_print_str(print, " kwonly=");
    print_name_list(print, cm, &names, pre.n_kwonly_args);
    nb_printf(print, " flags=0x%02x state=%u exc=%u defs=%u cells=", unsigned(pre.scope_flags),
              unsigned(pre.n_state), unsigned(pre.n_exc_stack), unsigned(pre.n_def_pos_args));
    if (pre.n_cell == 0) {
        nb_print_str(print, "-");
    }
    for (size_t i = 0; i < pre.n_cell; ++i) {
        nb_printf(print, i > 0 ? ",%u" : "%u", unsigned(pre.cells[i]));
    }
    nb_print_str(print, "\n");

    // The line table as offset:line where the line changes (a step may take several entries:
    // only its last one is shown).
    nb_print_str(print, "lines");
    size_t offset = 0, line = 1;
    // Set while a line change has been read but not printed. Entries (4, 1) and (5, 2) print "4:2"
    // and "9:4".
    bool pending = false;
    for (const uint8_t *p = pre.line_info; p < pre.line_info_top;) {
        size_t b, l;
        nb_bc_decode_line_entry(&p, &b, &l);
        // A nonzero b means the offset is about to move, so the line reached at the old offset is
        // final. With (4, 1), (0, 2), (3, 0) the middle entry only adds to the line, and "4:4" is
        // printed once.
        if (pending && b != 0) {
            nb_printf(print, " %u:%u", unsigned(offset), unsigned(line));
            pending = false;
        }
        offset += b;
        line += l;
        pending = pending || l != 0;
    }
    // The last change has no later entry to trigger its printing.
    if (pending) {
        nb_printf(print, " %u:%u", unsigned(offset), unsigned(line));
    }
    nb_print_str(print, "\n");

    // fun_data_len counts from the start of the prelude, not from the first opcode.
    const uint8_t *top = code + rc->fun_data_len;
    for (const uint8_t *ip = pre.opcodes; ip < top;) {
        nb_printf(print, "%3u ", unsigned(ip - pre.opcodes));
        ip = nb_showbc_print_instruction(print, pre.opcodes, ip, cm);
        nb_print_str(print, "\n");
    }

    if (recursive) {
        size_t n = nb_emit_glue_count_children(rc);
        for (size_t i = 0; i < n; ++i) {
            // Empty child slots and children of another code kind are skipped; the rest use the
            // same module tables as their parent.
            if (rc->children[i] != nullptr && rc->children[i]->kind == NB_CODE_BYTECODE) {
                nb_showbc_print_code(print, rc->children[i], cm, true);
            }
        }
    }
}
