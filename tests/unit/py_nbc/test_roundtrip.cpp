// Source compiled, written as a .nbc file and loaded back gives the compiler's raw codes, name
// table and constants again: same code units byte for byte, same disassembly, same file when
// written once more, also in a fresh interpreter state.

#include <cstring>
#include <string>

#include "nbc_support.h"

#include "py/obj.h"
#include "py/objstr.h"
#include "py/qstr.h"

// Raw codes of both trees agree in kind, flags, code bytes and children.
static void expect_same_code(const nb_raw_code_t *a, const nb_raw_code_t *b,
                             const std::string &path) {
    // The path names the failing unit by child index: "<module>/0/1" is the second child of the
    // module's first child.
    SCOPED_TRACE("code unit " + path);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->proto_fun_indicator, 0);
    EXPECT_EQ(b->kind, a->kind);
    EXPECT_EQ(b->is_generator, a->is_generator);
    EXPECT_EQ(b->is_async, a->is_async);
    // Lengths must agree before the bytes are compared, or memcmp could read past the end of the
    // shorter code. The assertion leaves only this call, so sibling units are still compared.
    ASSERT_EQ(b->fun_data_len, a->fun_data_len);
    EXPECT_EQ(memcmp(b->fun_data, a->fun_data, a->fun_data_len), 0);
    // The loop indexes both child arrays with a's count, so a different count in b has to stop the
    // comparison here.
    ASSERT_EQ(b->n_children, a->n_children);
    for (size_t i = 0; i < a->n_children; ++i) {
        expect_same_code(a->children[i], b->children[i], path + "/" + std::to_string(i));
    }
}

// The name tables hold the same ids; the constants are words of the same kind with the same
// value (interned strings stay interned, floats keep their exact word).
static void expect_same_tables(const nb_compiled_module_t &a, const nb_compiled_module_t &b) {
    size_t n_qstr, n_obj;
    // The table sizes come from a's code and are used to index b's tables as well, so b must have
    // the same code. The caller compares the code first.
    nb_raw_code_table_sizes(a.rc, &n_qstr, &n_obj);
    const nb_module_constants_t &ca = a.context->constants, &cb = b.context->constants;
    for (size_t i = 0; i < n_qstr; ++i) {
        // Ids can be compared directly because both modules live in one interpreter state, where
        // equal text has one id.
        EXPECT_EQ(cb.qstr_table[i], ca.qstr_table[i])
            << "name " << i << " " << qstr_str(ca.qstr_table[i]);
    }
    for (size_t i = 0; i < n_obj; ++i) {
        nb_obj_t x = ca.obj_table[i], y = cb.obj_table[i];
        EXPECT_EQ(nb_obj_get_type(y), nb_obj_get_type(x)) << "constant " << i;
        EXPECT_EQ(nb_obj_is_qstr(y), nb_obj_is_qstr(x)) << "constant " << i;
        // A constant held in the word itself must match bit for bit. A heap object gets a new
        // address when loaded, so for those only the type and the repr below count.
        if (!nb_obj_is_obj(x)) {
            EXPECT_EQ(y, x) << "constant " << i << " " << repr(x);
        }
        EXPECT_EQ(repr(y), repr(x)) << "constant " << i;
    }
}

struct roundtrip_case_t {
    const char *name;
    // Only the pointer is kept, so the text must live as long as the tests do.
    const char *src;
};

class RoundTrip : public NbcTest, public ::testing::WithParamInterface<roundtrip_case_t> {};

TEST_P(RoundTrip, LoadsWhatWasCompiled) {
    raised_t r = catch_raise([&] {
        nb_compiled_module_t compiled = compile_module(GetParam().src);
        std::string file = save_module(compiled);
        counting_source_t src;
        src.bytes = file;
        nb_compiled_module_t loaded = load_module(&src);
        EXPECT_EQ(src.closes, 1);
        // Bytes left unread would mean the writer and the loader disagree about the layout, even
        // if the module looks right.
        EXPECT_EQ(src.pos, file.size()) << "the loader must read the whole file";
        expect_same_code(compiled.rc, loaded.rc, "<module>");
        expect_same_tables(compiled, loaded);
        EXPECT_EQ(disasm(loaded), disasm(compiled));
        // Writing the loaded module must give the same bytes, which also covers anything the
        // comparisons above do not look at but the file contains.
        EXPECT_EQ(save_module(loaded), file);
    });
    EXPECT_EQ(r.type, "") << r.message;
}

// The file needs nothing of the state that wrote it: names interned at run time are gone.
TEST_P(RoundTrip, LoadsIntoAFreshState) {
    // Both strings are in host memory, so they survive restart(). The compiled module stays inside
    // the lambda because its heap is dropped.
    std::string file, text;
    raised_t r = catch_raise([&] {
        nb_compiled_module_t compiled = compile_module(GetParam().src);
        file = save_module(compiled);
        text = disasm(compiled);
    });
    ASSERT_EQ(r.type, "") << r.message;
    restart();
    // Name ids may differ in the new state, so the comparison goes by the disassembly text rather
    // than by ids.
    r = catch_raise([&] { EXPECT_EQ(disasm(load_module(file)), text); });
    EXPECT_EQ(r.type, "") << r.message;
}

// Each pass adds one more assignment to the loop body, with constants counting up from 100, so n
// sets how far the jumps of the while loop have to reach.
static std::string long_body(int n) {
    std::string s = "def f(x):\n    while x:\n";
    for (int i = 0; i < n; ++i) {
        s += "        x = x + " + std::to_string(i + 100) + "\n";
    }
    s += "    return x\n";
    return s;
}

// These three strings are static because the cases below keep only their c_str() pointers.
static const std::string long_body_src = long_body(60);
// One 'a' and 254 'b' make a name of 255 bytes, one less than the length refused as too long.
static const std::string long_name_src = "a" + std::string(254, 'b') + " = 1\n";
static const std::string far_lines_src = "x = 1\n" + std::string(3000, '\n') + "y = (1,\n\n2)\n";

// The sources are compiled and not run, so they can use names that are defined nowhere. Several
// cases sit at number limits: 1073741823 is the largest 31-bit small int, and -1073741824 is the
// smallest. In single precision 3.4028235e38 is the largest finite float, 1e999 becomes infinity
// and 1.5e-45 rounds to the smallest subnormal. In the dead code case, functions and classes
// defined after a return must still keep the child tables in step.
INSTANTIATE_TEST_SUITE_P(
    Nbc, RoundTrip,
    ::testing::Values(
        roundtrip_case_t{"empty", ""}, roundtrip_case_t{"pass_function", "def f():\n    pass\n"},
        roundtrip_case_t{"parameters",
                         "def f(a, b=2, *args, c, d=4, **kw):\n    return a, b, args, c, d, kw\n"
                         "g = lambda x, *, y=1: x + y\n"},
        roundtrip_case_t{"closures",
                         "def outer(x):\n    y = 1\n    def inner(z):\n        nonlocal y\n"
                         "        y += z\n        return x + y\n    return inner\n"},
        roundtrip_case_t{"classes",
                         "class A:\n    k = 1\n    def __init__(self, v):\n        self.v = v\n"
                         "class B(A):\n    def __init__(self):\n        super().__init__(2)\n"},
        roundtrip_case_t{"generators", "def g(n):\n    yield n\n    yield from g(n - 1)\n"
                                       "h = (x * 2 for x in range(3))\n"},
        roundtrip_case_t{"coroutine", "async def a(x):\n    await x\n    return 1\n"},
        roundtrip_case_t{"comprehensions",
                         "a = [x for x in y if x]\nb = {k: v for k, v in z}\nc = {x for x in y}\n"},
        roundtrip_case_t{"exceptions",
                         "try:\n    f()\nexcept ValueError as e:\n    g(e)\nelse:\n    h()\n"
                         "finally:\n    k()\nwith open('x') as fh, lock:\n    fh.read()\n"
                         "for i in it:\n    try:\n        break\n    finally:\n        continue\n"},
        roundtrip_case_t{"imports", "import a.b as c\nfrom x import y, z as w\nfrom . import rel\n"
                                    "from m import *\n"},
        roundtrip_case_t{"calls", "f(*a, **k)\no.m(1, x=2, *b)\nf(a)(b)[c].d = e\ndel o.x, l[1]\n"},
        roundtrip_case_t{"globals", "def f():\n    global g\n    g = 1\n    del g\n"},
        roundtrip_case_t{
            "strings",
            "a = 'short'\nb = 'a long string constant, not interned'\n"
            "c = b''\nd = b'bytes with \\x00 and \\xff'\ne = '\\u00e9t\\u00e9 \\U0001f600'\n"
            "f = 'x = {}'.format(1)\ng = f'{a!r:>10}'\nh = ''\n"},
        roundtrip_case_t{"floats",
                         "a = 0.1\nb = 1e30\nc = -0.0\nd = 0.0\ne = 1e999\nf = 3.4028235e38\n"
                         "g = 1.5e-45\nh = 123456.789\n"},
        roundtrip_case_t{"big_ints", "a = 12345678901234567890\nb = (-1073741824, 2 ** 40)\n"},
        roundtrip_case_t{"complex", "a = 2j\nb = (1.5j, 0j)\n"},
        roundtrip_case_t{"small_ints",
                         "a = (0, -16, 47, 48, -17, 64, -65, 1073741823, -1073741823)\n"},
        roundtrip_case_t{"tuples",
                         "a = (1, 'x', None, True, False, ..., (), (2.5, ('deep', b'b')))\n"
                         "def f(p=(1, 2), q='kw default'):\n    return p\n"},
        roundtrip_case_t{"many_locals",
                         "def f():\n    a0=a1=a2=a3=a4=a5=a6=a7=a8=a9=b0=b1=b2=b3=b4=b5=b6=b7=1\n"
                         "    return a0 + b7\n"},
        roundtrip_case_t{"long_jumps", long_body_src.c_str()},
        roundtrip_case_t{"dead_code_child",
                         "def f():\n    return 1\n    def g():\n        pass\n    class C:\n"
                         "        pass\n"},
        roundtrip_case_t{"long_name", long_name_src.c_str()},
        roundtrip_case_t{"far_lines", far_lines_src.c_str()},
        roundtrip_case_t{"static_names", "print(len(__name__), sorted, __init__, object, self)\n"
                                         "x.append; x.__dir__\n"}),
    case_name);

// Running the loaded code computes what the source says.
TEST_F(NbcTest, LoadedModuleRuns) {
    // make(i)(1) is 1 + i, so ten passes add up to 55, and 55 * 10 plus t[2], which is 3, gives
    // 553. The calls go through a closure, so nested code units have to work after loading too.
    const char *src = "def make(k):\n"
                      "    def add(x):\n"
                      "        return x + k\n"
                      "    return add\n"
                      "t = (1, 2, 3)\n"
                      "s = 'a long string constant!'\n"
                      "n = 0\n"
                      "i = 0\n"
                      "while i < 10:\n"
                      "    n += make(i)(1)\n"
                      "    i += 1\n"
                      "result = n * 10 + t[2]\n";
    nb_obj_t result = NB_OBJ_NULL;
    raised_t r = catch_raise([&] {
        std::string file = save_module(compile_module(src));
        // Only the bytes of the file pass from the compiled module to the one that runs.
        result = run_module(load_module(file));
    });
    ASSERT_EQ(r.type, "") << r.message;
    // A small int is held in the word itself, so comparing the two words compares the values. An
    // unset result would be null and fail here.
    EXPECT_EQ(result, nb_obj_new_small_int(553));
}
