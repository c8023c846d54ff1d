#pragma once
// The interpreter state: one record, re-initialised for every program run.
//
// Everything from thread.dict_locals through vm.vfs_mount_table is a collection root. The record
// holds only per-run state; what must outlive a run lives in supervisor storage or the port
// heap. Fields are added by the parts that own them, keeping this order.

#include <cstddef>
#include <cstdint>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/qstr.h"

enum nb_warnings_action_t : uint8_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR,
    WARNINGS_IGNORE,
    WARNINGS_ALWAYS,
    WARNINGS_MODULE,
    WARNINGS_ONCE,
};

constexpr size_t NB_READLINE_HIST_SIZE = 8;
enum : size_t {
    NB_SYS_MUTABLE_PATH = 0,
    NB_SYS_MUTABLE_NUM = 1,
};

struct nb_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth; // bit 0: collecting; bits above: nested locks
    // Roots from here.
    nb_obj_dict_t *dict_locals;
    nb_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile nb_obj_t nb_pending_exception; // written by other contexts
    nb_obj_t stop_iteration_arg;
    nb_warnings_action_t warnings_action;
};

struct nb_state_vm_t {
    const qstr_pool_t *last_pool;
    void *m_tracked_head;
    nb_obj_traceback_t nb_emergency_traceback_obj;
    nb_obj_exception_t nb_emergency_exception_obj;
    nb_obj_exception_t nb_kbd_exception;
    nb_obj_exception_t nb_reload_exception;
    nb_obj_dict_t nb_loaded_modules_dict;
    nb_obj_dict_t dict_main;
    nb_obj_dict_t *nb_module_builtins_override_dict;
    const char *cwd_path;
    const char *readline_hist[NB_READLINE_HIST_SIZE];
    nb_obj_list_t nb_sys_argv_obj;
    nb_obj_t sys_mutable[NB_SYS_MUTABLE_NUM];
    void *vfs_cur;
    void *vfs_mount_table;
    // Roots end here.
    uint8_t *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    uint8_t qstr_max_len; // no interned string is longer: longer texts skip the pool search
    uint8_t nb_optimise_value;
};

struct nb_state_ctx_t {
    nb_state_thread_t thread;
    nb_state_vm_t vm;
    nb_state_mem_t mem;
};

extern nb_state_ctx_t nb_state_ctx;

#define NB_STATE_THREAD(x) (nb_state_ctx.thread.x)
#define NB_STATE_VM(x) (nb_state_ctx.vm.x)
#define NB_STATE_MEM(x) (nb_state_ctx.mem.x)

// The first and one-past-last words of the state's root section.
void **nb_state_root_start(void);
void **nb_state_root_end(void);

// Object-core part of the per-run initialisation: interned strings, pending exception, the
// reserved exception objects. The runtime's nb_init calls it before filling its own fields.
void nb_state_core_init(void);
