// reversed(seq): seq.__reversed__() when seq has it, else seq[len - 1], ..., seq[0] through the
// subscript operation.

#include "py/objiter.h"

#include "py/runtime.h"

static nb_obj_t reversed_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    nb_obj_t seq = args[0];
    nb_obj_t dest[2];
    nb_load_method_maybe(seq, NB_QSTR___reversed__, dest);
    if (dest[0] != NB_OBJ_NULL) {
        // The method's result is returned as it is, so it need not be an object of this type.
        return nb_call_method_n_kw(0, 0, dest);
    }
    // The length is read once, here; later changes to seq do not move the starting point.
    nb_int_t len = nb_obj_get_int(nb_obj_len(seq));
    nb_obj_reversed_t *r = nb_obj_malloc<nb_obj_reversed_t>(type);
    r->seq = seq;
    r->cur_index = size_t(len);
    return NB_OBJ_FROM_PTR(r);
}

// cur_index is one more than the next position to read. For length 3 it goes 3, 2, 1, 0 while
// positions 2, 1, 0 are returned; 0 means exhausted.
static nb_obj_t reversed_next(nb_obj_t self) {
    nb_obj_reversed_t *r = nb_obj_to_ptr<nb_obj_reversed_t>(self);
    if (r->cur_index == 0) {
        return NB_OBJ_NULL;
    }
    r->cur_index -= 1;
    return nb_obj_subscr(r->seq, nb_obj_new_int(nb_int_t(r->cur_index)), NB_OBJ_SENTINEL);
}

NB_DEFINE_TYPE(nb_type_reversed, 2, NB_QSTR_reversed, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_make_new(reversed_make_new), nb_slot_iternext(reversed_next));
