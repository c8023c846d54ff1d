// Small stand-ins for the parts of the interpreter the object core calls but does not own
// (str and bytes records, tuples, the runtime's operator and method lookup, integer digits).
// They implement just what the core's tests exercise, so that these tests do not depend on the
// state of those parts.

#include <cstdio>
#include <cstring>
#include <string>

#include "py/map.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- type and object: the class machinery owns them; the core's tests need their records ------

static void type_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    // The name travels through varargs, so it is cast to the plain unsigned that the other %q
    // arguments also use.
    nb_cprintf(print, NB_ERROR_TEXT("<class '%q'>"),
               unsigned(nb_obj_to_ptr<const nb_obj_type_t>(o)->name));
}
// The second argument is the number of slots listed after the flags, four here, and the two must
// be changed together.
NB_DEFINE_TYPE(nb_type_type, 4, NB_QSTR_type, NB_TYPE_FLAG_NONE, nb_slot_make_new(nullptr),
               nb_slot_print(type_print), nb_slot_call(nullptr), nb_slot_attr(nullptr));

// The address is printed beside the type name, so two objects of one type can be told apart in
// output.
static void object_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_cprintf(print, NB_ERROR_TEXT("<%q object at %p>"), unsigned(nb_obj_get_type_qstr(o)),
               nb_obj_to_ptr(o));
}
NB_DEFINE_TYPE(nb_type_object, 3, NB_QSTR_object, NB_TYPE_FLAG_NONE, nb_slot_make_new(nullptr),
               nb_slot_print(object_print), nb_slot_locals_dict(nullptr));

// Gives NB_OBJ_NULL for any object, in step with nb_obj_instance_is_callable, which answers false
// for all of them.
nb_obj_t nb_obj_instance_call(nb_obj_t, size_t, size_t, const nb_obj_t *) {
    return NB_OBJ_NULL;
}
bool nb_obj_instance_is_callable(nb_obj_t) {
    return false;
}

// ---- str and bytes ----------------------------------------------------------------------

static void str_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    size_t len;
    const char *data = nb_obj_str_get_data(o, &len);
    // Quotes are added for PRINT_REPR only, and the text goes out by length without escaping, so a
    // quote inside it appears as it is.
    if (kind == PRINT_REPR) {
        print->print_strn(print->data, "'", 1);
    }
    print->print_strn(print->data, data, len);
    if (kind == PRINT_REPR) {
        print->print_strn(print->data, "'", 1);
    }
}

// Answers length, truth and hash from the string's bytes and gives NB_OBJ_NULL for any other
// operator. The length counts bytes, not characters.
static nb_obj_t str_unary(nb_unary_op_t op, nb_obj_t o) {
    size_t len;
    nb_obj_str_get_data(o, &len);
    if (op == NB_UNARY_OP_LEN) {
        return nb_obj_new_small_int(nb_int_t(len));
    }
    if (op == NB_UNARY_OP_BOOL) {
        return nb_obj_new_bool(len != 0);
    }
    if (op == NB_UNARY_OP_HASH) {
        return nb_obj_new_small_int(nb_int_t(nb_obj_str_get_hash(o)));
    }
    return NB_OBJ_NULL;
}

// Only equality is handled. Both operands are read as strings without a type check, so b must be a
// str or bytes object too.
static nb_obj_t str_binary(nb_binary_op_t op, nb_obj_t a, nb_obj_t b) {
    if (op == NB_BINARY_OP_EQUAL) {
        return nb_obj_new_bool(nb_obj_str_equal(a, b));
    }
    return NB_OBJ_NULL;
}

// One slot list serves both str and bytes. It has eight entries, which is the count given in the
// two definitions below; adding a slot means raising both.
#define STR_SLOTS                                                                                  \
    nb_slot_print(str_print), nb_slot_unary_op(str_unary), nb_slot_binary_op(str_binary),          \
        nb_slot_subscr(nullptr), nb_slot_getiter(nullptr), nb_slot_buffer(nullptr),                \
        nb_slot_make_new(nullptr), nb_slot_attr(nullptr)
NB_DEFINE_TYPE(nb_type_str, 8, NB_QSTR_str, NB_TYPE_FLAG_PRINT_JSON, STR_SLOTS);
NB_DEFINE_TYPE(nb_type_bytes, 8, NB_QSTR_bytes, NB_TYPE_FLAG_NONE, STR_SLOTS);

// A string is either an interned number held in the object word or a pointer to a record. The
// interned test has to come first, because such a word must not be dereferenced. For a record the
// result points into its own storage, so it is valid only as long as that storage.
const char *nb_obj_str_get_data(nb_obj_t o, size_t *len) {
    if (nb_obj_is_qstr(o)) {
        return reinterpret_cast<const char *>(qstr_data(nb_obj_qstr_value(o), len));
    }
    const nb_obj_str_t *s = nb_obj_to_ptr<const nb_obj_str_t>(o);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
}

size_t nb_obj_str_get_hash(nb_obj_t o) {
    if (nb_obj_is_qstr(o)) {
        return qstr_hash(nb_obj_qstr_value(o));
    }
    const nb_obj_str_t *s = nb_obj_to_ptr<const nb_obj_str_t>(o);
    // A stored hash of 0 means that none is known. It is then computed on each call and not
    // written back, as the record is const here.
    return s->hash != 0 ? s->hash : qstr_compute_hash(s->data, s->len);
}

bool nb_obj_str_equal(nb_obj_t a, nb_obj_t b) {
    // Interning gives each text one number, so two interned words are equal exactly when their
    // texts are. A mixed pair, or two records, must be compared by content.
    if (nb_obj_is_qstr(a) && nb_obj_is_qstr(b)) {
        return a == b;
    }
    size_t la, lb;
    const char *da = nb_obj_str_get_data(a, &la);
    const char *db = nb_obj_str_get_data(b, &lb);
    // The lengths are compared first, so memcmp reads no further than the end of either string.
    // The types play no part: a str and a bytes object with the same bytes are equal.
    return la == lb && memcmp(da, db, la) == 0;
}

// Makes a record with its own buffer, so the caller's bytes may change or go away afterwards. With
// null data the copy is skipped and the caller gets a buffer of the asked length.
nb_obj_t nb_obj_new_str_copy(const nb_obj_type_t *type, const uint8_t *data, size_t len) {
    nb_obj_str_t *s = nb_obj_malloc<nb_obj_str_t>(type);
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    if (data != nullptr) {
        memcpy(buf, data, len);
    }
    s->len = len;
    s->data = buf;
    // The hash is taken from the buffer, so it must come after the copy.
    s->hash = qstr_compute_hash(buf, len);
    return NB_OBJ_FROM_PTR(s);
}

// Looks for an interned string with this text first and makes a record only if there is none.
// Nothing new is interned, so callers can get either form.
nb_obj_t nb_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != 0) {
        return nb_obj_new_qstr(q);
    }
    return nb_obj_new_str_copy(&nb_type_str, reinterpret_cast<const uint8_t *>(data), len);
}

// ---- Containers ---------------------------------------------------------------------------

static void tuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    nb_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        // Items are printed in repr form whatever kind was asked for, which is why a tuple of
        // strings shows quotes even inside a message.
        nb_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    // A single item gets a trailing comma, as in "(1,)", while an empty tuple gives "()".
    nb_print_str(print, t->len == 1 ? ",)" : ")");
}

// Yields no iterator: the result is NB_OBJ_NULL for tuple, list and dict alike, as they share this
// slot.
static nb_obj_t tuple_getiter(nb_obj_t, nb_obj_iter_buf_t *) {
    return NB_OBJ_NULL;
}

// The print function is the one slot in which the three containers differ; list and dict pass null
// for it.
#define CONTAINER_SLOTS(PRINT)                                                                     \
    nb_slot_print(PRINT), nb_slot_getiter(tuple_getiter), nb_slot_unary_op(nullptr),               \
        nb_slot_binary_op(nullptr), nb_slot_subscr(nullptr), nb_slot_make_new(nullptr),            \
        nb_slot_locals_dict(nullptr)
NB_DEFINE_TYPE(nb_type_tuple, 7, NB_QSTR_tuple, NB_TYPE_FLAG_NONE, CONTAINER_SLOTS(tuple_print));
NB_DEFINE_TYPE(nb_type_list, 7, NB_QSTR_list, NB_TYPE_FLAG_NONE, CONTAINER_SLOTS(nullptr));
NB_DEFINE_TYPE(nb_type_dict, 7, NB_QSTR_dict, NB_TYPE_FLAG_NONE, CONTAINER_SLOTS(nullptr));

// ---- Runtime --------------------------------------------------------------------------------

nb_obj_t nb_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    // A small integer keeps its value in the object word, so comparing the words compares the
    // values. Every other operator or operand pair gives NB_OBJ_NULL.
    if (op == NB_BINARY_OP_EQUAL && nb_obj_is_small_int(lhs) && nb_obj_is_small_int(rhs)) {
        return nb_obj_new_bool(lhs == rhs);
    }
    return NB_OBJ_NULL;
}

// Method lookup for finalisers: a type whose locals dict slot holds a map-like table.
void nb_load_method_maybe(nb_obj_t obj, qstr attr, nb_obj_t *dest) {
    // Both results are cleared before the search, so each early exit reports "not found" through a
    // null dest[0].
    dest[0] = dest[1] = NB_OBJ_NULL;
    const nb_obj_dict_t *d = nb_type_get_locals_dict(nb_obj_get_type(obj));
    if (d == nullptr) {
        return;
    }
    // The lookup takes a mutable map, hence the cast; the mode asks for a plain search, which
    // suits a constant table.
    nb_map_elem_t *e =
        nb_map_lookup(const_cast<nb_map_t *>(&d->map), nb_obj_new_qstr(attr), NB_MAP_LOOKUP);
    if (e != nullptr) {
        dest[0] = e->value;
        // The object itself goes in the second place, to be passed as self when the method is
        // called.
        dest[1] = obj;
    }
}

// Test functions are type records whose call slot does the work.
nb_obj_t nb_call_function_1_protected(nb_obj_t fun, nb_obj_t arg) {
    nlr_buf_t nlr;
    // The first pass returns 0 and runs the call; a raise inside it comes back here with a nonzero
    // result and goes on to the printing below.
    if (nlr_push(&nlr) == 0) {
        // The call slot is used without a check, so fun must be of a type that has one.
        nb_call_fun_t call = nb_type_get_call(nb_obj_get_type(fun));
        nb_obj_t r = call(fun, 1, 0, &arg);
        // The frame is a local, so it must be unlinked before the return; otherwise the next raise
        // would jump into a dead stack frame.
        nlr_pop();
        return r;
    }
    nb_obj_print_exception(&nb_plat_print, nlr.ret_val);
    return NB_OBJ_NULL;
}

// ---- Integer digits --------------------------------------------------------------------------

char *nb_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nb_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma) {
    (void)prefix;
    (void)base_char;
    (void)comma;
    // The value is read as a small integer, and any base other than 16 is written in decimal.
    std::string text = std::to_string(nb_obj_small_int_value(self_in));
    if (base == 16) {
        char tmp[16];
        // Hex goes through unsigned, so a negative value shows its two's complement form: -1
        // becomes ffffffff. Eight digits and the terminator fit the 16 bytes.
        snprintf(tmp, sizeof(tmp), "%x", unsigned(nb_obj_small_int_value(self_in)));
        text = tmp;
    }
    // Text that does not fit is cut, leaving room for the terminator: with a size of 4, "12345"
    // becomes "123". The size must be at least 1, or the subtraction would wrap.
    if (text.size() + 1 > *buf_size) {
        text.resize(*buf_size - 1);
    }
    memcpy(*buf, text.c_str(), text.size() + 1);
    *fmt_size = text.size();
    return *buf;
}
