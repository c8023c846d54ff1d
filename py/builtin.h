#pragma once
// The built-in functions, import, exec/eval/compile, and what they need from the parts above
// the interpreter core.
//
// Every built-in raises the TypeError of the argument checks (py/runtime.h) for wrong counts;
// the other errors are named per function. Anything that runs Python code may collect.

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/runtime_deps.h"
#include "py/vstr.h"

// ---- Build settings -----------------------------------------------------------------------------

// Product, version, build date, board and web address: version and date come from the build;
// the defaults of the others keep py buildable on its own.
#include "kelpie_build.h"
#ifndef KELPIE_PRODUCT_NAME
#define KELPIE_PRODUCT_NAME "Quillon Kelpie"
#endif
#ifndef KELPIE_BOARD_TEXT
#define KELPIE_BOARD_TEXT "Sprig RP2040 with rp2040"
#endif
#ifndef KELPIE_WEB_URL
#define KELPIE_WEB_URL "https://kelpie.invalid"
#endif

// Component i (0 major, 1 minor, 2 micro) of a "major.minor.micro" version text.
consteval nb_int_t nb_version_component(const char *text, int i) {
    nb_int_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text == '.') {
            if (i == 0) {
                return value;
            }
            --i;
            value = 0;
        } else if (*text >= '0' && *text <= '9') {
            value = value * 10 + (*text - '0');
        } else {
            break;
        }
    }
    return i == 0 ? value : 0;
}
static_assert(nb_version_component("12.3.45", 0) == 12 && nb_version_component("12.3.45", 2) == 45);

// ---- Built-in function objects others name ------------------------------------------------------

struct nb_obj_fun_builtin_fixed_t;
struct nb_obj_fun_builtin_var_t;

// print(*objs, sep=' ', end='\n', flush=False, file=sys.stdout).
extern const nb_obj_fun_builtin_var_t nb_builtin_print_obj;
// __repl_print__(v): the prompt's expression statements: unless v is None, print repr(v) and a
// newline and store v as builtins._.
extern const nb_obj_fun_builtin_fixed_t nb_builtin___repl_print___obj;
// __import__(name, globals=None, locals=None, fromlist=None, level=0).
extern const nb_obj_fun_builtin_var_t nb_builtin___import___obj;
// compile(src, filename, mode), eval(src[, globals[, locals]]), exec(...).
extern const nb_obj_fun_builtin_var_t nb_builtin_compile_obj;
extern const nb_obj_fun_builtin_var_t nb_builtin_eval_obj;
extern const nb_obj_fun_builtin_var_t nb_builtin_exec_obj;

// help() without argument: the welcome text on the console.
void nb_help_print_welcome(void);
// help("modules"): the sorted names of both built-in module maps in four columns.
void nb_help_print_modules(void);

// ---- Code objects (compile) ---------------------------------------------------------------------

// "code": what compile() returns. The module function runs in context, whose module globals
// exec/eval replace before each run.
struct nb_obj_code_t {
    nb_obj_base_t base;
    nb_module_context_t *context;
    nb_obj_t module_fun;
};
extern const nb_obj_type_def_t<0> nb_type_code;

// ---- Import -------------------------------------------------------------------------------------

// What the file system says a path is (nb_vfs_import_stat).
enum nb_import_stat_t : uint8_t {
    NB_IMPORT_STAT_NO_EXIST = 0,
    NB_IMPORT_STAT_DIR = 1,
    NB_IMPORT_STAT_FILE = 2,
};

// A compiled module being loaded: the caller's context (its module object) and, once loaded,
// the root raw code. The .nbc loader (py/persistentcode.h) fills it.
struct nb_compiled_module_t {
    nb_module_context_t *context;
    nb_raw_code_t *rc;
};

// fun() with globals and locals made the current dicts; both are restored afterwards, also when
// an exception passes. Returns fun's result; raises what fun raises.
nb_obj_t nb_call_with_dicts(nb_obj_t fun, nb_obj_dict_t *globals, nb_obj_dict_t *locals);

// The size of the buffer import assembles paths in; longer paths raise RuntimeError.
constexpr size_t NB_IMPORT_PATH_MAX = 96;

// The exit status of a SystemExit exception: its argument's low 8 bits when it is an integer
// (a bool counts as 0 or 1),
// 0 without argument or for None, 1 for anything else (the prompt ORs it into result bits).
int nb_system_exit_status(nb_obj_t exc);

// ---- errno --------------------------------------------------------------------------------------

// The name of error number errno_ ("ENOENT") as an interned string, or 0 when it has none.
qstr nb_errno_name(nb_int_t errno_);

// ---- Provided by the parts above py -------------------------------------------------------------

// The file system (extmod/vfs.cpp): whether path (zero-terminated, absolute or relative to
// the current directory) is a file, a directory or nothing. May raise MemoryError.
nb_import_stat_t nb_vfs_import_stat(const char *path);

// The line editor (shared/readline): reads a line into line after printing prompt. Returns 0
// for Enter, or the control character (3 Ctrl-C, 4 Ctrl-D, ...) that ended the line.
int readline(vstr_t *line, const char *prompt);

// The console's standard streams (shared/runtime): sys.stdin, sys.stdout and sys.stderr.
struct nb_sys_stdio_obj_t;
extern const nb_sys_stdio_obj_t nb_sys_stdin_obj;
extern const nb_sys_stdio_obj_t nb_sys_stdout_obj;
extern const nb_sys_stdio_obj_t nb_sys_stderr_obj;
