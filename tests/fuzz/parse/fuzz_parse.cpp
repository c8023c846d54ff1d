// Fuzz target: arbitrary bytes as source for the lexer and the parser, and as text for the
// number parsers. Every input must end in a tree or in the errors bad source may raise; the
// lexer's byte source must be closed exactly once either way.
//
// Input: byte 0 picks the parse kind (low 2 bits) and the number parser's base and flags; the
// rest is the text.

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/port_hooks.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Port and supervisor hooks: one heap area, no growth -------------------------------------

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

// ---- Harness ----------------------------------------------------------------------------------

constexpr size_t FUZZ_HEAP_BYTES = 64 * 1024;
alignas(16) static uint8_t fuzz_heap[FUZZ_HEAP_BYTES];

struct fuzz_source_t {
    const uint8_t *data;
    size_t len;
    size_t pos;
    int closes;
};
static nb_uint_t fuzz_readbyte(void *p) {
    fuzz_source_t *s = static_cast<fuzz_source_t *>(p);
    return s->pos < s->len ? s->data[s->pos++] : NB_READER_EOF;
}
static void fuzz_close(void *p) {
    static_cast<fuzz_source_t *>(p)->closes++;
}

[[noreturn]] static void fuzz_fail(const char *what, nb_obj_t exc) {
    fprintf(stderr, "fuzz_parse: %s", what);
    if (exc != NB_OBJ_NULL) {
        fprintf(stderr, " (%s)", qstr_str(nb_obj_get_type_qstr(exc)));
    }
    fprintf(stderr, "\n");
    abort();
}

static bool exc_is(nb_obj_t exc, const nb_obj_type_t *type) {
    return nb_obj_get_type(exc) == type;
}

// Walks the tree without recursion and checks every interior node.
static void check_tree(nb_parse_node_t root) {
    std::vector<nb_parse_node_t> stack = {root};
    while (!stack.empty()) {
        nb_parse_node_t pn = stack.back();
        stack.pop_back();
        if (!nb_parse_node_is_struct(pn)) {
            continue;
        }
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        unsigned kind = nb_parse_node_struct_kind(pns);
        if (kind >= RULE_NUMBER_OF) {
            fuzz_fail("bad rule id in tree", NB_OBJ_NULL);
        }
        if (kind == RULE_const_object) {
            continue; // its child is an object
        }
        for (size_t i = 0; i < nb_parse_node_struct_num_nodes(pns); ++i) {
            stack.push_back(pns->nodes[i]);
        }
    }
}

// Runs fn(arg) under a catch frame; the raised object, or null. Kept small and separate: the
// frame that registers a catch frame should hold as little as possible across the landing.
[[gnu::noinline]] static nb_obj_t run_caught(void (*fn)(void *), void *arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(arg);
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return *static_cast<volatile nb_obj_t *>(&nlr.ret_val);
}

struct parse_job_t {
    fuzz_source_t *src;
    nb_parse_input_kind_t kind;
};

static void parse_job(void *arg) {
    parse_job_t *job = static_cast<parse_job_t *>(arg);
    nb_lexer_t *lex = nb_lexer_new(qstr_from_str("<fuzz>"), {job->src, fuzz_readbyte, fuzz_close});
    nb_parse_tree_t tree = nb_parse(lex, job->kind);
    check_tree(tree.root);
    nb_parse_tree_clear(&tree);
}

static void fuzz_parse(const uint8_t *data, size_t len, nb_parse_input_kind_t kind) {
    fuzz_source_t src = {data, len, 0, 0};
    parse_job_t job = {&src, kind};
    nb_obj_t exc = run_caught(parse_job, &job);
    // \N escapes are refused with NotImplementedError by definition; OverflowError comes from
    // big literals while big ints are stand-ins.
    if (exc != NB_OBJ_NULL && !exc_is(exc, &nb_type_SyntaxError) &&
        !exc_is(exc, &nb_type_IndentationError) && !exc_is(exc, &nb_type_MemoryError) &&
        !exc_is(exc, &nb_type_NotImplementedError) && !exc_is(exc, &nb_type_OverflowError)) {
        fuzz_fail("parse raised an unexpected exception", exc);
    }
    if (src.closes != 1) {
        fuzz_fail("byte source not closed exactly once", NB_OBJ_NULL);
    }
}

struct number_job_t {
    const char *text;
    size_t len;
    uint8_t mode;
    bool decimal;
};

static void number_job(void *arg) {
    number_job_t *job = static_cast<number_job_t *>(arg);
    if (!job->decimal) {
        nb_int_t base = (job->mode >> 2) & 1 ? 0 : 2 + (job->mode >> 3) % 35;
        nb_parse_num_integer(job->text, job->len, base, nullptr);
    } else {
        nb_parse_num_decimal(job->text, job->len, (job->mode >> 2) & 1, (job->mode >> 3) & 1,
                             nullptr);
    }
}

static void fuzz_numbers(const uint8_t *data, size_t len, uint8_t mode) {
    for (bool decimal : {false, true}) {
        number_job_t job = {reinterpret_cast<const char *>(data), len, mode, decimal};
        nb_obj_t exc = run_caught(number_job, &job);
        // OverflowError: big ints are stand-ins here until the integer type exists.
        if (exc != NB_OBJ_NULL && !exc_is(exc, &nb_type_ValueError) &&
            !exc_is(exc, &nb_type_MemoryError) && !exc_is(exc, &nb_type_OverflowError)) {
            fuzz_fail("number parser raised an unexpected exception", exc);
        }
    }
}

static void *stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    memset(&nb_state_ctx, 0, sizeof(nb_state_ctx));
    nb_stack_set_top(stack_top());
    nb_stack_set_limit(256 * 1024);
    gc_init(fuzz_heap, fuzz_heap + FUZZ_HEAP_BYTES);
    nb_state_core_init();

    uint8_t mode = data[0];
    nb_parse_input_kind_t kind = nb_parse_input_kind_t((mode & 3) == 3 ? 1 : mode & 3);
    fuzz_parse(data + 1, size - 1, kind);
    fuzz_numbers(data + 1, size - 1, mode);

    gc_deinit();
    return 0;
}
