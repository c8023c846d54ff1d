// The lexer: a three-character window over the byte source, one token per call.
//
// f-strings are rewritten on the fly: the literal keeps its text with the replacement-field
// expressions taken out ("a{}b"), the expressions collect in fstring_args as ".format((x),",
// and once the literal is finished that text is injected into the window as if it followed
// the literal in the source.

#include "py/lexer.h"

#include <cstring>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/state.h"

constexpr size_t LEXER_INDENT_LEVEL_INIT = 10;
constexpr size_t LEXER_INDENT_LEVEL_GROW = 8;
constexpr size_t LEXER_TOKEN_BUF_INIT = 32;

// ---- Character classes (bytes; nothing at or above 0x80 and never the end marker) -----------

static bool is_end(const nb_lexer_t *lex) {
    return lex->chr0 == NB_LEXER_EOF;
}
static bool is_char(const nb_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}
static bool is_char_or(const nb_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}
static bool is_space(unichar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
static bool is_digit(unichar c) {
    return c >= '0' && c <= '9';
}
static bool is_octal(unichar c) {
    return c >= '0' && c <= '7';
}
static bool is_hex(unichar c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
static bool is_letter(unichar c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
static unsigned hex_value(unichar c) {
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
// Names start with a letter, '_' or any byte >= 0x80 (UTF-8 passes through).
static bool is_head_of_name(unichar c) {
    return is_letter(c) || c == '_' || (c >= 0x80 && c != NB_LEXER_EOF);
}
static bool is_tail_of_name(unichar c) {
    return is_head_of_name(c) || is_digit(c);
}

// ---- The window -------------------------------------------------------------------------------

static void next_char(nb_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        ++lex->line;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~size_t(7)) | 1;
    } else {
        ++lex->column;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    if (lex->fstring_args_idx != 0) {
        // Re-reading the injected ".format(...)" text; 0 marks its end.
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = uint8_t(lex->fstring_args.buf[lex->fstring_args_idx++]);
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
        }
    } else {
        lex->chr2 = unichar(lex->reader.readbyte(lex->reader.data));
    }

    // CR LF and lone CR both become one LF.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = unichar(lex->reader.readbyte(lex->reader.data));
        }
    }
    // Every input ends with a line feed.
    if (lex->chr2 == NB_LEXER_EOF && lex->chr1 != NB_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

static void indent_push(nb_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level =
            m_renew<uint16_t>(lex->indent_level, lex->alloc_indent_level + LEXER_INDENT_LEVEL_GROW);
        lex->alloc_indent_level += LEXER_INDENT_LEVEL_GROW;
    }
    lex->indent_level[lex->num_indent_level++] = uint16_t(indent);
}

static size_t indent_top(const nb_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

// Skips white space, comments and line continuations. Returns true when it stopped at a line
// feed outside brackets and stop_at_newline is set.
static bool skip_whitespace(nb_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_space(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- String literals --------------------------------------------------------------------------

// Reads exactly n hex digits after the escape letter into *value; false when fewer follow (the
// first non-digit is left in the window).
static bool get_hex(nb_lexer_t *lex, size_t n, unichar *value) {
    unichar v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_hex(lex->chr1)) {
            return false;
        }
        next_char(lex);
        v = (v << 4) | hex_value(lex->chr0);
    }
    *value = v;
    return true;
}

// Copies one replacement field's expression into fstring_args; chr0 is the character after
// '{'. Stops where the conversion, format specifier or closing brace starts; false when the field
// runs into the end of input, a line feed or the literal's quote (nothing closes it).
static bool parse_fstring_field(nb_lexer_t *lex, unichar quote_char) {
    size_t start = lex->fstring_args.len;
    vstr_add_byte(&lex->fstring_args, '(');
    nb_int_t depth = 0;
    for (;;) {
        unichar c = lex->chr0;
        if (c == NB_LEXER_EOF || c == '\n' || c == quote_char) {
            // Keep the injected text balanced so the tokens after the error stay sane.
            vstr_add_str(&lex->fstring_args, "),");
            return false;
        }
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') &&
                (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        vstr_add_byte(&lex->fstring_args, uint8_t(c));
        next_char(lex);
    }
    // f"{x=}" shows the expression text too: "x={}".
    size_t end = lex->fstring_args.len;
    if (end > start + 1 && lex->fstring_args.buf[end - 1] == '=') {
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + start + 1, end - start - 1);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_byte(&lex->fstring_args, ')');
    vstr_add_byte(&lex->fstring_args, ',');
    return true;
}

// Decodes the escape whose backslash was just passed (chr0 is the escape character) into the
// token text. Returns false when the escape is malformed.
static bool parse_escape(nb_lexer_t *lex, bool is_bytes) {
    unichar c = lex->chr0;
    switch (c) {
    case '\n':
        return true; // continuation inside the literal
    case '\\':
    case '\'':
    case '"':
        break;
    case 'a':
        c = 0x07;
        break;
    case 'b':
        c = 0x08;
        break;
    case 'f':
        c = 0x0C;
        break;
    case 'n':
        c = 0x0A;
        break;
    case 'r':
        c = 0x0D;
        break;
    case 't':
        c = 0x09;
        break;
    case 'v':
        c = 0x0B;
        break;
    case 'x':
        if (!get_hex(lex, 2, &c)) {
            return false;
        }
        break;
    case 'u':
    case 'U':
        if (is_bytes) {
            // Not an escape in bytes: both characters stay.
            vstr_add_byte(&lex->vstr, '\\');
            break;
        }
        if (!get_hex(lex, c == 'u' ? 4 : 8, &c)) {
            return false;
        }
        break;
    case 'N': {
        // Raised from inside the lexer, with the file and line as a syntax error has them.
        nb_obj_t exc = nb_obj_new_exception_msg(&nb_type_NotImplementedError,
                                                NB_ERROR_TEXT("unicode name escapes"));
        nb_obj_exception_add_traceback(exc, lex->source_name, lex->line, 0);
        nlr_raise(exc);
    }
    default:
        if (is_octal(c)) {
            c -= '0';
            for (int i = 0; i < 2 && is_octal(lex->chr1); ++i) {
                next_char(lex);
                c = c * 8 + (lex->chr0 - '0');
            }
        } else {
            // Unknown escapes keep the backslash.
            vstr_add_byte(&lex->vstr, '\\');
            vstr_add_byte(&lex->vstr, uint8_t(c));
            return true;
        }
        break;
    }
    if (is_bytes) {
        if (c > 0xFF) {
            return false;
        }
        vstr_add_byte(&lex->vstr, uint8_t(c));
    } else {
        if (c > UNICHAR_MAX_CODE_POINT) {
            return false;
        }
        vstr_add_char(&lex->vstr, c);
    }
    return true;
}

// Where a literal's body ended.
enum string_end_t : uint8_t { STRING_OK, STRING_UNCLOSED, STRING_BAD_ESCAPE, STRING_BAD_FIELD };

// Reads one literal's body after its opening quotes (chr0 is the first character of the body)
// and appends the decoded text to the token text.
static string_end_t parse_string_body(nb_lexer_t *lex, bool is_raw, bool is_bytes, bool is_fstring,
                                      unichar quote_char, size_t num_quotes) {
    string_end_t result = STRING_OK;
    size_t n_closing = 0;
    while (!is_end(lex) && n_closing < num_quotes) {
        if (num_quotes == 1 && is_char(lex, '\n')) {
            break;
        }
        if (is_char(lex, quote_char)) {
            ++n_closing;
            vstr_add_byte(&lex->vstr, uint8_t(quote_char));
        } else {
            n_closing = 0;
            if (is_fstring && is_char(lex, '{')) {
                if (lex->chr1 == '{') {
                    // Doubled brace: format() turns the pair back into one.
                    vstr_add_byte(&lex->vstr, '{');
                    vstr_add_byte(&lex->vstr, '{');
                    next_char(lex);
                } else {
                    next_char(lex);
                    if (!parse_fstring_field(lex, quote_char)) {
                        result = STRING_BAD_FIELD;
                    }
                    vstr_add_byte(&lex->vstr, '{');
                    // The conversion, the format specifier and '}' are copied as ordinary characters.
                    continue;
                }
            } else if (is_char(lex, '\\')) {
                next_char(lex);
                if (is_end(lex)) {
                    break;
                }
                if (is_raw) {
                    vstr_add_byte(&lex->vstr, '\\');
                    vstr_add_byte(&lex->vstr, uint8_t(lex->chr0));
                } else if (!parse_escape(lex, is_bytes)) {
                    result = STRING_BAD_ESCAPE;
                }
            } else {
                vstr_add_byte(&lex->vstr, uint8_t(lex->chr0));
            }
        }
        next_char(lex);
    }
    if (n_closing < num_quotes) {
        return STRING_UNCLOSED;
    }
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
    return result;
}

// Length of the prefix (0..2 letters) when a string literal starts at the window, else -1.
static int string_prefix_len(const nb_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    auto is_quote = [](unichar c) { return c == '\'' || c == '"'; };
    if (is_quote(c0)) {
        return 0;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && is_quote(c1)) {
        return 1;
    }
    if (is_quote(c2) && ((c0 == 'b' && c1 == 'r') || (c0 == 'f' && c1 == 'r') ||
                         (c0 == 'r' && c1 == 'b') || (c0 == 'r' && c1 == 'f'))) {
        return 2;
    }
    return -1;
}

// One token of adjacent literals of the same kind (string or bytes), joined.
static void parse_string_literals(nb_lexer_t *lex) {
    bool first = true;
    string_end_t end = STRING_OK;
    int prefix_len;
    while ((prefix_len = string_prefix_len(lex)) >= 0) {
        bool is_raw = false, is_bytes = false, is_fstring = false;
        for (int i = 0; i < prefix_len; ++i) {
            unichar p = i == 0 ? lex->chr0 : lex->chr1;
            is_raw |= p == 'r';
            is_bytes |= p == 'b';
            is_fstring |= p == 'f';
        }
        nb_token_kind_t kind = is_bytes ? NB_TOKEN_BYTES : NB_TOKEN_STRING;
        if (first) {
            lex->tok_kind = kind;
            first = false;
        } else if (kind != lex->tok_kind) {
            break; // the other kind starts the next token
        }
        for (int i = 0; i < prefix_len; ++i) {
            next_char(lex);
        }
        unichar quote_char = is_char(lex, '"') ? '"' : '\'';
        next_char(lex);
        size_t num_quotes = 1;
        if (is_char(lex, quote_char) && lex->chr1 == quote_char) {
            num_quotes = 3;
            next_char(lex);
            next_char(lex);
        }
        if (is_fstring && lex->fstring_args.len == 0) {
            vstr_add_str(&lex->fstring_args, ".format(");
        }
        string_end_t e =
            parse_string_body(lex, is_raw, is_bytes, is_fstring, quote_char, num_quotes);
        if (end == STRING_OK) {
            end = e;
        }
        if (e == STRING_UNCLOSED) {
            break;
        }
        // Inside brackets a literal on the next line still joins.
        skip_whitespace(lex, true);
    }
    switch (end) {
    case STRING_UNCLOSED:
        lex->tok_kind = NB_TOKEN_LONELY_STRING_OPEN;
        break;
    case STRING_BAD_ESCAPE:
        lex->tok_kind = NB_TOKEN_INVALID;
        break;
    case STRING_BAD_FIELD:
        lex->tok_kind = NB_TOKEN_MALFORMED_FSTRING;
        break;
    case STRING_OK:
        break;
    }
}

// ---- Names, numbers, operators --------------------------------------------------------------

// Keywords in strictly ascending byte order; entry i is token kind NB_TOKEN_KW_FALSE + i.
static const char *const tok_kw[] = {
    "False", "None",  "True",     "__debug__", "and",    "as",   "assert", "async",  "await",
    "break", "class", "continue", "def",       "del",    "elif", "else",   "except", "finally",
    "for",   "from",  "global",   "if",        "import", "in",   "is",     "lambda", "nonlocal",
    "not",   "or",    "pass",     "raise",     "return", "try",  "while",  "with",   "yield",
};
static_assert(sizeof(tok_kw) / sizeof(tok_kw[0]) == NB_TOKEN_KW_YIELD - NB_TOKEN_KW_FALSE + 1);

static void parse_name(nb_lexer_t *lex) {
    lex->tok_kind = NB_TOKEN_NAME;
    while (is_tail_of_name(lex->chr0)) {
        vstr_add_byte(&lex->vstr, uint8_t(lex->chr0));
        next_char(lex);
    }
    const char *s = lex->vstr.buf;
    size_t len = lex->vstr.len;
    for (size_t i = 0; i < sizeof(tok_kw) / sizeof(tok_kw[0]); ++i) {
        size_t kw_len = strlen(tok_kw[i]);
        int cmp = memcmp(tok_kw[i], s, kw_len < len ? kw_len : len);
        if (cmp == 0) {
            cmp = kw_len < len ? -1 : kw_len > len ? 1 : 0;
        }
        if (cmp == 0) {
            lex->tok_kind = nb_token_kind_t(NB_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == NB_TOKEN_KW___DEBUG__) {
                lex->tok_kind =
                    NB_STATE_VM(nb_optimise_value) == 0 ? NB_TOKEN_KW_TRUE : NB_TOKEN_KW_FALSE;
            }
            break;
        }
        if (cmp > 0) {
            break; // the table is sorted: no later entry can match
        }
    }
}

// The token text keeps letters the number parser will reject; underscores are dropped.
static void parse_number(nb_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = NB_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = NB_TOKEN_INTEGER;
        unichar c1 = lex->chr1 | 0x20;
        forced_integer = is_char(lex, '0') && (c1 == 'b' || c1 == 'o' || c1 == 'x');
    }
    vstr_add_byte(&lex->vstr, uint8_t(lex->chr0));
    next_char(lex);
    for (;;) {
        unichar c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = NB_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, uint8_t(lex->chr0));
                next_char(lex);
            }
        } else if (is_letter(c) || is_digit(c) || c == '.') {
            if (c == '.' || (c | 0x20) == 'j') {
                lex->tok_kind = NB_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, uint8_t(c));
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

// Operator spellings: a plain character starts an operator; "ex" takes x and stops, else tries
// the next entry; "cx" takes x and goes on, else stops. "!" and "." are handled by code.
static const char tok_enc[] =
    "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// The token kind of each entry of tok_enc, by entry index.
static const uint8_t tok_enc_kind[] = {
    NB_TOKEN_DEL_PAREN_OPEN,
    NB_TOKEN_DEL_PAREN_CLOSE,
    NB_TOKEN_DEL_BRACKET_OPEN,
    NB_TOKEN_DEL_BRACKET_CLOSE,
    NB_TOKEN_DEL_BRACE_OPEN,
    NB_TOKEN_DEL_BRACE_CLOSE,
    NB_TOKEN_DEL_COMMA,
    NB_TOKEN_DEL_SEMICOLON,
    NB_TOKEN_OP_TILDE,
    NB_TOKEN_DEL_COLON,
    NB_TOKEN_OP_ASSIGN,
    NB_TOKEN_OP_LESS,
    NB_TOKEN_OP_LESS_EQUAL,
    NB_TOKEN_OP_DBL_LESS,
    NB_TOKEN_DEL_DBL_LESS_EQUAL,
    NB_TOKEN_OP_MORE,
    NB_TOKEN_OP_MORE_EQUAL,
    NB_TOKEN_OP_DBL_MORE,
    NB_TOKEN_DEL_DBL_MORE_EQUAL,
    NB_TOKEN_OP_STAR,
    NB_TOKEN_DEL_STAR_EQUAL,
    NB_TOKEN_OP_DBL_STAR,
    NB_TOKEN_DEL_DBL_STAR_EQUAL,
    NB_TOKEN_OP_PLUS,
    NB_TOKEN_DEL_PLUS_EQUAL,
    NB_TOKEN_OP_MINUS,
    NB_TOKEN_DEL_MINUS_EQUAL,
    NB_TOKEN_DEL_MINUS_MORE,
    NB_TOKEN_OP_AMPERSAND,
    NB_TOKEN_DEL_AMPERSAND_EQUAL,
    NB_TOKEN_OP_PIPE,
    NB_TOKEN_DEL_PIPE_EQUAL,
    NB_TOKEN_OP_SLASH,
    NB_TOKEN_DEL_SLASH_EQUAL,
    NB_TOKEN_OP_DBL_SLASH,
    NB_TOKEN_DEL_DBL_SLASH_EQUAL,
    NB_TOKEN_OP_PERCENT,
    NB_TOKEN_DEL_PERCENT_EQUAL,
    NB_TOKEN_OP_CARET,
    NB_TOKEN_DEL_CARET_EQUAL,
    NB_TOKEN_OP_AT,
    NB_TOKEN_DEL_AT_EQUAL,
    NB_TOKEN_DEL_EQUAL,
    NB_TOKEN_OP_DBL_EQUAL,
};
static_assert(sizeof(tok_enc_kind) == 44);

static void parse_operator(nb_lexer_t *lex) {
    const char *t = tok_enc;
    size_t index = 0;
    for (; *t != 0 && unichar(uint8_t(*t)) != lex->chr0; ++t) {
        if (*t == 'e' || *t == 'c') {
            ++t;
        }
        ++index;
    }
    next_char(lex);
    if (*t == 0) {
        lex->tok_kind = NB_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = NB_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = NB_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = NB_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = NB_TOKEN_DEL_PERIOD;
        }
    } else {
        size_t matched = index;
        for (++t; *t == 'e' || *t == 'c'; t += 2) {
            ++index;
            if (lex->chr0 == unichar(uint8_t(t[1]))) {
                next_char(lex);
                matched = index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
        }
        lex->tok_kind = nb_token_kind_t(tok_enc_kind[matched]);
        switch (lex->tok_kind) {
        case NB_TOKEN_DEL_PAREN_OPEN:
        case NB_TOKEN_DEL_BRACKET_OPEN:
        case NB_TOKEN_DEL_BRACE_OPEN:
            ++lex->nested_bracket_level;
            break;
        case NB_TOKEN_DEL_PAREN_CLOSE:
        case NB_TOKEN_DEL_BRACKET_CLOSE:
        case NB_TOKEN_DEL_BRACE_CLOSE:
            --lex->nested_bracket_level;
            break;
        default:
            break;
        }
    }
}

// ---- Tokens ---------------------------------------------------------------------------------

void nb_lexer_to_next(nb_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        // The f-string just finished: read ".format(...)" next, then the saved window.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = uint8_t(lex->fstring_args.buf[0]);
        lex->chr1 = uint8_t(lex->fstring_args.buf[1]);
        lex->chr2 = uint8_t(lex->fstring_args.buf[2]);
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = NB_TOKEN_DEDENT;
        ++lex->emit_dent;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = NB_TOKEN_INDENT;
        --lex->emit_dent;
    } else if (had_newline) {
        // Blank and comment-only lines vanish; the next line's indentation decides the dents.
        skip_whitespace(lex, false);
        lex->tok_kind = NB_TOKEN_NEWLINE;
        size_t num_spaces = lex->column - 1;
        if (num_spaces > UINT16_MAX) {
            num_spaces = UINT16_MAX;
        }
        if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            ++lex->emit_dent;
        } else if (num_spaces < indent_top(lex)) {
            while (num_spaces < indent_top(lex)) {
                --lex->num_indent_level;
                --lex->emit_dent;
            }
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = NB_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = NB_TOKEN_END;
    } else if (string_prefix_len(lex) >= 0) {
        parse_string_literals(lex);
    } else if (is_head_of_name(lex->chr0)) {
        parse_name(lex);
    } else if (is_digit(lex->chr0) || (is_char(lex, '.') && is_digit(lex->chr1))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

// ---- Life cycle -------------------------------------------------------------------------------

// Frees a lexer whose set-up an exception interrupted.
struct lexer_cleanup_t {
    nlr_jump_callback_node_t callback;
    nb_lexer_t *lex;
};
static void lexer_cleanup(nlr_jump_callback_node_t *node) {
    nb_lexer_free(reinterpret_cast<lexer_cleanup_t *>(node)->lex);
}

nb_lexer_t *nb_lexer_new(qstr source_name, nb_reader_t reader) {
    nb_lexer_t *lex = static_cast<nb_lexer_t *>(m_malloc_maybe(sizeof(nb_lexer_t)));
    if (lex == nullptr) {
        reader.close(reader.data);
        m_malloc_fail(sizeof(nb_lexer_t));
    }
    lex->source_name = source_name;
    lex->reader = reader;

    // From here the lexer owns the reader: release everything if setting up fails.
    lexer_cleanup_t cleanup;
    cleanup.lex = lex;
    nlr_push_jump_callback(&cleanup.callback, lexer_cleanup);
    lex->line = 1;
    lex->column = size_t(-2); // the three priming reads bring it to 1
    lex->alloc_indent_level = LEXER_INDENT_LEVEL_INIT;
    lex->num_indent_level = 1;
    lex->indent_level = m_new<uint16_t>(LEXER_INDENT_LEVEL_INIT);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, LEXER_TOKEN_BUF_INIT);
    vstr_init(&lex->fstring_args, 0);
    vstr_reset(&lex->fstring_args);
    next_char(lex);
    next_char(lex);
    next_char(lex);
    // A UTF-8 byte-order mark, which some editors write at the start of a file, is no text.
    if (lex->chr0 == 0xEF && lex->chr1 == 0xBB && lex->chr2 == 0xBF) {
        next_char(lex);
        next_char(lex);
        next_char(lex);
        lex->column = 1;
    }
    nb_lexer_to_next(lex);
    // Source whose first line is indented is an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != NB_TOKEN_NEWLINE) {
        lex->tok_kind = NB_TOKEN_INDENT;
    }
    nlr_pop_jump_callback(false);
    return lex;
}

nb_lexer_t *nb_lexer_new_from_str_len(qstr source_name, const char *str, size_t len,
                                      size_t free_len) {
    nb_reader_t reader;
    nb_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(str), len, free_len);
    return nb_lexer_new(source_name, reader);
}

nb_lexer_t *nb_lexer_new_from_file(qstr filename) {
    nb_reader_t reader;
    nb_reader_new_file(&reader, filename);
    return nb_lexer_new(filename, reader);
}

void nb_lexer_free(nb_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    if (lex->reader.close != nullptr) {
        lex->reader.close(lex->reader.data);
    }
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_del(lex->indent_level);
    m_del(lex);
}
