// The iterator over an object that has __getitem__ but no iterator: it calls __getitem__ with
// 0, 1, 2 ... and ends when the call raises exactly IndexError or exactly StopIteration.

#include "py/objiter.h"

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"

// Drives iteration from a three-word args array that is already laid out as the method call needs
// it: two words for the method, then the index. nb_obj_new_getitem_iter fills it with index 0, and
// getitem_iter_next hands it over unchanged.
static nb_obj_t getitem_iter_next(nb_obj_t self) {
    nb_obj_getitem_iter_t *it = nb_obj_to_ptr<nb_obj_getitem_iter_t>(self);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_t value = nb_call_method_n_kw(1, 0, it->args);
        nlr_pop();
        // The index advances only after a successful call, so a call that raises leaves it where
        // it was.
        it->args[2] = nb_obj_new_small_int(nb_obj_small_int_value(it->args[2]) + 1);
        return value;
    }
    // Types are compared by identity, so an instance of an IndexError subclass is raised again.
    const nb_obj_type_t *type = nb_obj_get_type(nlr.ret_val);
    if (type == &nb_type_IndexError || type == &nb_type_StopIteration) {
        return NB_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

NB_DEFINE_TYPE(nb_type_getitem_iter, 1, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_iternext(getitem_iter_next));

nb_obj_t nb_obj_new_getitem_iter(nb_obj_t *args, nb_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nb_obj_getitem_iter_t) <= sizeof(nb_obj_iter_buf_t));
    nb_obj_getitem_iter_t *it = iter_buf != nullptr
                                    ? reinterpret_cast<nb_obj_getitem_iter_t *>(iter_buf)
                                    : nb_obj_malloc<nb_obj_getitem_iter_t>(&nb_type_getitem_iter);
    it->base.type = &nb_type_getitem_iter;
    it->args[0] = args[0];
    it->args[1] = args[1];
    it->args[2] = nb_obj_new_small_int(0);
    return NB_OBJ_FROM_PTR(it);
}
