// Attribute tuples: a tuple record followed by a pointer to its field names, so that items can
// be read as attributes (sys.implementation.name). Printed "(name=value, ...)".

#include "py/objattrtuple.h"

#include <cstring>

#include "py/misc.h"
#include "py/print.h"

void nb_obj_attrtuple_print_fields(const nb_print_t *print, const qstr *fields,
                                   const nb_obj_tuple_t *o) {
    nb_print_str(print, "(");
    for (size_t i = 0; i < o->len; ++i) {
        if (i > 0) {
            nb_print_str(print, ", ");
        }
        nb_printf(print, "%q=", fields[i]);
        nb_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    nb_print_str(print, ")");
}

// The field names stored after the items.
static const qstr *attrtuple_fields(const nb_obj_tuple_t *t) {
    return reinterpret_cast<const qstr *>(t->items[t->len]);
}

static void attrtuple_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(o);
    nb_obj_attrtuple_print_fields(print, attrtuple_fields(t), t);
}

static void attrtuple_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    if (dest[0] != NB_OBJ_NULL) {
        return; // stores and deletes stay unresolved
    }
    const nb_obj_tuple_t *t = nb_obj_to_ptr<const nb_obj_tuple_t>(self);
    const qstr *fields = attrtuple_fields(t);
    for (size_t i = 0; i < t->len; ++i) {
        if (fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

NB_DEFINE_TYPE(nb_type_attrtuple, 6, NB_QSTR_tuple, NB_TYPE_FLAG_NONE,
               nb_slot_print(attrtuple_print), nb_slot_unary_op(nb_obj_tuple_unary_op),
               nb_slot_binary_op(nb_obj_tuple_binary_op), nb_slot_attr(attrtuple_attr),
               nb_slot_subscr(nb_obj_tuple_subscr), nb_slot_getiter(nb_obj_tuple_getiter));

nb_obj_t nb_obj_new_attrtuple(const qstr *fields, size_t n, const nb_obj_t *items) {
    // n items and one more word for the field table.
    size_t bytes =
        m_size_add(sizeof(nb_obj_tuple_t), m_size_mul(m_size_add(n, 1), sizeof(nb_obj_t)));
    nb_obj_tuple_t *t =
        static_cast<nb_obj_tuple_t *>(nb_obj_malloc_helper(bytes, &nb_type_attrtuple));
    t->len = n;
    memcpy(t->items, items, n * sizeof(nb_obj_t));
    t->items[n] = NB_OBJ_FROM_PTR(fields);
    return NB_OBJ_FROM_PTR(t);
}
