#pragma once
// Harness of the class and generator tests: a fresh heap, Python value stack and interpreter
// state per test (the shared test support's), and a runner that compiles Python source, runs
// it as the main module and reports what it printed and the exception that ended it.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "py/obj.h"
#include "py/runtime.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

class ClassesTest : public VmSession {
  protected:
    explicit ClassesTest(size_t heap_bytes = 512 * 1024, size_t pystack_bytes = 16 * 1024)
        : VmSession({heap_bytes, pystack_bytes, 1024 * 1024 - 64 * 1024, nb_init}) {}
    // A fresh interpreter whose print() writes into the captured output.
    void SetUp() override;

    // Compiles and runs src: its printed output, followed by "Type: message\n" of an uncaught
    // exception.
    std::string run(const std::string &src);
    // The global `name` of the main module after run() (NB_OBJ_NULL when absent).
    nb_obj_t global(const char *name);
    // Limits the machine stack the interpreter may use (bytes below the test's frame).
    void limit_stack(size_t bytes);
};
