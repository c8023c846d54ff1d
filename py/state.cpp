// The interpreter state record and the object core's part of its per-run initialisation.

#include <cstddef>

#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/state.h"

// Holds the single interpreter state record, gives the bounds of its root section and resets the
// object-core fields for a run. The bounds are plain addresses of two members, so a field's place
// in the structs decides whether it counts as a root.
nb_state_ctx_t nb_state_ctx;

// The root section runs from the thread part's dict_locals to the VM part's vfs_mount_table.
static_assert(offsetof(nb_state_ctx_t, vm) > offsetof(nb_state_ctx_t, thread));
// The section is handed out as an array of void * words, so it has to start on a word boundary.
static_assert(offsetof(nb_state_thread_t, dict_locals) % sizeof(void *) == 0);

void **nb_state_root_start(void) {
    return reinterpret_cast<void **>(&nb_state_ctx.thread.dict_locals);
}

// The + 1 steps over vfs_mount_table, so that field is still inside the range.
void **nb_state_root_end(void) {
    return reinterpret_cast<void **>(&nb_state_ctx.vm.vfs_mount_table + 1);
}

// Points at the shared constant empty tuple and traceback, so preparing a reserved exception
// allocates nothing.
static void init_reserved(nb_obj_exception_t *exc, const nb_obj_type_t *type) {
    exc->base.type = type;
    exc->args = const_cast<nb_obj_tuple_t *>(&nb_const_empty_tuple_obj);
    exc->traceback = const_cast<nb_obj_traceback_t *>(&nb_const_empty_traceback_obj);
    exc->cause = NB_OBJ_NULL;
    exc->context = NB_OBJ_NULL;
    exc->suppress_context = 0;
    exc->marked = 0;
}

void nb_state_core_init(void) {
    qstr_init();
    nb_state_thread_t &th = nb_state_ctx.thread;
    nb_state_vm_t &vm = nb_state_ctx.vm;
    th.nlr_top = nullptr;
    th.nlr_jump_callback_top = nullptr;
    th.nb_pending_exception = NB_OBJ_NULL;
    th.stop_iteration_arg = NB_OBJ_NULL;
    th.warnings_action = WARNINGS_DEFAULT;
    vm.m_tracked_head = nullptr;
    init_reserved(&vm.nb_emergency_exception_obj, &nb_type_MemoryError);
    init_reserved(&vm.nb_kbd_exception, &nb_type_KeyboardInterrupt);
    init_reserved(&vm.nb_reload_exception, &nb_type_ReloadException);
    vm.nb_emergency_traceback_obj.base.type = &nb_type_traceback;
    vm.nb_emergency_traceback_obj.alloc = 0;
    vm.nb_emergency_traceback_obj.len = 0;
    vm.nb_emergency_traceback_obj.data = nullptr;
    vm.nb_optimise_value = 0;
}
