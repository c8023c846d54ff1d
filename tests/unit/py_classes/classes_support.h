#pragma once
// Harness of the class and generator tests: a fresh heap, Python value stack and interpreter
// state per test, and a runner that compiles Python source, runs it as the main module and
// reports what it printed and the exception that ended it.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "py/obj.h"

class ClassesTest : public ::testing::Test {
  protected:
    explicit ClassesTest(size_t heap_bytes = 512 * 1024, size_t pystack_bytes = 16 * 1024)
        : heap_bytes_(heap_bytes), pystack_bytes_(pystack_bytes) {}
    void SetUp() override;
    void TearDown() override;

    // Compiles and runs src: its printed output, followed by "Type: message\n" of an uncaught
    // exception.
    std::string run(const std::string &src);
    // The global `name` of the main module after run() (NB_OBJ_NULL when absent).
    nb_obj_t global(const char *name);
    // Limits the machine stack the interpreter may use (bytes below the test's frame).
    void limit_stack(size_t bytes);

    size_t heap_bytes_;
    size_t pystack_bytes_;
    void *heap_ = nullptr;
    void *pystack_ = nullptr;
};

// Runs f under a catch frame: the raised object, or NB_OBJ_NULL when f returned.
nb_obj_t classes_catch(const std::function<void()> &f);
// "Type: message" of an exception, as a traceback's last line prints it.
std::string classes_exc_text(nb_obj_t exc);
// The print of o with kind.
std::string classes_repr(nb_obj_t o, nb_print_kind_t kind = PRINT_REPR);
