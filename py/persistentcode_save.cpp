// The .nbc writer of the cross-compiler: a compiled module's tables and code units in the
// layout the loader reads (py/persistentcode.h). Built only with NB_PERSISTENT_CODE_SAVE, which
// the firmware never sets, so none of it reaches the firmware image.

#include "py/persistentcode.h"

#if NB_PERSISTENT_CODE_SAVE

#include <bit>

#include "py/bc.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/vstr.h"

// Significant digits that carry any single-precision value exactly through text (complex
// parts are not packed words, so the shortest form of repr() does not do for them).
constexpr int NBC_FLOAT_EXACT_DIGITS = 9;

// ---- Table sizes ----------------------------------------------------------------------------

static void nbc_note_index(size_t *count, size_t index) {
    if (index + 1 > *count) {
        *count = index + 1;
    }
}

static void nbc_scan_code(const nb_raw_code_t *rc, size_t *n_qstr, size_t *n_obj) {
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(rc->fun_data, &pre);
    nbc_note_index(n_qstr, pre.simple_name);
    const uint8_t *p = pre.arg_names;
    for (size_t i = pre.n_pos_args + pre.n_kwonly_args; i > 0; --i) {
        nbc_note_index(n_qstr, nb_decode_uint(&p));
    }
    const uint8_t *top = rc->fun_data + rc->fun_data_len;
    for (const uint8_t *ip = pre.opcodes; ip < top; ip += nb_bc_opcode_size(ip)) {
        const uint8_t *operand = ip + 1;
        if (nb_bc_format(*ip) == NB_BC_FMT_QSTR) {
            nbc_note_index(n_qstr, nb_decode_uint(&operand));
        } else if (*ip == NB_BC_LOAD_CONST_OBJ) {
            nbc_note_index(n_obj, nb_decode_uint(&operand));
        }
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        nbc_scan_code(rc->children[i], n_qstr, n_obj);
    }
}

void nb_raw_code_table_sizes(const nb_raw_code_t *rc, size_t *n_qstr, size_t *n_obj) {
    *n_qstr = 1;
    *n_obj = 0;
    nbc_scan_code(rc, n_qstr, n_obj);
}

// ---- Output ---------------------------------------------------------------------------------

static void nbc_write_bytes(const nb_print_t *print, const void *data, size_t len) {
    print->print_strn(print->data, static_cast<const char *>(data), len);
}

static void nbc_write_byte(const nb_print_t *print, uint8_t b) {
    nbc_write_bytes(print, &b, 1);
}

static uint8_t *nbc_uint_room(void *env, size_t) {
    return static_cast<uint8_t *>(env);
}

static void nbc_write_uint(const nb_print_t *print, size_t v) {
    uint8_t buf[8];
    size_t n = nb_encode_uint(buf, nbc_uint_room, v);
    nbc_write_bytes(print, buf, n);
}

// Length, bytes and the terminator byte of a name, str or bytes.
static void nbc_write_text(const nb_print_t *print, const char *data, size_t len) {
    nbc_write_uint(print, len);
    nbc_write_bytes(print, data, len);
    nbc_write_byte(print, 0);
}

static void nbc_write_qstr(const nb_print_t *print, qstr q) {
    if (q < QSTR_STATIC_POOL_COUNT) {
        nbc_write_uint(print, (q << 1) | 1);
        return;
    }
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    nbc_write_uint(print, len << 1);
    nbc_write_bytes(print, data, len);
    nbc_write_byte(print, 0);
}

// A number constant: kind, length and its text (no terminator).
static void nbc_write_number(const nb_print_t *print, nb_nbc_const_kind_t kind, const char *text,
                             size_t len) {
    nbc_write_byte(print, kind);
    nbc_write_uint(print, len);
    nbc_write_bytes(print, text, len);
}

static void nbc_write_complex(const nb_print_t *print, nb_float_t real, nb_float_t imag) {
    char text[2 * NB_FLOAT_BUF_SIZE + 2];
    size_t len = 0;
    // A positive zero real part is left out ("2j"), as the literal has it.
    if (std::bit_cast<uint32_t>(real) != 0) {
        len =
            size_t(nb_format_float(real, text, NB_FLOAT_BUF_SIZE, 'g', NBC_FLOAT_EXACT_DIGITS, 0));
    }
    len += size_t(nb_format_float(imag, text + len, NB_FLOAT_BUF_SIZE, 'g', NBC_FLOAT_EXACT_DIGITS,
                                  len > 0 ? '+' : 0));
    text[len++] = 'j';
    nbc_write_number(print, NB_NBC_CONST_COMPLEX, text, len);
}

static void nbc_write_obj(const nb_print_t *print, nb_obj_t o) {
    if (o == nb_const_none || o == nb_const_false || o == nb_const_true || o == nb_const_ellipsis) {
        nbc_write_byte(print, o == nb_const_none    ? NB_NBC_CONST_NONE
                              : o == nb_const_false ? NB_NBC_CONST_FALSE
                              : o == nb_const_true  ? NB_NBC_CONST_TRUE
                                                    : NB_NBC_CONST_ELLIPSIS);
    } else if (nb_obj_is_str(o) || nb_obj_is_exact_type(o, &nb_type_bytes)) {
        nbc_write_byte(print, nb_obj_is_str(o) ? NB_NBC_CONST_STR : NB_NBC_CONST_BYTES);
        size_t len;
        const char *data = nb_obj_str_get_data(o, &len);
        nbc_write_text(print, data, len);
    } else if (nb_obj_is_small_int(o) || nb_obj_is_big_int(o)) {
        vstr_t vstr;
        nb_print_t vprint;
        vstr_init_print(&vstr, 16, &vprint);
        nb_obj_print_helper(&vprint, o, PRINT_REPR);
        nbc_write_number(print, NB_NBC_CONST_INT, vstr.buf, vstr.len);
        vstr_clear(&vstr);
    } else if (nb_obj_is_float(o)) {
        // repr's text is the shortest that reads back to the same float word.
        char text[NB_FLOAT_BUF_SIZE];
        int len = nb_format_float_repr(nb_obj_float_value(o), text);
        nbc_write_number(print, NB_NBC_CONST_FLOAT, text, size_t(len));
    } else if (nb_float_t real, imag; nb_obj_complex_get_maybe(o, &real, &imag)) {
        nbc_write_complex(print, real, imag);
    } else if (nb_obj_is_exact_type(o, &nb_type_tuple)) {
        const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
        nbc_write_byte(print, NB_NBC_CONST_TUPLE);
        nbc_write_uint(print, t->len);
        for (size_t i = 0; i < t->len; ++i) {
            nbc_write_obj(print, t->items[i]);
        }
    } else {
        // The compiler makes no other constants. Plain text: the message is the tool's alone
        // and stays out of the firmware's message table.
        nb_raise_msg_str(&nb_type_ValueError, "can't save constant");
    }
}

static void nbc_write_raw_code(const nb_print_t *print, const nb_raw_code_t *rc) {
    size_t n_children = rc->n_children;
    nbc_write_uint(print, (size_t(rc->fun_data_len) << 3) | (n_children > 0 ? 4 : 0));
    nbc_write_bytes(print, rc->fun_data, rc->fun_data_len);
    if (n_children > 0) {
        nbc_write_uint(print, n_children);
        for (size_t i = 0; i < n_children; ++i) {
            nbc_write_raw_code(print, rc->children[i]);
        }
    }
}

void nb_raw_code_save(const nb_compiled_module_t *cm, const nb_print_t *print) {
    const nb_module_constants_t *constants = &cm->context->constants;
    size_t n_qstr, n_obj;
    nb_raw_code_table_sizes(cm->rc, &n_qstr, &n_obj);

    const uint8_t header[4] = {NB_NBC_MAGIC, NB_NBC_VERSION, NB_NBC_SUB_VERSION,
                               NB_NBC_SMALL_INT_BITS};
    nbc_write_bytes(print, header, sizeof(header));
    nbc_write_uint(print, n_qstr);
    nbc_write_uint(print, n_obj);
    for (size_t i = 0; i < n_qstr; ++i) {
        nbc_write_qstr(print, constants->qstr_table[i]);
    }
    for (size_t i = 0; i < n_obj; ++i) {
        nbc_write_obj(print, constants->obj_table[i]);
    }
    nbc_write_raw_code(print, cm->rc);
}

#endif // NB_PERSISTENT_CODE_SAVE
