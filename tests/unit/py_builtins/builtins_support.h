#pragma once
// Harness of the built-in function, module and import tests: a fresh heap and interpreter per
// test (the shared test support's), programs run as __main__ with their console output
// captured, a drive held in memory (what the file system's import stat and file reader see),
// scripted input lines, and a stand-in .nbc loader whose "compiled" files hold source text.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "py/obj.h"
#include "py/runtime.h"
#include "tests/support/test_fixture.h"

// A 2 MiB heap, a 16 KiB value stack and a fresh interpreter per test, with the supervisor's
// search path and an empty drive, console and input.
class BuiltinsTest : public VmSession {
  protected:
    BuiltinsTest() : VmSession({2 * 1024 * 1024, 16 * 1024, 1024 * 1024, nb_init}) {}
    void SetUp() override;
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

// True when type objects can be called and have attributes (the class machinery's slots).
bool bi_have_type_slots();

// A table case: its name, the source and the expected result text.
struct bi_case_t {
    const char *name;
    const char *src;
    const char *expected;
};
inline std::ostream &operator<<(std::ostream &os, const bi_case_t &c) {
    return os << c.name;
}
