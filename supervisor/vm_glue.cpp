// Maps the supervisor's interpreter seam onto the interpreter core, and provides what the core
// asks of the supervisor: its collection roots and the fatal-fault exit.

#include "supervisor/vm_hooks.h"

#include "extmod/vfs.h"
#include "py/objlist.h"
#include "shared-bindings/os/os.h"
#include "supervisor/filesystem.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "rtos/rtos.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "supervisor/background_callback.h"
#include "supervisor/board_hooks.h"
#include "supervisor/safe_mode.h"

void vm_stack_init(uint32_t *top, size_t limit) {
    nb_stack_set_top(top);
    nb_stack_set_limit(limit);
}

void vm_pystack_init(void *start, void *end) {
    nb_pystack_init(start, end);
}

void vm_gc_init(void *start, void *end) {
    gc_init(start, end);
}

void vm_init(void) {
    nb_init();
    nb_obj_t path = NB_STATE_VM(sys_mutable)[NB_SYS_MUTABLE_PATH];
    nb_obj_list_append(path, nb_obj_new_qstr(qstr_from_str("/")));
    nb_obj_list_append(path, nb_obj_new_qstr(qstr_from_str("/lib")));
    filesystem_link_drive();
    vm_chdir("/");
}

void vm_unmount_heap_mounts(void) {
    nb_vfs_cleanup_after_run();
}

void vm_deinit(void) {
    nb_deinit();
}

void vm_qstr_reset(void) {
    qstr_reset();
}

void vm_gc_deinit(void) {
    gc_deinit();
    size_t used = 0;
    size_t total = 0;
    size_t collections = 0;
    gc_peaks(&used, &total, &collections);
    printk("heap peak: %u bytes live, %u bytes of areas, %u collections\n", unsigned(used),
           unsigned(total), unsigned(collections));
}

bool vm_ptr_on_heap(const void *pointer) {
    return pointer != nullptr && gc_ptr_on_heap(pointer);
}

void vm_gc_mark_pointer(void *pointer) {
    gc_collect_ptr(pointer);
}

struct print_env {
    vm_write_fn write;
    void *env;
};

static void print_to_env(void *data, const char *str, size_t len) {
    print_env *e = static_cast<print_env *>(data);
    e->write(e->env, str, len);
}

void vm_print_exception(vm_obj_t exception, vm_write_fn write, void *env) {
    // The printer may run user code (__str__) that raises: keep a catch frame around it, so that
    // saving the traceback text can never end in the no-handler path.
    print_env e{write, env};
    nb_print_t print{&e, print_to_env};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_print_exception(&print, nb_obj_t(exception));
        nlr_pop();
    }
}

bool vm_is_reload_exception(vm_obj_t exception) {
    return nb_obj_t(exception) == NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_reload_exception));
}

const char *vm_exception_type_name(vm_obj_t exception) {
    return nb_obj_get_type_str(nb_obj_t(exception));
}

bool vm_exception_pending(void) {
    return NB_STATE_THREAD(nb_pending_exception) != NB_OBJ_NULL;
}

void vm_schedule_reload(void) {
    nb_sched_exception(NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_reload_exception)));
}

void vm_schedule_keyboard_interrupt(void) {
    nb_sched_keyboard_interrupt();
}

bool vm_is_regular_file(const char *path) {
    return nb_vfs_import_stat(path) == NB_IMPORT_STAT_FILE;
}

bool vm_chdir(const char *path) {
    // The directory may be gone (deleted over USB): that is an OSError, never a reset.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}

void supervisor_gc_collect_roots(void) {
    background_callback_gc_collect();
    displayio_gc_collect();
}

void nb_port_fatal(nb_fatal_reason_t reason) {
    reset_into_safe_mode(safe_mode_t(reason));
}
