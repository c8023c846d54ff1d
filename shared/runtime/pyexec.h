#pragma once
// Running files and the prompts: the operations the run loop calls for each run of Python code.

#include <cstdint>

#include "supervisor/vm_hooks.h"

// Result of running a file or a prompt.
struct pyexec_result_t {
    int32_t return_code;        // 0 after normal completion, else the result bits below
    vm_obj_t exception;         // the exception that ended the run, or VM_OBJ_NULL
    int32_t exception_line;     // line of its first traceback entry; -1 none; 0 when reset
    char exception_filename[33]; // file of that entry, at most 32 characters, terminated
};

enum : int32_t {
    PYEXEC_RESULT_FORCED_EXIT = 0x100,
    PYEXEC_RESULT_EXCEPTION = 0x200,
    PYEXEC_RESULT_RELOAD = 0x800,
};

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};

// The prompt kind; persists across runs and soft reboots.
extern pyexec_mode_kind_t pyexec_mode_kind;

// Compiles and runs the drive file `name`, filling `result`; returns its result bits.
int pyexec_file(const char *name, pyexec_result_t *result);

// Serve a prompt until it ends: 0 (open a new prompt run), or a result with
// PYEXEC_RESULT_FORCED_EXIT or PYEXEC_RESULT_RELOAD.
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);
