#pragma once
// The traceback module: printing and formatting exceptions with their tracebacks.

#include "py/obj.h"
#include "py/print.h"
#include "py/runtime_deps.h"

// The traceback module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_traceback;

// Prints exc (an exception instance: checked by the caller) to print with the traceback
// printer's limit (0 all entries, L > 0 the outermost L, -L the innermost L). For the printing
// only, without chain the cause and context are left out, and with use_tb the traceback is tb
// (a traceback object, or null for none). The exception's fields are restored afterwards, also
// when printing raises (the sink's errors pass through).
void shared_module_traceback_print_exception(nb_obj_t exc, int limit, bool use_tb, nb_obj_t tb,
                                             bool chain, const nb_print_t *print);
