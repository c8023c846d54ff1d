// The harness: port hooks, the fixture, the in-memory drive, console capture, standard streams,
// scripted input and the stand-in .nbc loader.

#include "builtins_support.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/errno_values.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/stream.h"

// ---- Port and supervisor hooks: one heap area, no growth ----------------------------------------

void *port_malloc(size_t, bool) {
    return nullptr;
}
void port_free(void *) {}
size_t port_heap_get_largest_free_size(void) {
    return 0;
}
void background_callback_run_all(void) {}
void supervisor_gc_collect_roots(void) {}
void port_wake_main_task(void) {}
void common_hal_mcu_disable_interrupts(void) {}
void common_hal_mcu_enable_interrupts(void) {}
void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d\n", int(reason));
    abort();
}

// ---- Console ------------------------------------------------------------------------------------

static std::string console;

void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len) {
    console.append(text, len);
}

// sys.stdin, sys.stdout, sys.stderr: the console's stream type as seen by print(file=...).
struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
    int fd;
};

static nb_uint_t stdio_write(nb_obj_t self, const void *buf, nb_uint_t size, int *errcode) {
    if (nb_obj_to_ptr<nb_sys_stdio_obj_t>(self)->fd == 0) {
        *errcode = NB_EPERM;
        return NB_STREAM_ERROR;
    }
    console.append(static_cast<const char *>(buf), size);
    return size;
}

static nb_uint_t stdio_ioctl(nb_obj_t, nb_uint_t request, uintptr_t, int *errcode) {
    if (request == NB_STREAM_FLUSH) {
        console += "<flush>";
        return 0;
    }
    *errcode = NB_EINVAL;
    return NB_STREAM_ERROR;
}

static const nb_stream_p_t stdio_stream_p = {
    NB_STREAM_PROTOCOL, nullptr, stdio_write, stdio_ioctl, 1, 0, 0, 0};
NB_DEFINE_TYPE(bi_type_stdio, 1, NB_QSTR_FileIO, NB_TYPE_FLAG_NONE,
               nb_slot_protocol(&stdio_stream_p));

const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&bi_type_stdio}, 0};
const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&bi_type_stdio}, 1};
const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&bi_type_stdio}, 2};

// ---- Input --------------------------------------------------------------------------------------

std::vector<bi_input_t> bi_inputs;

int readline(vstr_t *line, const char *prompt) {
    nb_print_str(&nb_plat_print, prompt);
    if (bi_inputs.empty()) {
        return 4; // end of input
    }
    bi_input_t in = bi_inputs.front();
    bi_inputs.erase(bi_inputs.begin());
    vstr_add_strn(line, in.text.data(), in.text.size());
    return in.ended_by;
}

// ---- The drive ----------------------------------------------------------------------------------

std::map<std::string, std::string> bi_files;
std::vector<std::string> bi_dirs;
std::vector<std::string> bi_stat_calls;
std::vector<std::string> bi_nbc_loaded;

// Paths are relative to the root, which is the current directory.
static std::string drive_path(const char *path) {
    while (*path == '/') {
        ++path;
    }
    return path;
}

nb_import_stat_t nb_vfs_import_stat(const char *path) {
    bi_stat_calls.push_back(path);
    std::string p = drive_path(path);
    if (bi_files.count(p) != 0) {
        return NB_IMPORT_STAT_FILE;
    }
    for (const std::string &d : bi_dirs) {
        if (d == p) {
            return NB_IMPORT_STAT_DIR;
        }
    }
    for (const auto &f : bi_files) {
        if (f.first.compare(0, p.size() + 1, p + "/") == 0) {
            return NB_IMPORT_STAT_DIR;
        }
    }
    return NB_IMPORT_STAT_NO_EXIST;
}

// The file's bytes stay in bi_files for the whole run: the reader borrows them.
static const std::string &drive_file(qstr filename) {
    auto it = bi_files.find(drive_path(qstr_str(filename)));
    if (it == bi_files.end()) {
        nb_raise_OSError(NB_ENOENT);
    }
    return it->second;
}

void nb_reader_new_file(nb_reader_t *reader, qstr filename) {
    const std::string &text = drive_file(filename);
    nb_reader_new_mem(reader, reinterpret_cast<const uint8_t *>(text.data()), text.size(), 0);
}

// The stand-in loader: a ".nbc" file of this drive holds source text, compiled here into the
// caller's context as the real loader would read its code.
void nb_raw_code_load_file(qstr filename, nb_compiled_module_t *cm) {
    bi_nbc_loaded.push_back(qstr_str(filename));
    const std::string &text = drive_file(filename);
    nb_lexer_t *lex = nb_lexer_new_from_str_len(filename, text.data(), text.size(), 0);
    nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
    cm->rc = nb_compile_to_raw_code(&tree, filename, false, cm->context);
}

// ---- Fixture ------------------------------------------------------------------------------------

static constexpr size_t HEAP_BYTES = 2 * 1024 * 1024;
static constexpr size_t PYSTACK_BYTES = 16 * 1024;

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void BuiltinsTest::SetUp() {
    heap_ = aligned_alloc(16, HEAP_BYTES);
    pystack_ = aligned_alloc(16, PYSTACK_BYTES);
    memset(&nb_state_ctx, 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    nb_stack_set_limit(1024 * 1024);
    gc_init(heap_, static_cast<char *>(heap_) + HEAP_BYTES);
    nb_pystack_init(pystack_, static_cast<char *>(pystack_) + PYSTACK_BYTES);
    nb_init();
    // The supervisor's search path.
    nb_obj_t path = NB_STATE_VM(sys_mutable)[NB_SYS_MUTABLE_PATH];
    nb_obj_list_append(path, nb_obj_new_qstr(qstr_from_str("/")));
    nb_obj_list_append(path, nb_obj_new_qstr(qstr_from_str("/lib")));
    console.clear();
    bi_files.clear();
    bi_dirs.clear();
    bi_stat_calls.clear();
    bi_nbc_loaded.clear();
    bi_inputs.clear();
    bi_stub_reached.clear();
}

void BuiltinsTest::TearDown() {
    gc_deinit();
    free(heap_);
    free(pystack_);
    heap_ = nullptr;
    pystack_ = nullptr;
}

// ---- Running ------------------------------------------------------------------------------------

std::string bi_stub_reached;

bool bi_needs_missing_part(const std::string &result) {
    return result.rfind("<stand-in: ", 0) == 0;
}

bool bi_have_type_slots() {
    return nb_type_get_call(&nb_type_type) != nullptr && nb_type_get_attr(&nb_type_type) != nullptr;
}

static void string_sink(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

static std::string describe_exception(nb_obj_t exc) {
    std::string out = "raised ";
    out += qstr_str(nb_obj_get_type_qstr(exc));
    nb_obj_t arg = nb_obj_exception_get_value(exc);
    if (arg != nb_const_none) {
        std::string text;
        nb_print_t print = {&text, string_sink};
        nb_obj_print_helper(&print, arg, PRINT_STR);
        out += ": " + text;
    }
    return out;
}

// Parses and runs src as kind in dict_main; the result is the module function's value, or null
// after an exception (then *raised describes it).
static nb_obj_t run_source(const std::string &src, nb_parse_input_kind_t kind,
                           std::string *raised) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr name = qstr_from_str("<test>");
        nb_lexer_t *lex = nb_lexer_new_from_str_len(name, src.data(), src.size(), 0);
        nb_parse_tree_t tree = nb_parse(lex, kind);
        nb_globals_set(&NB_STATE_VM(dict_main));
        nb_locals_set(&NB_STATE_VM(dict_main));
        nb_obj_t fun = nb_compile(&tree, name, false);
        nb_obj_t result = nb_call_function_0(fun);
        nlr_pop();
        return result;
    }
    *raised = describe_exception(nlr.ret_val);
    return NB_OBJ_NULL;
}

std::string bi_run(const std::string &src) {
    console.clear();
    std::string raised;
    run_source(src, NB_PARSE_FILE_INPUT, &raised);
    if (!bi_stub_reached.empty()) {
        return "<stand-in: " + bi_stub_reached + ">";
    }
    std::string out = console;
    if (!raised.empty()) {
        out += raised;
    }
    return out;
}

std::string bi_eval(const std::string &expr) {
    std::string raised;
    nb_obj_t value = run_source(expr, NB_PARSE_EVAL_INPUT, &raised);
    if (!bi_stub_reached.empty()) {
        return "<stand-in: " + bi_stub_reached + ">";
    }
    if (value == NB_OBJ_NULL) {
        return raised;
    }
    std::string text;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_print_t print = {&text, string_sink};
        nb_obj_print_helper(&print, value, PRINT_REPR);
        nlr_pop();
        return text;
    }
    if (!bi_stub_reached.empty()) {
        return "<stand-in: " + bi_stub_reached + ">";
    }
    return describe_exception(nlr.ret_val);
}
