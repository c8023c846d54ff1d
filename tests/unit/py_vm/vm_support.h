#pragma once
// Harness of the runtime and bytecode-loop tests: a fresh heap, Python value stack and
// interpreter state per test over the shared test support, the seams the tests watch the int
// engine and the importer through (vm_seams.cpp), and a small assembler for code units
// (vm_asm.h).

#include <cstddef>
#include <functional>
#include <vector>

#include "py/obj.h"
#include "py/runtime.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_port.h"
#include "tests/support/test_text.h"

// The int type's big-number path as the stand-in records it: a call of nb_obj_int_binary_op
// for an arithmetic operator returns vm_big_marker and records its operands.
extern nb_obj_t vm_big_marker;
extern int vm_big_calls;
extern nb_binary_op_t vm_big_last_op;
extern nb_obj_t vm_big_last_lhs;
extern nb_obj_t vm_big_last_rhs;

// The importer the tests install: records its arguments and returns vm_import_result(name).
extern std::vector<std::vector<nb_obj_t>> vm_import_calls;
extern std::function<nb_obj_t(qstr name)> vm_import_result;
// Makes it the session's __import__ (through the built-ins override dict), with no calls yet.
void vm_install_importer();

// The interned-string word of name, and the name itself; vm_str is the str object of text.
inline qstr vm_qstr(const char *name) {
    return qstr_from_str(name);
}
inline nb_obj_t vm_q(const char *name) {
    return nb_obj_new_qstr(vm_qstr(name));
}
inline nb_obj_t vm_str(const char *text) {
    return vm_q(text);
}

// Heap, value stack and interpreter state for each test. pystack_bytes defaults to plenty;
// tests of the board's limits pass the board's sizes.
class VmTest : public VmSession {
  protected:
    explicit VmTest(size_t pystack_bytes = 64 * 1024, size_t heap_bytes = 256 * 1024)
        : VmSession({heap_bytes, pystack_bytes, 1024 * 1024 - 64 * 1024, nb_init}) {}
    void SetUp() override {
        vm_big_calls = 0;
        VmSession::SetUp();
        vm_install_importer();
    }
};
