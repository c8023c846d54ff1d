// filter(function, iterable): the elements for which function (or, for None, the element
// itself) is true.

#include "py/objiter.h"

#include "py/runtime.h"

// Filters lazily: construction only obtains an iterator over the second argument, and a step pulls
// items from it until one passes the test or the source ends.
static nb_obj_t filter_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(2, 2, false));
    nb_obj_t iter = nb_getiter(args[1], nullptr);
    nb_obj_filter_t *f = nb_obj_malloc<nb_obj_filter_t>(type);
    f->fun = args[0];
    f->iter = iter;
    return NB_OBJ_FROM_PTR(f);
}

static nb_obj_t filter_next(nb_obj_t self) {
    nb_obj_filter_t *f = nb_obj_to_ptr<nb_obj_filter_t>(self);
    nb_obj_t item;
    while ((item = nb_iternext(f->iter)) != NB_OBJ_NULL) {
        nb_obj_t test = f->fun == nb_const_none ? item : nb_call_function_1(f->fun, item);
        if (nb_obj_is_true(test)) {
            // The item is returned, not the test result: with None as the function, a source of 0
            // and 3 yields just 3.
            return item;
        }
    }
    return NB_OBJ_NULL;
}

NB_DEFINE_TYPE(nb_type_filter, 2, NB_QSTR_filter, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_make_new(filter_make_new), nb_slot_iternext(filter_next));
