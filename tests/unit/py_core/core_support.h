#pragma once
// Harness of the object core tests: a fresh heap and interpreter state per test over the shared
// test port, whose port heap has a budget here (the board's free RAM).

#include <cstddef>

#include "py/state.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_port.h"
#include "tests/support/test_text.h"

// A heap of heap_bytes and the core's state for each test; port_malloc lends up to port_budget
// bytes, and every area must be back with the port when the test ends.
class CoreTest : public VmSession {
  protected:
    explicit CoreTest(size_t heap_bytes = 64 * 1024, size_t port_budget = 0)
        : VmSession({heap_bytes, 0, 1024 * 1024 - 64 * 1024, nb_state_core_init}),
          port_budget_(port_budget) {}
    void SetUp() override {
        VmSession::SetUp();
        test_port_set_budget(port_budget_);
    }
    void TearDown() override {
        VmSession::TearDown();
        EXPECT_EQ(test_port_in_use(), 0u) << "areas not handed back to the port";
    }

    size_t port_budget_;
};
