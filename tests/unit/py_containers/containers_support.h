#pragma once
// Harness of the container tests: a fresh heap and interpreter state per test, object builders,
// method calls by name, printing to strings, catching exceptions, and small native types whose
// comparisons and hashes run test code (standing in for user classes with __eq__, __lt__,
// __hash__).

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "py/obj.h"
#include "py/runtime.h"
#include "tests/support/test_exec.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_text.h"
#include "tests/support/test_vm.h"

// Builders: a small int, an interned string, a list, a tuple, a set, a dict of (key, value).
nb_obj_t I(nb_int_t n);
nb_obj_t Q(const char *text);
nb_obj_t L(std::initializer_list<nb_obj_t> items);
nb_obj_t T(std::initializer_list<nb_obj_t> items);
nb_obj_t S(std::initializer_list<nb_obj_t> items);
nb_obj_t D(std::initializer_list<std::pair<nb_obj_t, nb_obj_t>> entries);
// A list of the small ints lo, lo + 1, ..., hi - 1.
nb_obj_t Lrange(nb_int_t lo, nb_int_t hi);

// obj.name(args...; keywords as name/value pairs).
inline nb_obj_t call(nb_obj_t obj, const char *name, std::initializer_list<nb_obj_t> args = {},
                     test_kw_t kw = {}) {
    return test_call_method(obj, name, args, kw);
}
// type(args...) through the type's make_new slot (types are called that way here).
inline nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args = {},
                     test_kw_t kw = {}) {
    return test_make(type, args, kw);
}
// Binary and unary operators through the runtime.
nb_obj_t binop(nb_binary_op_t op, nb_obj_t a, nb_obj_t b);
// o[index] load; store; delete.
nb_obj_t get(nb_obj_t o, nb_obj_t index);
void set(nb_obj_t o, nb_obj_t index, nb_obj_t value);
void del(nb_obj_t o, nb_obj_t index);
// A slice object; NB_OBJ_NULL parts become None.
nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step = NB_OBJ_NULL);
// The elements of an iterable as a list.
nb_obj_t to_list(nb_obj_t iterable);

// Printed forms.
inline std::string repr(nb_obj_t o) {
    return test_repr(o);
}
inline std::string str(nb_obj_t o) {
    return test_str(o);
}
// "Type: message" of what f raises, or "(nothing raised)".
inline std::string raises(const std::function<void()> &f) {
    return test_raises(f);
}
// Runs f under a catch frame; the raised object or NB_OBJ_NULL.
inline nb_obj_t catch_exc(const std::function<void()> &f) {
    return test_catch(f);
}

// A native function object calling f with its arguments.
nb_obj_t native_fun(std::function<nb_obj_t(size_t n, const nb_obj_t *args)> f);

// A "probe" object: an integer value compared with ==, < and hashed by that value, calling the
// test's hooks on each comparison (the stand-in for a user class with __eq__ and __lt__).
// Each probe also carries a tag, printed as "P<value>/<tag>", to tell equal probes apart.
nb_obj_t probe(nb_int_t value, nb_int_t tag = 0);
nb_int_t probe_value(nb_obj_t p);
nb_int_t probe_tag(nb_obj_t p);
extern std::function<void(nb_obj_t a, nb_obj_t b)> probe_on_eq;
extern std::function<void(nb_obj_t a, nb_obj_t b)> probe_on_lt;
extern int probe_eq_count;

// Keeps o alive across collections for this test (host memory is not scanned).
inline nb_obj_t keep(nb_obj_t o) {
    return test_keep(o);
}

// A 512 KiB heap, a 16 KiB value stack and a fresh interpreter per test; the stack limit is
// well inside the test thread's 8 MiB and deep enough for the tests' nesting.
class ContainerTest : public VmSession {
  protected:
    ContainerTest() : VmSession({512 * 1024, 16 * 1024, 256 * 1024, nb_init}) {}
    void SetUp() override;
    void TearDown() override;
};
