// The core modules (sys, gc, nimbus, errno, collections) and the module type's attribute rules.

#include "builtins_support.h"

#include "py/builtin.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/qstr.h"

// Joins the interpreter fixture to a table of cases, so every row gets a fresh heap and its
// imports cannot leak into the next row.
class ModuleEvals : public BuiltinsTest, public ::testing::WithParamInterface<bi_case_t> {};

// Each case imports what it names first: src is "import list; expression".
TEST_P(ModuleEvals, GiveTheirValue) {
    std::string src = GetParam().src;
    size_t semi = src.find(';');
    // bi_run returns printed text and any exception together, so an empty string shows that the
    // import was silent and succeeded. It runs in __main__'s globals, where bi_eval then finds the
    // imported names.
    ASSERT_EQ(bi_run(src.substr(0, semi)), "");
    // The 2 steps over the semicolon and the space after it, so a row must have exactly one space
    // there.
    EXPECT_EQ(bi_eval(src.substr(semi + 2)), GetParam().expected);
}

// The '/' and '/lib' in the path row are appended by the fixture's SetUp behind the '' already
// there. The exit rows raise inside bi_eval, which turns the exception into text. The empty
// sys.modules shows that importing a built-in module does not enter it there.
INSTANTIATE_TEST_SUITE_P(
    Sys, ModuleEvals,
    ::testing::Values(
        bi_case_t{"version_info", "import sys; sys.version_info", "(3, 4, 0)"},
        bi_case_t{"version_prefix", "import sys; sys.version[:7]", "'3.4.0; '"},
        bi_case_t{"implementation_name", "import sys; sys.implementation.name", "'kelpie'"},
        bi_case_t{"implementation_nbc", "import sys; sys.implementation._nbc", "774"},
        bi_case_t{"implementation_version", "import sys; sys.implementation.version[3]", "''"},
        bi_case_t{"implementation_machine", "import sys; sys.implementation._machine",
                  "'Sprig RP2040 with rp2040'"},
        bi_case_t{"maxsize", "import sys; sys.maxsize", "2147483647"},
        bi_case_t{"maxsize_is_int", "import sys; sys.maxsize + 1", "2147483648"},
        bi_case_t{"platform", "import sys; sys.platform", "'Zephyr'"},
        bi_case_t{"byteorder", "import sys; sys.byteorder", "'little'"},
        bi_case_t{"path", "import sys; sys.path", "['', '/', '/lib']"},
        bi_case_t{"argv", "import sys; sys.argv", "[]"},
        bi_case_t{"modules_empty", "import sys; sys.modules", "{}"},
        bi_case_t{"usys", "import sys, usys; usys is sys", "True"},
        bi_case_t{"repr", "import sys; repr(sys)", "\"<module 'sys'>\""},
        bi_case_t{"exit_value", "import sys; sys.exit(3)", "raised SystemExit: 3"},
        bi_case_t{"exit_bare", "import sys; sys.exit()", "raised SystemExit"},
        bi_case_t{"exit_two_args", "import sys; sys.exit(1, 2)",
                  "raised TypeError: function expected at most 1 arguments, got 2"}),
    case_name);

// The rows that store an attribute go through setattr because the second half of a row is compiled
// as an expression, where an assignment statement is not allowed.
INSTANTIATE_TEST_SUITE_P(
    Others, ModuleEvals,
    ::testing::Values(
        bi_case_t{"gc_collect", "import gc; gc.collect()", "None"},
        bi_case_t{"gc_enabled", "import gc; gc.isenabled()", "True"},
        bi_case_t{"gc_mem", "import gc; gc.mem_alloc() > 0 and gc.mem_free() > 0", "True"},
        bi_case_t{"nimbus_const", "import nimbus; nimbus.const(5)", "5"},
        bi_case_t{"errno_constant", "import errno; (errno.ENOENT, errno.ENOTCONN)", "(2, 128)"},
        bi_case_t{"errno_errorcode", "import errno; errno.errorcode[95]", "'EOPNOTSUPP'"},
        bi_case_t{"errno_errorcode_len", "import errno; len(errno.errorcode)", "24"},
        bi_case_t{"errno_errorcode_missing", "import errno; errno.errorcode[3]",
                  "raised KeyError: 3"},
        bi_case_t{"builtins_name", "import builtins; builtins.__name__", "'builtins'"},
        bi_case_t{"builtins_table", "import builtins; builtins.len is len", "True"},
        bi_case_t{"future", "import __future__; __future__.__name__", "'__future__'"},
        bi_case_t{"main", "import __main__; __main__.__name__", "'__main__'"},
        bi_case_t{"module_dict", "import gc; gc.__dict__['collect'] is gc.collect", "True"},
        bi_case_t{"builtin_module_store", "import gc; setattr(gc, 'x', 1)",
                  "raised AttributeError: can't set attribute 'x'"},
        bi_case_t{"sys_store_other", "import sys; setattr(sys, 'version', 1)",
                  "raised AttributeError: can't set attribute 'version'"}),
    case_name);

// Cases that call or inspect type objects: the class machinery gives types those slots.
class TypeModuleEvals : public ModuleEvals {
  protected:
    void SetUp() override {
        // The base has to set up the interpreter first; skipping from SetUp then keeps the test
        // body from running.
        ModuleEvals::SetUp();
        if (!bi_have_type_slots()) {
            GTEST_SKIP() << "needs calls and attributes of type objects";
        }
    }
};

// A derived fixture does not inherit its base's parameterized tests, so the same body is defined
// again for this suite.
TEST_P(TypeModuleEvals, GiveTheirValue) {
    std::string src = GetParam().src;
    size_t semi = src.find(';');
    ASSERT_EQ(bi_run(src.substr(0, semi)), "");
    EXPECT_EQ(bi_eval(src.substr(semi + 2)), GetParam().expected);
}

// The OrderedDict row inserts 2 before 1, so a container that sorted its keys would give [1, 2]
// and fail.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeModuleEvals,
    ::testing::Values(
        bi_case_t{"stdout_is_stream", "import sys; sys.stdout.__class__.__name__", "'FileIO'"},
        bi_case_t{"collections_namedtuple",
                  "import collections; collections.namedtuple('P', 'x y')(1, 2).y", "2"},
        bi_case_t{"collections_ordereddict",
                  "from collections import OrderedDict; list(OrderedDict([(2, 0), (1, 0)]))",
                  "[2, 1]"},
        bi_case_t{"collections_deque", "from collections import deque; len(deque((1, 2), 5))",
                  "2"}),
    case_name);

// The two types are checked by how they print, namedtuple only by being callable.
TEST_F(BuiltinsTest, CollectionsNamesTheContainerTypes) {
    EXPECT_EQ(bi_run("from collections import deque, OrderedDict, namedtuple\n"
                     "print(deque, OrderedDict, callable(namedtuple))"),
              "<class 'deque'> <class 'OrderedDict'> True\n");
}

TEST_F(BuiltinsTest, SysGcDisableTurnsAutomaticCollectionOff) {
    EXPECT_EQ(bi_run("import gc\ngc.disable()\nprint(gc.isenabled())\ngc.enable()\n"
                     "print(gc.isenabled())"),
              "False\nTrue\n");
}

// The old list stays intact in p while sys.path refers to the new one. The append then shows that
// reading sys.path gives the stored list itself, not a copy.
TEST_F(BuiltinsTest, SysPathIsReplacedThroughTheState) {
    EXPECT_EQ(bi_run("import sys\np = sys.path\nsys.path = ['x']\nprint(sys.path, p)\n"
                     "sys.path.append('y')\nprint(sys.path)"),
              "['x'] ['', '/', '/lib']\n['x', 'y']\n");
}

// A thousand list slots of four bytes make 4000, and the comparison leaves room for wider slots
// and overhead. Collecting first keeps old garbage out of the baseline, and the name keep holds
// the list alive until the second reading.
TEST_F(BuiltinsTest, GcMemAllocGrowsWithLiveData) {
    EXPECT_EQ(bi_run("import gc\ngc.collect()\na = gc.mem_alloc()\nkeep = [0] * 1000\n"
                     "print(gc.mem_alloc() - a >= 4000)"),
              "True\n");
}

// Module m is imported before foo exists, so get() must look the name up when called and fall
// through from its own globals to builtins. After the delete the bare foo fails, and bi_run adds
// that exception after the printed line.
TEST_F(BuiltinsTest, BuiltinsAssignmentIsSeenByEveryModule) {
    bi_files["m.py"] = "def get():\n    return foo\n";
    EXPECT_EQ(bi_run("import builtins, m\nbuiltins.foo = 1\nprint(foo, m.get())\n"
                     "del builtins.foo\nfoo"),
              "1 1\nraised NameError: name 'foo' isn't defined");
}

TEST_F(BuiltinsTest, BuiltinsDeleteOfAbsentNameRaisesKeyError) {
    EXPECT_EQ(bi_run("import builtins\ndel builtins.nothere"), "raised KeyError: nothere");
}

// x is in the module's dict and never reaches __getattr__; abc and q are not, and both the dotted
// form and getattr fall back to it.
TEST_F(BuiltinsTest, ModuleGetattrAnswersMissingNamesOnly) {
    bi_files["m.py"] = "x = 1\ndef __getattr__(name):\n    return name + '!'\n";
    EXPECT_EQ(bi_run("import m\nprint(m.x, m.abc, getattr(m, 'q'))"), "1 abc! q!\n");
}

// The attribute and the __dict__ entry are one and the same store, and deleting a name twice
// raises KeyError, not AttributeError.
TEST_F(BuiltinsTest, ModuleAttributesStoreAndDelete) {
    bi_files["m.py"] = "x = 1\n";
    EXPECT_EQ(bi_run("import m\nm.y = 2\nprint(m.y, m.__dict__['y'])\ndel m.y\n"
                     "print(hasattr(m, 'y'))\ndel m.y"),
              "2 2\nFalse\nraised KeyError: y");
}

// The text is built from the module's dict at each print: without __file__ the "from" part goes,
// and without __name__ the name is empty. The path has no directory because the file is found
// through the '' entry of sys.path.
TEST_F(BuiltinsTest, ModulePrintsItsFile) {
    bi_files["m.py"] = "";
    EXPECT_EQ(bi_run("import m\nprint(m)\nm.__name__ = 'other'\ndel m.__file__\nprint(m)\n"
                     "del m.__name__\nprint(m)"),
              "<module 'm' from 'm.py'>\n<module 'other'>\n<module ''>\n");
}

// ---- Native helpers -----------------------------------------------------------------------------

// Runs f under a catch frame; true when it returned normally.
template <typename F> static bool no_raise(F f) {
    // nlr_push returns 0 when the frame is set up, and a raise inside f comes back here with a
    // nonzero result. Only the normal path pops, so f must not return past this frame in another
    // way.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return true;
    }
    return false;
}

// One row: the argument given to SystemExit, if there is one, and the status expected from it.
struct exit_case_t {
    const char *name;
    nb_int_t value; // used when has_value
    bool has_value;
    bool big; // value << 40 | value, a heap int
    int status;
};

class ExitStatus : public BuiltinsTest, public ::testing::WithParamInterface<exit_case_t> {};

TEST_P(ExitStatus, IsTheLowEightBits) {
    const exit_case_t &c = GetParam();
    // No row expects -1, so a status that was never assigned cannot pass.
    int status = -1;
    ASSERT_TRUE(no_raise([&] {
        nb_obj_t exc;
        if (!c.has_value) {
            exc = nb_obj_new_exception(&nb_type_SystemExit);
        } else if (c.big) {
            // Setting bit 40 takes the integer beyond 32 bits: with value 5 it is 1099511627781,
            // whose low byte is still 5.
            exc = nb_obj_new_exception_arg1(&nb_type_SystemExit,
                                            nb_obj_new_int_from_ll((1LL << 40) | c.value));
        } else {
            exc = nb_obj_new_exception_arg1(&nb_type_SystemExit, nb_obj_new_int(c.value));
        }
        status = nb_system_exit_status(exc);
    }));
    EXPECT_EQ(status, c.status);
}

// 263 is 256 + 7 and leaves 7; -1 has all its low bits set and leaves 255. An exception without an
// argument means status 0.
INSTANTIATE_TEST_SUITE_P(Sys, ExitStatus,
                         ::testing::Values(exit_case_t{"none", 0, false, false, 0},
                                           exit_case_t{"three", 3, true, false, 3},
                                           exit_case_t{"wraps", 256 + 7, true, false, 7},
                                           exit_case_t{"minus_one", -1, true, false, 255},
                                           exit_case_t{"big", 5, true, true, 5}),
                         [](const auto &i) { return std::string(i.param.name); });

// None as the argument counts as success and gives 0, like no argument at all; a string gives 1.
TEST_F(BuiltinsTest, ExitStatusOfNonIntegerIsOne) {
    int none_status = -1;
    int text_status = -1;
    ASSERT_TRUE(no_raise([&] {
        none_status =
            nb_system_exit_status(nb_obj_new_exception_arg1(&nb_type_SystemExit, nb_const_none));
        text_status = nb_system_exit_status(
            nb_obj_new_exception_arg1(&nb_type_SystemExit, nb_obj_new_qstr(qstr_from_str("x"))));
    }));
    EXPECT_EQ(none_status, 0);
    EXPECT_EQ(text_status, 1);
}

TEST_F(BuiltinsTest, ErrnoNamesByNumber) {
    EXPECT_STREQ(qstr_str(nb_errno_name(2)), "ENOENT");
    EXPECT_STREQ(qstr_str(nb_errno_name(120)), "EALREADY");
    // A number without a name gives qstr 0, so callers can test the result against zero.
    EXPECT_EQ(nb_errno_name(3), 0u);
}

// The index of the builtins table finds every entry of the table, and no other name: every
// built-in name that is not in the table is a miss.
TEST_F(BuiltinsTest, EveryBuiltinIsFoundThroughTheIndexAndNothingElse) {
    const nb_map_t &table = nb_module_builtins.globals->map;
    size_t found = 0;
    // Starts at 1 because qstr 0 stands for no name. The linear scan below is the reference that
    // the index is held to.
    for (qstr q = 1; q < NB_BUILTIN_QSTR_COUNT; ++q) {
        const nb_map_elem_t *want = nullptr;
        for (size_t i = 0; i < table.used; ++i) {
            if (table.table[i].key == nb_obj_new_qstr(q)) {
                want = &table.table[i];
            }
        }
        // Compares addresses, so the index must return the table's own element, and null for a
        // name the table lacks.
        ASSERT_EQ(nb_builtins_find(q), want) << qstr_str(q);
        found += want != nullptr;
    }
    // Each name counts once, so a duplicate key, or a key outside the range walked above, would
    // leave found below the table's size.
    EXPECT_EQ(found, table.used);
}
