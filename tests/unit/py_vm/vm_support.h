#pragma once
// Harness of the runtime and bytecode-loop tests: a fresh heap, Python value stack and
// interpreter state per test, hooks into the port's background work, helpers to catch and
// print exceptions, and a small assembler for code units (vm_asm.h).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "py/obj.h"

// Called from every background_callback_run_all (the loop's polling points); counts them.
extern std::function<void()> vm_background_hook;
extern int vm_background_runs;
// port_wake_main_task calls.
extern int vm_wake_count;
// What the console (the platform print sink) received in this test.
std::string vm_console();
// Objects kept alive across collections for the current test (host memory is not scanned).
nb_obj_t vm_root(nb_obj_t o);

// The int type's big-number path as the stand-in records it: a call of nb_obj_int_binary_op
// for an arithmetic operator returns vm_big_marker and records its operands.
extern nb_obj_t vm_big_marker;
extern int vm_big_calls;
extern nb_binary_op_t vm_big_last_op;
extern nb_obj_t vm_big_last_lhs;
extern nb_obj_t vm_big_last_rhs;

// The default importer's stand-in: records its arguments and returns vm_import_result(name).
extern std::vector<std::vector<nb_obj_t>> vm_import_calls;
extern std::function<nb_obj_t(qstr name)> vm_import_result;

// Runs f under a catch frame; the raised object, or NB_OBJ_NULL when f returned.
nb_obj_t vm_catch(const std::function<void()> &f);
// print output of o with kind.
std::string vm_repr(nb_obj_t o, nb_print_kind_t kind = PRINT_REPR);
// "TypeError: text" of an exception (as in a traceback's last line).
std::string vm_exc_text(nb_obj_t exc);
// The whole traceback text of exc.
std::string vm_traceback(nb_obj_t exc);
// Type of the raised exception and its message, for EXPECT_EQ on one line: raises f.
std::string vm_raises(const std::function<void()> &f);
// A str object of text (interned).
nb_obj_t vm_str(const char *text);
nb_obj_t vm_q(const char *name); // the interned-string word of name
qstr vm_qstr(const char *name);

// Heap, value stack and interpreter state for each test. pystack_bytes defaults to plenty;
// tests of the board's limits pass the board's sizes.
class VmTest : public ::testing::Test {
  protected:
    explicit VmTest(size_t pystack_bytes = 64 * 1024, size_t heap_bytes = 256 * 1024)
        : pystack_bytes_(pystack_bytes), heap_bytes_(heap_bytes) {}
    void SetUp() override;
    void TearDown() override;

    size_t pystack_bytes_;
    size_t heap_bytes_;
    void *heap_ = nullptr;
    void *pystack_ = nullptr;
};
