#pragma once
// Harness of the .nbc tests: a fresh heap and interpreter state per test (the shared test
// support's, as are raised_t and catch_raise), compiling source, writing and loading files in
// host memory, disassembly, and building files by hand.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "py/emitglue.h"
#include "py/persistentcode.h"
#include "py/state.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

// A heap and a fresh interpreter state (with a Python value stack) for each test; restart()
// drops the heap and every name interned at run time, and starts a new state.
class NbcTest : public VmSession {
  protected:
    NbcTest() : VmSession({1024 * 1024, 16 * 1024, 1024 * 1024, nb_state_core_init}) {}
};

// src compiled as a module whose source file is `source_name`.
nb_compiled_module_t compile_module(const std::string &src, const char *source_name = "m.py");
// The .nbc file of a compiled module.
std::string save_module(const nb_compiled_module_t &cm);

// A byte source over a file in host memory that counts its close calls.
struct counting_source_t {
    std::string bytes;
    size_t pos = 0;
    int closes = 0;
};
nb_reader_t counting_reader(counting_source_t *src);
// Loads the file in src into a new module context (raises as nb_raw_code_load).
nb_compiled_module_t load_module(counting_source_t *src);
nb_compiled_module_t load_module(const std::string &bytes);

// The disassembly of a module's code units, depth-first (py/showbc.h format).
std::string disasm(const nb_compiled_module_t &cm);
// The repr of o.
inline std::string repr(nb_obj_t o) {
    return test_repr(o);
}

// Runs a module's code with a new globals dict and returns the global `name` (null if unset).
nb_obj_t run_module(const nb_compiled_module_t &cm, const char *name = "result");

// A .nbc file written by hand: var-uints, text entries and code units.
struct nbc_file_t {
    std::string bytes;
    nbc_file_t &raw(std::initializer_list<int> bs);
    nbc_file_t &uint(size_t v);
    // Length, the text and a terminator byte (names take the length doubled: use name()).
    nbc_file_t &text(const std::string &s);
    nbc_file_t &name(const std::string &s);
    nbc_file_t &static_name(size_t id);
    // A code unit without children: header var-uint and fun_data.
    nbc_file_t &code(const std::string &fun_data);
};
// Header bytes of a file with the given features and small-int bits.
nbc_file_t nbc_header(int features = 0x03, int small_int_bits = 31);
// The code unit of a module that returns None: signature 0, sizes, simple name 0, instructions.
std::string module_fun_data();
