// nbc-cross: compiles a Python source file into a .nbc compiled module for the board.
//
//   nbc-cross SOURCE.py [-o OUT.nbc]
//
// The output defaults to SOURCE with its .py replaced by .nbc (or .nbc appended). The compiler
// is the firmware's own, so the file holds exactly the code the board would compile; the
// source's name as given is recorded for tracebacks. Errors in the source are reported as the
// board reports them (traceback with file and line, then the exception) on standard error
// with status 1, and no output is written. Usage errors and an unreadable source give a one-line
// message and status 2.

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/state.h"

// The first heap area; the heap grows beyond it through the port hooks (nbc_host.cpp).
constexpr size_t NBC_HEAP_BYTES = 16u * 1024 * 1024;
// Machine stack the compiler's recursion may use (of the main thread's 8 MiB default).
constexpr size_t NBC_STACK_LIMIT = 4u * 1024 * 1024;

static const char usage_text[] =
    "usage: nbc-cross SOURCE.py [-o OUT.nbc]\n"
    "Compiles SOURCE.py into a compiled module for the board (default output: SOURCE.nbc).\n";

[[noreturn]] static void usage_error(const std::string &message) {
    fprintf(stderr, "nbc-cross: %s (try --help)\n", message.c_str());
    exit(2);
}

[[noreturn]] static void file_error(int status, const char *what, const std::string &path) {
    fprintf(stderr, "nbc-cross: can't %s %s: %s\n", what, path.c_str(), strerror(errno));
    exit(status);
}

// The whole file; false (errno set) when it cannot be opened or read (a directory, say).
static bool read_file(const std::string &path, std::string *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    bool ok = !ferror(f);
    int err = errno;
    fclose(f);
    errno = err;
    return ok;
}

static void file_sink(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, static_cast<FILE *>(data));
}

static void string_sink(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

struct nbc_job_t {
    const char *source_name;
    const std::string *source;
    std::string *output;
};

// Everything that may raise: lexing, parsing, compiling, writing the file's bytes.
static void compile_job(nbc_job_t *job) {
    qstr source_name = qstr_from_str(job->source_name);
    nb_lexer_t *lex =
        nb_lexer_new_from_str_len(source_name, job->source->data(), job->source->size(), 0);
    nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
    nb_compiled_module_t cm;
    cm.context = m_new<nb_module_context_t>(1);
    cm.rc = nb_compile_to_raw_code(&tree, source_name, false, cm.context);
    nb_print_t print = {job->output, string_sink};
    nb_raw_code_save(&cm, &print);
}

// Runs fn(job) under a catch frame; the raised exception or null. Kept apart so the frame that
// registers the catch frame holds nothing else across the landing (nothing with a destructor).
[[gnu::noinline]] static nb_obj_t run_caught(void (*fn)(nbc_job_t *), nbc_job_t *job) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(job);
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return *static_cast<volatile nb_obj_t *>(&nlr.ret_val);
}

static std::string default_output(const std::string &source) {
    size_t slash = source.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (source.size() > base + 3 && source.compare(source.size() - 3, 3, ".py") == 0) {
        return source.substr(0, source.size() - 3) + ".nbc";
    }
    return source + ".nbc";
}

int main(int argc, char **argv) {
    std::string source_path, output_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            fputs(usage_text, stdout);
            return 0;
        } else if (arg == "-o") {
            if (i + 1 >= argc) {
                usage_error("-o needs a file name");
            }
            output_path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage_error("unknown option " + arg);
        } else if (source_path.empty()) {
            source_path = arg;
        } else {
            usage_error("only one source file, not also " + arg);
        }
    }
    if (source_path.empty()) {
        usage_error("no source file");
    }
    if (output_path.empty()) {
        output_path = default_output(source_path);
    }

    std::string source;
    if (!read_file(source_path, &source)) {
        file_error(2, "read", source_path);
    }

    void *heap = aligned_alloc(16, NBC_HEAP_BYTES);
    memset(&nb_state_ctx, 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    nb_stack_set_limit(NBC_STACK_LIMIT);
    gc_init(heap, static_cast<char *>(heap) + NBC_HEAP_BYTES);
    nb_state_core_init();

    std::string output;
    nbc_job_t job = {source_path.c_str(), &source, &output};
    nb_obj_t exc = run_caught(compile_job, &job);
    if (exc != NB_OBJ_NULL) {
        nb_print_t err = {stderr, file_sink};
        nb_obj_print_exception(&err, exc);
    }
    gc_deinit();
    free(heap);
    if (exc != NB_OBJ_NULL) {
        return 1;
    }

    FILE *out = fopen(output_path.c_str(), "wb");
    if (out == nullptr) {
        file_error(1, "write", output_path);
    }
    bool ok = fwrite(output.data(), 1, output.size(), out) == output.size();
    ok = fclose(out) == 0 && ok;
    if (!ok) {
        int err = errno;
        remove(output_path.c_str());
        errno = err;
        file_error(1, "write", output_path);
    }
    return 0;
}
