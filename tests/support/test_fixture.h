#pragma once
// The GoogleTest fixture every interpreter test derives from (one session, test_vm.h, per test)
// and the naming of parameterised cases.

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_vm.h"

// A session of config's making around each test; derived fixtures add their own set-up.
class VmSession : public ::testing::Test {
  protected:
    explicit VmSession(const test_vm_config_t &config) : config_(config) {}
    void SetUp() override { test_vm_begin(config_); }
    void TearDown() override { test_vm_end(); }
    // Ends this test's session and starts a new one (with heap_bytes of heap).
    void restart() {
        TearDown();
        SetUp();
    }
    void restart(size_t heap_bytes) {
        config_.heap_bytes = heap_bytes;
        restart();
    }

    test_vm_config_t config_;
};

// Names parameterised cases after their `name` field.
struct case_name_fn {
    template <typename P> std::string operator()(const ::testing::TestParamInfo<P> &i) const {
        return i.param.name;
    }
};
inline constexpr case_name_fn case_name{};
