// The .nbc loader: a compiled module's name table, constant table and code units read from a
// byte source into the structures the compiler produces.
//
// Every byte comes from outside: each read checks for the end of the input, var-uints are
// bounded, nesting is bounded by the machine stack, and every code unit passes the bytecode
// verifier (py/bc_verify.h) before the module may run: the bytecode loop then trusts it as it
// trusts the compiler's output.

#include "py/persistentcode.h"

#include "py/bc_verify.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

// Strings of at most this many bytes are interned on load, as the parser interns short string
// literals: a loaded tuple constant then holds the same words as a compiled one.
constexpr size_t NBC_INTERN_STR_MAX = 10;

// The architecture field's bit 4 (features bit 6) is no architecture of ours: reserved.
constexpr uint8_t NBC_FEATURES_RESERVED = 0x40;

// The load in progress; the node comes first so the jump callback finds the reader.
struct nbc_loader_t {
    nlr_jump_callback_node_t node;
    nb_reader_t reader;
    qstr name;       // the file, for the verifier's error (0: the module's own source name)
    size_t n_qstr;   // the tables the code may index
    size_t n_obj;
    const qstr_short_t *qstr_table;
};

[[noreturn]] static void nbc_incompatible(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("incompatible .nbc file"));
}

static void nbc_loader_close(nlr_jump_callback_node_t *node) {
    nbc_loader_t *ld = reinterpret_cast<nbc_loader_t *>(node);
    ld->reader.close(ld->reader.data);
}

// One byte; the end marker (a truncated file) is an incompatible file, never data.
static uint8_t nbc_read_byte(nbc_loader_t *ld) {
    nb_uint_t b = ld->reader.readbyte(ld->reader.data);
    if (b > 0xff) {
        nbc_incompatible();
    }
    return uint8_t(b);
}

static void nbc_read_bytes(nbc_loader_t *ld, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        buf[i] = nbc_read_byte(ld);
    }
}

// A var-uint; a value that does not fit the machine word is an incompatible file.
static size_t nbc_read_uint(nbc_loader_t *ld) {
    size_t v = 0;
    uint8_t b;
    do {
        if (v > (SIZE_MAX >> 7)) {
            nbc_incompatible();
        }
        b = nbc_read_byte(ld);
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

// ---- Header ---------------------------------------------------------------------------------

static void nbc_read_header(nbc_loader_t *ld) {
    uint8_t magic = nbc_read_byte(ld);
    if (magic == NB_NBC_MAGIC_NIMBUS) {
        nb_raise_ValueError(NB_ERROR_TEXT("Nimbus .nbc file; use Kelpie nbc-cross"));
    }
    uint8_t version = nbc_read_byte(ld);
    uint8_t features = nbc_read_byte(ld);
    uint8_t small_int_bits = nbc_read_byte(ld);
    unsigned sub_version = features & 3;
    unsigned arch = features >> 2;
    if (magic != NB_NBC_MAGIC || version != NB_NBC_VERSION ||
        ((arch & ~0x10u) != 0 && sub_version != NB_NBC_SUB_VERSION) ||
        small_int_bits > NB_NBC_SMALL_INT_BITS) {
        nbc_incompatible();
    }
    // The reserved bit before the architecture: 0x40 alone is no native file.
    if (features & NBC_FEATURES_RESERVED) {
        nbc_incompatible();
    }
    if (arch != 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("native code in .nbc unsupported"));
    }
}

// ---- Names ----------------------------------------------------------------------------------

static qstr nbc_load_qstr(nbc_loader_t *ld) {
    size_t l = nbc_read_uint(ld);
    if (l & 1) {
        // Static ids are the same in every build; id 0 is no name.
        qstr q = l >> 1;
        if (q == 0 || q >= QSTR_STATIC_POOL_COUNT) {
            nbc_incompatible();
        }
        return q;
    }
    size_t len = l >> 1;
    char *buf = m_new<char>(m_size_add(len, 1));
    nbc_read_bytes(ld, reinterpret_cast<uint8_t *>(buf), len + 1); // text and terminator
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

// ---- Constants ------------------------------------------------------------------------------

// The len bytes of a str or bytes constant and its terminator.
static nb_obj_t nbc_load_str(nbc_loader_t *ld, const nb_obj_type_t *type, size_t len) {
    if (type == &nb_type_str && len <= NBC_INTERN_STR_MAX) {
        char buf[NBC_INTERN_STR_MAX + 1];
        nbc_read_bytes(ld, reinterpret_cast<uint8_t *>(buf), len + 1);
        return nb_obj_new_qstr(qstr_from_strn(buf, len));
    }
    if (len == 0) {
        nbc_read_byte(ld);
        return nb_const_empty_bytes;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    nbc_read_bytes(ld, reinterpret_cast<uint8_t *>(vstr.buf), len);
    nbc_read_byte(ld);
    // Taken over without a UTF-8 check: the writer had a valid str.
    return nb_obj_new_str_type_from_vstr(type, &vstr);
}

// The text of a number constant through the number parsers (their ValueError when malformed).
static nb_obj_t nbc_load_number(nbc_loader_t *ld, nb_nbc_const_kind_t kind, size_t len) {
    char *buf = m_new<char>(len > 0 ? len : 1);
    nbc_read_bytes(ld, reinterpret_cast<uint8_t *>(buf), len);
    nb_obj_t o;
    if (kind == NB_NBC_CONST_INT) {
        o = nb_parse_num_integer(buf, len, 10, nullptr);
    } else {
        // A complex constant may carry a real part ("1+2j"): always complex.
        bool complex = kind == NB_NBC_CONST_COMPLEX;
        o = nb_parse_num_decimal(buf, len, complex, complex, nullptr);
    }
    m_free(buf);
    return o;
}

static nb_obj_t nbc_load_obj(nbc_loader_t *ld) {
    uint8_t kind = nbc_read_byte(ld);
    switch (kind) {
    case NB_NBC_CONST_NONE:
        return nb_const_none;
    case NB_NBC_CONST_FALSE:
        return nb_const_false;
    case NB_NBC_CONST_TRUE:
        return nb_const_true;
    case NB_NBC_CONST_ELLIPSIS:
        return nb_const_ellipsis;
    case NB_NBC_CONST_STR:
        return nbc_load_str(ld, &nb_type_str, nbc_read_uint(ld));
    case NB_NBC_CONST_BYTES:
        return nbc_load_str(ld, &nb_type_bytes, nbc_read_uint(ld));
    case NB_NBC_CONST_INT:
    case NB_NBC_CONST_FLOAT:
    case NB_NBC_CONST_COMPLEX:
        return nbc_load_number(ld, nb_nbc_const_kind_t(kind), nbc_read_uint(ld));
    case NB_NBC_CONST_TUPLE: {
        nb_cstack_check();
        size_t n = nbc_read_uint(ld);
        nb_obj_t tuple = nb_obj_new_tuple(n, nullptr);
        if (n > 0) {
            nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(tuple);
            for (size_t i = 0; i < n; ++i) {
                t->items[i] = nbc_load_obj(ld);
            }
        }
        return tuple;
    }
    default:
        nbc_incompatible();
    }
}

// ---- Code units -----------------------------------------------------------------------------

// The scope flags of a code unit: bit 6 of each signature byte after the first, least
// significant first. Reads no further than len bytes.
static uint16_t nbc_scope_flags(const uint8_t *code, size_t len) {
    unsigned flags = 0;
    for (size_t i = 1; i < len && i <= 16 && (code[i - 1] & 0x80); ++i) {
        flags |= unsigned((code[i] >> 6) & 1) << (i - 1);
    }
    return uint16_t(flags);
}

[[noreturn]] static void nbc_invalid_code(nbc_loader_t *ld) {
    qstr name = ld->name != 0 ? ld->name : ld->n_qstr > 0 ? qstr(ld->qstr_table[0]) : qstr(NB_QSTR_);
    nb_raise_msg_varg(&nb_type_ValueError, NB_ERROR_TEXT("invalid bytecode in %q"), name);
}

// A code unit and its children; each is verified once its children are, with what they need
// from the instructions that make them.
static nb_raw_code_t *nbc_load_raw_code(nbc_loader_t *ld, nb_bc_verify_summary_t *summary) {
    nb_cstack_check();
    size_t header = nbc_read_uint(ld);
    size_t len = header >> 3;
    if ((header & 3) != 0 || len == 0) {
        nbc_incompatible();
    }
    uint8_t *code = static_cast<uint8_t *>(m_malloc_without_collect(len));
    nbc_read_bytes(ld, code, len);
    nb_raw_code_t **children = nullptr;
    nb_bc_verify_summary_t *summaries = nullptr;
    size_t n_children = 0;
    if (header & 4) {
        n_children = nbc_read_uint(ld);
        if (n_children > 0) {
            children = m_new<nb_raw_code_t *>(n_children);
            summaries = m_new<nb_bc_verify_summary_t>(n_children);
            for (size_t i = 0; i < n_children; ++i) {
                children[i] = nbc_load_raw_code(ld, &summaries[i]);
            }
        }
    }
    nb_bc_verify_env_t env = {ld->n_qstr, ld->n_obj, summaries, n_children};
    if (!nb_bc_verify(code, len, &env, summary)) {
        nbc_invalid_code(ld);
    }
    m_free(summaries);
    nb_raw_code_t *rc = nb_emit_glue_new_raw_code();
    nb_emit_glue_assign_bytecode(rc, code, len, children, n_children, nbc_scope_flags(code, len));
    return rc;
}

// ---- Entry points ---------------------------------------------------------------------------

static void nbc_load(nb_reader_t *reader, nb_compiled_module_t *cm, qstr name) {
    nbc_loader_t ld;
    ld.reader = *reader;
    ld.name = name;
    nlr_push_jump_callback(&ld.node, nbc_loader_close);

    nbc_read_header(&ld);
    size_t n_qstr = nbc_read_uint(&ld);
    size_t n_obj = nbc_read_uint(&ld);

    // Both tables in one block: the names padded to whole words, then the objects.
    size_t qstr_bytes = m_size_mul(n_qstr, sizeof(qstr_short_t));
    qstr_bytes = m_size_add(qstr_bytes, sizeof(nb_obj_t) - 1) & ~(sizeof(nb_obj_t) - 1);
    uint8_t *block = m_new<uint8_t>(m_size_add(qstr_bytes, m_size_mul(n_obj, sizeof(nb_obj_t))));
    qstr_short_t *qstr_table = reinterpret_cast<qstr_short_t *>(block);
    nb_obj_t *obj_table = reinterpret_cast<nb_obj_t *>(block + qstr_bytes);
    nb_module_constants_t *constants = &cm->context->constants;
    constants->qstr_table = qstr_table;
    constants->obj_table = obj_table;

    for (size_t i = 0; i < n_qstr; ++i) {
        qstr_table[i] = qstr_short_t(nbc_load_qstr(&ld));
    }
    for (size_t i = 0; i < n_obj; ++i) {
        obj_table[i] = nbc_load_obj(&ld);
    }
    ld.n_qstr = n_qstr;
    ld.n_obj = n_obj;
    ld.qstr_table = qstr_table;
    nb_bc_verify_summary_t root;
    cm->rc = nbc_load_raw_code(&ld, &root);
    // The module's code runs as a plain function: nothing gives it cells or defaults.
    if (root.need_closed != 0 || root.takes_defaults) {
        nbc_invalid_code(&ld);
    }

    nlr_pop_jump_callback(true);
}

void nb_raw_code_load(nb_reader_t *reader, nb_compiled_module_t *cm) {
    nbc_load(reader, cm, 0);
}

void nb_raw_code_load_file(qstr filename, nb_compiled_module_t *cm) {
    nb_reader_t reader;
    nb_reader_new_file(&reader, filename);
    nbc_load(&reader, cm, filename);
}
