// Compiled source shown as disassembly: the golden files (golden/*.txt, grouped by area) hold one
// case per construct; the tests here add what a listing alone does not show.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compile_support.h"

#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/state.h"

// ---- Golden files -------------------------------------------------------------------------------

struct golden_case_t {
    std::string name; // area_case
    std::string unit;
    std::string src;
    std::string header;
    std::string code;
};

// "#### name unit", the source, "---- header", the instructions; text before the first case is
// a comment.
static std::vector<golden_case_t> load_golden(const char *area) {
    std::ifstream in(std::string(KELPIE_GOLDEN_DIR) + "/" + area + ".txt");
    std::vector<golden_case_t> cases;
    std::string line;
    enum { NONE, SRC, CODE } part = NONE;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "#### ") == 0) {
            std::istringstream head(line.substr(5));
            golden_case_t c;
            head >> c.name >> c.unit;
            c.name = std::string(area) + "_" + c.name;
            cases.push_back(c);
            part = SRC;
        } else if (part == SRC && line.compare(0, 5, "---- ") == 0) {
            cases.back().header = line.substr(5);
            part = CODE;
        } else if (part == SRC) {
            cases.back().src += line + "\n";
        } else if (part == CODE && !line.empty()) {
            cases.back().code += line + "\n";
        }
    }
    return cases;
}

static std::vector<golden_case_t> all_golden() {
    std::vector<golden_case_t> all;
    for (const char *area : {"statements", "expressions", "definitions"}) {
        std::vector<golden_case_t> c = load_golden(area);
        all.insert(all.end(), c.begin(), c.end());
    }
    return all;
}

class Golden : public CompileTest, public ::testing::WithParamInterface<golden_case_t> {};

TEST_P(Golden, Disassembly) {
    const golden_case_t &c = GetParam();
    EXPECT_EQ(disasm_header(c.src, c.unit), c.header);
    EXPECT_EQ(disasm_code(c.src, c.unit), c.code);
}

INSTANTIATE_TEST_SUITE_P(Compile, Golden, ::testing::ValuesIn(all_golden()), case_name);

TEST(GoldenFiles, AreThere) {
    EXPECT_GT(all_golden().size(), 60u);
}

// ---- Inputs and options -------------------------------------------------------------------------

TEST_F(CompileTest, PromptPrintsExpressionStatements) {
    EXPECT_EQ(disasm_code("x\n", "<module>", NB_PARSE_SINGLE_INPUT, true),
              "0 LOAD_NAME __repl_print__\n2 LOAD_NAME x\n4 CALL_FUNCTION 1 0\n6 POP_TOP\n"
              "7 LOAD_CONST_NONE\n8 RETURN_VALUE\n");
    // A lone constant stays for the prompt (the parser keeps it) and is printed too.
    EXPECT_EQ(disasm_code("'s'\n", "<module>", NB_PARSE_SINGLE_INPUT, true),
              "0 LOAD_NAME __repl_print__\n2 LOAD_CONST_STRING s\n4 CALL_FUNCTION 1 0\n"
              "6 POP_TOP\n7 LOAD_CONST_NONE\n8 RETURN_VALUE\n");
    // Only at module level.
    EXPECT_EQ(disasm_code("def f():\n    x\n\n", "f", NB_PARSE_SINGLE_INPUT, true),
              "0 LOAD_GLOBAL x\n2 POP_TOP\n3 LOAD_CONST_NONE\n4 RETURN_VALUE\n");
}

TEST_F(CompileTest, EvalInputReturnsItsValue) {
    EXPECT_EQ(disasm_code("a + b\n", "<module>", NB_PARSE_EVAL_INPUT),
              "0 LOAD_NAME a\n2 LOAD_NAME b\n4 BINARY_OP_MULTI +\n5 RETURN_VALUE\n");
}

TEST_F(CompileTest, AssertVanishesWhenOptimising) {
    NB_STATE_VM(nb_optimise_value) = 1;
    EXPECT_EQ(disasm_code("assert False\n"), "0 LOAD_CONST_NONE\n1 RETURN_VALUE\n");
    NB_STATE_VM(nb_optimise_value) = 0;
    // Nothing to test: the raise is unconditional, the code after it is reached by no jump but
    // still starts at the assert's end label.
    EXPECT_EQ(disasm_code("assert False\n"), "0 LOAD_GLOBAL AssertionError\n2 RAISE_OBJ\n"
                                             "3 LOAD_CONST_NONE\n4 RETURN_VALUE\n");
}

// ---- What the listings do not show -------------------------------------------------------------

// The instructions of a code unit, decoded: offset and opcode, and for jumps their target.
struct insn_t {
    size_t offset;
    uint8_t op;
    size_t target;
};
static std::vector<insn_t> decode(const nb_raw_code_t *rc) {
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(rc->fun_data, &pre);
    std::vector<insn_t> out;
    const uint8_t *top = rc->fun_data + rc->fun_data_len;
    for (const uint8_t *ip = pre.opcodes; ip < top;) {
        insn_t in = {size_t(ip - pre.opcodes), *ip, 0};
        nb_bc_format_t f = nb_bc_format(*ip);
        if (f == NB_BC_FMT_JUMP_S || f == NB_BC_FMT_JUMP_U || f == NB_BC_FMT_JUMP_S_BYTE) {
            const uint8_t *p = ip + 1;
            int32_t rel = nb_decode_jump(&p, nb_bc_jump_is_signed(*ip));
            p += f == NB_BC_FMT_JUMP_S_BYTE ? 1 : 0;
            in.target = size_t(int32_t(p - pre.opcodes) + rel);
        }
        out.push_back(in);
        ip += nb_bc_opcode_size(ip);
    }
    return out;
}

TEST_F(CompileTest, JumpOutOfAFinallyIsItsHandlersFirstInstruction) {
    // The loop's unwinding rule counts a finally as entered from its handler's first instruction
    // on: here that instruction is the unwind jump itself, so the finally is abandoned, not rerun.
    for (const char *src : {"for x in y:\n    try:\n        f()\n    finally:\n        break\n",
                            "while c:\n    try:\n        f()\n    finally:\n        continue\n"}) {
        compiled_t c = compile_source(src);
        std::vector<insn_t> code = decode(c.rc);
        size_t handler = SIZE_MAX, unwind = SIZE_MAX;
        for (const insn_t &in : code) {
            if (in.op == NB_BC_SETUP_FINALLY) {
                handler = in.target;
            }
            if (in.op == NB_BC_UNWIND_JUMP) {
                unwind = in.offset;
            }
        }
        EXPECT_EQ(unwind, handler) << src;
    }
}

TEST_F(CompileTest, ProtectedCodeLiesBelowItsHandler) {
    // Every instruction between a SETUP_* and its handler belongs to the block; nothing the block
    // protects comes after the handler (the unwinding rule depends on it).
    compiled_t c = compile_source("def f():\n"
                                  "    for x in y:\n"
                                  "        try:\n"
                                  "            while a:\n"
                                  "                with b as c:\n"
                                  "                    if d:\n"
                                  "                        break\n"
                                  "                    return e\n"
                                  "        except E as e:\n"
                                  "            continue\n"
                                  "        finally:\n"
                                  "            g()\n");
    std::vector<insn_t> code = decode(c.rc->children[0]);
    for (const insn_t &setup : code) {
        if (setup.op != NB_BC_SETUP_EXCEPT && setup.op != NB_BC_SETUP_FINALLY &&
            setup.op != NB_BC_SETUP_WITH) {
            continue;
        }
        for (const insn_t &in : code) {
            if (in.offset > setup.offset && in.offset < setup.target &&
                (in.op == NB_BC_JUMP || in.op == NB_BC_POP_JUMP_IF_TRUE ||
                 in.op == NB_BC_POP_JUMP_IF_FALSE)) {
                // jumps inside a block stay inside it (loops) or leave forwards (break)
                EXPECT_TRUE(in.target > setup.offset) << in.offset;
            }
        }
    }
}

TEST_F(CompileTest, RawCodesCarryGeneratorAndAsyncFlags) {
    compiled_t c = compile_source(
        "def f():\n    pass\ndef g():\n    yield\nasync def h():\n    pass\nk = (x for x in y)\n");
    nb_raw_code_t **ch = c.rc->children;
    EXPECT_EQ(c.rc->kind, NB_CODE_BYTECODE);
    EXPECT_FALSE(ch[0]->is_generator);
    EXPECT_TRUE(ch[1]->is_generator);
    EXPECT_FALSE(ch[1]->is_async);
    EXPECT_TRUE(ch[2]->is_generator);
    EXPECT_TRUE(ch[2]->is_async);
    EXPECT_TRUE(ch[3]->is_generator);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ch[i]->kind, NB_CODE_BYTECODE);
        EXPECT_EQ(ch[i]->proto_fun_indicator, 0);
    }
}

TEST_F(CompileTest, ModuleTablesShareNamesAndConstants) {
    compiled_t c = compile_source("x = 1.5\ndef f():\n    return x, 1.5, 'a' * 20\n");
    const qstr_short_t *names = c.context->constants.qstr_table;
    EXPECT_STREQ(qstr_str(names[0]), "<test>"); // always the source file
    EXPECT_STREQ(qstr_str(names[1]), "<module>");
    EXPECT_EQ(disasm_code("x = 1.5\ndef f():\n    return x, 1.5\n", "f"),
              "0 LOAD_GLOBAL x\n2 LOAD_CONST_OBJ 0 1.5\n4 BUILD_TUPLE 2\n6 RETURN_VALUE\n");
}

TEST_F(CompileTest, LineNumbersOfInstructions) {
    compiled_t c = compile_source("def f(a):\n"
                                  "    b = a\n"
                                  "\n"
                                  "    while g(\n"
                                  "          b):\n"
                                  "        b = h(b)\n"
                                  "    return b\n");
    const nb_raw_code_t *rc = c.rc->children[0];
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(rc->fun_data, &pre);
    auto line_of = [&](uint8_t op, size_t nth) {
        size_t seen = 0;
        for (const insn_t &in : decode(rc)) {
            if (in.op == op && seen++ == nth) {
                return nb_bc_get_source_line(pre.line_info, pre.line_info_top, in.offset);
            }
        }
        return size_t(0);
    };
    EXPECT_EQ(line_of(NB_BC_STORE_FAST_MULTI + 1, 0), 2u); // b = a
    EXPECT_EQ(line_of(NB_BC_STORE_FAST_MULTI + 1, 1), 6u); // b = h(b)
    // The loop's test comes after its body in the code: lines never go back, so it keeps the
    // body's last line.
    EXPECT_EQ(line_of(NB_BC_POP_JUMP_IF_TRUE, 0), 6u);
    EXPECT_EQ(line_of(NB_BC_RETURN_VALUE, 0), 7u);
}

TEST_F(CompileTest, CompilingConsumesTheParseTree) {
    const char *src = "def f(x):\n    return [y for y in x]\n";
    nb_lexer_t *lex = nb_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0);
    nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
    nb_module_context_t ctx;
    nb_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &ctx);
    EXPECT_EQ(tree.chunk, nullptr);

    // Also after a SyntaxError.
    const char *bad = "x = 1\nbreak\n";
    lex = nb_lexer_new_from_str_len(qstr_from_str("<test>"), bad, strlen(bad), 0);
    tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
    raised_t r =
        catch_raise([&] { nb_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &ctx); });
    EXPECT_EQ(r.type, "SyntaxError");
    EXPECT_EQ(tree.chunk, nullptr);
}
