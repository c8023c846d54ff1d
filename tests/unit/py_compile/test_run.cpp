// Compiled programs run on the bytecode loop: the constructs whose code depends on the loop's
// unwinding and stack rules, checked by what they compute.

#include <cstdlib>
#include <string>

#include "compile_support.h"

#include "py/compile.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// Compiled programs run on the loop: a Python value stack too.
class RunTest : public CompileTest {
  protected:
    RunTest() : CompileTest(1024 * 1024, 16 * 1024) {}
};

// Runs src as a module and returns the global `result` (null when the run raised: *raised then
// tells what).
static nb_obj_t run(const std::string &src, raised_t *raised = nullptr) {
    // Stays null unless the lookup at the end is reached, so a raise at an earlier step leaves a
    // defined value behind.
    nb_obj_t result = NB_OBJ_NULL;
    // The guarded part starts at the lexer, so a syntax error in src is reported through r in the
    // same way as an exception raised by the running program.
    raised_t r = catch_raise([&] {
        nb_lexer_t *lex =
            nb_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
        // Each run gets its own empty dict, so no name can leak in from a program run earlier in
        // the same test.
        nb_obj_t globals = nb_obj_new_dict(0);
        nb_obj_dict_t *d = nb_obj_to_ptr<nb_obj_dict_t>(globals);
        // Globals and locals must be the same dict here. Module-level statements store through
        // locals, while functions with a global statement store through globals: in
        // return_through_finally, f sets log and the module then reads it back.
        nb_globals_set(d);
        nb_locals_set(d);
        nb_obj_t fun = nb_compile(&tree, qstr_from_str("<test>"), false);
        nb_call_function_0(fun);
        // NB_MAP_LOOKUP only searches and adds nothing. A program that never assigns result gives
        // a null element, so run can return null without a raise; the type in *raised tells the
        // two cases apart.
        nb_map_elem_t *e =
            nb_map_lookup(&d->map, nb_obj_new_qstr(qstr_from_str("result")), NB_MAP_LOOKUP);
        result = e != nullptr ? e->value : NB_OBJ_NULL;
    });
    if (raised != nullptr) {
        *raised = r;
    }
    // An empty type is the sign that nothing was raised.
    return r.type.empty() ? result : NB_OBJ_NULL;
}

// A small int keeps its value in the object word itself, so two of them can be compared with
// EXPECT_EQ directly, without calling the runtime's equality.
static nb_obj_t small(nb_int_t v) {
    return nb_obj_new_small_int(v);
}

// One row of the table below. The name goes through case_name into the test's name, and googletest
// needs those names to be unique within the suite.
struct run_case_t {
    const char *name;
    const char *src;
    // Compared as a small int object, so the program has to leave a small int in result; a bool or
    // a float of equal value would not match.
    nb_int_t result;
};

// The parameter interface turns each row into a test of its own, so a row that fails does not keep
// the others from running.
class Runs : public RunTest, public ::testing::WithParamInterface<run_case_t> {};

TEST_P(Runs, ComputeTheirResult) {
    const run_case_t &c = GetParam();
    raised_t r;
    nb_obj_t result = run(c.src, &r);
    // This has to stop the test: after a raise the result is null, and comparing it would only add
    // a second, meaningless failure. The line printed is the one inside the Python source.
    ASSERT_EQ(r.type, "") << r.message << " (line " << r.line << ")";
    EXPECT_EQ(result, small(c.result));
}

// Most programs pack several observations into the decimal digits of one number, so a wrong digit
// points at the part that failed. In defaults_and_keywords, a = 1, the default b = 2 and c = 5
// give 100 + 20 + 5 = 125. In range_start_before_end, s() then e() make k 12 and the loop adds 2 +
// 3 + 4 + 5 = 14, giving 1214; the opposite order would give 2114. In aug_assign_subscript_once, 8
// * 10 + 1 = 81 shows one call of i(), where two calls would give 82.
INSTANTIATE_TEST_SUITE_P(
    Compile, Runs,
    ::testing::Values(
        run_case_t{"defaults_and_keywords",
                   "def f(a, b=2, *, c=3):\n    return a * 100 + b * 10 + c\n"
                   "result = f(1, c=5)\n",
                   125},
        // A break that is the first instruction of a finally body leaves the loop once: the
        // finally counts as entered and is not run again.
        run_case_t{"break_first_in_finally",
                   "n = 0\nfor i in (1, 2, 3):\n    try:\n        n += 1\n    finally:\n"
                   "        break\nresult = n\n",
                   1},
        run_case_t{"continue_first_in_finally",
                   "n = 0\nk = 0\nwhile k < 5:\n    k += 1\n    try:\n        n += 10\n"
                   "    finally:\n        continue\nresult = n + k\n",
                   55},
        run_case_t{"break_through_two_finallies",
                   "n = 0\nfor i in (1, 2):\n    try:\n        try:\n            break\n"
                   "        finally:\n            n += 1\n    finally:\n        n += 10\n"
                   "result = n\n",
                   11},
        run_case_t{"break_out_of_except",
                   "n = 0\nfor i in (1, 2):\n    try:\n        raise ValueError\n"
                   "    except ValueError as e:\n        n += 1\n        break\nresult = n\n",
                   1},
        // The unwinding reason takes two words above what the finally body counts itself: a
        // frame one word short would overwrite the locals here.
        run_case_t{"deep_expression_in_unwound_finally",
                   "def f(a, b, c):\n    for x in (1,):\n        try:\n            break\n"
                   "        finally:\n            t = (a, (b, (c, (a, (b, c)))))\n"
                   "    return a * 100 + b * 10 + c + t[0] * 0\nresult = f(1, 2, 3)\n",
                   123},
        run_case_t{"return_through_finally",
                   "log = 0\ndef f():\n    global log\n    try:\n        return 7\n    finally:\n"
                   "        log = 1\nresult = f() * 10 + log\n",
                   71},
        run_case_t{"return_in_finally_wins",
                   "def f():\n    try:\n        return 1\n    finally:\n        return 2\n"
                   "result = f()\n",
                   2},
        run_case_t{"return_from_loop_in_try",
                   "def f():\n    for x in (5, 6):\n        try:\n            return x\n"
                   "        finally:\n            pass\nresult = f()\n",
                   5},
        run_case_t{"except_name_is_unbound_after",
                   "def f():\n    try:\n        raise ValueError\n    except ValueError as e:\n"
                   "        pass\n    try:\n        e\n    except NameError:\n        return 1\n"
                   "    return 0\nresult = f()\n",
                   1},
        run_case_t{"except_chain_matches_in_order",
                   "def f(k):\n    try:\n        if k:\n            raise KeyError\n"
                   "        raise ValueError\n    except KeyError:\n        return 1\n"
                   "    except ValueError:\n        return 2\nresult = f(1) * 10 + f(0)\n",
                   12},
        // range(start, end): start is evaluated before end.
        run_case_t{"range_start_before_end",
                   "k = 0\ndef s():\n    global k\n    k = k * 10 + 1\n    return 2\n"
                   "def e():\n    global k\n    k = k * 10 + 2\n    return 6\nn = 0\n"
                   "for i in range(s(), e()):\n    n += i\nresult = k * 100 + n\n",
                   1214},
        run_case_t{"range_negative_step_else",
                   "n = 0\nfor i in range(10, 0, -3):\n    n = n * 100 + i\nelse:\n    n += 1\n"
                   "result = n\n",
                   10070402},
        run_case_t{"range_break_skips_else",
                   "n = 0\nfor i in range(100):\n    if i == 4:\n        break\n    n += i\n"
                   "else:\n    n = -1\nresult = n\n",
                   6},
        run_case_t{"closure_counter",
                   "def make():\n    n = 0\n    def inc():\n        nonlocal n\n        n += 1\n"
                   "        return n\n    return inc\nc = make()\nc()\nc()\nresult = c()\n",
                   3},
        run_case_t{"closure_over_parameter",
                   "def f(a):\n    return lambda b: a * 10 + b\nresult = f(4)(2)\n", 42},
        run_case_t{"comprehension_closes_over_local",
                   "def f(m):\n    n = 0\n    for v in [x * m for x in (1, 2, 3)]:\n"
                   "        n += v\n    return n\nresult = f(2)\n",
                   12},
        run_case_t{"walrus_in_comprehension_binds_outside",
                   "def f():\n    [y := x for x in (3, 4)]\n    return y\nresult = f()\n", 4},
        run_case_t{"chained_comparison",
                   "def f(a, b, c):\n    return 1 if a < b < c else 0\n"
                   "result = f(1, 2, 3) * 10 + f(1, 3, 2)\n",
                   10},
        run_case_t{"swap_and_unpack",
                   "a, b = 1, 2\na, b = b, a\nc, *d, e = (3, 4, 5, 6)\n"
                   "result = a * 1000 + b * 100 + c * 10 + e\n",
                   2136},
        run_case_t{"aug_assign_subscript_once",
                   "n = 0\ndef i():\n    global n\n    n += 1\n    return 0\nl = [5]\n"
                   "l[i()] += 3\nresult = l[0] * 10 + n\n",
                   81},
        run_case_t{
            "conditional_and_logic",
            "a = 0 or 5\nb = 3 and 4\nc = not a\nresult = a * 100 + b * 10 + (1 if c else 2)\n",
            542}),
    case_name);

TEST_F(RunTest, AssertionsRaise) {
    raised_t r;
    // The assertion sits on the second line on purpose: a line number stuck at the start of the
    // module would then show up as 1.
    run("x = 1\nassert x == 2\n", &r);
    EXPECT_EQ(r.type, "AssertionError");
    EXPECT_EQ(r.line, 2u);
}
