// zip(*iterables): tuples of one element of each source, until the shortest source ends (the
// partial tuple is discarded).

#include "py/objiter.h"

#include "py/misc.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The iterators sit in the same heap block as the header, so zip(a, b) takes sizeof(nb_obj_zip_t)
// plus two object words. Zero arguments are accepted and keyword arguments are not.
static nb_obj_t zip_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, NB_OBJ_FUN_ARGS_MAX, false));
    size_t bytes = m_size_add(sizeof(nb_obj_zip_t), m_size_mul(n_args, sizeof(nb_obj_t)));
    nb_obj_zip_t *z = static_cast<nb_obj_zip_t *>(nb_obj_malloc_helper(bytes, type));
    z->n_iters = n_args;
    for (size_t i = 0; i < n_args; ++i) {
        // A null buffer puts the iterator on the heap, since it must outlast this call.
        z->iters[i] = nb_getiter(args[i], nullptr);
    }
    return NB_OBJ_FROM_PTR(z);
}

static nb_obj_t zip_next(nb_obj_t self) {
    nb_obj_zip_t *z = nb_obj_to_ptr<nb_obj_zip_t>(self);
    // With no sources nothing could run out, and the loop below would yield empty tuples forever.
    if (z->n_iters == 0) {
        return NB_OBJ_NULL;
    }
    nb_obj_t tuple = nb_obj_new_tuple(z->n_iters, nullptr);
    nb_obj_t *items = nb_obj_to_ptr<nb_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < z->n_iters; ++i) {
        nb_obj_t item = nb_iternext(z->iters[i]);
        if (item == NB_OBJ_NULL) {
            // Items already drawn from the sources further left are lost: those iterators stay
            // advanced by one.
            nb_obj_tuple_del(tuple);
            return NB_OBJ_NULL;
        }
        items[i] = item;
    }
    return tuple;
}

NB_DEFINE_TYPE(nb_type_zip, 2, NB_QSTR_zip, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_make_new(zip_make_new), nb_slot_iternext(zip_next));
