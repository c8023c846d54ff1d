#pragma once
// The program chosen for the next run (set from Python through the supervisor module).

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
