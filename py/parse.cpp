// The parser: a table-driven, backtracking, top-down parser with explicit stacks.
//
// The rule stack holds the rules in progress (with the index of the next argument to try), the
// result stack the nodes made so far; neither recursion nor the machine stack grows with the
// nesting of the source. Nodes are built bottom-up as rules complete, and the simplifications
// the compiler relies on (pass-through, folding, const(), doc-string removal) happen right
// there, before a node is allocated.

#include "py/parse.h"

#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/parse_deps.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// ---- Grammar tables -------------------------------------------------------------------------

// Rule actions: bits 0..3 the argument count n, bits 4..5 the kind, bit 6 pass-through, bit 7
// add blank. List rules store n = 1 (separated), 2 (items only) or 3 (separated, optional end).
enum : uint8_t {
    RULE_ACT_ARG_MASK = 0x0F,
    RULE_ACT_KIND_MASK = 0x30,
    RULE_ACT_ALLOW_IDENT = 0x40,
    RULE_ACT_ADD_BLANK = 0x80,
    RULE_ACT_OR = 0x10,
    RULE_ACT_AND = 0x20,
    RULE_ACT_LIST = 0x30,
};

// Rule arguments: bits 12..15 the kind, bits 0..11 a token kind or rule id.
enum : uint16_t {
    RULE_ARG_KIND_MASK = 0xF000,
    RULE_ARG_ARG_MASK = 0x0FFF,
    RULE_ARG_TOK = 0x1000,
    RULE_ARG_RULE = 0x2000,
    RULE_ARG_OPT_RULE = 0x3000,
};

// Not constexpr on purpose: reaching it in a table builder is the compile error.
void parse_grammar_error_bad_list_rule();

// Counts through the parameter pack and ignores the argument values, so a rule without arguments
// gives 0.
template <typename... A> constexpr uint8_t grammar_count(A...) {
    return uint8_t(sizeof...(A));
}
// n must be at most 15. With 16 the count would run into the kind bits: 0x10 | 16 is 0x10 again,
// and the count would read back as 0.
constexpr uint8_t grammar_act_or_(uint8_t n) {
    return RULE_ACT_OR | n;
}
constexpr uint8_t grammar_act_and_(uint8_t n) {
    return RULE_ACT_AND | n;
}
constexpr uint8_t grammar_act_and_ident(uint8_t n) {
    return RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | n;
}
constexpr uint8_t grammar_act_and_blank(uint8_t n) {
    return RULE_ACT_AND | RULE_ACT_ADD_BLANK | n;
}
// The item and its separator must both be given. The 1 in the low bits is the list flavour, not
// the number of arguments; that number is kept in rule_arg_count_table.
constexpr uint8_t grammar_act_list(uint8_t n) {
    if (n != 2) {
        parse_grammar_error_bad_list_rule();
    }
    return RULE_ACT_LIST | 1;
}
// Flavour 2 has bit 0 clear. The parse loop relies on this when it masks the argument index with
// n, so that it stays at argument 0, the item.
constexpr uint8_t grammar_act_one_or_more(uint8_t n) {
    if (n != 1) {
        parse_grammar_error_bad_list_rule();
    }
    return RULE_ACT_LIST | 2;
}
// Flavour 3 keeps bit 0 set, so item and separator alternate just as for flavour 1. The extra bit
// is tested only when an item fails after a separator.
constexpr uint8_t grammar_act_list_end(uint8_t n) {
    if (n != 2) {
        parse_grammar_error_bad_list_rule();
    }
    return RULE_ACT_LIST | 3;
}
// The entry is 0, without kind or count, but the rule still takes its place in the table, so that
// rule ids and table indexes stay in step.
constexpr uint8_t grammar_act_special(uint8_t) {
    return 0;
}

#define tok(t) uint16_t(unsigned(RULE_ARG_TOK) | unsigned(NB_TOKEN_##t))
#define rule(r) uint16_t(unsigned(RULE_ARG_RULE) | unsigned(RULE_##r))
#define opt_rule(r) uint16_t(unsigned(RULE_ARG_OPT_RULE) | unsigned(RULE_##r))

static constexpr uint8_t rule_act_table[] = {
#define DEF_RULE(name, kind, ...) grammar_act_##kind(grammar_count(__VA_ARGS__)),
#define DEF_RULE_NC(name, kind, ...) grammar_act_##kind(grammar_count(__VA_ARGS__)),
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

// The arguments of all rules one after another.
static constexpr uint16_t rule_arg_combined_table[] = {
#define DEF_RULE(name, kind, ...) __VA_OPT__(__VA_ARGS__, )
#define DEF_RULE_NC(name, kind, ...) __VA_OPT__(__VA_ARGS__, )
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

// Arguments stored per rule (list rules: item and separator, or the item alone).
static constexpr uint8_t rule_arg_count_table[] = {
#define DEF_RULE(name, kind, ...) grammar_count(__VA_ARGS__),
#define DEF_RULE_NC(name, kind, ...) grammar_count(__VA_ARGS__),
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

#undef tok
#undef rule
#undef opt_rule

// The table is indexed by rule id, so there must be exactly one entry for each id.
static_assert(sizeof(rule_act_table) == RULE_NUMBER_OF);
// A grammar change that adds or removes arguments has to change this number too. The total must
// also fit the 9-bit offsets built below, which reach up to 511.
static_assert(sizeof(rule_arg_combined_table) / sizeof(uint16_t) == 452);

// Index of each rule's first argument: the low 8 bits, with 256 implied from rule 100 on.
struct rule_arg_offsets_t {
    uint8_t offset[RULE_NUMBER_OF];
};
// Runs at compile time and adds up the argument counts. The call to the non-constexpr function in
// the loop turns a grammar that breaks the offset scheme into a build failure.
static consteval rule_arg_offsets_t rule_arg_offsets_build() {
    rule_arg_offsets_t t{};
    size_t offset = 0;
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        // Rules 0 to 99 must start below 256 and later rules from 256 to 511, because the ninth
        // bit is not stored but derived from the rule id.
        if ((r < 100 && offset >= 256) || (r >= 100 && (offset < 256 || offset >= 512))) {
            parse_grammar_error_bad_list_rule();
        }
        // An offset of 260 for rule 120 is stored as 4; get_rule_arg() puts the 256 back because
        // 120 is at least 100.
        t.offset[r] = uint8_t(offset & 0xFF);
        offset += rule_arg_count_table[r];
    }
    return t;
}
static constexpr rule_arg_offsets_t rule_arg_offset_table = rule_arg_offsets_build();

// The stored byte and 0x100 share no bits, so the OR acts as an addition. The pointer is to the
// first argument only: the caller must know from the rule's kind and count how many follow.
static const uint16_t *get_rule_arg(uint8_t r) {
    size_t off = rule_arg_offset_table.offset[r] | (r >= 100 ? 0x100u : 0u);
    return &rule_arg_combined_table[off];
}

// ---- Parser state -----------------------------------------------------------------------------

struct rule_stack_t {
    // Shares one 32-bit word with rule_id. Line numbers are therefore kept modulo 16777216, and
    // rule ids have to fit in 8 bits.
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    // The next argument to try. When a rule is resumed, the child that has just finished or failed
    // is the one at arg_i - 1. In list rules the number keeps counting past the stored arguments.
    size_t arg_i;
};

// State of one parse, passed to the helpers. The two stacks are scratch memory freed at the end,
// while the node chunks are handed over to the caller through tree.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;
    size_t result_stack_alloc;
    size_t result_stack_top;
    nb_parse_node_t *result_stack;
    nb_lexer_t *lexer;
    // Its chunk list holds only retired chunks; the one still being filled is in cur_chunk until
    // it is retired.
    nb_parse_tree_t tree;
    nb_parse_chunk_t *cur_chunk;
    // Names declared with const() so far, mapped to their values. Filled by handle_const_decl()
    // and read by push_result_token(), so a constant takes effect only after its own statement has
    // been built.
    nb_map_t consts;
    nb_parse_input_kind_t input_kind;
};

constexpr size_t PARSE_RULE_STACK_INIT = 64;
constexpr size_t PARSE_RESULT_STACK_INIT = 32;
constexpr size_t PARSE_STACK_GROW = 16;
constexpr size_t PARSE_CHUNK_INIT = 16;

// ---- Node storage -------------------------------------------------------------------------------

// num_bytes of node storage from the current chunk: grown in place if the heap allows, else
// retired and a new one started. Raises MemoryError.
static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    // A chunk must not move once it holds nodes, because the result stack and parent nodes point
    // straight into it. This is why growing is attempted in place only.
    nb_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        void *grown =
            m_realloc_maybe(chunk, sizeof(nb_parse_chunk_t) + chunk->alloc + num_bytes, false);
        if (grown != nullptr) {
            // Growing by the full request is always enough, since used never exceeds alloc. With
            // alloc 16, used 8 and a request of 16, the chunk grows to 32 and is filled up to 24.
            chunk->alloc += num_bytes;
        } else {
            // used and next share the same storage in the union, so the fill level has to be saved
            // before the link overwrites it.
            size_t used = chunk->union_.used;
            (void)m_realloc_maybe(chunk, sizeof(nb_parse_chunk_t) + used, false);
            chunk->alloc = used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            parser->cur_chunk = chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        // A request larger than the usual first size gets a chunk of exactly its own size, so the
        // new chunk can hold it in either case.
        size_t alloc = num_bytes > PARSE_CHUNK_INIT ? num_bytes : PARSE_CHUNK_INIT;
        chunk = static_cast<nb_parse_chunk_t *>(m_malloc(sizeof(nb_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    void *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Shrinks the current chunk to what it holds and moves it onto the tree's list.
static void parser_retire_chunk(parser_t *parser) {
    // There is no current chunk when the whole parse made only leaves, which live in the node word
    // itself and need no storage.
    nb_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    size_t used = chunk->union_.used;
    (void)m_realloc_maybe(chunk, sizeof(nb_parse_chunk_t) + used, false);
    chunk->alloc = used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

// Frees the chunks and with them the nodes of the tree, so node pointers taken from it are dead
// afterwards. The list head is reset, which makes a second call do nothing.
void nb_parse_tree_clear(nb_parse_tree_t *tree) {
    nb_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link lies inside the chunk, so it must be read before the chunk is freed.
        nb_parse_chunk_t *next = chunk->union_.next;
        m_del(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// ---- Node helpers -----------------------------------------------------------------------------

static nb_obj_t const_object_value(nb_parse_node_t pn) {
    // The single child slot of a const_object node holds an object word, not a node, and must not
    // be walked as one.
    return nb_obj_t(nb_parse_node_struct(pn)->nodes[0]);
}

// Tells whether nb_parse_node_convert_to_obj() can give the value of pn. Tuples of constants count
// as well, because fold_tuple() has already turned them into const_object nodes.
bool nb_parse_node_is_const(nb_parse_node_t pn) {
    if (nb_parse_node_is_small_int(pn) || nb_parse_node_is_string(pn)) {
        return true;
    }
    if (nb_parse_node_is_token(pn)) {
        uintptr_t tok = nb_parse_node_leaf_arg(pn);
        return tok == NB_TOKEN_ELLIPSIS || tok == NB_TOKEN_KW_FALSE || tok == NB_TOKEN_KW_NONE ||
               tok == NB_TOKEN_KW_TRUE;
    }
    if (nb_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return true;
    }
    // () is the empty tuple.
    return nb_parse_node_is_struct_kind(pn, RULE_atom_paren) &&
           nb_parse_node_is_null(nb_parse_node_struct(pn)->nodes[0]);
}

// Call only when nb_parse_node_is_const() holds. The function does not check this itself: another
// token would come out as None and another node as the empty tuple.
nb_obj_t nb_parse_node_convert_to_obj(nb_parse_node_t pn) {
    if (nb_parse_node_is_small_int(pn) || nb_parse_node_is_string(pn)) {
        return nb_obj_t(pn); // the node word is the object word
    }
    if (nb_parse_node_is_token(pn)) {
        switch (nb_parse_node_leaf_arg(pn)) {
        case NB_TOKEN_KW_FALSE:
            return nb_const_false;
        case NB_TOKEN_KW_TRUE:
            return nb_const_true;
        case NB_TOKEN_ELLIPSIS:
            return nb_const_ellipsis;
        default:
            return nb_const_none;
        }
    }
    if (nb_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return const_object_value(pn);
    }
    return nb_const_empty_tuple;
}

// False also for a node that is not constant, so a false result does not mean that the node is
// true. The same holds, mirrored, for nb_parse_node_is_const_true().
bool nb_parse_node_is_const_false(nb_parse_node_t pn) {
    return nb_parse_node_is_const(pn) && !nb_obj_is_true(nb_parse_node_convert_to_obj(pn));
}

bool nb_parse_node_is_const_true(nb_parse_node_t pn) {
    return nb_parse_node_is_const(pn) && nb_obj_is_true(nb_parse_node_convert_to_obj(pn));
}

// Narrower than nb_parse_node_is_const(): strings, tuples and the tokens True and False are
// refused, so True + 1 is left to run time. *o is left alone when the result is false.
bool nb_parse_node_get_number_maybe(nb_parse_node_t pn, nb_obj_t *o) {
    if (nb_parse_node_is_small_int(pn)) {
        *o = nb_obj_t(pn);
        return true;
    }
    if (nb_parse_node_is_struct_kind(pn, RULE_const_object)) {
        nb_obj_t v = const_object_value(pn);
        if (nb_obj_is_float(v) || nb_obj_is_big_int(v)) {
            *o = v;
            return true;
        }
    }
    return false;
}

// Gives the three shapes of an optional list one form: nothing, a node of kind rule with its
// children, or a lone item, for which the parser made no list node.
size_t nb_parse_node_extract_list(nb_parse_node_t *pn, size_t rule, nb_parse_node_t **nodes) {
    if (nb_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (nb_parse_node_is_struct_kind(*pn, unsigned(rule))) {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return nb_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    // For a lone item *nodes points at the caller's own variable, which must stay alive and
    // unchanged while the array is in use.
    return 1;
}

// ---- Stacks ---------------------------------------------------------------------------------

static void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    // Growing may move the stack, so the entry pointer is taken after this step. Entry pointers
    // must not be kept across a push.
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack =
            m_renew<rule_stack_t>(parser->rule_stack, parser->rule_stack_alloc + PARSE_STACK_GROW);
        parser->rule_stack_alloc += PARSE_STACK_GROW;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    // The mask matches the width of the bit field.
    rs->src_line = uint32_t(src_line) & 0xFFFFFF;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

// The child gets the line of the current token, which is where its source starts. A parent that
// goes back on the stack keeps the line it started with.
static void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    push_rule(parser, parser->lexer->tok_line, uint8_t(arg & RULE_ARG_ARG_MASK), 0);
}

// Takes the entry off for good: a rule that is not finished has to be pushed again with its next
// index. The stack must not be empty, which the parse loop checks before calling.
static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return uint8_t(rs->rule_id);
}

// The rule `depth` entries below the top (1 = the top), or RULE_NUMBER_OF when there is none.
static uint8_t peek_rule(const parser_t *parser, size_t depth) {
    // RULE_NUMBER_OF equals no rule id, so callers can compare the result directly without
    // checking the depth first. depth starts at 1.
    if (parser->rule_stack_top < depth) {
        return RULE_NUMBER_OF;
    }
    return uint8_t(parser->rule_stack[parser->rule_stack_top - depth].rule_id);
}

// Takes leaves, node pointers and NB_PARSE_NODE_NULL alike; the null stands for an optional part
// that was absent, so that the number of results per rule stays fixed.
static void push_result_node(parser_t *parser, nb_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew<nb_parse_node_t>(
            parser->result_stack, parser->result_stack_alloc + PARSE_STACK_GROW);
        parser->result_stack_alloc += PARSE_STACK_GROW;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

// There is no check for an empty stack: callers pop only as many results as their rule has left
// there.
static nb_parse_node_t pop_result(parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

// The result `pos` entries below the top (0 = the top).
static nb_parse_node_t peek_result(const parser_t *parser, size_t pos) {
    // The last result is on top, so of num_args results the leftmost in the source is at pos
    // num_args - 1.
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---- Making nodes -----------------------------------------------------------------------------

static nb_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, nb_obj_t obj) {
    nb_parse_node_struct_t *pns = static_cast<nb_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(nb_parse_node_struct_t) + sizeof(nb_parse_node_t)));
    pns->source_line = uint32_t(src_line);
    // The low 8 bits hold the rule id and the bits above them the number of children, here 1.
    pns->kind_num_nodes = RULE_const_object | (1u << 8);
    pns->nodes[0] = nb_parse_node_t(obj);
    return nb_parse_node_t(pns);
}

// A small integer as a leaf, anything else as a const_object node.
static nb_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line,
                                                        nb_obj_t obj) {
    if (nb_obj_is_small_int(obj)) {
        // A small integer already has the form of a leaf, so it takes no chunk storage and its
        // line is dropped.
        return nb_parse_node_t(obj);
    }
    return make_node_const_object(parser, src_line, obj);
}

// SyntaxError (or IndentationError) for the current token, with its line.
[[noreturn]] static void raise_syntax_error(parser_t *parser) {
    // Reports the token the lexer stands on, so it must be called before that token is passed. The
    // lexer is freed by the jump callback that nb_parse() has set up.
    nb_lexer_t *lex = parser->lexer;
    nb_obj_t exc;
    switch (lex->tok_kind) {
    case NB_TOKEN_INDENT:
        exc =
            nb_obj_new_exception_msg(&nb_type_IndentationError, NB_ERROR_TEXT("unexpected indent"));
        break;
    case NB_TOKEN_DEDENT_MISMATCH:
        exc = nb_obj_new_exception_msg(
            &nb_type_IndentationError,
            NB_ERROR_TEXT("unindent doesn't match any outer indent level"));
        break;
    case NB_TOKEN_MALFORMED_FSTRING:
        exc = nb_obj_new_exception_msg(&nb_type_SyntaxError, NB_ERROR_TEXT("malformed f-string"));
        break;
    default:
        exc = nb_obj_new_exception_msg(&nb_type_SyntaxError, NB_ERROR_TEXT("invalid syntax"));
        break;
    }
    nb_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    nlr_raise(exc);
}

// Turns the current token into a leaf or constant node. It reads the text from the lexer's buffer,
// so it has to run before nb_lexer_to_next() replaces it.
static void push_result_token(parser_t *parser, uint8_t rule_id) {
    nb_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    nb_parse_node_t pn;
    switch (lex->tok_kind) {
    case NB_TOKEN_NAME: {
        qstr id = qstr_from_strn(text, len);
        // Only a name matched by the atom rule is replaced by its constant. With X declared as
        // const(5), X in an expression becomes 5, while a NAME matched by another rule stays an
        // identifier. Testing used first saves the lookup in sources without constants.
        if (rule_id == RULE_atom && parser->consts.used != 0) {
            nb_map_elem_t *elem =
                nb_map_lookup(&parser->consts, nb_obj_new_qstr(id), NB_MAP_LOOKUP);
            if (elem != nullptr) {
                pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
                break;
            }
        }
        pn = nb_parse_node_new_leaf(NB_PARSE_NODE_ID, id);
        break;
    }
    case NB_TOKEN_INTEGER: {
        nb_obj_t o = nb_parse_num_integer(text, len, 0, lex);
        // An integer too big for the small form becomes a const_object node, which the folding
        // code accepts as a number just the same.
        pn = make_node_const_object_optimised(parser, lex->tok_line, o);
        break;
    }
    case NB_TOKEN_FLOAT_OR_IMAG: {
        nb_obj_t o = nb_parse_num_decimal(text, len, true, false, lex);
        pn = make_node_const_object(parser, lex->tok_line, o);
        break;
    }
    case NB_TOKEN_STRING: {
        // Long literals are interned only when already known: they must not fill the pool.
        qstr q = len <= 10 ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
        if (q != 0) {
            pn = nb_parse_node_new_leaf(NB_PARSE_NODE_STRING, q);
        } else {
            // Reached by a literal of 11 bytes or more that is not in the pool. The object gets
            // its own copy, since the lexer's buffer is reused for the next token.
            nb_obj_t o =
                nb_obj_new_str_copy(&nb_type_str, reinterpret_cast<const uint8_t *>(text), len);
            pn = make_node_const_object(parser, lex->tok_line, o);
        }
        break;
    }
    case NB_TOKEN_BYTES: {
        nb_obj_t o = nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(text), len);
        pn = make_node_const_object(parser, lex->tok_line, o);
        break;
    }
    default:
        // Keywords and operators keep their token kind in the leaf. fold_constants() later reads
        // the operator back from it.
        pn = nb_parse_node_new_leaf(NB_PARSE_NODE_TOKEN, lex->tok_kind);
        break;
    }
    push_result_node(parser, pn);
}

// ---- Constant folding -------------------------------------------------------------------------

// op on the numbers lhs and rhs, caught: false (nothing raised) when the operation fails or its
// result is not an int or a float (a complex power is left to run time).
static bool fold_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs, nb_obj_t *res) {
    nlr_buf_t nlr;
    // nlr_push() gives 0 when the handler is set. If the operation raises, control comes back here
    // with a nonzero value and falls through to false. So 1 // 0 is not an error of the parse: the
    // expression stays and raises when it runs.
    if (nlr_push(&nlr) == 0) {
        nb_obj_t r = nb_binary_op(op, lhs, rhs);
        nlr_pop();
        if (nb_obj_is_small_int(r) || nb_obj_is_float(r) || nb_obj_is_big_int(r)) {
            *res = r;
            return true;
        }
    }
    return false;
}

// The same scheme as fold_binary_op(): errors and results of other types mean "do not fold".
static bool fold_unary_op(nb_unary_op_t op, nb_obj_t arg, nb_obj_t *res) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_obj_t r = nb_unary_op(op, arg);
        nlr_pop();
        if (nb_obj_is_small_int(r) || nb_obj_is_float(r) || nb_obj_is_big_int(r)) {
            *res = r;
            return true;
        }
    }
    return false;
}

// The constant modules: name.attribute of these folds to the attribute's number.
static const nb_rom_map_elem_t nb_constants_table[] = {
    {nb_obj_new_qstr(NB_QSTR_errno), NB_ROM_PTR(&nb_module_errno)},
};
// The map is built by hand over the constant table. It is searched with plain NB_MAP_LOOKUP, which
// adds nothing, so casting away const does not lead to a write.
static const nb_map_t nb_constants_map = {
    1,
    1,
    1,
    sizeof(nb_constants_table) / sizeof(nb_constants_table[0]),
    sizeof(nb_constants_table) / sizeof(nb_constants_table[0]),
    const_cast<nb_map_elem_t *>(reinterpret_cast<const nb_map_elem_t *>(nb_constants_table))};

// The number module.attr, caught; false when it is not one.
static bool fold_constant_attr(qstr module_name, qstr attr, nb_obj_t *res) {
    nb_map_elem_t *elem = nb_map_lookup(const_cast<nb_map_t *>(&nb_constants_map),
                                        nb_obj_new_qstr(module_name), NB_MAP_LOOKUP);
    if (elem == nullptr || elem->value == NB_OBJ_NULL) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // dest[0] receives the attribute, and dest[1] is set when it is a method with its object.
        // dest[0] stays null for an unknown name, which then is not folded and is left to run
        // time.
        nb_obj_t dest[2];
        nb_load_method_maybe(elem->value, attr, dest);
        nlr_pop();
        // A plain value, not a method.
        if (dest[0] != NB_OBJ_NULL && dest[1] == NB_OBJ_NULL &&
            (nb_obj_is_small_int(dest[0]) || nb_obj_is_float(dest[0]) ||
             nb_obj_is_big_int(dest[0]))) {
            *res = dest[0];
            return true;
        }
    }
    return false;
}

// Folds the num_args results of an arithmetic rule (35..44) into one constant; false leaves
// them as they are.
static bool fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args) {
    // Running value of the fold. The results on the stack are not touched until the whole
    // expression has worked out, so an early false leaves them intact: in 1 + 2 + x the partial 3
    // is dropped and the node keeps its five children.
    nb_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr ||
        rule_id == RULE_power) {
        nb_binary_op_t op = rule_id == RULE_expr       ? NB_BINARY_OP_OR
                            : rule_id == RULE_xor_expr ? NB_BINARY_OP_XOR
                            : rule_id == RULE_and_expr ? NB_BINARY_OP_AND
                                                       : NB_BINARY_OP_POWER;
        if (!nb_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // Goes from left to right. For 1 | 2 | 4, arg0 starts as 1 from position 2, then takes in
        // position 1 and position 0, giving 3 and then 7.
        for (size_t i = num_args - 1; i-- > 0;) {
            nb_obj_t arg1;
            if (!nb_parse_node_get_number_maybe(peek_result(parser, i), &arg1) ||
                !fold_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // Operands alternate with operator token leaves.
        if (!nb_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // For 1 + 2 - 3 there are five results. With i = 4 the operator is at position 3 and the
        // operand at 2; with i = 2 they are at 1 and 0. The count is odd, so i ends at 0 without
        // wrapping.
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            nb_obj_t arg1;
            nb_parse_node_t op_pn = peek_result(parser, i - 1);
            if (!nb_parse_node_get_number_maybe(peek_result(parser, i - 2), &arg1) ||
                !nb_parse_node_is_token(op_pn)) {
                return false;
            }
            // Maps the token to the operation by a fixed distance, so both enumerations must list
            // these operators in the same order.
            nb_binary_op_t op = nb_binary_op_t(nb_parse_node_leaf_arg(op_pn) - 36);
            if (!fold_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        // The operator lies below its operand, as it comes first in the source.
        nb_parse_node_t op_pn = peek_result(parser, 1);
        if (!nb_parse_node_get_number_maybe(peek_result(parser, 0), &arg0) ||
            !nb_parse_node_is_token(op_pn)) {
            return false;
        }
        uintptr_t tok = nb_parse_node_leaf_arg(op_pn);
        nb_unary_op_t op;
        if (tok == NB_TOKEN_OP_PLUS) {
            op = NB_UNARY_OP_POSITIVE;
        } else if (tok == NB_TOKEN_OP_MINUS) {
            op = NB_UNARY_OP_NEGATIVE;
        } else {
            if (nb_obj_is_float(arg0)) {
                return false; // ~ only on integers
            }
            op = NB_UNARY_OP_INVERT;
        }
        if (!fold_unary_op(op, arg0, &arg0)) {
            return false;
        }
    } else if (rule_id == RULE_atom_expr_normal) {
        // Exactly module.attribute.
        nb_parse_node_t pn0 = peek_result(parser, 1);
        nb_parse_node_t pn1 = peek_result(parser, 0);
        // A longer chain such as errno.a.b has a list of trailers as its second child, so it fails
        // this test and is not folded.
        if (!nb_parse_node_is_id(pn0) || !nb_parse_node_is_struct_kind(pn1, RULE_trailer_period)) {
            return false;
        }
        nb_parse_node_t attr = nb_parse_node_struct(pn1)->nodes[0];
        if (!fold_constant_attr(nb_parse_node_leaf_arg(pn0), nb_parse_node_leaf_arg(attr), &arg0)) {
            return false;
        }
    } else {
        return false; // await is never folded
    }
    // Only now, with the value known, are the operands dropped. Their nodes stay in the chunk
    // unused.
    parser->result_stack_top -= num_args;
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// Replaces the num_args results by one constant tuple when all of them are constants.
static bool fold_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    // All items are checked before the first is popped, so that a false result leaves the stack as
    // it was for the ordinary node.
    for (size_t i = 0; i < num_args; ++i) {
        if (!nb_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    nb_obj_t tuple = nb_obj_new_tuple(num_args, nullptr);
    nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(tuple);
    nb_parse_chunk_t *chunk = parser->cur_chunk;
    // Popping from the last item back fits the order of allocation. In (1.5, 2.5) the node of 2.5
    // ends the chunk and is given back, which makes the node of 1.5 the new end, and it goes too.
    // The tuple's node then reuses the space.
    for (size_t i = num_args; i-- > 0;) {
        nb_parse_node_t pn = pop_result(parser);
        t->items[i] = nb_parse_node_convert_to_obj(pn);
        // A const_object node at the end of the current chunk gives its space back.
        constexpr size_t node_size = sizeof(nb_parse_node_struct_t) + sizeof(nb_parse_node_t);
        if (chunk != nullptr && nb_parse_node_is_struct_kind(pn, RULE_const_object) &&
            chunk->union_.used >= node_size &&
            reinterpret_cast<uint8_t *>(pn) == chunk->data + chunk->union_.used - node_size) {
            // The value was copied into the tuple above, so nothing refers to the node any more
            // when its space is reused.
            chunk->union_.used -= node_size;
        }
    }
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

// ---- The node builder -------------------------------------------------------------------------

// SyntaxError "not a constant" at line.
[[noreturn]] static void raise_not_a_constant(parser_t *parser, size_t line) {
    // Takes the line of the const() call, because the lexer has already moved on past it.
    nb_obj_t exc = nb_obj_new_exception_msg(&nb_type_SyntaxError, NB_ERROR_TEXT("not a constant"));
    nb_obj_exception_add_traceback(exc, parser->lexer->source_name, line, 0);
    nlr_raise(exc);
}

// `name = const(value)`: records the constant. Returns true when the statement was replaced
// by a pass statement (private names exist only at compile time).
static bool handle_const_decl(parser_t *parser) {
    // An expr_stmt has two results here: the target below and the value on top.
    nb_parse_node_t target = peek_result(parser, 1);
    nb_parse_node_t value = peek_result(parser, 0);
    if (!nb_parse_node_is_id(target) ||
        !nb_parse_node_is_struct_kind(value, RULE_atom_expr_normal)) {
        return false;
    }
    nb_parse_node_struct_t *call = nb_parse_node_struct(value);
    // The call is recognised by the bare name const with a parenthesised argument as its one
    // trailer. In const(1) + 2 the value is not such a node, so it is not a declaration.
    if (!nb_parse_node_is_id(call->nodes[0]) ||
        nb_parse_node_leaf_arg(call->nodes[0]) != NB_QSTR_const ||
        !nb_parse_node_is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    nb_parse_node_t arg = nb_parse_node_struct(call->nodes[1])->nodes[0];
    if (!nb_parse_node_is_const(arg)) {
        raise_not_a_constant(parser, call->source_line);
    }
    qstr id = nb_parse_node_leaf_arg(target);
    nb_map_elem_t *elem =
        nb_map_lookup(&parser->consts, nb_obj_new_qstr(id), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // From here on push_result_token() replaces the name. The target itself was read earlier and
    // is still an identifier.
    elem->value = nb_parse_node_convert_to_obj(arg);
    // _X = const(3) leaves a pass statement, so no variable _X exists at run time. X = const(3) is
    // rewritten to X = 3 and goes on to become an ordinary assignment.
    if (qstr_str(id)[0] == '_') {
        parser->result_stack_top -= 2;
        nb_parse_node_struct_t *pns = static_cast<nb_parse_node_struct_t *>(
            parser_alloc(parser, sizeof(nb_parse_node_struct_t)));
        pns->source_line = 0;
        pns->kind_num_nodes = RULE_pass_stmt;
        push_result_node(parser, nb_parse_node_t(pns));
        return true;
    }
    // The statement still assigns the value at run time.
    parser->result_stack[parser->result_stack_top - 1] = arg;
    return false;
}

// Folds and/or with constant operands; true when the result is a single operand.
static bool fold_and_or(parser_t *parser, bool is_or, size_t *num_args) {
    size_t n = *num_args;
    // The operands are compacted in place on the result stack. out never runs ahead of k, so no
    // operand is overwritten before it is read.
    nb_parse_node_t *operands = &parser->result_stack[parser->result_stack_top - n];
    size_t out = 0;
    for (size_t k = 0; k < n; ++k) {
        nb_parse_node_t pn = operands[k];
        bool last = k + 1 == n;
        // The last operand stays even when it looks neutral, because its value is the result: x or
        // 0 must give 0 and not x when x is false.
        if (!last && (is_or ? nb_parse_node_is_const_false(pn) : nb_parse_node_is_const_true(pn))) {
            continue; // cannot change the outcome
        }
        operands[out++] = pn;
        // In x or 1 or y this keeps x and 1 and drops y. The deciding constant itself has to stay,
        // since it is the value of the expression.
        if (is_or ? nb_parse_node_is_const_true(pn) : nb_parse_node_is_const_false(pn)) {
            break; // decides the outcome: the rest is never evaluated
        }
    }
    parser->result_stack_top -= n - out;
    *num_args = out;
    // At least one operand is always left. With one, as in 0 or x, it stands for the whole
    // expression; with more, the caller builds a node from the reduced count.
    return out == 1;
}

// Builds the node of rule_id from the top num_args results, after the rewrites that apply.
static void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    // Set when the node also has to fill the slot of a result it took from its parent rule.
    bool push_twice = false;
    if (rule_id == RULE_atom_paren) {
        // (x) is x; () and tuple displays keep their node.
        nb_parse_node_t pn = peek_result(parser, 0);
        if (!nb_parse_node_is_null(pn) && !nb_parse_node_is_struct_kind(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        nb_parse_node_t pn = peek_result(parser, 0);
        if (nb_parse_node_is_struct_kind(pn, RULE_testlist_comp_3b)) {
            // (x,): the comma node goes, one child stays.
            pop_result(parser);
            --num_args;
        } else if (nb_parse_node_is_struct_kind(pn, RULE_testlist_comp_3c)) {
            // (x, y, ...): the 3c node already holds every item (it took x in).
            pop_result(parser);
            nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
            // The node changes its kind in place and keeps its child count. One of its two copies
            // on the stack was popped above; the other remains as the result.
            pns->kind_num_nodes = (pns->kind_num_nodes & ~0xFFu) | RULE_testlist_comp;
            return;
        }
        // Only parentheses make a tuple. The same items inside other brackets keep their node,
        // since a list has to be built anew at run time. (1, 2) and (1,) are folded here, while
        // longer displays reach the next branch first.
        if (peek_rule(parser, 1) == RULE_atom_paren && fold_tuple(parser, src_line, num_args)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // Take in the first item of the enclosing testlist_comp.
        ++num_args;
        // Above atom_paren the stack still holds testlist_comp and testlist_comp_3b, hence depth
        // 3. A grammar change that alters this nesting must adjust the depth and the count dropped
        // below.
        if (peek_rule(parser, 3) == RULE_atom_paren && fold_tuple(parser, src_line, num_args)) {
            // Drop the pending testlist_comp_3b and testlist_comp: the tuple is the result.
            parser->rule_stack_top -= 2;
            return;
        }
        // For (x, y, z) the node takes x as well as y and z. Pushing it twice gives testlist_comp
        // back the two results it counts on, and that branch then removes one of them.
        push_twice = true;
    } else if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        if (fold_and_or(parser, rule_id == RULE_or_test, &num_args)) {
            // One operand is left on the stack and serves as the result, so no node is needed.
            return;
        }
    } else if (rule_id == RULE_not_test_2) {
        nb_parse_node_t pn = peek_result(parser, 0);
        if (nb_parse_node_is_const(pn)) {
            pop_result(parser);
            // not 0 becomes the token True and not "a" becomes False. These are constants again,
            // so an enclosing and, or or not can fold further.
            bool value = nb_obj_is_true(nb_parse_node_convert_to_obj(pn));
            push_result_node(parser,
                             nb_parse_node_new_leaf(NB_PARSE_NODE_TOKEN,
                                                    value ? NB_TOKEN_KW_FALSE : NB_TOKEN_KW_TRUE));
            return;
        }
    } else if (rule_id == RULE_expr_stmt) {
        nb_parse_node_t pn1 = peek_result(parser, 0);
        if (!nb_parse_node_is_struct_kind(pn1, RULE_expr_stmt_augassign) &&
            !nb_parse_node_is_struct_kind(pn1, RULE_expr_stmt_assign_list) &&
            handle_const_decl(parser)) {
            return;
        }
    } else if (rule_id >= RULE_expr && rule_id <= RULE_atom_expr_normal) {
        if (fold_constants(parser, rule_id, num_args)) {
            return;
        }
    } else if (rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist ||
               rule_id == RULE_subscriptlist) {
        // Tuples without parentheses, as in x = 1, 2, 3. A single item without a comma does not
        // get here, because the list rule makes no node for it.
        if (fold_tuple(parser, src_line, num_args)) {
            return;
        }
    }

    nb_parse_node_struct_t *pns = static_cast<nb_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(nb_parse_node_struct_t) + num_args * sizeof(nb_parse_node_t)));
    pns->source_line = uint32_t(src_line);
    pns->kind_num_nodes = rule_id | uint32_t(num_args << 8);
    // The last child is on top, so filling from the end keeps the children in source order.
    for (size_t i = num_args; i > 0; --i) {
        pns->nodes[i - 1] = pop_result(parser);
    }
    push_result_node(parser, nb_parse_node_t(pns));
    if (push_twice) {
        push_result_node(parser, nb_parse_node_t(pns));
    }
}

// ---- The parse loop ---------------------------------------------------------------------------

// Frees the lexer when the parse ends, normally or by an exception.
struct parse_lexer_cleanup_t {
    // Must stay the first member: parse_free_lexer() casts the callback pointer back to the whole
    // struct.
    nlr_jump_callback_node_t callback;
    nb_lexer_t *lexer;
};

static void parse_free_lexer(nlr_jump_callback_node_t *node) {
    nb_lexer_free(reinterpret_cast<parse_lexer_cleanup_t *>(node)->lexer);
}

// The and-rule whose arguments all matched: the node, or what replaces it.
static void finish_and_rule(parser_t *parser, uint8_t rule_id, size_t src_line) {
    uint8_t act = rule_act_table[rule_id];
    size_t n = act & RULE_ACT_ARG_MASK;
    const uint16_t *rule_arg = get_rule_arg(rule_id);
    // Every rule argument left one result; of the tokens only NAME did.
    size_t num_results = 0;
    // This count has to agree with what the parse loop pushes. A keyword, a NAME and an optional
    // rule give 2 results: the keyword leaves none, and an absent optional part still leaves a
    // null.
    for (size_t x = 0; x < n; ++x) {
        if ((rule_arg[x] & RULE_ARG_KIND_MASK) != RULE_ARG_TOK ||
            (rule_arg[x] & RULE_ARG_ARG_MASK) == NB_TOKEN_NAME) {
            ++num_results;
        }
    }
    size_t num_not_nil = 0;
    nb_parse_node_t single = NB_PARSE_NODE_NULL;
    for (size_t x = 0; x < num_results; ++x) {
        nb_parse_node_t pn = peek_result(parser, x);
        if (!nb_parse_node_is_null(pn)) {
            ++num_not_nil;
            // Used only when exactly one result is not null, so it does not matter which one the
            // loop saw last.
            single = pn;
        }
    }

    // Doc strings and stray constants cost nothing at run time; a bare name stays (NameError).
    if (parser->input_kind != NB_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
        nb_parse_node_is_null(peek_result(parser, 0))) {
        nb_parse_node_t p = peek_result(parser, 1);
        if ((nb_parse_node_is_leaf(p) && !nb_parse_node_is_id(p)) ||
            nb_parse_node_is_struct_kind(p, RULE_const_object)) {
            // Both results go, the expression and the empty second part, and a pass statement
            // without children takes their place. Interactive input is excluded above, so there
            // the expression is kept.
            parser->result_stack_top -= 2;
            push_result_rule(parser, src_line, RULE_pass_stmt, 0);
            return;
        }
    }
    // The single child replaces the rule. This keeps the tree shallow: an operand without ** after
    // it passes through the power rule without leaving a node.
    if ((act & RULE_ACT_ALLOW_IDENT) && num_not_nil == 1) {
        parser->result_stack_top -= num_results;
        push_result_node(parser, single);
        return;
    }
    if (act & RULE_ACT_ADD_BLANK) {
        // The extra null becomes the last child of the node, after the children that came from the
        // source.
        push_result_node(parser, NB_PARSE_NODE_NULL);
        ++num_results;
    }
    push_result_rule(parser, src_line, rule_id, num_results);
}

nb_parse_tree_t nb_parse(nb_lexer_t *lex, nb_parse_input_kind_t input_kind) {
    parse_lexer_cleanup_t cleanup;
    cleanup.lexer = lex;
    // Registered before the first allocation, so that a failure at any later point also frees the
    // lexer.
    nlr_push_jump_callback(&cleanup.callback, parse_free_lexer);

    parser_t parser;
    memset(&parser, 0, sizeof(parser));
    parser.lexer = lex;
    parser.input_kind = input_kind;
    parser.rule_stack_alloc = PARSE_RULE_STACK_INIT;
    parser.result_stack_alloc = PARSE_RESULT_STACK_INIT;
    // Retries with half the sizes when memory is short: 64 and 32 entries, then 32 and 16, down to
    // 2 and 2. A small start does no harm, since both stacks grow on demand.
    for (;;) {
        parser.rule_stack = m_new_maybe<rule_stack_t>(parser.rule_stack_alloc);
        parser.result_stack = m_new_maybe<nb_parse_node_t>(parser.result_stack_alloc);
        if (parser.rule_stack != nullptr && parser.result_stack != nullptr) {
            break;
        }
        // One of the two may have been allocated, so both are released before the smaller attempt.
        m_del(parser.rule_stack);
        m_del(parser.result_stack);
        if (parser.rule_stack_alloc <= 2) {
            nb_raise_msg(&nb_type_MemoryError, NB_ERROR_TEXT("Unable to init parser"));
        }
        parser.rule_stack_alloc /= 2;
        parser.result_stack_alloc /= 2;
        if (parser.result_stack_alloc < 2) {
            parser.result_stack_alloc = 2;
        }
    }
    nb_map_init(&parser.consts, 0);

    uint8_t top_rule = input_kind == NB_PARSE_SINGLE_INPUT ? RULE_single_input
                       : input_kind == NB_PARSE_EVAL_INPUT ? RULE_eval_input
                                                           : RULE_file_input;
    push_rule(&parser, lex->tok_line, top_rule, 0);

    // How a child reports to its parent: true means that the rule just tried did not match and
    // consumed nothing. On success it is false, and the child's results are on the stack.
    bool backtrack = false;
    // Each turn takes one rule off the stack. It either ends there, matched or failed, or is
    // pushed back with its next index below a child that runs first.
    while (parser.rule_stack_top > 0) {
        size_t i, rule_src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t act = rule_act_table[rule_id];
        size_t n = act & RULE_ACT_ARG_MASK;
        const uint16_t *rule_arg = get_rule_arg(rule_id);

        switch (act & RULE_ACT_KIND_MASK) {
        case RULE_ACT_OR: {
            if (i > 0 && !backtrack) {
                break; // an alternative succeeded: its result is ours
            }
            // With i above 0 the previous alternative has failed without consuming a token, so the
            // next one can start from the same place.
            backtrack = false;
            bool progressed = false; // a token matched, or an alternative rule was started
            for (; i < n; ++i) {
                uint16_t arg = rule_arg[i];
                if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                        push_result_token(&parser, rule_id);
                        nb_lexer_to_next(lex);
                        progressed = true;
                        break;
                    }
                } else {
                    // The last alternative runs without its parent being pushed back: whether it
                    // matches or fails, its outcome is the parent's as well. Such a rule therefore
                    // does not count in the depths given to peek_rule().
                    if (i + 1 < n) {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                    }
                    push_rule_from_arg(&parser, arg);
                    progressed = true;
                    break;
                }
            }
            if (!progressed) {
                // The rule below on the stack sees this on the next turn.
                backtrack = true;
            }
            break;
        }

        case RULE_ACT_AND: {
            if (backtrack) {
                // The child that failed is at i - 1. If it was optional, a null takes the place of
                // its result and the rule goes on with argument i.
                if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                    push_result_node(&parser, NB_PARSE_NODE_NULL);
                    backtrack = false;
                } else if (i > 1) {
                    raise_syntax_error(&parser); // tokens were consumed: no way back
                } else {
                    // backtrack stays set and the rule is not pushed back, so the failure passes
                    // to its parent.
                    break; // the first argument failed: so do we
                }
            }
            bool stopped = false; // a child rule was started, or the first token failed
            for (; i < n; ++i) {
                uint16_t arg = rule_arg[i];
                if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    uint16_t tok = arg & RULE_ARG_ARG_MASK;
                    if (lex->tok_kind == tok) {
                        // Other tokens are fixed by the rule itself, so they leave no result.
                        // finish_and_rule() counts on exactly this.
                        if (tok == NB_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        nb_lexer_to_next(lex);
                    } else if (i > 0) {
                        raise_syntax_error(&parser);
                    } else {
                        // Nothing has been consumed yet, so another alternative further down the
                        // stack may still match this token.
                        backtrack = true;
                        stopped = true;
                        break;
                    }
                } else {
                    // Pushed back even when the child is the last argument, because the node still
                    // has to be built once the child is done.
                    push_rule(&parser, rule_src_line, rule_id, i + 1);
                    push_rule_from_arg(&parser, arg);
                    stopped = true;
                    break;
                }
            }
            if (!stopped) {
                finish_and_rule(&parser, rule_id, rule_src_line);
            }
            break;
        }

        default: {
            // List rule: items, separated (n = 1, 3) or not (n = 2).
            bool had_trailing_sep = false;
            if (!backtrack) {
                bool pushed_child = false;
                for (;;) {
                    // With n = 1 or 3 the index alternates between 0, the item, and 1, the
                    // separator. With n = 2 the mask makes it 0 each time.
                    uint16_t arg = rule_arg[i & 1 & n];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            if ((i & 1 & n) == 0) {
                                push_result_token(&parser, rule_id);
                            }
                            nb_lexer_to_next(lex);
                            ++i;
                        } else {
                            // Steps past the failed token, so that i - 1 names what failed, just
                            // as when a child rule fails and the list is resumed.
                            ++i;
                            backtrack = true;
                            break;
                        }
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        pushed_child = true;
                        break;
                    }
                }
                // Leaves the switch; the list goes on when the child is done.
                if (pushed_child) {
                    break;
                }
            }
            // The item or separator at i - 1 failed.
            if (i == 1) {
                break; // no first item: the list fails (backtrack stays set)
            }
            backtrack = false;
            // An odd i means that i - 1 is even, so an item was missing and not a separator. For
            // "a, b," the list is resumed with i = 5 after the second comma.
            if (n != 2 && (i & 1) == 1) {
                // An item after a separator failed.
                if (n == 3) {
                    had_trailing_sep = true;
                } else {
                    raise_syntax_error(&parser);
                }
            }
            size_t num;
            // The test of n comes first because a list without separators has a single argument;
            // rule_arg[1] would belong to the next rule.
            if ((n & 1) && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                // For a, b the second comma test fails at i = 4, which gives 2 items. With a
                // trailing comma i is 5 and the result is 2 again.
                num = i / 2; // separators left no results
            } else {
                // Separators that are rules leave results too. a + b ends with i = 4 and has 3
                // results: a, the operator and b.
                num = i - 1;
            }
            // A lone item stays on the stack as it is. A trailing separator still forces a node,
            // which is what tells x, from x.
            if (num > 1 || had_trailing_sep) {
                push_result_rule(&parser, rule_src_line, rule_id, num);
            }
            break;
        }
        }
    }

    // The rules may succeed before the input ends, so the parse counts only if the whole input was
    // used and exactly one result, the root, is left.
    if (backtrack || lex->tok_kind != NB_TOKEN_END || parser.result_stack_top != 1) {
        raise_syntax_error(&parser);
    }

    // The root must be taken before the result stack is freed below.
    parser.tree.root = parser.result_stack[0];
    parser_retire_chunk(&parser);
    nb_map_deinit(&parser.consts);
    m_del(parser.rule_stack);
    m_del(parser.result_stack);

    // Frees the lexer.
    nlr_pop_jump_callback(true);
    // The caller owns the tree and frees it with nb_parse_tree_clear().
    return parser.tree;
}
