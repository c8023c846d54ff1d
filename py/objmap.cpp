// map(function, iterable, ...): function applied to one element of each source, until the
// shortest source ends.

#include "py/objiter.h"

#include "py/misc.h"
#include "py/runtime.h"

static nb_obj_t map_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(2, NB_OBJ_FUN_ARGS_MAX, false));
    size_t n_iters = n_args - 1;
    size_t bytes = m_size_add(sizeof(nb_obj_map_t), m_size_mul(n_iters, sizeof(nb_obj_t)));
    nb_obj_map_t *m = static_cast<nb_obj_map_t *>(nb_obj_malloc_helper(bytes, type));
    m->n_iters = n_iters;
    m->fun = args[0];
    for (size_t i = 0; i < n_iters; ++i) {
        m->iters[i] = nb_getiter(args[i + 1], nullptr);
    }
    return NB_OBJ_FROM_PTR(m);
}

static nb_obj_t map_next(nb_obj_t self) {
    nb_obj_map_t *m = nb_obj_to_ptr<nb_obj_map_t>(self);
    // The arguments of one call; on the machine stack (scanned) for the usual few sources.
    nb_obj_t local[4] = {};
    nb_obj_t *values = m->n_iters <= 4 ? local : m_new<nb_obj_t>(m->n_iters);
    for (size_t i = 0; i < m->n_iters; ++i) {
        values[i] = nb_iternext(m->iters[i]);
        if (values[i] == NB_OBJ_NULL) {
            if (values != local) {
                m_free(values);
            }
            return NB_OBJ_NULL;
        }
    }
    nb_obj_t result = nb_call_function_n_kw(m->fun, m->n_iters, 0, values);
    if (values != local) {
        m_free(values);
    }
    return result;
}

NB_DEFINE_TYPE(nb_type_map, 2, NB_QSTR_map, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_make_new(map_make_new), nb_slot_iternext(map_next));
