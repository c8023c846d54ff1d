// Token streams of the lexer, the memory byte source and the lexer's life cycle.

#include <cstdio>
#include <string>

#include "parse_support.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/reader.h"
#include "py/state.h"

// Checks the lexer by turning source text into one line of token text and comparing it with the
// expected line. The rows of lex_cases go through LexerTest, one test per row, while positions,
// the optimisation level and exceptions have tests of their own. The later tests leave the token
// text aside and look at ownership: a byte source is a data pointer with a read and a close
// function, the lexer reads its first token while it is being made, and the source has to be
// closed exactly once, also when that first token raises.
struct lex_case_t {
    const char *name;
    std::string src;
    // Expected text, escaped twice for strings: once by quoted() and once more as a C++ literal.
    // The source '\q' keeps its backslash, quoted() doubles it, and the literal here doubles both
    // again.
    const char *tokens;
};

// Each row runs as a test of its own and so starts with a fresh heap and state; no row can lean on
// what an earlier one interned or allocated.
class LexerTest : public ParseTest, public ::testing::WithParamInterface<lex_case_t> {};

TEST_P(LexerTest, TokenStream) {
    EXPECT_EQ(lex_tokens(GetParam().src), GetParam().tokens);
}

// Line ends and dedents are made up at the end of input: two open levels close as NL DE DE END,
// and even empty source gives NL END. An octal escape may exceed a byte in a string, where \777 is
// code point 0x1FF and becomes the UTF-8 bytes c7 bf, but in bytes it is INVALID. In f-strings
// each expression moves out into the arguments of format, so f'{x=}' leaves the text x={} and the
// argument ( x ).
static const lex_case_t lex_cases[] = {
    // Line structure.
    {"empty", "", "NL END"},
    {"comment_only", "# nothing here", "NL END"},
    {"simple", "x = 1\n", "x = i:1 NL END"},
    {"no_final_newline", "x = 1", "x = i:1 NL END"},
    {"crlf", "if x:\r\n  y\r\n", "if x : NL IN y NL DE END"},
    {"lone_cr", "if x:\r  y\r", "if x : NL IN y NL DE END"},
    {"tab_equals_eight_spaces", "if x:\n\ty\n        z\n", "if x : NL IN y NL z NL DE END"},
    {"blank_and_comment_lines", "if x:\n    y\n\n      # c\n  \n    z\n",
     "if x : NL IN y NL z NL DE END"},
    {"continuation", "x = 1 + \\\n    2\n", "x = i:1 + i:2 NL END"},
    {"brackets_hide_newlines", "f(1,\n  2)\n", "f ( i:1 , i:2 ) NL END"},
    {"nested_brackets", "[(\n{\n    }\n)]\n", "[ ( { } ) ] NL END"},
    {"dedents_at_end", "if a:\n  if b:\n    x = 1 if y else 2",
     "if a : NL IN if b : NL IN x = i:1 if y else i:2 NL DE DE END"},
    {"first_line_indented", "  x\n", "IN NL END"},
    // Mixed indentation: a tab is 8 columns, so 4 spaces under a tab do not match any level.
    {"dedent_mismatch", "if a:\n    x\n  y\n", "if a : NL IN x MISMATCH DE y NL END"},
    {"tab_then_spaces_mismatch", "if a:\n\tx\n    y\n", "if a : NL IN x MISMATCH DE y NL END"},
    {"spaces_then_tab_indents", "if a:\n    x\n\ty\n", "if a : NL IN x NL IN y NL DE DE END"},
    // Names, keywords, UTF-8.
    {"keywords",
     "False None True and as assert async await break class continue def del elif else except "
     "finally for from global if import in is lambda nonlocal not or pass raise return try "
     "while with yield",
     "False None True and as assert async await break class continue def del elif else except "
     "finally for from global if import in is lambda nonlocal not or pass raise return try "
     "while with yield NL END"},
    {"keyword_prefixes_are_names", "iff i import_ _if Nonex", "iff i import_ _if Nonex NL END"},
    {"debug_is_true", "__debug__", "True NL END"},
    {"utf8_names", "h\xc3\xa9llo = \xcf\x80", "h\xc3\xa9llo = \xcf\x80 NL END"},
    // Numbers.
    {"numbers", "0x1e5 1e5 1. .5 3j 1_000 0b1_0 1E+5 1.5e-3 0o17 2J",
     "i:0x1e5 f:1e5 f:1. f:.5 f:3j i:1000 i:0b10 f:1e+5 f:1.5e-3 i:0o17 f:2J NL END"},
    {"number_then_attribute", "1 .real x.y", "i:1 . real x . y NL END"},
    {"number_keeps_letters", "12abc 0x", "i:12abc i:0x NL END"},
    // Operators.
    {"operators",
     "( ) [ ] { } , ; ~ : := < <= << <<= > >= >> >>= * *= ** **= + += - -= -> & &= | |= / /= "
     "// //= % %= ^ ^= @ @= = == != . ...",
     "( ) [ ] { } , ; ~ : := < <= << <<= > >= >> >>= * *= ** **= + += - -= -> & &= | |= / /= "
     "// //= % %= ^ ^= @ @= = == != . ... NL END"},
    {"operators_unspaced", "a<<=b**-c//=d->e", "a <<= b ** - c //= d -> e NL END"},
    {"two_periods", "..", ". . NL END"},
    {"invalid_characters", "! $ ? ` \\ \x01",
     "INVALID INVALID INVALID INVALID INVALID INVALID NL END"},
    // Strings and bytes.
    {"joined_strings", "'a' \"b\"", "s\"ab\" NL END"},
    {"string_then_bytes", "'a' b'c'", "s\"a\" b\"c\" NL END"},
    {"bytes_then_string", "b'a' 'c'", "b\"a\" s\"c\" NL END"},
    {"join_across_lines_in_brackets", "('a'\n 'b')", "( s\"ab\" ) NL END"},
    {"no_join_across_lines", "'a'\n'b'", "s\"a\" NL s\"b\" NL END"},
    {"triple_quoted", "'''a\n\"b\" ''c'''", "s\"a\\n\\\"b\\\" ''c\" NL END"},
    {"raw", "r'\\n\\'' rb'\\x' br'\\\\'", "s\"\\\\n\\\\'\" b\"\\\\x\\\\\\\\\" NL END"},
    {"escapes", "'\\x41\\101\\u00e9\\U0001F600\\n\\t\\a\\0\\\\\\'\\\"'",
     "s\"AA\\xc3\\xa9\\xf0\\x9f\\x98\\x80\\n\\x09\\x07\\x00\\\\'\\\"\" NL END"},
    {"unknown_escape_kept", "'\\q'", "s\"\\\\q\" NL END"},
    {"continuation_in_string", "'a\\\nb'", "s\"ab\" NL END"},
    {"octal_777_in_string", "'\\777'", "s\"\\xc7\\xbf\" NL END"},
    {"bytes_keep_u_escape", "b'\\u0041'", "b\"\\\\u0041\" NL END"},
    {"bytes_hex_escape", "b'\\xff\\x00'", "b\"\\xff\\x00\" NL END"},
    {"utf8_in_string", "'\xe2\x82\xac'", "s\"\\xe2\\x82\\xac\" NL END"},
    {"u_prefix", "u'x'", "s\"x\" NL END"},
    // Error tokens.
    {"short_hex_escape", "'\\x4'", "INVALID NL END"},
    {"short_u_escape", "'\\u12g4'", "INVALID NL END"},
    {"octal_777_in_bytes", "b'\\777'", "INVALID NL END"},
    {"code_point_too_large", "'\\U00110000'", "INVALID NL END"},
    {"lonely_single_quote", "'abc\nx", "LONELY NL x NL END"},
    {"lonely_triple_quote", "'''abc", "LONELY END"},
    {"lonely_at_backslash_end", "'abc\\", "LONELY END"},
    // f-strings: the literal keeps the text, the expressions follow as .format(...).
    {"fstring_conversion_and_spec", "f'a{x!r:>4}b'", "s\"a{!r:>4}b\" . format ( ( x ) , ) NL END"},
    {"fstring_self_documenting", "f'{x=}'", "s\"x={}\" . format ( ( x ) , ) NL END"},
    {"fstring_nested_quotes_and_spec", "f\"{d['k']:{w}}\"",
     "s\"{:{}}\" . format ( ( d [ s\"k\" ] ) , ( w ) , ) NL END"},
    {"fstring_doubled_braces", "f'{{x}}'", "s\"{{x}}\" . format ( ) NL END"},
    {"fstring_nested_brackets", "f'{a[{1:2}[1]]}'",
     "s\"{}\" . format ( ( a [ { i:1 : i:2 } [ i:1 ] ] ) , ) NL END"},
    {"fstring_not_equal_is_expression", "f'{a!=b}'", "s\"{}\" . format ( ( a != b ) , ) NL END"},
    {"fstring_joined", "f'{a}' 'b{c}' rf'\\n{d}'",
     "s\"{}b{c}\\\\n{}\" . format ( ( a ) , ( d ) , ) NL END"},
    {"fstring_then_tokens", "(f'{a}', b)", "( s\"{}\" . format ( ( a ) , ) , b ) NL END"},
    {"fstring_unclosed_field", "f\"{x\"", "MALFORMED . format ( ( x ) , ) NL END"},
    {"fstring_field_at_newline", "f'{x\ny", "LONELY . format ( ( x ) , ) NL y NL END"},
    {"fstring_field_at_end", "f'''{x", "LONELY . format ( ( x ) , ) END"},
};

// case_name makes the test names from the rows; googletest wants them unique within the suite and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lexer, LexerTest, ::testing::ValuesIn(lex_cases), case_name);

using LexerPositionTest = ParseTest;

TEST_F(LexerPositionTest, LinesAndColumns) {
    // Tabs advance to 9, 17, ...; NEWLINE sits at the first line feed; CR LF counts one line.
    EXPECT_EQ(lex_tokens_pos("x\r\n\tyy = 'a'  # c\n\n\t \tz"),
              "x@1:1 NL@1:2 IN@2:9 yy@2:9 =@2:12 s\"a\"@2:14 NL@2:22 IN@4:17 z@4:17 NL@4:18 DE@5:1 "
              "DE@5:1 END@5:1");
}

TEST_F(LexerPositionTest, DebugIsFalseWhenOptimising) {
    // Has to be set before lexing, since the keyword is turned into True or False as it is read.
    // It needs no reset, because the next test starts from a fresh state.
    NB_STATE_VM(nb_optimise_value) = 1;
    EXPECT_EQ(lex_tokens("__debug__"), "False NL END");
}

TEST_F(LexerPositionTest, NameEscapesRaise) {
    // The expected text starts with a space because the very first token raises: no token text has
    // been written when lex_stream appends the exception.
    EXPECT_EQ(lex_tokens("'\\N{DASH}'"), " !NotImplementedError: unicode name escapes");
}

TEST_F(LexerPositionTest, UnclosedFieldStopsGrowing) {
    // A field that never closes ends at the end of input instead of reading on forever.
    std::string src = "f\"{" + std::string(2000, 'x');
    std::string toks = lex_tokens(src);
    // Compares the first token only. The name that follows it depends on how far the field was
    // read, which this test leaves open.
    EXPECT_EQ(toks.substr(0, 7), "LONELY ");
}

// ---- Byte sources and life cycle ----------------------------------------------------------------

struct counting_reader_t {
    // Ends at its zero byte, so this source cannot carry a zero within the text.
    const char *text;
    // Stays on the zero byte once it gets there, so further reads keep giving NB_READER_EOF.
    size_t pos;
    // A count rather than a flag, so that a second close shows up as well as a missing one.
    int closes;
};
static nb_uint_t counting_readbyte(void *data) {
    counting_reader_t *r = static_cast<counting_reader_t *>(data);
    if (r->text[r->pos] == 0) {
        return NB_READER_EOF;
    }
    // Without the cast a byte above 0x7F would be sign-extended, where char is signed, into a huge
    // nb_uint_t.
    return uint8_t(r->text[r->pos++]);
}
static void counting_close(void *data) {
    static_cast<counting_reader_t *>(data)->closes++;
}

using ReaderTest = ParseTest;

TEST_F(ReaderTest, MemoryReaderEndsForever) {
    nb_reader_t reader;
    // The bytes are a string literal and must not be freed by the reader. The next test passes the
    // size of its allocation in the last argument instead.
    nb_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>("ab"), 2, NB_READER_MEM_ROM);
    EXPECT_EQ(reader.readbyte(reader.data), nb_uint_t('a'));
    EXPECT_EQ(reader.readbyte(reader.data), nb_uint_t('b'));
    EXPECT_EQ(reader.readbyte(reader.data), NB_READER_EOF);
    // Reads once more past the end, since a caller may ask again after the first NB_READER_EOF.
    EXPECT_EQ(reader.readbyte(reader.data), NB_READER_EOF);
    reader.close(reader.data);
}

TEST_F(ReaderTest, MemoryReaderFreesOwnedBuffer) {
    char *buf = static_cast<char *>(m_malloc(64));
    memcpy(buf, "x = 1", 5);
    nb_reader_t reader;
    // Two sizes: 5 bytes to read and 64 bytes allocated. The buffer has no terminator, so the end
    // comes from the first.
    nb_reader_new_mem(&reader, reinterpret_cast<uint8_t *>(buf), 5, 64);
    // Proves that the block is live before the close; without this, the 0 expected afterwards
    // could also mean that gc_nbytes never knew the pointer.
    ASSERT_EQ(gc_nbytes(buf), 64u);
    reader.close(reader.data);
    EXPECT_EQ(gc_nbytes(buf), 0u);
}

TEST_F(ReaderTest, LexerClosesReaderOnFree) {
    counting_reader_t src = {"x = 1\n", 0, 0};
    nb_lexer_t *lex = nb_lexer_new(qstr_from_str("t"), {&src, counting_readbyte, counting_close});
    // No nb_lexer_to_next has been called yet: making the lexer reads the first token.
    EXPECT_EQ(lex->tok_kind, NB_TOKEN_NAME);
    nb_lexer_free(lex);
    // Freeing a null lexer has to be accepted and must leave the count at 1.
    nb_lexer_free(nullptr);
    EXPECT_EQ(src.closes, 1);
}

TEST_F(ReaderTest, LexerClosesReaderWhenFirstTokenRaises) {
    counting_reader_t src = {"'\\N{X}'", 0, 0};
    raised_t r = catch_raise([&] {
        // The exception leaves before any lexer is returned, so the caller has nothing to free and
        // nb_lexer_new must close the source itself.
        nb_lexer_new(qstr_from_str("t"), {&src, counting_readbyte, counting_close});
    });
    EXPECT_EQ(r.type, "NotImplementedError");
    EXPECT_EQ(src.closes, 1);
}

TEST_F(ReaderTest, LexerFromFile) {
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char path[] = "/tmp/kelpie_lexer_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    fputs("if a:\r\n    b", f);
    // Flushes the text and closes fd as well, which the stream took over from fdopen; the lexer
    // would otherwise find an empty file.
    fclose(f);
    std::string toks;
    raised_t r = catch_raise([&] {
        nb_lexer_t *lex = nb_lexer_new_from_file(qstr_from_str(path));
        EXPECT_EQ(std::string(qstr_str(lex->source_name)), path);
        // Stops at END without adding it, so the expected text finishes with DE and a space.
        while (lex->tok_kind != NB_TOKEN_END) {
            toks += token_name(lex->tok_kind) + " ";
            nb_lexer_to_next(lex);
        }
        nb_lexer_free(lex);
    });
    // Stands outside the lambda so that the file is also removed when the lexer raises.
    remove(path);
    EXPECT_EQ(r.type, "");
    EXPECT_EQ(toks, "if name : NL IN name NL DE ");
}
