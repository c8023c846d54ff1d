#pragma once
// The lexer: source bytes to Python tokens, one token at a time, on demand of the parser.
//
// It works on bytes: every byte >= 0x80 counts as a letter in names and is copied unchanged in
// literals, so UTF-8 passes through. Malformed text is reported by token kind (INVALID,
// LONELY_STRING_OPEN, DEDENT_MISMATCH); the parser turns those into exceptions. The only errors
// the lexer raises itself are MemoryError (buffers) and NotImplementedError (\N escapes).

#include <cstddef>
#include <cstdint>

#include "py/qstr.h"
#include "py/reader.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Token kinds. The numbers are fixed: the grammar tables store them and the compiler derives
// operator codes from them (see the static_asserts below).
enum nb_token_kind_t : uint8_t {
    NB_TOKEN_END,                // 0
    NB_TOKEN_INVALID,            // 1
    NB_TOKEN_DEDENT_MISMATCH,    // 2
    NB_TOKEN_LONELY_STRING_OPEN, // 3
    NB_TOKEN_MALFORMED_FSTRING,  // 4 (never produced; named by the parser's messages)
    NB_TOKEN_NEWLINE,            // 5
    NB_TOKEN_INDENT,             // 6
    NB_TOKEN_DEDENT,             // 7
    NB_TOKEN_NAME,               // 8
    NB_TOKEN_INTEGER,            // 9
    NB_TOKEN_FLOAT_OR_IMAG,      // 10
    NB_TOKEN_STRING,             // 11
    NB_TOKEN_BYTES,              // 12
    NB_TOKEN_ELLIPSIS,           // 13

    NB_TOKEN_KW_FALSE, // 14: keywords in the order of the keyword table
    NB_TOKEN_KW_NONE,
    NB_TOKEN_KW_TRUE,
    NB_TOKEN_KW___DEBUG__,
    NB_TOKEN_KW_AND,
    NB_TOKEN_KW_AS,
    NB_TOKEN_KW_ASSERT,
    NB_TOKEN_KW_ASYNC,
    NB_TOKEN_KW_AWAIT,
    NB_TOKEN_KW_BREAK,
    NB_TOKEN_KW_CLASS,
    NB_TOKEN_KW_CONTINUE,
    NB_TOKEN_KW_DEF,
    NB_TOKEN_KW_DEL,
    NB_TOKEN_KW_ELIF,
    NB_TOKEN_KW_ELSE,
    NB_TOKEN_KW_EXCEPT,
    NB_TOKEN_KW_FINALLY,
    NB_TOKEN_KW_FOR,
    NB_TOKEN_KW_FROM,
    NB_TOKEN_KW_GLOBAL,
    NB_TOKEN_KW_IF,
    NB_TOKEN_KW_IMPORT,
    NB_TOKEN_KW_IN,
    NB_TOKEN_KW_IS,
    NB_TOKEN_KW_LAMBDA,
    NB_TOKEN_KW_NONLOCAL,
    NB_TOKEN_KW_NOT,
    NB_TOKEN_KW_OR,
    NB_TOKEN_KW_PASS,
    NB_TOKEN_KW_RAISE,
    NB_TOKEN_KW_RETURN,
    NB_TOKEN_KW_TRY,
    NB_TOKEN_KW_WHILE,
    NB_TOKEN_KW_WITH,
    NB_TOKEN_KW_YIELD, // 49

    NB_TOKEN_OP_ASSIGN,     // 50 :=
    NB_TOKEN_OP_TILDE,      // 51 ~
    NB_TOKEN_OP_LESS,       // 52 <
    NB_TOKEN_OP_MORE,       // 53 >
    NB_TOKEN_OP_DBL_EQUAL,  // 54 ==
    NB_TOKEN_OP_LESS_EQUAL, // 55 <=
    NB_TOKEN_OP_MORE_EQUAL, // 56 >=
    NB_TOKEN_OP_NOT_EQUAL,  // 57 !=
    NB_TOKEN_OP_PIPE,       // 58 |
    NB_TOKEN_OP_CARET,      // 59 ^
    NB_TOKEN_OP_AMPERSAND,  // 60 &
    NB_TOKEN_OP_DBL_LESS,   // 61 <<
    NB_TOKEN_OP_DBL_MORE,   // 62 >>
    NB_TOKEN_OP_PLUS,       // 63 +
    NB_TOKEN_OP_MINUS,      // 64 -
    NB_TOKEN_OP_STAR,       // 65 *
    NB_TOKEN_OP_AT,         // 66 @
    NB_TOKEN_OP_DBL_SLASH,  // 67 //
    NB_TOKEN_OP_SLASH,      // 68 /
    NB_TOKEN_OP_PERCENT,    // 69 %
    NB_TOKEN_OP_DBL_STAR,   // 70 **

    NB_TOKEN_DEL_PIPE_EQUAL,      // 71 |=
    NB_TOKEN_DEL_CARET_EQUAL,     // 72 ^=
    NB_TOKEN_DEL_AMPERSAND_EQUAL, // 73 &=
    NB_TOKEN_DEL_DBL_LESS_EQUAL,  // 74 <<=
    NB_TOKEN_DEL_DBL_MORE_EQUAL,  // 75 >>=
    NB_TOKEN_DEL_PLUS_EQUAL,      // 76 +=
    NB_TOKEN_DEL_MINUS_EQUAL,     // 77 -=
    NB_TOKEN_DEL_STAR_EQUAL,      // 78 *=
    NB_TOKEN_DEL_AT_EQUAL,        // 79 @=
    NB_TOKEN_DEL_DBL_SLASH_EQUAL, // 80 //=
    NB_TOKEN_DEL_SLASH_EQUAL,     // 81 /=
    NB_TOKEN_DEL_PERCENT_EQUAL,   // 82 %=
    NB_TOKEN_DEL_DBL_STAR_EQUAL,  // 83 **=

    NB_TOKEN_DEL_PAREN_OPEN,    // 84 (
    NB_TOKEN_DEL_PAREN_CLOSE,   // 85 )
    NB_TOKEN_DEL_BRACKET_OPEN,  // 86 [
    NB_TOKEN_DEL_BRACKET_CLOSE, // 87 ]
    NB_TOKEN_DEL_BRACE_OPEN,    // 88 {
    NB_TOKEN_DEL_BRACE_CLOSE,   // 89 }
    NB_TOKEN_DEL_COMMA,         // 90 ,
    NB_TOKEN_DEL_COLON,         // 91 :
    NB_TOKEN_DEL_PERIOD,        // 92 .
    NB_TOKEN_DEL_SEMICOLON,     // 93 ;
    NB_TOKEN_DEL_EQUAL,         // 94 =
    NB_TOKEN_DEL_MINUS_MORE,    // 95 ->

    NB_TOKEN_NUMBER_OF, // 96
};
static_assert(NB_TOKEN_ELLIPSIS == 13 && NB_TOKEN_KW_FALSE == 14 && NB_TOKEN_KW_YIELD == 49);
static_assert(NB_TOKEN_OP_ASSIGN == 50 && NB_TOKEN_OP_DBL_STAR == 70);
static_assert(NB_TOKEN_DEL_PIPE_EQUAL == 71 && NB_TOKEN_DEL_DBL_STAR_EQUAL == 83);
static_assert(NB_TOKEN_DEL_PAREN_OPEN == 84 && NB_TOKEN_DEL_MINUS_MORE == 95);
static_assert(NB_TOKEN_NUMBER_OF == 96);
// Opening brackets are even, each followed by its closing partner.
static_assert(NB_TOKEN_DEL_PAREN_OPEN % 2 == 0 && NB_TOKEN_DEL_BRACE_CLOSE == 89);

// The end of input in the character window.
constexpr unichar NB_LEXER_EOF = unichar(-1);

// The lexer state. It, its two text buffers and its indentation stack live on the heap.
struct nb_lexer_t {
    qstr source_name; // file or pseudo name, for tracebacks
    nb_reader_t reader;
    unichar chr0, chr1, chr2;                   // look-ahead window; NB_LEXER_EOF at the end
    unichar chr0_saved, chr1_saved, chr2_saved; // window kept while f-string args are re-read
    size_t line;                                // current position, from 1
    size_t column;
    nb_int_t emit_dent; // > 0: INDENTs still to emit; < 0: DEDENTs still to emit
    nb_int_t nested_bracket_level;
    size_t alloc_indent_level;
    size_t num_indent_level; // at least 1; entry 0 is always 0
    uint16_t *indent_level;  // columns of leading white space of the open blocks
    size_t tok_line;         // position of the current token's first character
    size_t tok_column;
    nb_token_kind_t tok_kind; // the current token
    vstr_t vstr;              // its text: name, number, or decoded string contents
    vstr_t fstring_args;      // the ".format(...)" text built for an f-string
    size_t fstring_args_idx;  // read position while re-reading fstring_args; 0 otherwise
};

// A lexer over reader (taken over: closed by nb_lexer_free), positioned on the first token.
// Raises MemoryError (the reader is then closed) or what reading the first token raises.
nb_lexer_t *nb_lexer_new(qstr source_name, nb_reader_t reader);

// A lexer over str[0 .. len) through a memory source; free_len as for nb_reader_new_mem.
nb_lexer_t *nb_lexer_new_from_str_len(qstr source_name, const char *str, size_t len,
                                      size_t free_len);

// A lexer over the file `filename` (its source name). Raises the file system's OSError.
nb_lexer_t *nb_lexer_new_from_file(qstr filename);

// Advances to the next token: tok_kind, tok_line, tok_column and vstr describe it afterwards.
// Raises MemoryError when a buffer cannot grow, NotImplementedError for a \N escape.
void nb_lexer_to_next(nb_lexer_t *lex);

// Closes the reader and frees the buffers and the record; null is ignored. Never raises.
void nb_lexer_free(nb_lexer_t *lex);
