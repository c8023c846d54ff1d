#pragma once
// What the run loop (main.cpp) keeps between runs for the supervisor module: the program chosen
// for the next run and the saved traceback of the last one.

#include <cstdint>

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 1,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 2,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 4,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 8,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 16,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 32,
};

// Lives in the port heap (it outlives the run that made it); owned and freed by the run loop.
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null: stay in the current directory
    const char *filename;          // empty: the default list of program files
};

extern supervisor_next_code_info_t *next_code_configuration;

// The printed exception that ended the last run, terminated, in the port heap (null: none). Freed
// and replaced when the next run ends.
extern char *prev_traceback_string;
