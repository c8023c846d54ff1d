#pragma once
// Harness of the lexer and parser tests: a fresh heap and interpreter state per test, token
// streams and parse trees as compact text, and catching raised exceptions.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "py/lexer.h"
#include "py/obj.h"
#include "py/parse.h"

// A heap of heap_bytes and a fresh interpreter state for each test.
class ParseTest : public ::testing::Test {
  protected:
    explicit ParseTest(size_t heap_bytes = 256 * 1024) : heap_bytes_(heap_bytes) {}
    void SetUp() override;
    void TearDown() override;
    // Replaces the heap by a new one of heap_bytes (a fresh state, as SetUp).
    void reset_heap(size_t heap_bytes);

    size_t heap_bytes_;
    void *heap_ = nullptr;
};

// What a piece of code raised: type name and message ("" when nothing was raised), and the
// line of its last traceback entry (0 when none).
struct raised_t {
    std::string type;
    std::string message;
    size_t line = 0;
    std::string file;
};
raised_t catch_raise(const std::function<void()> &f);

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
std::string obj_repr(nb_obj_t o);
// The display name of a token kind (as in lex_tokens).
std::string token_name(nb_token_kind_t kind);

// Whether big ints exist in this build (the integer type makes them).
bool have_big_ints();

// Names parameterised cases after their `name` field.
struct case_name_fn {
    template <typename P> std::string operator()(const ::testing::TestParamInfo<P> &i) const {
        return i.param.name;
    }
};
inline constexpr case_name_fn case_name{};
