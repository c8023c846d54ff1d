#pragma once
// Fixture and helpers of the str/bytes unit tests: a fresh heap and interpreter state per test
// (the shared test support's), object builders, printing to std::string, method calls through
// the types' method tables and catching raised exceptions.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/vstr.h"
#include "py/state.h"
#include "tests/support/test_fixture.h"
#include "tests/support/test_port.h"

// Every test gets a new heap of this many bytes.
constexpr size_t TEST_HEAP_BYTES = 256 * 1024;

// A heap and the core's state per test; the console (test_console()) starts empty.
class StrTest : public VmSession {
  protected:
    StrTest() : VmSession({TEST_HEAP_BYTES, 0, 512 * 1024, nb_state_core_init}) {}
};

// Builders.
nb_obj_t S(std::string_view utf8); // str (interned when the text is)
nb_obj_t B(std::string_view bytes);
inline nb_obj_t I(nb_int_t n) {
    return nb_obj_new_small_int(n);
}
inline nb_obj_t F(float f) {
    return nb_obj_new_float(f);
}
nb_obj_t T(std::initializer_list<nb_obj_t> items); // tuple
nb_obj_t L(std::initializer_list<nb_obj_t> items); // list
nb_obj_t BA(std::string_view bytes);               // bytearray
// A dict of str keys.
nb_obj_t D(std::initializer_list<std::pair<const char *, nb_obj_t>> items);
nb_obj_t qs(const char *name); // the interned string of name

// The bytes of a str or bytes object.
std::string text(nb_obj_t o);
// o printed with kind.
std::string printed(nb_obj_t o, nb_print_kind_t kind);
inline std::string repr(nb_obj_t o) {
    return printed(o, PRINT_REPR);
}
// The items of a list or tuple, each as text().
std::vector<std::string> texts(nb_obj_t seq);

// self.name(*args, **kw), found in self's type's method table and called natively.
nb_obj_t call(nb_obj_t self, const char *name, std::initializer_list<nb_obj_t> args = {},
              std::initializer_list<std::pair<const char *, nb_obj_t>> kw = {});
// The type's constructor with positional arguments.
nb_obj_t make(const nb_obj_type_t *type, std::initializer_list<nb_obj_t> args, size_t n_kw = 0);
// lhs op rhs through the str/bytes binary operation (null: unsupported).
nb_obj_t binop(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);
// o[index].
nb_obj_t subscr(nb_obj_t o, nb_obj_t index);
nb_obj_t slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step = nb_const_none);

// What a piece of code raised.
struct raised_t {
    const nb_obj_type_t *type = nullptr; // null: nothing raised
    std::string message;                 // str() of the first argument, "" without arguments
};

// Runs f under a catch frame.
template <typename Fn> raised_t catch_raise(Fn &&f) {
    raised_t r;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return r;
    }
    nb_obj_t exc = nlr.ret_val;
    r.type = nb_obj_get_type(exc);
    nb_obj_t v = nb_obj_exception_get_value(exc);
    if (v != nb_const_none && nb_obj_is_str(v)) {
        r.message = text(v);
    }
    return r;
}

// Expects the statement to raise exactly TYPE with message MSG.
#define EXPECT_RAISES(STMT, TYPE, MSG)                                                             \
    do {                                                                                           \
        raised_t r_ = catch_raise([&] { STMT; });                                                  \
        EXPECT_EQ(r_.type, static_cast<const nb_obj_type_t *>(&TYPE)) << #STMT;                    \
        EXPECT_EQ(r_.message, MSG) << #STMT;                                                       \
    } while (0)

// Runs f and returns its result, failing the test if it raised.
template <typename Fn> nb_obj_t no_raise(Fn &&f) {
    nb_obj_t result = NB_OBJ_NULL;
    raised_t r = catch_raise([&] { result = f(); });
    EXPECT_EQ(r.type, nullptr) << "raised: " << r.message;
    return result;
}
