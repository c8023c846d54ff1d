#pragma once
// The supervisor module: a program's view of the run loop (what runs next, reload, settings, the
// previous run's traceback, run reason, auto-reload, status bar). The state lives in the
// supervisor and outlives the interpreter.

#include <cstdint>

#include "py/enum.h"
#include "py/obj.h"
#include "py/objmodule.h"

// The module record.
extern const nb_obj_module_t nb_module_supervisor;

// supervisor.runtime and supervisor.status_bar: the single instances of their types.
extern const nb_obj_base_t supervisor_runtime_obj;
extern const nb_obj_base_t supervisor_status_bar_obj;
// The RunReason enumeration (STARTUP, AUTO_RELOAD, SUPERVISOR_RELOAD, REPL_RELOAD).
extern const nb_obj_type_def_t<2> supervisor_run_reason_type;
// The RunReason member of the supervisor's current run reason.
nb_obj_t supervisor_run_reason_obj(void);

// Chooses `filename` (null or "": the default program files) to run next, in `working_directory`
// (null: stay), with the supervisor's next-code option bits. Raises ValueError "File not found"
// for a missing file, "Invalid working_directory" for a missing directory, MemoryError when the
// port heap has no room. No file and no options clears the choice.
void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                              uint8_t options);
// The saved traceback text of the last run that ended with an exception, or None.
nb_obj_t common_hal_supervisor_get_previous_traceback(void);
// The value of `key` in "/settings.toml" (str, bool, int or float); `default_value` when the file
// or the key is missing; ValueError "Invalid value" for anything else.
nb_obj_t common_hal_supervisor_get_setting(const char *key, nb_obj_t default_value);
