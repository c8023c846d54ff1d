// The core type records and constants: type, object, NoneType, bool, int (small ints), float
// (packed words), the singleton type of Ellipsis and NotImplemented, and the operator names.

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"

// ---- Operator special-method names ----------------------------------------------------------

#define Q(NAME) uint8_t(NB_QSTR_##NAME)
constinit const uint8_t nb_unary_op_method_name[NB_UNARY_OP_NUM] = {
    Q(__pos__),  Q(__neg__), Q(__invert__), Q(),          Q(__bool__),    Q(__len__),
    Q(__hash__), Q(__abs__), Q(__int__),    Q(__float__), Q(__complex__), Q(),
};

constinit const uint8_t nb_binary_op_method_name[NB_BINARY_OP_NUM] = {
    Q(__lt__),
    Q(__gt__),
    Q(__eq__),
    Q(__le__),
    Q(__ge__),
    Q(__ne__),
    Q(),
    Q(),
    Q(),
    // in-place group: only += and -= have their own methods
    Q(),
    Q(),
    Q(),
    Q(),
    Q(),
    Q(__iadd__),
    Q(__isub__),
    Q(),
    Q(),
    Q(),
    Q(),
    Q(),
    Q(),
    Q(__or__),
    Q(__xor__),
    Q(__and__),
    Q(__lshift__),
    Q(__rshift__),
    Q(__add__),
    Q(__sub__),
    Q(__mul__),
    Q(__matmul__),
    Q(__floordiv__),
    Q(__truediv__),
    Q(__mod__),
    Q(__pow__),
    Q(__divmod__),
    Q(__contains__),
    Q(__ror__),
    Q(__rxor__),
    Q(__rand__),
    Q(__rlshift__),
    Q(__rrshift__),
    Q(__radd__),
    Q(__rsub__),
    Q(__rmul__),
    Q(__rmatmul__),
    Q(__rfloordiv__),
    Q(__rtruediv__),
    Q(__rmod__),
    Q(__rpow__),
    Q(),
    Q(),
};
#undef Q
static_assert(NB_QSTR___xor__ < 256 && NB_QSTR___rpow__ < 256 && NB_QSTR___contains__ < 256);

// ---- type and object --------------------------------------------------------------------------

static void type_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_cprintf(print, NB_ERROR_TEXT("<class '%q'>"),
               unsigned(nb_obj_to_ptr<const nb_obj_type_t>(o)->name));
}
NB_DEFINE_TYPE(nb_type_type, 1, NB_QSTR_type, NB_TYPE_FLAG_NONE, nb_slot_print(type_print));

static void object_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_cprintf(print, NB_ERROR_TEXT("<%q object at %p>"), unsigned(nb_obj_get_type_qstr(o)),
               nb_obj_to_ptr(o));
}
NB_DEFINE_TYPE(nb_type_object, 1, NB_QSTR_object, NB_TYPE_FLAG_NONE, nb_slot_print(object_print));

// ---- NoneType -----------------------------------------------------------------------------

static void none_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)o;
    nb_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

static nb_obj_t none_unary_op(nb_unary_op_t op, nb_obj_t o) {
    (void)o;
    if (op == NB_UNARY_OP_BOOL) {
        return nb_const_false;
    }
    if (op == NB_UNARY_OP_HASH) {
        return nb_obj_new_small_int(nb_int_t(nb_const_none));
    }
    return NB_OBJ_NULL;
}
NB_DEFINE_TYPE(nb_type_NoneType, 2, NB_QSTR_NoneType, NB_TYPE_FLAG_PRINT_JSON,
               nb_slot_print(none_print), nb_slot_unary_op(none_unary_op));

// ---- bool ----------------------------------------------------------------------------------

static nb_obj_t bool_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                              const nb_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        nb_raise_TypeError(NB_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 1) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("function expected at most %d arguments, got %d"), 1,
                                int(n_args));
    }
    return n_args == 0 ? nb_const_false : nb_obj_new_bool(nb_obj_is_true(args[0]));
}

static void bool_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    bool v = o == nb_const_true;
    if (kind == PRINT_JSON) {
        nb_print_str(print, v ? "true" : "false");
    } else {
        nb_print_str(print, v ? "True" : "False");
    }
}

static nb_obj_t bool_unary_op(nb_unary_op_t op, nb_obj_t o) {
    nb_int_t v = o == nb_const_true;
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return o;
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_HASH:
    case NB_UNARY_OP_INT_MAYBE:
    case NB_UNARY_OP_ABS:
        return nb_obj_new_small_int(v);
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_small_int(-v);
    case NB_UNARY_OP_INVERT:
        return nb_obj_new_small_int(~v);
    default:
        return NB_OBJ_NULL; // len() is not supported
    }
}

// Implemented by the runtime's operator dispatch: bools are the small ints 0 and 1 there.
nb_obj_t nb_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);

static nb_obj_t bool_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    return nb_binary_op(op, nb_obj_new_small_int(lhs == nb_const_true), rhs);
}
NB_DEFINE_TYPE(nb_type_bool, 4, NB_QSTR_bool,
               NB_TYPE_FLAG_PRINT_JSON | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
               nb_slot_make_new(bool_make_new), nb_slot_print(bool_print),
               nb_slot_unary_op(bool_unary_op), nb_slot_binary_op(bool_binary_op));

// ---- int and float (the number types extend these) --------------------------------------------

static void int_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    if (nb_obj_is_small_int(o)) {
        nb_printf(print, "%d", int(nb_obj_small_int_value(o)));
    } else {
        nb_print_nb_int(print, o, 10, 'a', 0, ' ', 0, 0);
    }
}

static nb_obj_t int_unary_op(nb_unary_op_t op, nb_obj_t o) {
    if (!nb_obj_is_small_int(o)) {
        return NB_OBJ_NULL;
    }
    nb_int_t v = nb_obj_small_int_value(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(v != 0);
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_HASH:
    case NB_UNARY_OP_INT_MAYBE:
        return o;
    case NB_UNARY_OP_INVERT:
        return nb_obj_new_small_int(~v);
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_int(-v);
    case NB_UNARY_OP_ABS:
        return v < 0 ? nb_obj_new_int(-v) : o;
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    return nb_binary_op(op, lhs, rhs);
}
NB_DEFINE_TYPE(nb_type_int, 3, NB_QSTR_int, NB_TYPE_FLAG_PRINT_JSON, nb_slot_print(int_print),
               nb_slot_unary_op(int_unary_op), nb_slot_binary_op(int_binary_op));

static void float_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    char buf[NB_FLOAT_BUF_SIZE];
    int n = nb_format_float_repr(nb_obj_float_value(o), buf);
    nb_print_strn(print, buf, size_t(n), 0, ' ', 0);
}

static nb_obj_t float_unary_op(nb_unary_op_t op, nb_obj_t o) {
    nb_float_t f = nb_obj_float_value(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(f != 0.0f);
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_FLOAT_MAYBE:
        return o;
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_float(-f);
    case NB_UNARY_OP_ABS:
        return nb_obj_new_float(f < 0.0f ? -f : f);
    case NB_UNARY_OP_HASH: {
        // Integral floats hash as the int of the same value, so 1.0 and 1 share a key.
        if (f == f && f >= -1073741824.0f && f < 1073741824.0f && f == nb_float_t(nb_int_t(f))) {
            return nb_obj_new_small_int(nb_int_t(f));
        }
        return nb_obj_new_small_int(nb_int_t(std::bit_cast<uint32_t>(f) >> 2));
    }
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t float_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (op == NB_BINARY_OP_EQUAL || op == NB_BINARY_OP_NOT_EQUAL) {
        nb_float_t b;
        if (!nb_obj_get_float_maybe(rhs, &b)) {
            return NB_OBJ_NULL;
        }
        bool eq = nb_obj_float_value(lhs) == b;
        return nb_obj_new_bool(op == NB_BINARY_OP_EQUAL ? eq : !eq);
    }
    return nb_binary_op(op, lhs, rhs);
}
NB_DEFINE_TYPE(nb_type_float, 3, NB_QSTR_float,
               NB_TYPE_FLAG_PRINT_JSON | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                   NB_TYPE_FLAG_EQ_NOT_REFLEXIVE,
               nb_slot_print(float_print), nb_slot_unary_op(float_unary_op),
               nb_slot_binary_op(float_binary_op));

// ---- Ellipsis and NotImplemented -----------------------------------------------------------

static void singleton_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_print_str(print, qstr_str(nb_obj_to_ptr<const nb_obj_singleton_t>(o)->name));
}
NB_DEFINE_TYPE(nb_type_singleton, 1, NB_QSTR_, NB_TYPE_FLAG_NONE, nb_slot_print(singleton_print));

constinit const nb_obj_singleton_t nb_const_ellipsis_obj = {{&nb_type_singleton}, NB_QSTR_Ellipsis};
constinit const nb_obj_singleton_t nb_const_notimplemented_obj = {{&nb_type_singleton},
                                                                  NB_QSTR_NotImplemented};
