// The harness and the port hooks of the class and generator tests.

#include "classes_support.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/parse.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vstr.h"

static std::string console_text;

// ---- Port and supervisor hooks -----------------------------------------------------------------

// One heap area, no growth, and a silent console. Weak: the real ones win when the firmware
// group brings them in for another reason.

[[gnu::weak]] void *port_malloc(size_t, bool) {
    return nullptr;
}
[[gnu::weak]] void port_free(void *) {}
[[gnu::weak]] size_t port_heap_get_largest_free_size(void) {
    return 0;
}
[[gnu::weak]] void background_callback_run_all(void) {}
[[gnu::weak]] void supervisor_gc_collect_roots(void) {}
[[gnu::weak]] void port_wake_main_task(void) {}
[[gnu::weak]] void common_hal_mcu_disable_interrupts(void) {}
[[gnu::weak]] void common_hal_mcu_enable_interrupts(void) {}
[[gnu::weak]] void nb_hal_stdout_tx_strn_cooked(const char *, size_t) {}
// input() sees the end of the input (Ctrl-D).
[[gnu::weak]] int readline(vstr_t *, const char *) {
    return 4;
}

[[gnu::weak]] void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d (an exception nobody caught?)\n", int(reason));
    abort();
}

// ---- Captured output: print() of the programs, through the built-ins override ----------------

static void string_sink(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

static nb_obj_t captured_print(size_t n_args, const nb_obj_t *args, nb_map_t *kw) {
    nb_print_t print = {&console_text, string_sink};
    nb_map_elem_t *sep = nb_map_lookup(kw, nb_obj_new_qstr(NB_QSTR_sep), NB_MAP_LOOKUP);
    nb_map_elem_t *end = nb_map_lookup(kw, nb_obj_new_qstr(NB_QSTR_end), NB_MAP_LOOKUP);
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            if (sep != nullptr) {
                nb_obj_print_helper(&print, sep->value, PRINT_STR);
            } else {
                nb_print_str(&print, " ");
            }
        }
        nb_obj_print_helper(&print, args[i], PRINT_STR);
    }
    if (end != nullptr) {
        nb_obj_print_helper(&print, end->value, PRINT_STR);
    } else {
        nb_print_str(&print, "\n");
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(captured_print_obj, 0, captured_print);

// ---- Harness ------------------------------------------------------------------------------------

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void ClassesTest::SetUp() {
    heap_ = aligned_alloc(16, heap_bytes_);
    pystack_ = aligned_alloc(16, pystack_bytes_);
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    nb_stack_set_limit(1024 * 1024 - 64 * 1024);
    gc_init(heap_, static_cast<char *>(heap_) + heap_bytes_);
    nb_pystack_init(pystack_, static_cast<char *>(pystack_) + pystack_bytes_);
    console_text.clear();
    nb_init();
    nb_obj_t overrides = nb_obj_new_dict(1);
    nb_obj_dict_store(overrides, nb_obj_new_qstr(NB_QSTR_print), NB_ROM_PTR(&captured_print_obj));
    NB_STATE_VM(nb_module_builtins_override_dict) = nb_obj_to_ptr<nb_obj_dict_t>(overrides);
}

void ClassesTest::TearDown() {
    gc_deinit();
    free(pystack_);
    free(heap_);
}

nb_obj_t ClassesTest::global(const char *name) {
    nb_map_elem_t *e = nb_map_lookup(&NB_STATE_VM(dict_main).map,
                                     nb_obj_new_qstr(qstr_from_str(name)), NB_MAP_LOOKUP);
    return e != nullptr ? e->value : NB_OBJ_NULL;
}

void ClassesTest::limit_stack(size_t bytes) {
    nb_stack_set_limit(nb_stack_usage() + bytes);
}

std::string ClassesTest::run(const std::string &src) {
    console_text.clear();
    nb_obj_t exc = classes_catch([&] {
        qstr name = qstr_from_str("<test>");
        nb_lexer_t *lex = nb_lexer_new_from_str_len(name, src.data(), src.size(), 0);
        nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
        nb_obj_t fun = nb_compile(&tree, name, false);
        nb_call_function_0(fun);
    });
    std::string out = console_text;
    if (exc != NB_OBJ_NULL) {
        out += classes_exc_text(exc) + "\n";
    }
    return out;
}

nb_obj_t classes_catch(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return nlr.ret_val;
}

std::string classes_repr(nb_obj_t o, nb_print_kind_t kind) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_helper(&print, o, kind);
    return out;
}

std::string classes_exc_text(nb_obj_t exc) {
    return classes_repr(exc, PRINT_EXC);
}
