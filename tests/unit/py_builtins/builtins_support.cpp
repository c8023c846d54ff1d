// The harness: the fixture, the in-memory drive, the standard streams over the test console,
// scripted input and the stand-in .nbc loader. These definitions replace the shared test
// support's weak stand-ins for the parts above the core.

#include "builtins_support.h"

#include "py/builtin.h"
#include "py/compile.h"
#include "py/errno_values.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/stream.h"
#include "tests/support/test_exec.h"
#include "tests/support/test_port.h"
#include "tests/support/test_text.h"

// ---- Console ------------------------------------------------------------------------------------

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
    test_console().append(static_cast<const char *>(buf), size);
    return size;
}

static nb_uint_t stdio_ioctl(nb_obj_t, nb_uint_t request, uintptr_t, int *errcode) {
    if (request == NB_STREAM_FLUSH) {
        test_console() += "<flush>";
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

void BuiltinsTest::SetUp() {
    bi_files.clear();
    bi_dirs.clear();
    bi_stat_calls.clear();
    bi_nbc_loaded.clear();
    bi_inputs.clear();
    VmSession::SetUp();
    // The supervisor's search path.
    nb_obj_t path = NB_STATE_VM(sys_mutable)[NB_SYS_MUTABLE_PATH];
    nb_obj_list_append(path, nb_obj_new_qstr(qstr_from_str("/")));
    nb_obj_list_append(path, nb_obj_new_qstr(qstr_from_str("/lib")));
}

// ---- Running ------------------------------------------------------------------------------------

bool bi_have_type_slots() {
    return nb_type_get_call(&nb_type_type) != nullptr && nb_type_get_attr(&nb_type_type) != nullptr;
}

static std::string describe_exception(nb_obj_t exc) {
    std::string out = "raised ";
    out += qstr_str(nb_obj_get_type_qstr(exc));
    nb_obj_t arg = nb_obj_exception_get_value(exc);
    if (arg != nb_const_none) {
        out += ": " + test_str(arg);
    }
    return out;
}

// Parses and runs src as kind in dict_main; the result is the module function's value, or null
// after an exception (then *raised describes it).
static nb_obj_t run_source(const std::string &src, nb_parse_input_kind_t kind,
                           std::string *raised) {
    nb_obj_t result = NB_OBJ_NULL;
    nb_obj_t exc = test_catch([&] {
        nb_globals_set(&NB_STATE_VM(dict_main));
        nb_locals_set(&NB_STATE_VM(dict_main));
        result = nb_call_function_0(test_compile(src, "<test>", kind));
    });
    if (exc != NB_OBJ_NULL) {
        *raised = describe_exception(exc);
        return NB_OBJ_NULL;
    }
    return result;
}

std::string bi_run(const std::string &src) {
    test_console().clear();
    std::string raised;
    run_source(src, NB_PARSE_FILE_INPUT, &raised);
    std::string out = test_console();
    if (!raised.empty()) {
        out += raised;
    }
    return out;
}

std::string bi_eval(const std::string &expr) {
    std::string raised;
    nb_obj_t value = run_source(expr, NB_PARSE_EVAL_INPUT, &raised);
    if (value == NB_OBJ_NULL) {
        return raised;
    }
    std::string text;
    nb_obj_t exc = test_catch([&] { text = test_repr(value); });
    return exc == NB_OBJ_NULL ? text : describe_exception(exc);
}
