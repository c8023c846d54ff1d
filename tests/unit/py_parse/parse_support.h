#pragma once
// Harness of the lexer and parser tests: a fresh heap and interpreter state per test (the shared
// test support's, as are raised_t and catch_raise), token streams and parse trees as compact
// text.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "py/lexer.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/state.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

// A heap of heap_bytes and the core's state for each test.
class ParseTest : public VmSession {
  protected:
    explicit ParseTest(size_t heap_bytes = 256 * 1024)
        : VmSession({heap_bytes, 0, 512 * 1024, nb_state_core_init}) {}
    // Replaces the heap by a new one of heap_bytes (a fresh state, as SetUp).
    void reset_heap(size_t heap_bytes) { restart(heap_bytes); }
};

// The token stream of src, one token per word: names, keywords and operators as written,
// i:TEXT (integer), f:TEXT (float or imaginary), s"TEXT" (string), b"TEXT" (bytes; control
// and non-ASCII bytes as \xNN), NL, IN, DE, END, INVALID, LONELY, MISMATCH. Stops after END.
std::string lex_tokens(const std::string &src);
// The same with @line:column after every token.
std::string lex_tokens_pos(const std::string &src);

// The tree of src parsed as kind: leaves as numbers, names, 'strings', token names (NEWLINE,
// True, +, ...), constants as const(repr); nodes as rule(child, ...), a null child as -.
std::string parse_tree(const std::string &src, nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT);
// The text of one node.
std::string node_text(nb_parse_node_t pn);
// repr() of an object.
inline std::string obj_repr(nb_obj_t o) {
    return test_repr(o);
}
// The display name of a token kind (as in lex_tokens).
std::string token_name(nb_token_kind_t kind);

// Whether big ints exist in this build (the integer type makes them).
bool have_big_ints();
