// Printing an exception with its fields replaced for the printing only.

#include "shared-bindings/traceback/traceback.h"

#include "py/nlr.h"
#include "py/objexcept.h"

// What the printing changes in the exception, restored by the jump callback on every way out.
struct traceback_saved_t {
    nlr_jump_callback_node_t node; // first: the callback gets this record
    nb_obj_exception_t *e;
    nb_obj_traceback_t *traceback;
    nb_obj_t cause;
    nb_obj_t context;
};

static void traceback_restore(nlr_jump_callback_node_t *node) {
    traceback_saved_t *saved = reinterpret_cast<traceback_saved_t *>(node);
    saved->e->traceback = saved->traceback;
    saved->e->cause = saved->cause;
    saved->e->context = saved->context;
}

void shared_module_traceback_print_exception(nb_obj_t exc, int limit, bool use_tb, nb_obj_t tb,
                                             bool chain, const nb_print_t *print) {
    nb_obj_exception_t *e = nb_obj_exception_get_native(exc);
    traceback_saved_t saved = {{nullptr, nullptr}, e, e->traceback, e->cause, e->context};
    nlr_push_jump_callback(&saved.node, traceback_restore);
    if (!chain) {
        e->cause = NB_OBJ_NULL;
        e->context = NB_OBJ_NULL;
    }
    if (use_tb) {
        e->traceback = tb != NB_OBJ_NULL
                           ? nb_obj_to_ptr<nb_obj_traceback_t>(tb)
                           : const_cast<nb_obj_traceback_t *>(&nb_const_empty_traceback_obj);
    }
    nb_obj_print_exception_with_limit(print, exc, limit);
    nlr_pop_jump_callback(true);
}
