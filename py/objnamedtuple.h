#pragma once
// Named tuples: tuple records whose type names each item.
//
// A named-tuple type is a type record with exactly eight slots (make_new, print, unary_op,
// binary_op, attr, subscr, iter, parent = tuple) followed by the field count and the field
// names. collections.namedtuple builds one on the heap; library modules define theirs as
// read-only records with nb_namedtuple_type_build (time.struct_time and the like).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objtuple.h"

struct nb_obj_fun_builtin_fixed_t;

// A named-tuple type record with its field names (heap form: any number of fields).
struct nb_obj_namedtuple_type_t {
    nb_obj_type_def_t<8> type;
    size_t n_fields;
    qstr fields[];
};

// The read-only form with its N field names (same layout as nb_obj_namedtuple_type_t).
template <size_t N> struct nb_obj_namedtuple_type_def_t {
    nb_obj_type_def_t<8> type;
    size_t n_fields;
    qstr fields[N];
};

// The named-tuple slot functions (shared by every named-tuple type).
// T(*args, **kwargs): exactly n_fields values, by position or field name. Raises TypeError.
nb_obj_t nb_obj_namedtuple_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const nb_obj_t *args);
// "Name(f1=v1, f2=v2)".
void nb_obj_namedtuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind);
// Loads a field by name; stores and deletes raise AttributeError "can't set attribute".
void nb_obj_namedtuple_attr(nb_obj_t self, qstr attr, nb_obj_t *dest);

// The record of the named-tuple type `type` viewed with its field table.
inline const nb_obj_namedtuple_type_t *nb_obj_namedtuple_type(const nb_obj_type_t *type) {
    return reinterpret_cast<const nb_obj_namedtuple_type_t *>(type);
}

// A zeroed named-tuple type record on the heap with the field names taken from the strings
// fields[0 .. n_fields) (interned). Raises MemoryError, TypeError for a non-string.
nb_obj_namedtuple_type_t *nb_obj_new_namedtuple_base(size_t n_fields, const nb_obj_t *fields);

// collections.namedtuple(name, fields): fields is a whitespace-separated string or a tuple or
// list of strings. Returns the new type. Raises TypeError, MemoryError.
nb_obj_t nb_obj_new_namedtuple_type(nb_obj_t name, nb_obj_t fields);
// collections.namedtuple as a function object.
extern const nb_obj_fun_builtin_fixed_t nb_collections_namedtuple_obj;

// The index of field name in the named-tuple type, or -1.
nb_int_t nb_obj_namedtuple_find_field(const nb_obj_namedtuple_type_t *type, qstr name);

// Fills the common part of a named-tuple type record (flags, name, the eight slots).
consteval nb_obj_type_def_t<8> nb_namedtuple_type_record(qstr name) {
    return nb_type_with_meta(nb_type_build<8>(
        name, NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, nb_slot_make_new(nb_obj_namedtuple_make_new),
        nb_slot_print(nb_obj_namedtuple_print), nb_slot_unary_op(nb_obj_tuple_unary_op),
        nb_slot_binary_op(nb_obj_tuple_binary_op), nb_slot_attr(nb_obj_namedtuple_attr),
        nb_slot_subscr(nb_obj_tuple_subscr), nb_slot_getiter(nb_obj_tuple_getiter),
        nb_slot_parent(&nb_type_tuple)));
}

// A read-only named-tuple type: constinit const auto T = nb_namedtuple_type_build(NB_QSTR_x,
// NB_QSTR_a, NB_QSTR_b, ...).
template <typename... Q>
consteval nb_obj_namedtuple_type_def_t<sizeof...(Q)> nb_namedtuple_type_build(qstr name,
                                                                              Q... fields) {
    nb_obj_namedtuple_type_def_t<sizeof...(Q)> t{};
    t.type = nb_namedtuple_type_record(name);
    t.n_fields = sizeof...(Q);
    size_t i = 0;
    ((t.fields[i++] = qstr(fields)), ...);
    return t;
}
