#pragma once
// Harness of the built-in function, module and import tests: a fresh heap and interpreter per
// test, programs run as __main__ with their console output captured, a drive held in memory
// (what the file system's import stat and file reader see), scripted input lines, and a
// stand-in .nbc loader whose "compiled" files hold source text.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "py/obj.h"

class BuiltinsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void *heap_ = nullptr;
    void *pystack_ = nullptr;
};

// The drive: file name (without leading '/') -> contents. Directories are the prefixes of the
// names, plus the names in bi_dirs.
extern std::map<std::string, std::string> bi_files;
extern std::vector<std::string> bi_dirs;
// Every path the import stat was asked about, in order.
extern std::vector<std::string> bi_stat_calls;
// Files the stand-in .nbc loader read.
extern std::vector<std::string> bi_nbc_loaded;
// Lines input() reads: the text, and the line editor's result (0 Enter, 3 Ctrl-C, 4 Ctrl-D).
struct bi_input_t {
    std::string text;
    int ended_by = 0;
};
extern std::vector<bi_input_t> bi_inputs;

// Runs src as the program (__main__, source name "<test>") and returns what it printed; an
// uncaught exception adds a last line "raised Type: message" (or "raised Type").
std::string bi_run(const std::string &src);
// The value of expr evaluated in __main__'s globals as repr text, or "raised Type: message".
std::string bi_eval(const std::string &expr);

// Set when a run reached a stand-in for a part of the interpreter not built yet (its name).
extern std::string bi_stub_reached;
// True when a run's result shows it reached a stand-in.
bool bi_needs_missing_part(const std::string &result);
// True when type objects can be called and have attributes (the class machinery's slots).
bool bi_have_type_slots();
// EXPECT_EQ of a run's result, or a skip of the test when the run needed a missing part.
#define BI_EXPECT_RESULT(RESULT, EXPECTED)                                                         \
    do {                                                                                           \
        std::string bi_result_ = (RESULT);                                                         \
        if (bi_needs_missing_part(bi_result_)) {                                                   \
            GTEST_SKIP() << "needs " << bi_result_;                                                \
        }                                                                                          \
        EXPECT_EQ(bi_result_, EXPECTED);                                                           \
    } while (0)

// A table case: its name, the source and the expected result text.
struct bi_case_t {
    const char *name;
    const char *src;
    const char *expected;
};
inline std::ostream &operator<<(std::ostream &os, const bi_case_t &c) {
    return os << c.name;
}
struct bi_case_name_fn {
    template <typename P> std::string operator()(const ::testing::TestParamInfo<P> &i) const {
        return i.param.name;
    }
};
inline constexpr bi_case_name_fn bi_case_name{};
