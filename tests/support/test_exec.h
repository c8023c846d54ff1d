#pragma once
// Python source and native calls driven from tests (test_exec.cpp). These raise, so they hold
// nothing with a destructor while they run: a raise would skip it (and leak what it owns).

#include <initializer_list>
#include <string_view>
#include <utility>

#include "py/obj.h"
#include "py/parse.h"

// The module function of src parsed as kind and compiled (not as the prompt) with `file` as its
// source name. Raises what the lexer, parser and compiler raise.
nb_obj_t test_compile(std::string_view src, const char *file = "<test>",
                      nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT);

// The words of a native call on the stack, where the collector sees them and a raise may cross
// them (they have no destructor). More than CAPACITY words abort the test program.
struct test_words_t {
    static constexpr size_t CAPACITY = 64;
    nb_obj_t w[CAPACITY];
    size_t n = 0;
    void push(nb_obj_t o);
    void push(std::initializer_list<nb_obj_t> os) {
        for (nb_obj_t o : os) {
            push(o);
        }
    }
};

// Keyword arguments of a native call: name and value.
using test_kw_t = std::initializer_list<std::pair<const char *, nb_obj_t>>;
// obj.name(*args, **kw) through the runtime's method lookup. Raises what the call raises.
nb_obj_t test_call_method(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args = {},
                          test_kw_t kw = {});
// type(*args, **kw) through the type's make_new slot.
nb_obj_t test_make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args = {},
                   test_kw_t kw = {});
