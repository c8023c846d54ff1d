// What the interpreter core needs from a port and from the parts above it, for the
// cross-compiler on the host: heap areas from the C library, no background work or interrupts,
// host files as byte sources, console output to standard output, no drive to import from.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "py/builtin.h"
#include "py/errno_values.h"
#include "py/misc.h"
#include "py/modio.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr_deps.h"
#include "py/port_hooks.h"
#include "py/reader.h"

// The host has memory to spare: the collected heap may grow by areas up to this size.
constexpr size_t NBC_HOST_MAX_AREA = 256u * 1024 * 1024;

// ---- Port hooks ---------------------------------------------------------------------------------

void *port_malloc(size_t size, bool) {
    return aligned_alloc(16, (size + 15) & ~size_t(15));
}

void port_free(void *pointer) {
    free(pointer);
}

size_t port_heap_get_largest_free_size(void) {
    return NBC_HOST_MAX_AREA;
}

void background_callback_run_all(void) {}

void supervisor_gc_collect_roots(void) {}

void port_wake_main_task(void) {}

void common_hal_mcu_disable_interrupts(void) {}

void common_hal_mcu_enable_interrupts(void) {}

void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "nbc-cross: fatal interpreter fault %d\n", int(reason));
    exit(3);
}

// ---- File system: host files, nothing to import ------------------------------------------------

// The whole file in a heap buffer that the memory source frees on close.
void nb_reader_new_file(nb_reader_t *reader, qstr filename) {
    FILE *f = fopen(qstr_str(filename), "rb");
    if (f == nullptr) {
        nb_raise_OSError(errno == ENOENT ? NB_ENOENT : NB_EIO);
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t *buf = size > 0 ? static_cast<uint8_t *>(m_malloc_maybe(size_t(size))) : nullptr;
    bool ok = size >= 0 &&
              (size == 0 || (buf != nullptr && fread(buf, 1, size_t(size), f) == size_t(size)));
    fclose(f);
    if (!ok) {
        nb_raise_OSError(buf == nullptr && size > 0 ? NB_ENOMEM : NB_EIO);
    }
    nb_reader_new_mem(reader, buf, size_t(size), size > 0 ? size_t(size) : 0);
}

nb_import_stat_t nb_vfs_import_stat(const char *) {
    return NB_IMPORT_STAT_NO_EXIST;
}

static nb_obj_t host_open(size_t, const nb_obj_t *, nb_map_t *) {
    nb_raise_OSError(NB_ENOENT);
}
extern const nb_obj_fun_builtin_var_t nb_builtin_open_obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(1, NB_OBJ_FUN_ARGS_MAX, true), {.kw = host_open}};

// ---- Console ------------------------------------------------------------------------------------

struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
};
extern const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&nb_type_object}};
extern const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&nb_type_object}};
extern const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&nb_type_object}};

void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len) {
    fwrite(text, 1, len, stdout);
}

// No prompt here: every line read ends the input (Ctrl-D).
int readline(vstr_t *, const char *) {
    return 4;
}
