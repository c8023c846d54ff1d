#pragma once
// Test harness for the object core: a fresh heap and interpreter state per test, a simulated
// port heap with a budget (the board's free RAM), and helpers to catch and print exceptions.

#include <cstddef>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core_port.h"
#include "py/obj.h"

// Runs f under a catch frame; the raised object, or NB_OBJ_NULL when f returned.
nb_obj_t core_catch(const std::function<void()> &f);
// Text printed by print for o with kind.
std::string core_repr(nb_obj_t o, nb_print_kind_t kind = PRINT_REPR);
// The traceback printer's text for exc (limit as nb_obj_print_exception_with_limit).
std::string core_traceback(nb_obj_t exc, int limit = 0);
// The exception's type name and message as printed in a traceback ("ValueError: text").
std::string core_exc_text(nb_obj_t exc);

// A heap of heap_bytes and a fresh interpreter state for each test.
class CoreTest : public ::testing::Test {
  protected:
    explicit CoreTest(size_t heap_bytes = 64 * 1024, size_t port_budget = 0)
        : heap_bytes_(heap_bytes), port_budget_(port_budget) {}
    void SetUp() override;
    void TearDown() override;

    size_t heap_bytes_;
    size_t port_budget_;
    void *heap_ = nullptr;
};
