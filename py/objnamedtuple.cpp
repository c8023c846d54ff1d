// Named tuples: construction by position and field name, printing with the field names, field
// access as attributes, and collections.namedtuple, which builds the type on the heap.

#include "py/objnamedtuple.h"

#include "py/objattrtuple.h"

#include <cstring>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// Builds named-tuple types and their instances, which store values exactly as plain tuples do and
// keep the field names only in the type. Construction and attribute loads turn a name into an item
// index through one linear search over interned names, where -1 means no such field. The
// namedtuple function makes a zeroed type record with its field table, copies the shared slots
// into it and sets the name last.
nb_int_t nb_obj_namedtuple_find_field(const nb_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; ++i) {
        if (type->fields[i] == name) {
            return nb_int_t(i);
        }
    }
    return -1;
}

// Keywords follow the positional values as name and value pairs. For fields a, b, c, the call T(1,
// c=3, b=2) has n_args = 1 and args = [1, 'c', 3, 'b', 2], so pair 0 starts at index 1 and pair 1
// at index 3.
nb_obj_t nb_obj_namedtuple_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const nb_obj_t *args) {
    const nb_obj_namedtuple_type_t *nt = nb_obj_namedtuple_type(type);
    size_t n = nt->n_fields;
    // An exact total also keeps the copy of positional values within the n slots. Since unknown
    // and repeated names are rejected later, it guarantees that no field is left unset.
    if (n_args + n_kw != n) {
        nb_raise_TypeError_varg(
            NB_ERROR_TEXT("function takes %d positional arguments but %d were given"), int(n),
            int(n_args + n_kw));
    }
    size_t bytes = m_size_add(sizeof(nb_obj_tuple_t), m_size_mul(n, sizeof(nb_obj_t)));
    nb_obj_tuple_t *t = static_cast<nb_obj_tuple_t *>(nb_obj_malloc_helper(bytes, type));
    t->len = n;
    memcpy(t->items, args, n_args * sizeof(nb_obj_t));
    for (size_t i = 0; i < n_kw; ++i) {
        nb_obj_t key = args[n_args + 2 * i];
        // Fields are compared as interned names, so a key that is an ordinary string object has to
        // be interned before the search.
        qstr name = nb_obj_is_qstr(key) ? nb_obj_qstr_value(key) : nb_obj_str_get_qstr(key);
        nb_int_t field = nb_obj_namedtuple_find_field(nt, name);
        if (field < 0) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("unexpected keyword argument '%q'"),
                                    unsigned(name));
        }
        // A null slot means not yet given. With fields a and b, T(1, a=2) passes the count check
        // but finds items[0] already filled and raises here.
        if (t->items[field] != NB_OBJ_NULL) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("function got multiple values for argument '%q'"),
                                    unsigned(name));
        }
        t->items[field] = args[n_args + 2 * i + 1];
    }
    return NB_OBJ_FROM_PTR(t);
}

void nb_obj_namedtuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    const nb_obj_namedtuple_type_t *nt = nb_obj_namedtuple_type(t->base.type);
    nb_printf(print, "%q", nt->type.name);
    nb_obj_attrtuple_print_fields(print, nt->fields, t);
}

// Any store or delete raises, even for a name that is not a field. A load of an unknown name
// leaves dest[0] null.
void nb_obj_namedtuple_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    if (dest[0] != NB_OBJ_NULL) {
        nb_raise_AttributeError(NB_ERROR_TEXT("can't set attribute"));
    }
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(self);
    nb_int_t field = nb_obj_namedtuple_find_field(nb_obj_namedtuple_type(t->base.type), attr);
    if (field >= 0) {
        dest[0] = t->items[field];
    }
}

nb_obj_namedtuple_type_t *nb_obj_new_namedtuple_base(size_t n_fields, const nb_obj_t *fields) {
    size_t bytes = m_size_add(sizeof(nb_obj_namedtuple_type_t), m_size_mul(n_fields, sizeof(qstr)));
    // Only the field count and names are filled in; the caller must still supply the type part
    // before the record can serve as a type.
    auto *t = static_cast<nb_obj_namedtuple_type_t *>(m_malloc0(bytes));
    t->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; ++i) {
        t->fields[i] = nb_obj_str_get_qstr(fields[i]);
    }
    return t;
}

// The common part every heap named-tuple type copies (its name is filled in afterwards).
static constexpr nb_obj_type_def_t<8> namedtuple_type_proto = nb_namedtuple_type_record(NB_QSTR_);

nb_obj_t nb_obj_new_namedtuple_type(nb_obj_t name, nb_obj_t fields) {
    qstr type_name = nb_obj_str_get_qstr(name);
    if (nb_obj_is_str(fields)) {
        // A string such as "x y" becomes a list of two strings, so both forms share the array path
        // below.
        fields = nb_obj_str_split(1, &fields);
    }
    size_t n;
    nb_obj_t *items;
    nb_obj_get_array(fields, &n, &items);
    nb_obj_namedtuple_type_t *t = nb_obj_new_namedtuple_base(n, items);
    // Overwrites the whole type part, including its name, so the real name must be set after the
    // copy. The field count and names lie beyond the copied bytes and survive.
    memcpy(static_cast<void *>(&t->type), &namedtuple_type_proto, sizeof(t->type));
    t->type.name = uint16_t(type_name);
    return NB_OBJ_FROM_PTR(t);
}

static nb_obj_t collections_namedtuple(nb_obj_t name, nb_obj_t fields) {
    return nb_obj_new_namedtuple_type(name, fields);
}
NB_DEFINE_CONST_FUN_OBJ_2(nb_collections_namedtuple_obj, collections_namedtuple);
