#pragma once
// The parser: tokens to a compact parse tree, with the compile-time simplifications folded in.
//
// A parse node is one word. Leaves carry their value in the word itself; interior nodes are
// records carved out of heap chunks that belong to the tree (nb_parse_tree_clear frees them).
// The parser keeps its own stacks on the heap, so source nesting costs heap, not machine stack.
// Folded: integer and float arithmetic, constant tuples, and/or/not of constants, const(),
// errno.NAME; lone constant statements (doc strings) become pass statements.

#include <cstddef>
#include <cstdint>

#include "py/lexer.h"
#include "py/obj.h"

// ---- Parse nodes ------------------------------------------------------------------------------

// A parse node. Whole word 0: null node (an absent optional element). Lowest bit 1: small
// integer (the small-int object word itself). Low 4 bits 0x2 / 0x6 / 0xA: identifier, string or
// token leaf, payload (qstr or token kind) in the upper 28 bits. Low 2 bits 00: pointer to an
// nb_parse_node_struct_t.
typedef uintptr_t nb_parse_node_t;

constexpr nb_parse_node_t NB_PARSE_NODE_NULL = 0;
// Leaf kinds: the low 4 bits (small integers only use the lowest bit).
constexpr uintptr_t NB_PARSE_NODE_SMALL_INT = 0x1;
constexpr uintptr_t NB_PARSE_NODE_ID = 0x2;
constexpr uintptr_t NB_PARSE_NODE_STRING = 0x6;
constexpr uintptr_t NB_PARSE_NODE_TOKEN = 0xA;

// An interior node: the line of its first token, rule id (low 8 bits) and child count (upper
// 24 bits), then the children. A RULE_const_object node has one "child" that is an object word.
struct nb_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
    nb_parse_node_t nodes[];
};

// The node test and accessor helpers (no checks beyond what each names).
constexpr bool nb_parse_node_is_null(nb_parse_node_t pn) {
    return pn == NB_PARSE_NODE_NULL;
}
// A leaf: small integer, identifier, string or token.
constexpr bool nb_parse_node_is_leaf(nb_parse_node_t pn) {
    return (pn & 3) != 0;
}
// An interior node (a pointer to nb_parse_node_struct_t).
constexpr bool nb_parse_node_is_struct(nb_parse_node_t pn) {
    return pn != NB_PARSE_NODE_NULL && (pn & 3) == 0;
}
constexpr bool nb_parse_node_is_small_int(nb_parse_node_t pn) {
    return (pn & 1) != 0;
}
// The value of a small-integer leaf.
constexpr nb_int_t nb_parse_node_leaf_small_int(nb_parse_node_t pn) {
    return nb_int_t(pn) >> 1;
}
// The leaf kind (NB_PARSE_NODE_ID, _STRING, _TOKEN) of a non-small-int leaf.
constexpr uintptr_t nb_parse_node_leaf_kind(nb_parse_node_t pn) {
    return pn & 0x0F;
}
// The payload of an identifier, string or token leaf: a qstr or a token kind.
constexpr uintptr_t nb_parse_node_leaf_arg(nb_parse_node_t pn) {
    return pn >> 4;
}
constexpr bool nb_parse_node_is_id(nb_parse_node_t pn) {
    return (pn & 0x0F) == NB_PARSE_NODE_ID;
}
constexpr bool nb_parse_node_is_string(nb_parse_node_t pn) {
    return (pn & 0x0F) == NB_PARSE_NODE_STRING;
}
constexpr bool nb_parse_node_is_token(nb_parse_node_t pn) {
    return (pn & 0x0F) == NB_PARSE_NODE_TOKEN;
}
// A token leaf of kind tok.
constexpr bool nb_parse_node_is_token_kind(nb_parse_node_t pn, nb_token_kind_t tok) {
    return pn == ((uintptr_t(tok) << 4) | NB_PARSE_NODE_TOKEN);
}
// The leaf of the given kind (ID, STRING, TOKEN) and payload.
constexpr nb_parse_node_t nb_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) {
    return (arg << 4) | kind;
}
// The small-integer leaf of v (v must fit the small-int range).
constexpr nb_parse_node_t nb_parse_node_new_small_int(nb_int_t v) {
    return (uintptr_t(v) << 1) | 1;
}
static_assert(nb_parse_node_new_small_int(-3) == nb_obj_new_small_int(-3));
static_assert(nb_parse_node_new_leaf(NB_PARSE_NODE_STRING, 5) == nb_obj_new_qstr(5));

// The record of an interior node.
inline nb_parse_node_struct_t *nb_parse_node_struct(nb_parse_node_t pn) {
    return reinterpret_cast<nb_parse_node_struct_t *>(pn);
}
// Rule id and child count of an interior node.
inline uint8_t nb_parse_node_struct_kind(const nb_parse_node_struct_t *pns) {
    return uint8_t(pns->kind_num_nodes & 0xFF);
}
inline size_t nb_parse_node_struct_num_nodes(const nb_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
// True when pn is an interior node of rule `rule`.
inline bool nb_parse_node_is_struct_kind(nb_parse_node_t pn, unsigned rule) {
    return nb_parse_node_is_struct(pn) &&
           nb_parse_node_struct_kind(nb_parse_node_struct(pn)) == rule;
}

// ---- Rules ------------------------------------------------------------------------------------

// Rule ids (py/grammar.h in order): 0..57 have compile functions, 58 is RULE_const_object, the
// rest only appear inside their parents or never make a node of their own.
enum nb_parse_rule_id_t : uint8_t {
#define DEF_RULE(name, ...) RULE_##name,
#define DEF_RULE_NC(name, ...) RULE_##name,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
    RULE_NUMBER_OF,
};
static_assert(RULE_const_object == 58 && RULE_generic_colon_test == 59);
static_assert(RULE_atom == 144 && RULE_yield_arg_from == 175 && RULE_NUMBER_OF == 176);
static_assert(RULE_expr == 35 && RULE_atom_expr_normal == 44 && RULE_testlist_comp == 146);

// Number of rules that have a compile function (the compiler's dispatch table size).
constexpr unsigned NB_PARSE_NUM_COMPILED_RULES = RULE_const_object + 1;

// ---- Trees and parsing -----------------------------------------------------------------------

// A chunk of node storage: alloc usable bytes; union_ is `used` while the chunk is current and
// the link to the previously retired chunk once retired; then the data.
struct nb_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        nb_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};

// A parse tree: the root node and the list of retired chunks holding the interior nodes.
struct nb_parse_tree_t {
    nb_parse_node_t root;
    nb_parse_chunk_t *chunk;
};

enum nb_parse_input_kind_t : uint8_t {
    NB_PARSE_SINGLE_INPUT = 0, // one statement typed at the prompt
    NB_PARSE_FILE_INPUT = 1,   // a module
    NB_PARSE_EVAL_INPUT = 2,   // an expression
};

// Parses the whole token stream of lex. Takes the lexer over: it is freed when the parse ends,
// normally or by an exception. Raises SyntaxError, IndentationError (traceback entry: source
// name and line), NotImplementedError (lexer) or MemoryError. May collect.
nb_parse_tree_t nb_parse(nb_lexer_t *lex, nb_parse_input_kind_t input_kind);

// Frees every chunk of tree (the nodes become invalid). Never raises.
void nb_parse_tree_clear(nb_parse_tree_t *tree);

// ---- Node helpers for the compiler -------------------------------------------------------------

// True when pn is a constant: small integer, string leaf, token leaf ELLIPSIS / KW_FALSE /
// KW_NONE / KW_TRUE, a const_object node, or an atom_paren node with a null child ().
bool nb_parse_node_is_const(nb_parse_node_t pn);
// The object of a constant node (nb_parse_node_is_const must hold). Never allocates.
nb_obj_t nb_parse_node_convert_to_obj(nb_parse_node_t pn);
// True when pn is a constant whose truth value is false / true. May call nb_obj_is_true.
bool nb_parse_node_is_const_false(nb_parse_node_t pn);
bool nb_parse_node_is_const_true(nb_parse_node_t pn);
// True when pn is a small integer or a const_object node holding an int or float; *o is then
// that object.
bool nb_parse_node_get_number_maybe(nb_parse_node_t pn, nb_obj_t *o);
// The children of pn as an array: a null node gives 0 (no array); an interior node of rule
// `rule` gives its children; anything else gives pn itself as a one-element array (*nodes
// then points at pn, so pn must outlive the result).
size_t nb_parse_node_extract_list(nb_parse_node_t *pn, size_t rule, nb_parse_node_t **nodes);
