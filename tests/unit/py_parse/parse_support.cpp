// Token streams and parse trees as text, for the lexer and parser tests.

#include "parse_support.h"

#include <cstdio>

#include "py/objexcept.h"

// ---- Token streams ----------------------------------------------------------------------------

std::string token_name(nb_token_kind_t kind) {
    // Indexed by the token kind itself, so the entries stand in the order of the enum; a new kind
    // needs its text at the same position here.
    static const char *const names[] = {
        "END", "INVALID", "MISMATCH", "LONELY", "MALFORMED", "NL", "IN", "DE", "name", "int",
        "float", "str", "bytes", "...",
        // keywords
        "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break",
        "class", "continue", "def", "del", "elif", "else", "except", "finally", "for", "from",
        "global", "if", "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise",
        "return", "try", "while", "with", "yield",
        // operators
        ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-", "*", "@",
        "//", "/", "%", "**",
        // augmented assignment
        "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=", "**=",
        // delimiters
        "(", ")", "[", "]", "{", "}", ",", ":", ".", ";", "=", "->"};
    // Catches a missing or surplus entry when the enum changes, but not two entries in the wrong
    // order.
    static_assert(sizeof(names) / sizeof(names[0]) == NB_TOKEN_NUMBER_OF);
    return kind < NB_TOKEN_NUMBER_OF ? names[kind] : "?";
}

static std::string quoted(const char *data, size_t len) {
    std::string out = "\"";
    for (size_t i = 0; i < len; ++i) {
        // Where char is signed, a byte such as 0xC3 would reach %02x sign-extended as ffffffc3 and
        // be cut off by the buffer; unsigned, it prints as \xc3.
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

static std::string token_text(const nb_lexer_t *lex) {
    const char *t = lex->vstr.buf;
    // The length goes along with the pointer because string and bytes tokens may hold zero bytes,
    // as b'\xff\x00' does.
    size_t n = lex->vstr.len;
    switch (lex->tok_kind) {
    case NB_TOKEN_NAME:
        return std::string(t, n);
    case NB_TOKEN_INTEGER:
        return "i:" + std::string(t, n);
    case NB_TOKEN_FLOAT_OR_IMAG:
        return "f:" + std::string(t, n);
    case NB_TOKEN_STRING:
        return "s" + quoted(t, n);
    case NB_TOKEN_BYTES:
        return "b" + quoted(t, n);
    default:
        return token_name(lex->tok_kind);
    }
}

static std::string lex_stream(const std::string &src, bool with_pos) {
    std::string out;
    // out lives outside the lambda, so the tokens read before an exception stay in the text and
    // the exception follows them.
    raised_t r = catch_raise([&] {
        nb_lexer_t *lex =
            nb_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        // Bounds the loop, so that a lexer that never gets to END makes a test fail rather than
        // hang. The text is taken before stepping on because a new lexer already holds its first
        // token.
        for (size_t guard = 0; guard < 10000; ++guard) {
            if (!out.empty()) {
                out += ' ';
            }
            out += token_text(lex);
            if (with_pos) {
                out += "@" + std::to_string(lex->tok_line) + ":" + std::to_string(lex->tok_column);
            }
            if (lex->tok_kind == NB_TOKEN_END) {
                break;
            }
            nb_lexer_to_next(lex);
        }
        nb_lexer_free(lex);
    });
    if (!r.type.empty()) {
        out += " !" + r.type + ": " + r.message;
    }
    return out;
}

std::string lex_tokens(const std::string &src) {
    return lex_stream(src, false);
}
std::string lex_tokens_pos(const std::string &src) {
    return lex_stream(src, true);
}

// ---- Parse trees ------------------------------------------------------------------------------

static const char *const rule_names[] = {
#define DEF_RULE(name, ...) #name,
#define DEF_RULE_NC(name, ...) #name,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};
// node_text uses the rule number as index. The assert compares the counts only, so the order of
// the names rests on grammar.h.
static_assert(sizeof(rule_names) / sizeof(rule_names[0]) == RULE_NUMBER_OF);

// Recurses once per tree level and so uses machine stack in step with the depth. DeepNestingTest
// runs it on a 64 KiB thread over 300 nested lists, so keep its frame small.
std::string node_text(nb_parse_node_t pn) {
    if (nb_parse_node_is_null(pn)) {
        return "-";
    }
    if (nb_parse_node_is_small_int(pn)) {
        return std::to_string(nb_parse_node_leaf_small_int(pn));
    }
    if (nb_parse_node_is_leaf(pn)) {
        uintptr_t arg = nb_parse_node_leaf_arg(pn);
        switch (nb_parse_node_leaf_kind(pn)) {
        case NB_PARSE_NODE_ID:
            return qstr_str(arg);
        case NB_PARSE_NODE_STRING:
            return "'" + std::string(qstr_str(arg)) + "'";
        case NB_PARSE_NODE_TOKEN:
            // Trees spell this token NEWLINE, while token_name, and with it the token streams,
            // says NL.
            if (arg == NB_TOKEN_NEWLINE) {
                return "NEWLINE";
            }
            return token_name(nb_token_kind_t(arg));
        default:
            return "?leaf";
        }
    }
    nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
    unsigned kind = nb_parse_node_struct_kind(pns);
    // The child of this rule is an object and not a parse node, so it must be caught before the
    // loop below hands it to node_text.
    if (kind == RULE_const_object) {
        return "const(" + obj_repr(nb_obj_t(pns->nodes[0])) + ")";
    }
    std::string out = kind < RULE_NUMBER_OF ? rule_names[kind] : "?rule";
    out += "(";
    for (size_t i = 0; i < nb_parse_node_struct_num_nodes(pns); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += node_text(pns->nodes[i]);
    }
    return out + ")";
}

std::string parse_tree(const std::string &src, nb_parse_input_kind_t kind) {
    std::string out;
    raised_t r = catch_raise([&] {
        nb_lexer_t *lex =
            nb_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        // nb_parse takes over the lexer and releases it on success and on error, hence no
        // nb_lexer_free here.
        nb_parse_tree_t tree = nb_parse(lex, kind);
        out = node_text(tree.root);
        nb_parse_tree_clear(&tree);
    });
    if (!r.type.empty()) {
        // An error replaces the whole text, unlike in lex_stream, which keeps what came before it.
        return "!" + r.type + ": " + r.message + " @" + std::to_string(r.line);
    }
    return out;
}

bool have_big_ints() {
    raised_t r = catch_raise([] { (void)nb_obj_new_int_from_ll(1ll << 40); });
    return r.type.empty();
}
