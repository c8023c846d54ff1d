// The stand-ins of test_system.h. The interpreter core names these parts in its module tables
// and import machinery; programs that link only the core need a definition of each.

#include "tests/support/test_system.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "py/builtin.h"
#include "py/errno_values.h"
#include "py/misc.h"
#include "py/modio.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/reader.h"
#include "py/runtime.h"

#define WEAK [[gnu::weak]]

void (*test_system_trap)(const char *what) = nullptr;

static void reached(const char *what) {
    if (test_system_trap != nullptr) {
        test_system_trap(what);
    }
}

WEAK nb_import_stat_t nb_vfs_import_stat(const char *path) {
    (void)path;
    reached("the file system");
    return NB_IMPORT_STAT_NO_EXIST;
}

// The whole file goes onto the collected heap; the reader owns it from there.
WEAK void nb_reader_new_file(nb_reader_t *reader, qstr filename) {
    reached("the file source");
    FILE *f = fopen(qstr_str(filename), "rb");
    if (f == nullptr) {
        nb_raise_OSError(NB_ENOENT);
    }
    std::string data;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        data.append(buf, n);
    }
    fclose(f);
    uint8_t *copy = static_cast<uint8_t *>(m_malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    nb_reader_new_mem(reader, copy, data.size(), data.size() + 1);
}

static nb_obj_t no_open(size_t n_args, const nb_obj_t *args, nb_map_t *kw) {
    (void)n_args;
    (void)args;
    (void)kw;
    reached("open()");
    nb_raise_OSError(NB_ENOENT);
}
WEAK extern const nb_obj_fun_builtin_var_t nb_builtin_open_obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(1, NB_OBJ_FUN_ARGS_MAX, true), {.kw = no_open}};

struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
    int fd;
};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&nb_type_object}, 0};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&nb_type_object}, 1};
WEAK extern const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&nb_type_object}, 2};

// input() sees the end of the input (Ctrl-D).
WEAK int readline(vstr_t *line, const char *prompt) {
    (void)line;
    (void)prompt;
    reached("the line editor");
    return 4;
}
