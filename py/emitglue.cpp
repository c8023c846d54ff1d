// Raw codes: created when the compiler discovers a scope, filled when its code is final, and
// walked by whatever saves or shows them.

#include "py/emitglue.h"

#include "py/bc.h"
#include "py/misc.h"

// Creates a blank code record, fills it in place later, and can recount its children from the
// finished bytes. Filling keeps the given pointers and copies nothing, so both blocks must stay
// alive and unmoved. The recount decodes those bytes, so it is valid only after filling.
nb_raw_code_t *nb_emit_glue_new_raw_code(void) {
    nb_raw_code_t *rc = m_new<nb_raw_code_t>(1);
    rc->proto_fun_indicator = 0;
    rc->kind = NB_CODE_RESERVED;
    return rc;
}

void nb_emit_glue_assign_bytecode(nb_raw_code_t *rc, const uint8_t *code, size_t len,
                                  nb_raw_code_t **children, size_t n_children,
                                  uint16_t scope_flags) {
    rc->kind = NB_CODE_BYTECODE;
    // The two bits are tested separately, so 0x11 sets both flags.
    rc->is_generator = (scope_flags & 0x01) != 0;
    rc->is_async = (scope_flags & 0x10) != 0;
    rc->fun_data = code;
    rc->children = children;
    rc->fun_data_len = uint32_t(len);
#if NB_PERSISTENT_CODE_SAVE
    rc->n_children = uint16_t(n_children);
#else
    (void)n_children;
#endif
}

size_t nb_emit_glue_count_children(const nb_raw_code_t *rc) {
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(rc->fun_data, &pre);
    const uint8_t *top = rc->fun_data + rc->fun_data_len;
    size_t n = 0;
    // Stepping by whole instructions keeps operand bytes from being read as opcodes.
    for (const uint8_t *ip = pre.opcodes; ip < top; ip += nb_bc_opcode_size(ip)) {
        uint8_t op = *ip;
        if (op == NB_BC_MAKE_FUNCTION || op == NB_BC_MAKE_FUNCTION_DEFARGS ||
            op == NB_BC_MAKE_CLOSURE || op == NB_BC_MAKE_CLOSURE_DEFARGS) {
            size_t child = nb_decode_uint_value(ip + 1);
            // Child numbers may repeat or come out of order: 0, 2, 1 takes n through 1, 3, 3.
            n = child + 1 > n ? child + 1 : n;
        }
    }
    return n;
}
