// Parse trees: their shape, the folded constants, const(), doc strings and syntax errors, and
// the parser's use of heap rather than machine stack.

#include <pthread.h>

#include <string>

#include "parse_support.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/parse.h"
#include "py/parse_deps.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "tests/support/test_vm.h"

// ---- A small errno module for the folding of errno.NAME ---------------------------------------

static void test_module_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    // dest[0] carries the request as well as the answer: null on entry means a load, and the value
    // found is written back to the same place.
    if (dest[0] != NB_OBJ_NULL) {
        return; // stores are not supported
    }
    nb_map_t *map = &nb_obj_to_ptr<nb_obj_module_t>(self)->globals->map;
    // A name that is not in the table leaves dest[0] null, which is how the lookup reports a miss.
    // The errno_unknown_left row depends on this: errno.NOPE has to stay an unfolded attribute
    // access.
    nb_map_elem_t *elem = nb_map_lookup(map, nb_obj_new_qstr(attr), NB_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
    }
}
// The attr slot is the only one this type fills, so attribute loads are all that the module object
// offers.
static constinit const nb_obj_type_def_t<1> test_module_type = nb_type_with_meta(
    nb_type_build<1>(NB_QSTR_module, NB_TYPE_FLAG_NONE, nb_slot_attr(test_module_attr)));
static const nb_rom_map_elem_t test_errno_table[] = {
    {nb_obj_new_qstr(NB_QSTR_ENOENT), nb_obj_new_small_int(2)},
    {nb_obj_new_qstr(NB_QSTR_EINVAL), nb_obj_new_small_int(22)},
};
// The map's table pointer is to mutable elements, so the constant table has to be cast to fit.
// Nothing may write through it; test_module_attr turns stores away before it reaches the map.
static nb_obj_dict_t test_errno_globals = {
    {nullptr},
    {1, 1, 1, 2, 2,
     const_cast<nb_map_elem_t *>(reinterpret_cast<const nb_map_elem_t *>(test_errno_table))}};
// Attribute loads follow this chain: the module object, its globals dict, the map in it, then
// test_errno_table.
const nb_obj_module_t nb_module_errno = {{&test_module_type}, &test_errno_globals};

// ---- Trees ------------------------------------------------------------------------------------

struct tree_case_t {
    const char *name;
    const char *src;
    // Either the tree as parse_tree prints it or, for source that must fail, "!Type: message
    // @line". Both come back as plain text, so one comparison serves good and bad source alike.
    const char *tree;
    // File input by default, so only rows for the prompt or for eval have to name a kind.
    nb_parse_input_kind_t kind = NB_PARSE_FILE_INPUT;
};

class TreeTest : public ParseTest, public ::testing::WithParamInterface<tree_case_t> {};

TEST_P(TreeTest, Tree) {
    EXPECT_EQ(parse_tree(GetParam().src, GetParam().kind), GetParam().tree);
}

// A folded row expects the value, while an expression that must not fold keeps its rule node, as 1
// / 0 does. In arith_all, 7 // 2 % 2 << 3 is 8 and 64 ^ 1 & 3 is 65, which or together to 73; -~4
// is 5, so 73 - 5 + 5 gives 73. The power row groups from the right: 2 ** 9 is 512. In
// const_then_assign the known name is replaced by its value even as a target, hence expr_stmt(1,
// 2).
static const tree_case_t tree_cases[] = {
    // Shape.
    {"empty_file", "", "NEWLINE"},
    {"comments_only", "# a\n   # b\n", "NEWLINE"},
    {"one_statement_is_root", "x = y", "expr_stmt(x, y)"},
    {"statements", "a = b\nc\n", "file_input_2(expr_stmt(a, b), expr_stmt(c, -))"},
    {"interactive_statement", "x\n", "expr_stmt(x, -)", NB_PARSE_SINGLE_INPUT},
    {"interactive_blank", "\n", "NEWLINE", NB_PARSE_SINGLE_INPUT},
    {"eval", "a + 1", "eval_input(arith_expr(a, +, 1), eval_input_2())", NB_PARSE_EVAL_INPUT},
    {"parentheses_vanish", "x = ((a))", "expr_stmt(x, a)"},
    {"empty_tuple", "x = ()", "expr_stmt(x, atom_paren(-))"},
    {"tuple_display", "x = (1, y)", "expr_stmt(x, atom_paren(testlist_comp(1, y)))"},
    {"tuple_of_one_display", "x = (y,)", "expr_stmt(x, atom_paren(testlist_comp(y)))"},
    {"list_display", "x = [1, 2]", "expr_stmt(x, atom_bracket(testlist_comp(1, 2)))"},
    {"list_of_one", "x = [1]", "expr_stmt(x, atom_bracket(1))"},
    {"generator", "x = (a for a in b)",
     "expr_stmt(x, atom_paren(testlist_comp(a, comp_for(a, b, -, -))))"},
    {"dict_display", "x = {1: a, 2: b}",
     "expr_stmt(x, atom_brace(dictorsetmaker(dictorsetmaker_item(1, a), "
     "dictorsetmaker_list(dictorsetmaker_item(2, b)))))"},
    {"comparison_chain", "x = a < b is not c",
     "expr_stmt(x, comparison(a, <, b, comp_op_is(comp_op_is_not()), c))"},
    {"conditional", "x = 1 if y else 2", "expr_stmt(x, test_if_expr(1, test_if_else(y, 2)))"},
    {"augmented", "x += 1", "expr_stmt(x, expr_stmt_augassign(+=, 1))"},
    {"chained_assignment", "a = b = 1", "expr_stmt(a, expr_stmt_assign_list(b, 1))"},
    {"call_method", "a.b(c, *d, e=1)",
     "expr_stmt(atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_paren("
     "arglist(c, arglist_star(d), argument(e, 1))))), -)"},
    {"slices", "a[1:2, ::3]",
     "expr_stmt(atom_expr_normal(a, trailer_bracket(subscriptlist(subscript_2(1, subscript_3(2)), "
     "subscript_3(subscript_3c(3))))), -)"},
    {"funcdef", "def f(a, b=1, *c, d: int, **e) -> r:\n    return a",
     "funcdef(f, typedargslist(a, typedargslist_name(b, -, 1), typedargslist_star(tfpdef(c, -)), "
     "typedargslist_name(d, int, -), typedargslist_dbl_star(e, -)), r, return_stmt(a), -)"},
    {"classdef", "class C(B):\n    x = 1\n    y = 2",
     "classdef(C, B, suite_block_stmts(expr_stmt(x, 1), expr_stmt(y, 2)), -)"},
    {"if_elif_else", "if a:\n    b\nelif c:\n    d\nelse:\n    e",
     "if_stmt(a, expr_stmt(b, -), if_stmt_elif(c, expr_stmt(d, -)), expr_stmt(e, -))"},
    {"import_from", "from .. import (a as b, c,)",
     "import_from(one_or_more_period_or_ellipsis(., .), import_as_names(import_as_name(a, b), "
     "import_as_name(c, -)))"},
    {"lambda", "f = lambda x, y=2: x",
     "expr_stmt(f, lambdef(varargslist(x, varargslist_name(y, 2)), x, -))"},
    {"fstring_call", "x = f'a{b}'",
     "expr_stmt(x, atom_expr_normal('a{}', atom_expr_trailers(trailer_period(format), "
     "trailer_paren(arglist(b)))))"},
    // Folding.
    {"arith", "x = 1 + 2 * 3", "expr_stmt(x, 7)"},
    {"arith_all", "x = (7 // 2 % 2 << 3 | 64 ^ 1 & 3) - -~4 + (+5)", "expr_stmt(x, 73)"},
    {"shift_right", "x = -20 >> 2", "expr_stmt(x, -5)"},
    {"division_by_zero_left", "x = 1 / 0", "expr_stmt(x, term(1, /, 0))"},
    {"modulo_by_zero_left", "x = 1 % 0", "expr_stmt(x, term(1, %, 0))"},
    {"true_division_folds", "x = 1 / 4", "expr_stmt(x, const(0.25))"},
    {"negative_float", "x = -1.5", "expr_stmt(x, const(-1.5))"},
    {"float_arith", "x = 1 + 2 * 1.5", "expr_stmt(x, const(4.0))"},
    {"complex_power_left", "x = (-1) ** 0.5", "expr_stmt(x, power(-1, const(0.5)))"},
    {"power", "x = 2 ** 3 ** 2", "expr_stmt(x, 512)"},
    {"negative_power", "x = 2 ** -1", "expr_stmt(x, const(0.5))"},
    {"invert_float_left", "x = ~1.5", "expr_stmt(x, factor_2(~, const(1.5)))"},
    {"matmul_left", "x = 1 @ 2", "expr_stmt(x, term(1, @, 2))"},
    {"names_not_folded", "x = a + 1", "expr_stmt(x, arith_expr(a, +, 1))"},
    {"imaginary_literal", "x = 2j", "expr_stmt(x, const(2j))"},
    {"constant_tuple", "x = (1, 2, 3)", "expr_stmt(x, const((1, 2, 3)))"},
    {"constant_tuple_bare", "x = 1, 'a'", "expr_stmt(x, const((1, 'a')))"},
    {"constant_tuple_of_one", "x = (1,)", "expr_stmt(x, const((1,)))"},
    {"constant_tuple_trailing_comma", "x = 1,", "expr_stmt(x, const((1,)))"},
    {"constant_tuple_nested", "x = ((1, 2), (), None, ...)",
     "expr_stmt(x, const(((1, 2), (), None, Ellipsis)))"},
    {"constant_subscript", "a[1, 2]",
     "expr_stmt(atom_expr_normal(a, trailer_bracket(const((1, 2)))), -)"},
    {"constant_return", "def f():\n    return 1, 2",
     "funcdef(f, -, -, return_stmt(const((1, 2))), -)"},
    {"or_true", "x = True or f()", "expr_stmt(x, True)"},
    {"or_drops_false", "x = a or False or b", "expr_stmt(x, or_test(a, b))"},
    {"or_keeps_last", "x = a or 0", "expr_stmt(x, or_test(a, 0))"},
    {"and_false", "x = a and 0 and b", "expr_stmt(x, and_test(a, 0))"},
    {"and_drops_true", "x = a and 1 and b", "expr_stmt(x, and_test(a, b))"},
    {"not_zero", "x = not 0", "expr_stmt(x, True)"},
    {"not_string", "x = not 'a'", "expr_stmt(x, False)"},
    {"not_name", "x = not a", "expr_stmt(x, not_test_2(a))"},
    {"errno_folds", "x = errno.ENOENT", "expr_stmt(x, 2)"},
    {"errno_unknown_left", "x = errno.NOPE",
     "expr_stmt(x, atom_expr_normal(errno, trailer_period(NOPE)))"},
    {"short_string_interned", "x = 'abc'", "expr_stmt(x, 'abc')"},
    {"long_string_object", "x = 'abcdefghijklmnop'", "expr_stmt(x, const('abcdefghijklmnop'))"},
    {"bytes_object", "x = b'ab'", "expr_stmt(x, const(b'ab'))"},
    // const().
    {"const_private", "_X = const(4)\ny = _X", "file_input_2(pass_stmt(), expr_stmt(y, 4))"},
    {"const_public", "X = const(2 * 3)\ny = X", "file_input_2(expr_stmt(X, 6), expr_stmt(y, 6))"},
    {"const_string", "_S = const('abc')\ny = _S",
     "file_input_2(pass_stmt(), expr_stmt(y, const('abc')))"},
    {"const_then_assign", "_X = const(1)\n_X = 2", "file_input_2(pass_stmt(), expr_stmt(1, 2))"},
    {"const_not_a_constant", "X = const(y)", "!SyntaxError: not a constant @1"},
    {"const_two_args", "\nX = const(1, 2)", "!SyntaxError: not a constant @2"},
    // Lone constants.
    {"doc_string", "'''Doc.'''\nx = 1", "file_input_2(pass_stmt(), expr_stmt(x, 1))"},
    {"function_doc_string", "def f():\n    'doc'\n    return 1",
     "funcdef(f, -, -, suite_block_stmts(pass_stmt(), return_stmt(1)), -)"},
    {"stray_constants", "1\nNone\n(1, 2)\n2.5\n",
     "file_input_2(pass_stmt(), pass_stmt(), pass_stmt(), pass_stmt())"},
    {"bare_name_stays", "x", "expr_stmt(x, -)"},
    {"prompt_keeps_constant", "'doc'\n", "expr_stmt('doc', -)", NB_PARSE_SINGLE_INPUT},
    // Errors.
    {"invalid_syntax", "x = = 1", "!SyntaxError: invalid syntax @1"},
    {"invalid_on_line_3", "a\nb\nc d\n", "!SyntaxError: invalid syntax @3"},
    {"unexpected_indent", "  x = 1", "!IndentationError: unexpected indent @1"},
    {"unexpected_indent_inside", "x = 1\n    y = 2", "!IndentationError: unexpected indent @2"},
    {"unindent_mismatch", "if a:\n    x\n  y\n",
     "!IndentationError: unindent doesn't match any outer indent level @2"},
    {"malformed_fstring", "x = f'{a'", "!SyntaxError: malformed f-string @1"},
    {"invalid_token", "x = $", "!SyntaxError: invalid syntax @1"},
    {"lonely_string", "x = 'abc", "!SyntaxError: invalid syntax @1"},
    {"unbalanced_bracket", "x = (1", "!SyntaxError: invalid syntax @2"},
    {"closing_bracket", "x = 1)", "!SyntaxError: invalid syntax @1"},
    {"bad_float_literal", "\nx = 1e", "!SyntaxError: invalid syntax for number @2"},
    {"bad_int_literal", "x = 0x", "!SyntaxError: invalid syntax for integer with base 16 @1"},
    {"leading_zero", "x = 012", "!SyntaxError: invalid syntax for integer with base 0 @1"},
    {"letters_in_number", "x = 12abc", "!SyntaxError: invalid syntax for integer with base 10 @1"},
    {"digitless_number", "x = 1.e", "!SyntaxError: invalid syntax for number @1"},
    {"eval_of_nothing", "", "!SyntaxError: invalid syntax @1", NB_PARSE_EVAL_INPUT},
    {"eval_of_statement", "x = 1", "!SyntaxError: invalid syntax @1", NB_PARSE_EVAL_INPUT},
    {"name_escape", "x = '\\N{DASH}'", "!NotImplementedError: unicode name escapes @1"},
};

// gtest needs the suffixes that case_name returns to be unique and made of letters, digits and
// underscores, so a new row should be named accordingly.
INSTANTIATE_TEST_SUITE_P(Parse, TreeTest, ::testing::ValuesIn(tree_cases), case_name);

using ParserTest = ParseTest;

TEST_F(ParserTest, BigIntConstants) {
    if (!have_big_ints()) {
        GTEST_SKIP() << "the integer type does not make big ints yet";
    }
    // The last two checks pin the border between the two forms of an integer: 1073741823 (2 ** 30
    // - 1) still fits in a leaf and prints bare, while 1073741824 becomes an object and prints as
    // const(...).
    EXPECT_EQ(parse_tree("x = 2 ** 100"), "expr_stmt(x, const(1267650600228229401496703205376))");
    EXPECT_EQ(parse_tree("x = 1073741824"), "expr_stmt(x, const(1073741824))");
    EXPECT_EQ(parse_tree("x = 1073741823"), "expr_stmt(x, 1073741823)");
}

TEST_F(ParserTest, NamesBeyondTheInternedLimit) {
    // 255 bytes is the longest interned name; a longer one is refused as the name pool refuses it.
    EXPECT_EQ(parse_tree("x = " + std::string(255, 'n')),
              "expr_stmt(x, " + std::string(255, 'n') + ")");
    EXPECT_EQ(parse_tree("\nx = " + std::string(256, 'n')), "!RuntimeError: name too long @0");
}

TEST_F(ParserTest, SourceLines) {
    // The checks run inside the catch, so an unexpected exception skips those that are left. The
    // comparison of r.type with "" at the end is what turns that into a failure.
    raised_t r = catch_raise([] {
        const char *src = "x = 1\n\nif a:\n    y = b + c\n";
        nb_lexer_t *lex = nb_lexer_new_from_str_len(qstr_from_str("t"), src, strlen(src), 0);
        nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
        nb_parse_node_struct_t *root = nb_parse_node_struct(tree.root);
        EXPECT_EQ(nb_parse_node_struct_kind(root), RULE_file_input_2);
        EXPECT_EQ(root->source_line, 1u);
        nb_parse_node_struct_t *if_stmt = nb_parse_node_struct(root->nodes[1]);
        EXPECT_EQ(if_stmt->source_line, 3u);
        // Child 0 of the if node is its condition and child 1 its body. A body of one statement
        // has no suite node around it, so this is the assignment itself.
        nb_parse_node_struct_t *assign = nb_parse_node_struct(if_stmt->nodes[1]);
        EXPECT_EQ(assign->source_line, 4u);
        // Last use of the tree: root, if_stmt and assign are nodes of it and must not be read
        // after this.
        nb_parse_tree_clear(&tree);
        EXPECT_EQ(tree.chunk, nullptr);
    });
    EXPECT_EQ(r.type, "");
}

TEST_F(ParserTest, NodeHelpers) {
    raised_t r = catch_raise([] {
        // Names rather than numbers, because a tuple of constants would be folded into one object
        // and leave no testlist_comp to take apart.
        const char *src = "(a, b, c)";
        nb_lexer_t *lex = nb_lexer_new_from_str_len(qstr_from_str("t"), src, strlen(src), 0);
        nb_parse_tree_t tree = nb_parse(lex, NB_PARSE_EVAL_INPUT);
        // The root is eval_input, its first child the atom_paren, and the first child of that the
        // testlist_comp with a, b and c.
        nb_parse_node_t expr = nb_parse_node_struct(tree.root)->nodes[0];
        nb_parse_node_t list = nb_parse_node_struct(expr)->nodes[0];
        nb_parse_node_t *items;
        EXPECT_EQ(nb_parse_node_extract_list(&list, RULE_testlist_comp, &items), 3u);
        EXPECT_EQ(node_text(items[2]), "c");
        nb_parse_node_t single = nb_parse_node_new_leaf(NB_PARSE_NODE_ID, NB_QSTR_x);
        // A node of another kind counts as a list of one, and items then points at the variable
        // passed in. That variable must therefore live as long as items is used.
        EXPECT_EQ(nb_parse_node_extract_list(&single, RULE_testlist_comp, &items), 1u);
        EXPECT_EQ(items, &single);
        nb_parse_node_t null_node = NB_PARSE_NODE_NULL;
        // A null node is the empty list, so callers can loop over an absent child without a
        // special case.
        EXPECT_EQ(nb_parse_node_extract_list(&null_node, RULE_testlist_comp, &items), 0u);
        nb_parse_tree_clear(&tree);

        nb_obj_t o;
        // Leaves carry their value in the node word itself, so they can be made and tested after
        // the tree has been cleared.
        nb_parse_node_t seven = nb_parse_node_new_small_int(7);
        EXPECT_TRUE(nb_parse_node_get_number_maybe(seven, &o));
        EXPECT_EQ(o, nb_obj_new_small_int(7));
        nb_parse_node_t none = nb_parse_node_new_leaf(NB_PARSE_NODE_TOKEN, NB_TOKEN_KW_NONE);
        // None is a constant with a truth value but not a number, so the number helper declines it
        // while the constant tests accept it.
        EXPECT_FALSE(nb_parse_node_get_number_maybe(none, &o));
        EXPECT_TRUE(nb_parse_node_is_const_false(none));
        EXPECT_TRUE(nb_parse_node_is_const_true(seven));
        EXPECT_FALSE(nb_parse_node_is_const(single));
        EXPECT_EQ(nb_parse_node_convert_to_obj(none), nb_const_none);
    });
    EXPECT_EQ(r.type, "");
}

// ---- The lexer is released exactly once, whatever happens -------------------------------------

struct counting_src_t {
    std::string text;
    // Index of the next byte to hand out; it stops at text.size(), so reads past the end keep
    // giving the end marker.
    size_t pos = 0;
    // Every parse must leave this at exactly 1: 0 would be a leaked reader, 2 a double release.
    int closes = 0;
};
static nb_uint_t src_readbyte(void *data) {
    counting_src_t *s = static_cast<counting_src_t *>(data);
    // The cast to uint8_t keeps a byte such as 0xE9 at 233. Where char is signed it would
    // otherwise widen to a huge unsigned value instead of a byte.
    return s->pos < s->text.size() ? uint8_t(s->text[s->pos++]) : NB_READER_EOF;
}
static void src_close(void *data) {
    static_cast<counting_src_t *>(data)->closes++;
}

static raised_t parse_counting(counting_src_t *src, nb_parse_input_kind_t kind) {
    return catch_raise([&] {
        // The reader holds only a pointer to src, so src has to outlive the parse. The test never
        // frees the lexer itself: nb_parse does, which is what the close count checks.
        nb_lexer_t *lex = nb_lexer_new(qstr_from_str("t"), {src, src_readbyte, src_close});
        nb_parse_tree_t tree = nb_parse(lex, kind);
        // Reached only when the parse succeeds; an exception leaves the lambda before there is a
        // tree to clear.
        nb_parse_tree_clear(&tree);
    });
}

TEST_F(ParserTest, LexerFreedOnSuccessAndOnError) {
    // The rows end the parse at different points: normally, in the grammar, in the handling of
    // const(), in a number literal and in a string escape.
    struct {
        const char *src;
        const char *type;
    } cases[] = {{"x = 1\n", ""},
                 {"x = = 1", "SyntaxError"},
                 {"X = const(y)", "SyntaxError"},
                 {"x = 1e", "SyntaxError"},
                 {"x = '\\N{A}'", "NotImplementedError"}};
    for (auto &c : cases) {
        // A new source for each row, so that both the read position and the close count start from
        // zero.
        counting_src_t src;
        src.text = c.src;
        raised_t r = parse_counting(&src, NB_PARSE_FILE_INPUT);
        EXPECT_EQ(r.type, c.type) << c.src;
        EXPECT_EQ(src.closes, 1) << c.src;
    }
}

// ---- Nesting costs heap, not machine stack ------------------------------------------------------

static std::string nested(size_t depth, const char *open, const char *close) {
    // nested(2, "(", ")") gives "x = ((1))"; with "-" and an empty close it gives "x = --1".
    std::string s = "x = ";
    for (size_t i = 0; i < depth; ++i) {
        s += open;
    }
    s += "1";
    for (size_t i = 0; i < depth; ++i) {
        s += close;
    }
    return s;
}

// src is borrowed from the caller, while tree and raised are filled in by the thread. The caller
// reads them only after joining, so no lock is needed.
struct small_stack_job_t {
    const std::string *src;
    nb_parse_tree_t tree;
    nb_obj_t raised;
};

// Only the parse runs on the small stack: the tree's text comes from the test's own recursion,
// whose frames (larger still under the sanitizers) are not the parser's.
static void *parse_on_small_stack(void *arg) {
    small_stack_job_t *job = static_cast<small_stack_job_t *>(arg);
    // Its address marks where this thread's stack begins. Without it, stack depth would be
    // measured from the top of another thread's stack.
    char top;
    nb_stack_set_top(&top);
    // The exception has to be caught on the thread that raises it; it is stored in the job for the
    // caller to print.
    job->raised = test_catch([job] {
        nb_lexer_t *lex = nb_lexer_new_from_str_len(qstr_from_str("<test>"), job->src->data(),
                                                    job->src->size(), 0);
        job->tree = nb_parse(lex, NB_PARSE_FILE_INPUT);
    });
    return nullptr;
}

// Parses src on a thread whose whole machine stack is 64 KiB; the tree as parse_tree gives it.
static std::string parse_with_small_stack(const std::string &src) {
    small_stack_job_t job = {&src, {}, NB_OBJ_NULL};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The size is read when the thread is created, so it has to be set before pthread_create.
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, parse_on_small_stack, &job), 0);
    // Waiting here keeps the interpreter state in the hands of one thread at a time and makes job
    // ready to read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // Back on the test's own thread, the stack top must be its own again before anything else
    // runs; the small stack it pointed into is gone.
    nb_stack_set_top(test_thread_stack_top());
    if (job.raised != NB_OBJ_NULL) {
        // Errors start with "!" as in parse_tree, so a failed parse can never equal an expected
        // tree.
        return "!" + test_exc_text(job.raised);
    }
    std::string text = node_text(job.tree.root);
    nb_parse_tree_clear(&job.tree);
    return text;
}

class DeepNestingTest : public ParseTest {
  protected:
    // Deep nesting is paid for in heap, so these tests get 4 MiB instead of the default 256 KiB.
    DeepNestingTest() : ParseTest(4 * 1024 * 1024) {}
};

TEST_F(DeepNestingTest, HundredsOfBracketsOnASmallStack) {
    EXPECT_EQ(parse_with_small_stack(nested(1000, "(", ")")), "expr_stmt(x, 1)");
    // Parentheses vanish from the tree but every list leaves a node, so the whole text would be
    // very long. The first 27 characters are enough: they reach the "a" of the second
    // atom_bracket.
    EXPECT_EQ(parse_with_small_stack(nested(300, "[", "]")).substr(0, 27),
              "expr_stmt(x, atom_bracket(a");
    // An even number of minus signs cancels out, so 300 of them fold back to 1.
    EXPECT_EQ(parse_with_small_stack(nested(300, "-", "")), "expr_stmt(x, 1)");
}

TEST_F(DeepNestingTest, HeapExhaustionIsMemoryError) {
    // Small enough for the nesting below to run out of memory. The source, 10005 bytes of text,
    // sits in a std::string and takes nothing from this heap.
    reset_heap(48 * 1024);
    counting_src_t src;
    src.text = nested(5000, "(", ")");
    raised_t r = parse_counting(&src, NB_PARSE_FILE_INPUT);
    EXPECT_EQ(r.type, "MemoryError");
    // The reader must be closed even when the parse dies for lack of memory.
    EXPECT_EQ(src.closes, 1);
    // The heap is usable again once the collector has taken the remains.
    gc_collect();
    EXPECT_EQ(parse_tree("x = (1 + 2)"), "expr_stmt(x, 3)");
}
