// Python programs through the whole path: lexer, parser, compiler, then this loop. Each program
// reports through note(x) (repr) and show(x) (str); a test compares the reports, or the error
// that ended the program.

#include <cstring>

#include "vm_loop.h"

#include "py/compile.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

// The programs run on the real interpreter and leave their reports as text in LoopTest::notes.
// py() clears that list, compiles and runs a source under a catch, and joins the reports with
// spaces, adding the error if one ended the run; py_exc() returns the exception object instead,
// for tests that look at its traceback. The native object cm serves as context manager, and the
// `suppress` global decides whether it swallows an exception. Subclasses run programs with a
// smaller value stack and heap.
nb_obj_t show(nb_obj_t value) {
    LoopTest::notes.push_back(test_repr(value, PRINT_STR));
    return nb_const_none;
}
NB_DEFINE_CONST_FUN_OBJ_1(show_obj, show);

// A context manager: __enter__ gives 'in'; __exit__ shows its arguments' types and returns
// the `suppress` global.
nb_obj_t cm_enter(nb_obj_t) {
    return vm_str("in");
}
// args[0] is self, so the loop starts at 1 and reports the three exception arguments. It prints
// their types: for a raised ValueError the class itself is a "type", the instance a "ValueError",
// and the third a "NoneType".
nb_obj_t cm_exit(size_t n, const nb_obj_t *args) {
    std::string s = "exit";
    for (size_t i = 1; i < n; ++i) {
        s += " " + std::string(nb_obj_get_type_str(args[i]));
    }
    LoopTest::notes.push_back(s);
    // The global is looked up at each exit, so a test can switch the behaviour between two
    // programs by storing a new value.
    return nb_load_global(vm_qstr("suppress"));
}
NB_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);
// Exactly four arguments are accepted, self and the three about the exception, so an exit called
// with fewer fails with a TypeError.
NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(cm_exit_obj, 4, 4, cm_exit);
const nb_rom_map_elem_t cm_table[] = {
    {nb_obj_new_qstr(NB_QSTR___enter__), NB_ROM_PTR(&cm_enter_obj)},
    {nb_obj_new_qstr(NB_QSTR___exit__), NB_ROM_PTR(&cm_exit_obj)},
};
// Both 2s are tied to the number of rows in cm_table and have to change with it.
const nb_obj_dict_t cm_dict = {{&nb_type_dict}, {1, 1, 1, 2, 2, (nb_map_elem_t *)cm_table}};
NB_DEFINE_TYPE(cm_type, 1, NB_QSTR_CM, NB_TYPE_FLAG_NONE, nb_slot_locals_dict(&cm_dict));
// The object is nothing but its type header. With no state of its own, one constant instance can
// serve all the tests.
const nb_obj_base_t cm_rec = {&cm_type};

class SourceTest : public LoopTest {
  protected:
    explicit SourceTest(size_t pystack_bytes = 64 * 1024, size_t heap_bytes = 256 * 1024)
        : LoopTest(pystack_bytes, heap_bytes) {}
    void SetUp() override {
        LoopTest::SetUp();
        global("show", NB_ROM_PTR(&show_obj));
        global("cm", NB_ROM_PTR(&cm_rec));
        // Set again for each test, so a test that switches suppression on doesn't affect the next
        // one.
        global("suppress", nb_const_false);
    }
    // The module's function for src (file name prog.py).
    nb_obj_t compile(const char *src) {
        qstr file = vm_qstr("prog.py");
        nb_lexer_t *lex = nb_lexer_new_from_str_len(file, src, strlen(src), 0);
        // The source is parsed as a whole file, so a program can have many statements; its value
        // is what it reports, not a result.
        nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
        return test_keep(nb_compile(&tree, file, false));
    }
    // The reports of running src, then "!Type: message" if an exception ended it.
    std::string py(const char *src) {
        // One test runs several programs in a row, and without this the reports of the earlier
        // ones would show up in the later strings.
        notes.clear();
        // Compiling happens inside the catch as well, so an error from the lexer, parser or
        // compiler ends up in the returned text like one raised at run time.
        nb_obj_t exc = test_catch([&] { nb_call_function_0(compile(src)); });
        EXPECT_EQ(nb_pystack_usage(), 0u) << "frames left on the value stack";
        std::string out = joined();
        if (exc != NB_OBJ_NULL) {
            // The "!" marks where the reports end and the error begins. An exception without
            // arguments leaves an empty message, which is why some expected strings end in a colon
            // and a space.
            out += (out.empty() ? "!" : " !") + test_exc_text(exc);
        }
        return out;
    }
    // Doesn't clear the reports, and gives null if the program ended without an exception.
    nb_obj_t py_exc(const char *src) {
        return test_catch([&] { nb_call_function_0(compile(src)); });
    }
    static std::string joined() {
        std::string s;
        for (const std::string &n : notes) {
            s += (s.empty() ? "" : " ") + n;
        }
        return s;
    }
};

TEST_F(SourceTest, ReturnThroughFinally) {
    // The return value has to be kept while the finally block runs: 'fin' is reported first, and
    // the 1 still arrives.
    EXPECT_EQ(py("def f():\n"
                 "    try:\n"
                 "        return 1\n"
                 "    finally:\n"
                 "        show('fin')\n"
                 "note(f())\n"),
              "fin 1");
    // A return inside the finally block replaces the pending one, so the 1 is dropped.
    EXPECT_EQ(py("def f():\n"
                 "    try:\n"
                 "        return 1\n"
                 "    finally:\n"
                 "        return 2\n"
                 "note(f())\n"),
              "2");
    // The return passes two finally blocks, the inner one first, and leaves a for loop whose
    // iterator is still on the stack. The value of x must survive all of that.
    EXPECT_EQ(py("def f():\n"
                 "    for x in [1, 2]:\n"
                 "        try:\n"
                 "            try:\n"
                 "                return x\n"
                 "            finally:\n"
                 "                show('a')\n"
                 "        finally:\n"
                 "            show('b')\n"
                 "note(f())\n"),
              "a b 1");
}

TEST_F(SourceTest, BreakAndContinueThroughFinally) {
    // The break at 2 still runs the finally block, which reports the 2; the 3 isn't reached.
    EXPECT_EQ(py("for x in [1, 2, 3]:\n"
                 "    try:\n"
                 "        if x == 2:\n"
                 "            break\n"
                 "    finally:\n"
                 "        note(x)\n"
                 "show('after')\n"),
              "1 2 after");
    // Here the jump starts in the finally block itself, on the normal path with no exception
    // pending.
    EXPECT_EQ(py("for x in [1, 2, 3]:\n"
                 "    try:\n"
                 "        note(x)\n"
                 "    finally:\n"
                 "        break\n"
                 "show('after')\n"),
              "1 after");
    // The continue skips the rest of the loop body in all three rounds, so 'never' isn't reported.
    EXPECT_EQ(py("for x in [1, 2, 3]:\n"
                 "    try:\n"
                 "        pass\n"
                 "    finally:\n"
                 "        continue\n"
                 "    show('never')\n"
                 "show('done')\n"),
              "done");
    // Both jumps leave a try block that has no finally. Its handler must be removed on the way
    // out, in rounds 1 and 2 by the continue and in round 3 by the break.
    EXPECT_EQ(py("i = 0\n"
                 "while True:\n"
                 "    i += 1\n"
                 "    try:\n"
                 "        if i == 3:\n"
                 "            break\n"
                 "        continue\n"
                 "    except ValueError:\n"
                 "        pass\n"
                 "note(i)\n"),
              "3");
}

TEST_F(SourceTest, ExceptClausesAndUnboundName) {
    // The tuple matches through its second member. The name e is unbound when the except clause
    // ends, so reading it afterwards is a NameError.
    EXPECT_EQ(py("def g():\n"
                 "    raise ValueError\n"
                 "try:\n"
                 "    g()\n"
                 "except (TypeError, ValueError) as e:\n"
                 "    show('caught')\n"
                 "try:\n"
                 "    e\n"
                 "except NameError:\n"
                 "    show('unbound')\n"),
              "caught unbound");
    // No clause matches, so the exception leaves the program and 'no' isn't reported.
    EXPECT_EQ(py("try:\n"
                 "    raise KeyError\n"
                 "except ValueError:\n"
                 "    show('no')\n"),
              "!KeyError: ");
    EXPECT_EQ(py("raise\n"), "!RuntimeError: no active exception to reraise");
}

TEST_F(SourceTest, ContextAndCause) {
    // Raising inside a handler records the exception being handled as the context. The cause stays
    // None without a `from`.
    EXPECT_EQ(py("try:\n"
                 "    try:\n"
                 "        raise ValueError\n"
                 "    except ValueError:\n"
                 "        1 // 0\n"
                 "except ZeroDivisionError as z:\n"
                 "    note(z.__context__)\n"
                 "    note(z.__cause__)\n"),
              "ValueError() None");
    // Naming the class KeyError after `from` is enough: the cause is an instance of it. The
    // context is still recorded, and only the suppress flag is set.
    EXPECT_EQ(py("try:\n"
                 "    try:\n"
                 "        raise ValueError\n"
                 "    except ValueError:\n"
                 "        raise TypeError from KeyError\n"
                 "except TypeError as t:\n"
                 "    note(t.__cause__)\n"
                 "    note(t.__context__)\n"
                 "    note(t.__suppress_context__)\n"),
              "KeyError() ValueError() True");
    // The error about the bad cause is itself a TypeError and lands in the same except clause, so
    // only its text shows that it isn't the one the program raised.
    EXPECT_EQ(py("try:\n"
                 "    raise TypeError from 5\n"
                 "except TypeError as t:\n"
                 "    show(t)\n"),
              "__cause__ must be of type BaseException or None, not int");
}

TEST_F(SourceTest, WithStatement) {
    EXPECT_EQ(py("with cm as v:\n"
                 "    note(v)\n"
                 "show('after')\n"),
              "'in' exit NoneType NoneType NoneType after");
    // With `suppress` false the exit is reported and the exception goes on, so 'after' is missing
    // and the error ends the string.
    EXPECT_EQ(py("with cm:\n"
                 "    raise ValueError\n"
                 "show('after')\n"),
              "exit type ValueError NoneType !ValueError: ");
    global("suppress", nb_const_true);
    EXPECT_EQ(py("with cm:\n"
                 "    raise ValueError\n"
                 "show('after')\n"),
              "exit type ValueError NoneType after");
    // Both ways out of the block, the continue at 1 and the return at 2, must call the exit with
    // three None values. The return value 2 is kept across that call.
    EXPECT_EQ(py("def f():\n"
                 "    for i in [1, 2]:\n"
                 "        with cm:\n"
                 "            if i == 2:\n"
                 "                return i\n"
                 "            continue\n"
                 "note(f())\n"),
              "exit NoneType NoneType NoneType exit NoneType NoneType NoneType 2");
}

TEST_F(SourceTest, FunctionsClosuresAndArguments) {
    // The first call gives 1 + 2 + 5 = 8 from the defaults. The second gives 1 + 3 + 1 = 5, with
    // the 4 left over for args and z for kw. inner reads a from the enclosing call.
    EXPECT_EQ(py("def outer(a, b=2, *args, k=5, **kw):\n"
                 "    def inner(x):\n"
                 "        return a + x\n"
                 "    return inner(b) + k, args, kw\n"
                 "note(outer(1))\n"
                 "note(outer(1, 3, 4, k=1, z=9))\n"),
              "(8, (), {}) (5, (4,), {'z': 9})");
    // The second call gives 2 only if both calls work on the same cell, which outlives the call to
    // counter.
    EXPECT_EQ(py("def counter():\n"
                 "    n = 0\n"
                 "    def inc():\n"
                 "        nonlocal n\n"
                 "        n += 1\n"
                 "        return n\n"
                 "    return inc\n"
                 "c = counter()\n"
                 "c()\n"
                 "note(c())\n"),
              "2");
    EXPECT_EQ(py("def f(*a, **k):\n"
                 "    return a, k\n"
                 "note(f(*[1, 2], *(3,), **{'x': 1}))\n"),
              "((1, 2, 3), {'x': 1})");
    EXPECT_EQ(py("def f(a):\n"
                 "    pass\n"
                 "f(1, 2)\n"),
              "!TypeError: function takes 1 positional arguments but 2 were given");
    EXPECT_EQ(py("def f(a, *, k):\n"
                 "    pass\n"
                 "f(1, x=2)\n"),
              "!TypeError: unexpected keyword argument 'x'");
}

TEST_F(SourceTest, UnpackingAndComprehensions) {
    // The starred name takes what the two plain names leave over, here the two middle items. The
    // filter drops the 2 before it is doubled.
    EXPECT_EQ(py("a, *b, c = [1, 2, 3, 4]\n"
                 "note((a, b, c))\n"
                 "x, y = 'pq', 5\n"
                 "note(y)\n"
                 "note([v * 2 for v in [1, 2, 3] if v != 2])\n"
                 "note({v: v + 1 for v in (1,)})\n"),
              "(1, [2, 3], 4) 5 [2, 6] {1: 2}");
    EXPECT_EQ(py("try:\n"
                 "    x, y = 1, 2, 3\n"
                 "except ValueError as e:\n"
                 "    show(e)\n"),
              "too many values to unpack (expected 2)");
}

TEST_F(SourceTest, LocalsAndGlobals) {
    // The first del empties the slot, so the second finds the local unbound and fails just as a
    // read would.
    EXPECT_EQ(py("def f():\n"
                 "    x = 1\n"
                 "    del x\n"
                 "    del x\n"
                 "f()\n"),
              "!NameError: local variable referenced before assignment");
    EXPECT_EQ(py("def f():\n"
                 "    return undefined_name\n"
                 "f()\n"),
              "!NameError: name 'undefined_name' isn't defined");
    // Without the global statement the assignment would make a local, and the program would report
    // 1.
    EXPECT_EQ(py("g = 1\n"
                 "def f():\n"
                 "    global g\n"
                 "    g = 2\n"
                 "f()\n"
                 "note(g)\n"),
              "2");
}

TEST_F(SourceTest, TracebackOfAProgram) {
    nb_obj_t exc = py_exc("def f():\n"
                          "    g()\n"
                          "\n"
                          "def g():\n"
                          "    raise KeyError\n"
                          "f()\n");
    // The outermost call comes first, and each entry gives the line that was running in that
    // frame. The entries end in "\r\n", but the exception's own line ends in a plain "\n".
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"prog.py\", line 6, in <module>\r\n"
                                   "  File \"prog.py\", line 2, in f\r\n"
                                   "  File \"prog.py\", line 5, in g\r\n"
                                   "KeyError: \n");
    exc = py_exc("try:\n"
                 "    raise ValueError\n"
                 "except ValueError:\n"
                 "    raise\n");
    EXPECT_EQ(test_traceback(exc), "Traceback (most recent call last):\r\n"
                                   "  File \"prog.py\", line 2, in <module>\r\n"
                                   "ValueError: \n");
}

TEST_F(SourceTest, CtrlCInATightLoop) {
    test_background_hook = [] {
        // Compares for equality, so the interrupt is requested when the counter stands at 1000 and
        // the loop has been running for a while. The program makes no calls, so the interrupt has
        // to be noticed by the jump back in the loop.
        if (test_background_runs == 1000) {
            nb_sched_keyboard_interrupt();
        }
    };
    nb_obj_t exc = py_exc("x = 0\n"
                          "while True:\n"
                          "    pass\n");
    // The exception is a fixed object in the interpreter's state, so it can be compared by
    // identity.
    EXPECT_EQ(exc, NB_OBJ_FROM_PTR(&NB_STATE_VM(nb_kbd_exception)));
    EXPECT_NE(test_traceback(exc).find("line 3, in <module>"), std::string::npos)
        << test_traceback(exc);
}

class SourceBoardTest : public SourceTest {
  protected:
    SourceBoardTest() : SourceTest(2048) {}
};

TEST_F(SourceBoardTest, RecursionIsCaughtAndTheProgramGoesOn) {
    // The recursion has no end and stops when the 2048 bytes of value stack are used up. The
    // handler in the module's frame still runs, and 'on' shows that the program can go on after
    // the frames are dropped.
    EXPECT_EQ(py("def f(n):\n"
                 "    return f(n + 1)\n"
                 "try:\n"
                 "    f(0)\n"
                 "except RuntimeError as e:\n"
                 "    show(e)\n"
                 "show('on')\n"),
              "pystack exhausted on");
}

// The board's first heap area (8 KiB): collections run all the time while the program holds
// objects in frames, cells, bound methods, star-call buffers and iterator slots.
class SmallHeapTest : public SourceTest {
  protected:
    // The small value stack is combined with a heap of 8192 bytes, so the garbage made by the
    // loops below has to be reclaimed for the program to finish.
    SmallHeapTest() : SourceTest(2048, 8192) {}
};

TEST_F(SmallHeapTest, ObjectsSurviveCollectionsInEveryPlaceTheLoopKeepsThem) {
    // Each call of f adds i + j + 4 + 1: the four items of data land in rest, and the single pair
    // of data[3] lands in kw, since add has no parameter k of its own. Over the 100 rounds that is
    // 550 + 450 + 500 = 1500. The lists in keep are read only at the end, so they must have
    // outlived the collections in between.
    EXPECT_EQ(py("def make(k):\n"
                 "    def add(x, *rest, **kw):\n"
                 "        return x + k + len_of(rest) + len_of(kw)\n"
                 "    return add\n"
                 "def len_of(c):\n"
                 "    n = 0\n"
                 "    for _ in c:\n"
                 "        n += 1\n"
                 "    return n\n"
                 "total = 0\n"
                 "keep = {}\n"
                 "for i in [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]:\n"
                 "    for j in [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]:\n"
                 "        f = make(j)\n"
                 "        data = [i, j, (i, j), {'k': j}]\n"
                 "        total += f(i, *data, **data[3])\n"
                 "        if j == 9:\n"
                 "            keep[i] = data\n"
                 "note(total)\n"
                 "note(keep[1])\n"
                 "note(keep[10][2])\n"),
              "1500 [1, 9, (1, 9), {'k': 9}] (10, 9)");
}

} // namespace
