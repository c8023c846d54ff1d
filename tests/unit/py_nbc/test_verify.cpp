// The bytecode verifier as the loader applies it: code units written by hand, each with one
// fault that would make the bytecode loop read or jump where it must not, are refused with
// ValueError naming the file; sound units load and run.

#include "nbc_support.h"

#include "py/objexcept.h"

// Signature of a unit with n_state words, room for n_exc blocks and no parameters; sizes with
// one info byte (the simple name) and no cells.
static std::string frame(int n_state, int n_exc = 0) {
    return std::string(1, char(((n_state - 1) << 3) | (n_exc << 2))) + std::string("\x02\x00", 2);
}

static std::string ops(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += char(b);
    }
    return s;
}

struct verify_case_t {
    const char *name;
    std::string fun_data;
};

class Verifier : public NbcTest, public ::testing::WithParamInterface<verify_case_t> {};

static std::string module_file(const std::string &fun_data) {
    nbc_file_t f = nbc_header();
    f.uint(1).uint(0).name("m.py").code(fun_data);
    return f.bytes;
}

TEST_P(Verifier, RefusesTheFault) {
    const std::string file = module_file(GetParam().fun_data);
    raised_t r = catch_raise([&] { load_module(file); });
    EXPECT_EQ(r.type, "ValueError");
    EXPECT_EQ(r.message, "invalid bytecode in m.py");
}

// Opcodes used: LOAD_CONST_NONE 51, RETURN_VALUE 63, POP_TOP 59, JUMP 42 (offset + 0x40),
// LOAD_CONST_SMALL_INT 22, small ints 80 + n, LOAD_NAME 11, LOAD_CONST_OBJ 23, SETUP_FINALLY 49,
// END_FINALLY 5d, FOR_ITER 4b, LOAD_DEREF 25, GET_ITER_STACK 5f, DUP_TOP 57.
INSTANTIATE_TEST_SUITE_P(
    Nbc, Verifier,
    ::testing::Values(
        verify_case_t{"jump_past_the_end", frame(1) + ops({0x42, 0x45, 0x51, 0x63})},
        verify_case_t{"jump_into_an_operand", frame(1) + ops({0x42, 0x41, 0x22, 0x00, 0x63})},
        verify_case_t{"not_an_opcode", frame(1) + ops({0x51, 0x01, 0x63})},
        verify_case_t{"operand_past_the_code", frame(1) + ops({0x51, 0x63, 0x22, 0x80})},
        verify_case_t{"name_past_the_table", frame(1) + ops({0x11, 0x05, 0x63})},
        verify_case_t{"constant_past_the_table", frame(1) + ops({0x23, 0x00, 0x63})},
        verify_case_t{"pop_of_an_empty_stack", frame(1) + ops({0x59, 0x51, 0x63})},
        verify_case_t{"deeper_than_declared", frame(1) + ops({0x51, 0x51, 0x59, 0x63})},
        verify_case_t{"falls_off_the_end", frame(1) + ops({0x51, 0x59})},
        verify_case_t{"paths_join_at_other_depths",
                      frame(2) + ops({0x51, 0x44, 0x41, 0x51, 0x51, 0x63})},
        verify_case_t{"end_finally_without_a_block", frame(1) + ops({0x51, 0x5d, 0x51, 0x63})},
        // A plain small int where the unwinding takes its destination from the word below.
        verify_case_t{"forged_unwind_reason",
                      frame(3, 1) + ops({0x49, 0x02, 0x87, 0x5d, 0x5d, 0x51, 0x63})},
        verify_case_t{"more_blocks_than_declared",
                      frame(2, 0) + ops({0x49, 0x01, 0x51, 0x5d, 0x51, 0x63})},
        verify_case_t{"for_iter_without_an_iterator",
                      frame(5) + ops({0x51, 0x51, 0x51, 0x51, 0x4b, 0x01, 0x59, 0x51, 0x63})},
        verify_case_t{"iterator_words_read_as_objects",
                      frame(6) + ops({0x51, 0x5f, 0x57, 0x59, 0x59, 0x59, 0x59, 0x59, 0x51,
                                      0x63})},
        verify_case_t{"cell_of_a_plain_local", frame(2) + ops({0x25, 0x00, 0x59, 0x51, 0x63})},
        // One positional parameter, but the info holds no name for it.
        verify_case_t{"parameter_without_a_name", std::string("\x01\x02\x00\x51\x63", 5)},
        verify_case_t{"truncated_prelude", std::string("\x80", 1)}),
    case_name);

// A module whose code unit makes its one child `child` with the instruction bytes `make`.
static std::string module_with_child(const std::string &make, const std::string &child) {
    std::string root = frame(3) + make + ops({0x59, 0x51, 0x63});
    nbc_file_t f = nbc_header();
    f.uint(1).uint(0).name("m.py");
    f.uint((root.size() << 3) | 4);
    f.bytes += root;
    f.uint(1).code(child);
    return f.bytes;
}

// A child with one positional parameter that has a default (signature n_state 2, a=1, d=1;
// the simple name and the parameter's name).
static const std::string CHILD_WITH_DEFAULT("\x89\x01\x04\x00\x00\x51\x63", 7);

TEST_F(NbcTest, ChildrenMustBeMadeWithWhatTheyRead) {
    // MAKE_FUNCTION (32) gives no defaults: the child would read them from nowhere.
    const std::string no_defaults = module_with_child(ops({0x32, 0x00}), CHILD_WITH_DEFAULT);
    raised_t r = catch_raise([&] { load_module(no_defaults); });
    EXPECT_EQ(r.message, "invalid bytecode in m.py");
    // MAKE_FUNCTION_DEFARGS (33) with LOAD_NULL (53) twice loads; the missing default is
    // refused when the function is made.
    const std::string null_defaults =
        module_with_child(ops({0x53, 0x53, 0x33, 0x00}), CHILD_WITH_DEFAULT);
    r = catch_raise([&] {
        nb_compiled_module_t cm = load_module(null_defaults);
        run_module(cm);
    });
    EXPECT_EQ(r.type, "TypeError");
    EXPECT_EQ(r.message, "defaults do not match the function");
}

TEST_F(NbcTest, CompiledCodeOfEveryKindVerifies) {
    nb_compiled_module_t cm = compile_module(
        "def f(a, b=2, *args, k=3, **kw):\n"
        "    x = [a]\n"
        "    def g(y):\n"
        "        nonlocal a\n"
        "        a += y\n"
        "        def h():\n"
        "            return a\n"
        "        return h\n"
        "    for i in range(3):\n"
        "        try:\n"
        "            if i == 1:\n"
        "                continue\n"
        "            x.append(g(i)())\n"
        "        except ValueError as e:\n"
        "            x.append(e)\n"
        "            break\n"
        "        finally:\n"
        "            x.append(k)\n"
        "    with open('f') as fh:\n"
        "        return [v for v in x], {i: i for i in x}, {i for i in x}, (v for v in args)\n"
        "class C:\n"
        "    def m(self):\n"
        "        return super().m()\n"
        "def gen():\n"
        "    yield from range(3)\n"
        "d = {}\n"
        "d['a'] = 1\n"
        "del d['a']\n"
        "result = f(1, k=5, z=6)[0] if False else sorted(gen())\n");
    nb_compiled_module_t loaded = load_module(save_module(cm));
    EXPECT_EQ(repr(run_module(loaded)), "[0, 1, 2]");
}
