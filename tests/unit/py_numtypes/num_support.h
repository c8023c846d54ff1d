#pragma once
// Fixture and helpers of the number and array tests: a fresh heap and interpreter state per
// test (the shared test support's), object builders, operators and method calls through the
// runtime, and catching raised exceptions as "Type: message" text.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "py/obj.h"
#include "py/state.h"
#include "tests/support/test_exec.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"

// Every test gets a new heap of this many bytes.
constexpr size_t NUM_TEST_HEAP_BYTES = 512 * 1024;

// A heap and the core's state per test.
class NumTest : public VmSession {
  protected:
    NumTest() : VmSession({NUM_TEST_HEAP_BYTES, 0, 512 * 1024, nb_state_core_init}) {}
};

// Builders.
inline nb_obj_t I(nb_int_t n) {
    return nb_obj_new_small_int(n);
}
inline nb_obj_t F(float f) {
    return nb_obj_new_float(f);
}
// An int from decimal text (any size, optional '-').
nb_obj_t Z(const char *decimal);
nb_obj_t S(const std::string &text); // str
nb_obj_t B(const std::string &bytes);
nb_obj_t BA(const std::string &bytes);             // bytearray
nb_obj_t T(std::initializer_list<nb_obj_t> items); // tuple
nb_obj_t L(std::initializer_list<nb_obj_t> items); // list
nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step);
nb_obj_t qs(const char *name); // an interned string

// o printed as repr() and str() show it.
inline std::string repr(nb_obj_t o) {
    return test_repr(o);
}
inline std::string str(nb_obj_t o) {
    return test_str(o);
}
// The bytes of a bytes, bytearray or any buffer.
std::string bytes_of(nb_obj_t o);

// Runs f under a catch frame: "Type: message" of what it raised, or "" when nothing was.
std::string raised(const std::function<void()> &f);

// lhs OP rhs with the runtime's dispatch; op by its Python spelling ("+", "//", "<<", "in",
// "divmod", "+=", ...).
nb_obj_t op(nb_obj_t lhs, const char *op, nb_obj_t rhs);
// The unary operator by its name ("-", "~", "abs", "hash", "bool", "len").
nb_obj_t unary(const char *op, nb_obj_t o);
// type(*args) through the type's constructor.
inline nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args) {
    return test_make(type, args);
}
// self.name(*args, **kw).
inline nb_obj_t call(nb_obj_t self, const char *name, std::initializer_list<nb_obj_t> args,
                     test_kw_t kw = {}) {
    return test_call_method(self, name, args, kw);
}
// type.name(*args, **kw) for a method or class method in type's own table.
nb_obj_t call_class(const nb_obj_type_t *type, const char *name,
                    std::initializer_list<nb_obj_t> args,
                    std::initializer_list<std::pair<const char *, nb_obj_t>> kw = {});
// obj[index], obj[index] = value.
nb_obj_t get(nb_obj_t obj, nb_obj_t index);
void set(nb_obj_t obj, nb_obj_t index, nb_obj_t value);
// Python truth of o.
bool truth(nb_obj_t o);
