// The core type records and constants: type, object, NoneType, bool, the singleton type of
// Ellipsis and NotImplemented, and the operator names. int and float live with the number types
// (py/objint.cpp, py/objfloat.cpp).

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
// int is the parent so that isinstance(True, int) holds; nothing reads an int record from a bool
// through it, since the word of a bool is an immediate and never a heap int.
NB_DEFINE_TYPE(nb_type_bool, 5, NB_QSTR_bool,
               NB_TYPE_FLAG_PRINT_JSON | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
               nb_slot_make_new(bool_make_new), nb_slot_print(bool_print),
               nb_slot_unary_op(bool_unary_op), nb_slot_binary_op(bool_binary_op),
               nb_slot_parent(&nb_type_int));

// ---- Ellipsis and NotImplemented -----------------------------------------------------------

static void singleton_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_print_str(print, qstr_str(nb_obj_to_ptr<const nb_obj_singleton_t>(o)->name));
}
NB_DEFINE_TYPE(nb_type_singleton, 1, NB_QSTR_, NB_TYPE_FLAG_NONE, nb_slot_print(singleton_print));

constinit const nb_obj_singleton_t nb_const_ellipsis_obj = {{&nb_type_singleton}, NB_QSTR_Ellipsis};
constinit const nb_obj_singleton_t nb_const_notimplemented_obj = {{&nb_type_singleton},
                                                                  NB_QSTR_NotImplemented};
