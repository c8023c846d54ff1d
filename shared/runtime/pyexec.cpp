// File execution and the prompts. Until the compiler is in the build, running a file does
// nothing and reports success, and a prompt ends at once as if Ctrl-D had been typed.

#include "shared/runtime/pyexec.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

int pyexec_file(const char *name, pyexec_result_t *result) {
    (void)name;
    result->return_code = 0;
    return 0;
}

int pyexec_friendly_repl(void) {
    return PYEXEC_RESULT_FORCED_EXIT;
}

int pyexec_raw_repl(void) {
    return PYEXEC_RESULT_FORCED_EXIT;
}
