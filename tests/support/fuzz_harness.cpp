// The fuzz harness of fuzz_harness.h. The port hooks and the stand-ins for the firmware above
// the core are the unit tests' (test_port.cpp, test_system.cpp); here reaching one of the
// latter is a finding.

#include "tests/support/fuzz_harness.h"

#include <cstdio>
#include <cstdlib>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/support/test_system.h"
#include "tests/support/test_vm.h"

static void system_reached(const char *what) {
    fprintf(stderr, "fuzz: %s was reached\n", what);
    abort();
}

void fuzz_vm_begin() {
    test_vm_begin({64 * 1024, 0, 256 * 1024, nb_state_core_init});
    test_system_trap = system_reached;
}

void fuzz_vm_end() {
    test_vm_end();
}

static nb_uint_t source_readbyte(void *p) {
    fuzz_source_t *s = static_cast<fuzz_source_t *>(p);
    if (s->pos < s->len) {
        return s->data[s->pos++];
    }
    s->reads_past_end++;
    return NB_READER_EOF;
}

static void source_close(void *p) {
    static_cast<fuzz_source_t *>(p)->closes++;
}

fuzz_source_t fuzz_source(const uint8_t *data, size_t len) {
    return {data, len, 0, 0, 0};
}

nb_reader_t fuzz_reader(fuzz_source_t *src) {
    return {src, source_readbyte, source_close};
}

// Kept small and out of line: the frame that registers the catch frame holds nothing else
// across the landing.
[[gnu::noinline]] nb_obj_t fuzz_run_caught(void (*fn)(void *), void *arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(arg);
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return *static_cast<volatile nb_obj_t *>(&nlr.ret_val);
}

void fuzz_fail(const char *what, nb_obj_t exc) {
    fprintf(stderr, "fuzz: %s", what);
    if (exc != NB_OBJ_NULL) {
        fprintf(stderr, " (%s)", qstr_str(nb_obj_get_type_qstr(exc)));
    }
    fprintf(stderr, "\n");
    abort();
}

void fuzz_expect_raised(nb_obj_t exc, std::initializer_list<const nb_obj_type_t *> allowed,
                        const char *what) {
    if (exc == NB_OBJ_NULL) {
        return;
    }
    for (const nb_obj_type_t *type : allowed) {
        if (nb_obj_get_type(exc) == type) {
            return;
        }
    }
    fuzz_fail(what, exc);
}
