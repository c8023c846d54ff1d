// enumerate(iterable, start=0): pairs (count, element). The count is kept in 64 bits and made
// with the general int constructor, so it goes on past the small-int range.

#include "py/objiter.h"

#include "py/objtuple.h"
#include "py/runtime.h"

static nb_obj_t enumerate_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    static const nb_arg_t allowed[] = {
        {NB_QSTR_iterable, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_start, NB_ARG_INT, {.u_int = 0}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    nb_obj_t iter = nb_getiter(vals[0].u_obj, nullptr);
    nb_obj_enumerate_t *e = nb_obj_malloc<nb_obj_enumerate_t>(type);
    e->iter = iter;
    e->cur = vals[1].u_int;
    return NB_OBJ_FROM_PTR(e);
}

static nb_obj_t enumerate_next(nb_obj_t self) {
    nb_obj_enumerate_t *e = nb_obj_to_ptr<nb_obj_enumerate_t>(self);
    nb_obj_t item = nb_iternext(e->iter);
    if (item == NB_OBJ_NULL) {
        return NB_OBJ_NULL;
    }
    nb_obj_t pair[2] = {nb_obj_new_int_from_ll(e->cur), item};
    e->cur += 1;
    return nb_obj_new_tuple(2, pair);
}

NB_DEFINE_TYPE(nb_type_enumerate, 2, NB_QSTR_enumerate, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_make_new(enumerate_make_new), nb_slot_iternext(enumerate_next));
