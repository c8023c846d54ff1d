// Compile-time errors: every SyntaxError message with the line and scope of its traceback entry,
// the operand fields that must not overflow, and deep nesting against the machine stack.

#include <string>

#include "compile_support.h"

#include "py/stackctrl.h"

// Each row pairs a piece of Python source with the exception it must cause, and one parameterised
// test compiles the source and compares message, file, line and block with what was raised. The
// other tests build their sources in code, mostly in pairs: one that just fits a limit of the
// bytecode format and one that just exceeds it. All of them go through compile_error, whose result
// has an empty type when compilation succeeds, so an empty string is the expected value on the
// fitting side. Limits tied to the source end in SyntaxError, while running out of machine stack
// or jump range ends in RuntimeError.
struct error_case_t {
    // The test body does not read this. The suite has case_name as its name generator, and
    // googletest wants the generated names unique and made of letters, digits and underscores.
    const char *name;
    const char *src;
    const char *message;
    // Counted from 1 within src, so a row can place a valid first line to prove that the number is
    // not simply a default.
    size_t line;
    // Name of the scope in which the error is reported: a function or class name, "<lambda>", or
    // "<module>" at top level.
    const char *block;
};

// Takes WithParamInterface and not TestWithParam, because CompileTest already brings in the
// googletest base class and a second copy would make it ambiguous.
class CompileErrors : public CompileTest, public ::testing::WithParamInterface<error_case_t> {};

// Runs once for each row. The checks are EXPECT, not ASSERT, so a row with a wrong line still
// shows whether its message and block were right. If nothing is raised, the type is empty and the
// first check fails.
TEST_P(CompileErrors, RaiseSyntaxErrorWithLineAndScope) {
    const error_case_t &c = GetParam();
    raised_t r = compile_error(c.src);
    EXPECT_EQ(r.type, "SyntaxError");
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.file, "<test>");
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.block, c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Compile, CompileErrors,
    ::testing::Values(
        // Assignment targets.
        error_case_t{"assign_literal", "x = 1\n1 = x\n", "can't assign to expression", 2,
                     "<module>"},
        error_case_t{"assign_none", "None = 1\n", "can't assign to expression", 1, "<module>"},
        error_case_t{"assign_call", "f() = 1\n", "can't assign to expression", 1, "<module>"},
        error_case_t{"assign_genexpr", "(x for x in y) = 1\n", "can't assign to expression", 1,
                     "<module>"},
        error_case_t{"assign_listcomp", "[x for x in y] = 1\n", "can't assign to expression", 1,
                     "<module>"},
        error_case_t{"aug_assign_tuple", "a, b += 1\n", "can't assign to expression", 1,
                     "<module>"},
        error_case_t{"walrus_attr", "(a.b := 1)\n", "can't assign to expression", 1, "<module>"},
        error_case_t{"assign_const_name", "X = const(4)\nX = 5\n", "can't assign to expression", 2,
                     "<module>"},
        error_case_t{"two_stars", "*a, *b = c\n", "multiple *x in assignment", 1, "<module>"},
        error_case_t{"del_list", "del [a, b]\n", "can't delete expression", 1, "<module>"},
        error_case_t{"del_call", "del f()\n", "can't delete expression", 1, "<module>"},
        error_case_t{"del_literal", "x = 1\ndel 1\n", "can't delete expression", 2, "<module>"},
        error_case_t{"del_empty_tuple", "del ()\n", "can't delete expression", 1, "<module>"},
        // Flow.
        error_case_t{"break_outside", "x = 1\nbreak\n", "'break'/'continue' outside loop", 2,
                     "<module>"},
        error_case_t{"continue_in_def", "def f():\n    continue\n",
                     "'break'/'continue' outside loop", 2, "f"},
        error_case_t{"break_in_nested_def", "for x in y:\n    def g():\n        break\n",
                     "'break'/'continue' outside loop", 3, "g"},
        error_case_t{"return_outside", "x = 1\nreturn x\n", "'return' outside function", 2,
                     "<module>"},
        error_case_t{"return_in_class", "class C:\n    return 1\n", "'return' outside function", 2,
                     "C"},
        error_case_t{"yield_outside", "yield 1\n", "'yield' outside function", 1, "<module>"},
        error_case_t{"yield_in_class", "class C:\n    x = yield\n", "'yield' outside function", 2,
                     "C"},
        error_case_t{"yield_from_async", "async def f():\n    yield from x\n",
                     "'yield from' inside async function", 2, "f"},
        error_case_t{"await_outside", "await x\n", "'await' outside function", 1, "<module>"},
        error_case_t{"async_for_in_def", "def f():\n    async for x in y:\n        pass\n",
                     "async for/with outside async function", 2, "f"},
        error_case_t{"async_with_in_def", "def f():\n    async with a:\n        pass\n",
                     "async for/with outside async function", 2, "f"},
        error_case_t{"bare_except_first", "try:\n    a\nexcept:\n    b\nexcept E:\n    c\n",
                     "default 'except' must be last", 3, "<module>"},
        error_case_t{"import_star_in_def", "def f():\n    from m import *\n",
                     "import * not at module level", 2, "f"},
        // Expressions and calls.
        error_case_t{"star_expr_value", "x = *a\n", "*x must be assignment target", 1, "<module>"},
        error_case_t{"super_without_self", "def f():\n    return super()\n",
                     "super() can't find self", 2, "f"},
        error_case_t{"positional_after_keyword", "f(a=1, b)\n", "positional arg after keyword arg",
                     1, "<module>"},
        error_case_t{"positional_after_dbl_star", "f(**k, b)\n", "positional arg after **", 1,
                     "<module>"},
        error_case_t{"star_after_dbl_star", "f(**k, *a)\n", "* arg after **", 1, "<module>"},
        error_case_t{"keyword_not_a_name", "f(a.b=1)\n", "LHS of keyword arg must be an id", 1,
                     "<module>"},
        error_case_t{"dict_with_value", "x = {1: 2, 3}\n", "expecting key:value for dict", 1,
                     "<module>"},
        error_case_t{"set_with_pair", "x = {1, 2: 3}\n", "expecting just a value for set", 1,
                     "<module>"},
        // Parameters, decorators, declarations.
        error_case_t{"param_after_dbl_star", "def f(**k, a):\n    pass\n", "invalid syntax", 1,
                     "f"},
        error_case_t{"two_bare_stars", "def f(*, *):\n    pass\n", "invalid syntax", 1, "f"},
        error_case_t{"argument_reused", "def f(a, a):\n    pass\n", "argument name reused", 1, "f"},
        error_case_t{"lambda_argument_reused", "g = lambda a, a: 0\n", "argument name reused", 1,
                     "<lambda>"},
        error_case_t{"non_default_after_default", "def f(a=1, b):\n    pass\n",
                     "non-default argument follows default argument", 1, "<module>"},
        error_case_t{"bad_nimbus_decorator", "@nimbus.native\ndef f():\n    pass\n",
                     "invalid nimbus decorator", 1, "<module>"},
        error_case_t{"nonlocal_at_module", "nonlocal x\n", "can't declare nonlocal in outer code",
                     1, "<module>"},
        error_case_t{"global_after_use", "def f():\n    x = 1\n    global x\n",
                     "identifier redefined as global", 3, "f"},
        error_case_t{"nonlocal_after_use",
                     "def f():\n    y = 0\n    def g():\n        y = 1\n        nonlocal y\n",
                     "identifier redefined as nonlocal", 5, "g"},
        error_case_t{"nonlocal_unbound", "def f():\n    nonlocal x\n",
                     "no binding for nonlocal found", 2, "f"},
        error_case_t{"nonlocal_to_global", "x = 1\ndef f():\n    nonlocal x\n",
                     "no binding for nonlocal found", 3, "f"}),
    case_name);

TEST_F(CompileTest, OnlyTheFirstErrorIsReported) {
    raised_t r = compile_error("x = 1\nbreak\nreturn 2\n");
    EXPECT_EQ(r.message, "'break'/'continue' outside loop");
    EXPECT_EQ(r.line, 2u);
}

// ---- Operand fields that must not overflow ------------------------------------------------------

static std::string names(const char *prefix, size_t n, const char *sep = ", ") {
    // The separator goes between items only: names("a", 3) gives "a0, a1, a2", and n = 0 gives an
    // empty string. A separator that carries a suffix therefore leaves the last item without it,
    // and the caller adds it: names("k", 2, "=1, ") + "=1" gives "k0=1, k1=1".
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += (i ? sep : "") + std::string(prefix) + std::to_string(i);
    }
    return s;
}

// Positional and keyword counts each have one byte, so 255 is the largest that fits. The class
// case reaches 256 as 254 bases plus the two leading arguments.
TEST_F(CompileTest, CallCountsMustFitTheirByte) {
    EXPECT_EQ(compile_error("f(" + names("a", 255) + ")\n").type, "");
    raised_t r = compile_error("f(" + names("a", 300) + ")\n");
    EXPECT_EQ(r.type, "SyntaxError");
    EXPECT_EQ(r.message, "too many arguments");
    EXPECT_EQ(compile_error("f(" + names("k", 256, "=1, ") + "=1)\n").message,
              "too many arguments");
    // The class builder's two leading arguments count too.
    EXPECT_EQ(compile_error("class C(" + names("b", 254) + "):\n    pass\n").message,
              "too many arguments");
    // The star bitmap is a small int: a * argument at position 30 does not fit.
    EXPECT_EQ(compile_error("f(" + names("a", 29) + ", *s)\n").type, "");
    // Bit i of the bitmap marks position i. The largest small int is 2^30 - 1, so bit 29 still
    // fits and bit 30 does not. The message also differs from the one for the byte counts, which
    // shows that this is a separate check.
    EXPECT_EQ(compile_error("f(" + names("a", 30) + ", *s)\n").message, "too many args");
}

// The targets before and after the starred one are counted in separate bytes. That is why 255 on
// both sides compiles, 510 plain targets in all, while 256 on either side alone fails.
TEST_F(CompileTest, StarredAssignmentCountsMustFitTheirByte) {
    EXPECT_EQ(compile_error(names("a", 255) + ", *r, " + names("b", 255) + " = x\n").type, "");
    EXPECT_EQ(compile_error(names("a", 256) + ", *r = x\n").message,
              "too many targets in starred assignment");
    EXPECT_EQ(compile_error("*r, " + names("b", 256) + " = x\n").message,
              "too many targets in starred assignment");
}

TEST_F(CompileTest, CellSlotsMustFitTheCellList) {
    // 256 locals before the cell push its slot to 256.
    std::string body = "def f():\n    " + names("v", 256, " = ") +
                       " = 0\n    c = 1\n"
                       "    return lambda: c\n";
    // The chained assignment v0 = v1 = ... = 0 makes the locals in order, so c comes after them.
    // The lambda's use of c is what turns it into a cell; without it the slot number would not
    // have to fit a cell entry.
    raised_t r = compile_error(body);
    EXPECT_EQ(r.type, "SyntaxError");
    EXPECT_EQ(r.message, "too many locals for a closure");
    EXPECT_EQ(r.block, "f");
    // With one local fewer, c lands in slot 255, the largest value a byte can hold.
    std::string fits = "def f():\n    " + names("v", 255, " = ") +
                       " = 0\n    c = 1\n"
                       "    return lambda: c\n";
    EXPECT_EQ(compile_error(fits).type, "");
}

// Every v is a local of f that the lambda refers to, so n is both the number of cells in f and the
// number of variables closed over. At n = 256 the slots run from 0 to 255 and still fit, which
// leaves the count itself as the thing that fails.
TEST_F(CompileTest, ClosedOverCountMustFitItsByte) {
    auto src = [](size_t n) {
        return "def f():\n    " + names("v", n, " = ") + " = 0\n    return lambda: (" +
               names("v", n) + ")\n";
    };
    EXPECT_EQ(compile_error(src(255)).type, "");
    raised_t r = compile_error(src(256));
    EXPECT_EQ(r.message, "too many closed-over variables");
}

// Leaving the loop must unwind each enclosing try, so depth is the unwind count. The operand byte
// gives its top bit to the mark for breaking out of a for loop, which leaves seven bits and a
// maximum of 127.
TEST_F(CompileTest, UnwindCountMustFitSevenBits) {
    // Builds depth nested try blocks around a break, one space per level, then closes them from
    // the inside out. For depth 1 the lines are "for x in y:", " try:", "  break", " finally:" and
    // "  pass".
    auto src = [](size_t depth) {
        std::string s = "for x in y:\n";
        std::string indent = " ";
        for (size_t i = 0; i < depth; ++i) {
            s += indent + "try:\n";
            indent += " ";
        }
        s += indent + "break\n";
        // The decrement sits in the condition so that the unsigned counter stops at zero. Removing
        // one space first lines each finally up with its own try.
        for (size_t i = depth; i-- > 0;) {
            indent.pop_back();
            s += indent + "finally:\n" + indent + " pass\n";
        }
        return s;
    };
    EXPECT_EQ(compile_error(src(127)).type, "");
    EXPECT_EQ(compile_error(src(128)).message, "too many nested blocks");
}

TEST_F(CompileTest, DeepNestingRaisesInsteadOfOverflowingTheStack) {
    // The parser keeps its stacks on the heap; the compiler recurses, so the machine-stack check
    // in the node dispatch must stop it.
    nb_stack_set_limit(64 * 1024);
    // Each minus sign is one more nested node. The operand is a name, so the chain cannot be
    // folded into a constant before the compiler walks it.
    std::string src = "x = " + std::string(20000, '-') + "y\n";
    raised_t r = compile_error(src);
    EXPECT_EQ(r.type, "RuntimeError");
    EXPECT_EQ(r.message, "maximum recursion depth exceeded");
    // The limit stays in force after the raise, so it is widened before the second compile.
    nb_stack_set_limit(1024 * 1024);
    // Shallow enough, the same shape compiles.
    EXPECT_EQ(compile_error("x = " + std::string(200, '-') + "y\n").type, "");
}

TEST_F(CompileTest, LoopBodyBeyondTheLongJumpIsBytecodeOverflow) {
    // Each `x = y` is four bytes: 4200 of them put the loop's test too far behind its top.
    auto loop = [](size_t n) {
        std::string s = "while c:\n";
        for (size_t i = 0; i < n; ++i) {
            s += "    x = y\n";
        }
        return s;
    };
    // 4000 statements take 16000 bytes, inside the 16384 that a signed long jump can reach
    // backwards; 4200 take 16800. The failure is a RuntimeError because it concerns the size of
    // the code, not the syntax of any line.
    EXPECT_EQ(compile_error(loop(4000)).type, "");
    raised_t r = compile_error(loop(4200));
    EXPECT_EQ(r.type, "RuntimeError");
    EXPECT_EQ(r.message, "bytecode overflow");
}
