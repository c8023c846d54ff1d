#pragma once
// Harness of the emitter and compiler tests: a fresh heap and interpreter state per test (the
// shared test support's, as are raised_t and catch_raise), compiled source as disassembly text
// and code units as bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "py/emitbc.h"
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/state.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

// A heap of heap_bytes (and pystack_bytes of Python value stack) and the core's state for each
// test.
class CompileTest : public VmSession {
  protected:
    explicit CompileTest(size_t heap_bytes = 1024 * 1024, size_t pystack_bytes = 0)
        : VmSession({heap_bytes, pystack_bytes, 1024 * 1024, nb_state_core_init}) {}
};

// A compiled module: its root raw code and its tables.
struct compiled_t {
    nb_raw_code_t *rc = nullptr;
    nb_module_context_t *context = nullptr;
};
// Parses src as kind and compiles it (the source file is "<test>").
compiled_t compile_source(const std::string &src, nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT,
                          bool is_repl = false);
// The disassembly of every code unit of src (py/showbc.h format), or "raised Type: message".
std::string disasm(const std::string &src, nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT,
                   bool is_repl = false);
// Only the instruction lines of the code unit named `name` ("<module>" for the module), without
// offsets, one per line; jump targets stay offsets.
std::string disasm_code(const std::string &src, const std::string &name = "<module>",
                        nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT, bool is_repl = false);
// The first line (header) of the code unit named name.
std::string disasm_header(const std::string &src, const std::string &name);
// The error compiling src raises.
raised_t compile_error(const std::string &src, nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT);

// The emitter driven by hand: passes over one scope whose code `body` emits (called once per
// pass), like the compiler's driver. The scope is a lambda scope named "<lambda>" with
// num_locals locals.
struct emitted_t {
    std::vector<uint8_t> code;     // the whole code unit
    std::vector<uint8_t> bytecode; // its instructions
    nb_raw_code_t *rc = nullptr;
    int emit_passes = 0; // emit passes run until the sizes stayed
    std::string listing; // disassembly (py/showbc.h format)
};
emitted_t emit_scope(const std::function<void(emit_t *)> &body, size_t num_labels = 16,
                     const std::function<void(scope_t *)> &setup = nullptr);
