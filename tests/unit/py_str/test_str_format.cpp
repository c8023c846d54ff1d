// str.format and the % operator. Expected texts agree with CPython except where noted.

#include "py/objstr_deps.h"
#include "py/stackctrl.h"
#include "str_support.h"

using StrFormatTest = StrTest;

namespace {
// One row of the format table: positional arguments, named arguments and the expected text. The
// initializer lists only refer to their elements, so a row is meant for use in the scope where it
// is written.
struct format_case_t {
    const char *fmt;
    std::initializer_list<nb_obj_t> args;
    std::initializer_list<std::pair<const char *, nb_obj_t>> kw;
    const char *want;
};
} // namespace

// Builds a str from fmt and calls its format method with the given positional and named values.
// The format is a C string, so it can't contain a zero byte.
static nb_obj_t format(const char *fmt, std::initializer_list<nb_obj_t> args = {},
                       std::initializer_list<std::pair<const char *, nb_obj_t>> kw = {}) {
    return call(S(fmt), "format", args, kw);
}

// Applies the % operator with args as its right operand. A tuple is spread over the directives, a
// dict supplies the keyed ones, and any other object, even a list, is a single value.
static nb_obj_t percent(const char *fmt, nb_obj_t args) {
    return binop(NB_BINARY_OP_MODULO, S(fmt), args);
}

TEST_F(StrFormatTest, Format) {
    const char *e_acute = "\xC3\xA9";
    // In "{:012,}" the number would fill 12 places as ",000,001,234"; a leading comma isn't
    // allowed, so one more zero makes it 13. In "{:{}{}}" the outer field takes argument 0 and the
    // nested ones take 1 and 2, which gives the spec ">3". The underscore groups decimal digits by
    // three and hex digits by four. Some literals are split after \xA9 because a hex escape would
    // otherwise swallow a following digit or a letter such as "a".
    std::initializer_list<format_case_t> cases = {
        {"{:>6}", {S("ab")}, {}, "    ab"},
        {"{:06.2f}", {F(-1.5f)}, {}, "-01.50"},
        {"{:,}", {I(1234567)}, {}, "1,234,567"},
        {"{:#x}", {I(255)}, {}, "0xff"},
        {"{:{w}}", {I(1)}, {{"w", I(3)}}, "  1"},
        {"{} {}", {I(1), S("a")}, {}, "1 a"},
        {"{1}{0}", {S("a"), S("b")}, {}, "ba"},
        {"{a}-{b}", {}, {{"a", I(1)}, {"b", S("x")}}, "1-x"},
        {"{{}}{{{}}}", {I(5)}, {}, "{}{5}"},
        {"{!r}", {S("a")}, {}, "'a'"},
        {"{!r:>5}", {S("a")}, {}, "  'a'"},
        {"{!s:^5}", {I(1)}, {}, "  1  "},
        {"{:*^6}", {S("ab")}, {}, "**ab**"},
        {"{:^7}", {S(e_acute)}, {}, "   \xC3\xA9   "},                // width counts characters
        {"{:\xC3\xA9<4}", {S("x")}, {}, "x\xC3\xA9\xC3\xA9\xC3\xA9"}, // any fill character
        {"{:.2}", {S("h\xC3\xA9llo")}, {}, "h\xC3\xA9"},              // precision never cuts é
        {"{:5.1}",
         {S("\xC3\xA9"
            "a")},
         {},
         "\xC3\xA9    "},
        {"{:c}", {I(233)}, {}, "\xC3\xA9"},
        {"{:c}", {I(0x1F600)}, {}, "\xF0\x9F\x98\x80"},
        {"{:>3c}", {I(65)}, {}, "  A"},
        {"{:=+8}", {I(42)}, {}, "+     42"},
        {"{:+08}", {I(42)}, {}, "+0000042"},
        {"{:08b}", {I(5)}, {}, "00000101"},
        {"{:o}|{:#o}|{:X}", {I(8), I(8), I(255)}, {}, "10|0o10|FF"},
        {"{:%}", {F(0.5f)}, {}, "50.000000%"},
        {"{:.1%}", {F(0.25f)}, {}, "25.0%"},
        {"{:.3f}", {I(2)}, {}, "2.000"},
        {"{:5}|{}|{:d}", {nb_const_true, nb_const_true, nb_const_true}, {}, "    1|True|1"},
        {"{:\xC3\xA9>5}",
         {I(12)},
         {},
         "\xC3\xA9\xC3\xA9\xC3\xA9"
         "12"},
        {"{:\xC3\xA9=+6}",
         {I(12)},
         {},
         "+\xC3\xA9\xC3\xA9\xC3\xA9"
         "12"},
        {"{:_}|{:_x}", {I(1000000), I(0xabcdef)}, {}, "1_000_000|ab_cdef"},
        {"{:012,}", {I(1234)}, {}, "0,000,001,234"},
        {"{:<5}|{:^5}|", {I(7), I(7)}, {}, "7    |  7  |"},
        {"{0:{1}}", {S("a"), I(4)}, {}, "a   "},
        {"{:{}{}}", {I(7), S(">"), I(3)}, {}, "  7"},
        {"{:>{w}.{p}f}", {F(3.14159f)}, {{"w", I(8)}, {"p", I(2)}}, "    3.14"},
        {"{:10}|", {nb_const_none}, {}, "None      |"}, // CPython refuses; here it is text
        {"", {}, {}, ""},
        {"plain text", {}, {}, "plain text"},
    };
    for (const format_case_t &c : cases) {
        // A case that raises leaves r null, so the loop can go on to the next row without reading
        // a missing result.
        nb_obj_t r = no_raise([&] { return format(c.fmt, c.args, c.kw); });
        if (r != NB_OBJ_NULL) {
            EXPECT_EQ(text(r), c.want) << c.fmt;
        }
    }
}

TEST_F(StrFormatTest, FormatErrors) {
    // The first field fixes the numbering mode, and each direction of a switch has its own
    // message; both rows pass two arguments so that a shortage can't be the cause. 0x110000 is the
    // first value beyond the last Unicode code point. In "{:5.}" the point has no digits after it,
    // which makes the whole specifier invalid.
    struct {
        const char *fmt;
        std::initializer_list<nb_obj_t> args;
        const nb_obj_type_t *type;
        const char *msg;
    } cases[] = {
        {"{0}{}",
         {I(1), I(2)},
         &nb_type_ValueError,
         "can't switch from manual field specification to automatic field numbering"},
        {"{}{0}",
         {I(1), I(2)},
         &nb_type_ValueError,
         "can't switch from automatic field numbering to manual field specification"},
        {"{a.b}", {}, &nb_type_NotImplementedError, "attributes not supported"},
        {"{0[1]}", {I(1)}, &nb_type_NotImplementedError, "attributes not supported"},
        {"{", {}, &nb_type_ValueError, "unmatched '{' in format"},
        {"}", {}, &nb_type_ValueError, "unmatched '}' in format"},
        {"x{:>5", {I(1)}, &nb_type_ValueError, "unmatched '{' in format"},
        {"{!x}", {I(1)}, &nb_type_ValueError, "bad conversion specifier"},
        {"{!r x}", {I(1)}, &nb_type_ValueError, "expected ':' after format specifier"},
        {"{:s}", {I(1)}, &nb_type_ValueError, "unknown format code 's' for object of type 'int'"},
        {"{:+s}", {S("a")}, &nb_type_ValueError, "sign not allowed in string format specifier"},
        {"{:+}", {S("a")}, &nb_type_ValueError, "sign not allowed in string format specifier"},
        {"{:+c}",
         {I(65)},
         &nb_type_ValueError,
         "sign not allowed with integer format specifier 'c'"},
        {"{:=5}",
         {S("a")},
         &nb_type_ValueError,
         "'=' alignment not allowed in string format specifier"},
        {"{:d}", {S("a")}, &nb_type_ValueError, "unknown format code 'd' for object of type 'str'"},
        {"{:x}",
         {F(1.5f)},
         &nb_type_ValueError,
         "unknown format code 'x' for object of type 'float'"},
        {"{2}", {I(1)}, &nb_type_IndexError, "tuple index out of range"},
        {"{}", {}, &nb_type_IndexError, "tuple index out of range"},
        {"{:c}", {I(0x110000)}, &nb_type_OverflowError, "%c arg not in range(0x110000)"},
        {"{:c}", {I(-1)}, &nb_type_OverflowError, "%c arg not in range(0x110000)"},
        {"{:5q}", {I(1)}, &nb_type_ValueError, "invalid format specifier"},
        {"{:5.}", {I(1)}, &nb_type_ValueError, "invalid format specifier"},
    };
    for (auto &c : cases) {
        raised_t r = catch_raise([&] { format(c.fmt, c.args); });
        // The type is compared by address, so a subclass of the expected exception doesn't pass.
        EXPECT_EQ(r.type, c.type) << c.fmt;
        EXPECT_EQ(r.message, c.msg) << c.fmt;
    }
    // A missing name needs no table row: the error is a KeyError and its message is the bare name.
    raised_t r = catch_raise([&] { format("{k}"); });
    EXPECT_EQ(r.type, &nb_type_KeyError);
    EXPECT_EQ(r.message, "k");
}

TEST_F(StrFormatTest, BytesFormatCountsBytes) {
    // The repr of the first argument has 11 characters, already more than the width of 4, so it
    // gets no padding. The fill 0xE9 is one byte here, and "x" in a width of 3 gets two of them.
    // In a str format that lone byte would not be a character.
    nb_obj_t r = call(B("{:4}|{:c}|{:\xe9<3}"), "format", {B("\xC3\xA9"), I(0xE9), S("x")});
    // b'\xc3\xa9' is printed as its repr in a bytes format; widths count bytes; {:c} is a byte.
    EXPECT_EQ(text(r), "b'\\xc3\\xa9'|\xe9|x\xe9\xe9");
    // The type of the format decides the type of the result, even though a str is among the
    // arguments.
    EXPECT_TRUE(nb_obj_is_exact_type(r, &nb_type_bytes));
    // A character in a bytes format must fit one byte, so 256 is the first value refused.
    EXPECT_RAISES(call(B("{:c}"), "format", {I(256)}), nb_type_OverflowError,
                  "%c arg not in range(256)");
}

TEST_F(StrFormatTest, HugeWidthsFailForMemoryNotByWrapping) {
    // This width is 2^31 - 1, the largest signed 32-bit value, so adding even one to it in that
    // type would overflow.
    raised_t r = catch_raise([] { format("{:2147483647}", {I(1)}); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // The width has 20 digits and exceeds 64 bits as well. Reading it must not wrap round to some
    // small width that would succeed.
    r = catch_raise([] { format("{:99999999999999999999}", {S("x")}); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // After the x there remain 2^30 - 2 fill characters, which are 2^31 - 4 bytes. The size has to
    // be worked out in bytes, not taken from the width.
    r = catch_raise([] { format("{:\xC3\xA9<1073741823}", {S("x")}); }); // 2 bytes per fill
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    r = catch_raise([] { percent("%2147483647d", I(1)); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // A negative width taken from an argument means left alignment in the absolute width, so the
    // smallest small integer asks for a huge field.
    r = catch_raise([] { percent("%*s", T({I(NB_SMALL_INT_MIN), S("x")})); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
}

TEST_F(StrFormatTest, NestedSpecsUseTheStackCheck) {
    // Each nesting level of a format specifier is one level of native recursion.
    std::string deep;
    // Each round opens a field inside the specifier of the one before, so the text becomes
    // "{a:{a:{a:" and so on.
    for (int i = 0; i < 20000; i++) {
        deep += "{a:";
    }
    // One closing brace for each opening keeps the format balanced, so the error can't come from
    // an unmatched brace.
    for (int i = 0; i < 20000; i++) {
        deep += "}";
    }
    // 64 KB over 20000 levels leaves about three bytes a level, far less than a call needs, so the
    // check must stop the recursion well before the innermost field.
    nb_stack_set_limit(64 * 1024);
    // The fields are named, so one argument serves every level; automatic numbering would need a
    // new one for each.
    raised_t r = catch_raise([&] { format(deep.c_str(), {}, {{"a", S("")}}); });
    EXPECT_EQ(r.type, &nb_type_RuntimeError);
    EXPECT_EQ(r.message, "maximum recursion depth exceeded");
}

TEST_F(StrFormatTest, Percent) {
    const char *e = "\xC3\xA9";
    // In "%5.3d" the precision makes 7 into "007" and the width then adds two spaces. Zero padding
    // goes between sign and digits, so -42 in "%05d" is "-0042", and a minus flag cancels it. A
    // width of -5 from an argument aligns left in 5 places. "%d" cuts 3.99 to 3 and doesn't round.
    // A tuple inside the argument tuple is one value and prints as a tuple.
    struct {
        const char *fmt;
        nb_obj_t args;
        const char *want;
    } cases[] = {
        {"%5.1f|%-4d|%04x|%s", T({F(3.14159f), I(7), I(255), B("x")}), "  3.1|7   |00ff|b'x'"},
        {"%(a)s", D({{"a", I(1)}}), "1"},
        {"%(a)s and %(b)r", D({{"a", S("x")}, {"b", S("y")}}), "x and 'y'"},
        {"%d%%", I(5), "5%"},
        {"%-6s|", S(e), "\xC3\xA9     |"}, // width counts characters
        {"%6s|", S(e), "     \xC3\xA9|"},
        {"%.1s",
         S("\xC3\xA9"
           "a"),
         "\xC3\xA9"}, // precision never cuts é
        {"%c", I(0x263A), "\xE2\x98\xBA"},
        {"%c", S(e), "\xC3\xA9"},
        {"%5c|", S(e), "    \xC3\xA9|"},
        {"%c", I(65), "A"},
        {"%x %X %o", T({I(255), I(255), I(8)}), "ff FF 10"},
        {"%#x %#X %#o", T({I(255), I(255), I(8)}), "0xff 0XFF 0o10"},
        {"%+d % d", T({I(5), I(5)}), "+5  5"},
        {"%05d", I(-42), "-0042"},
        {"%-05d|", I(3), "3    |"},
        {"%*d|", T({I(5), I(1)}), "    1|"},
        {"%*d|", T({I(-5), I(1)}), "1    |"},
        {"%.*f", T({I(2), F(1.5f)}), "1.50"},
        {"%d", F(3.99f), "3"},
        {"%i %u", T({I(-2), I(3)}), "-2 3"},
        {"%r", S("a"), "'a'"},
        {"%s", F(1.5f), "1.5"},
        {"%e", I(0), "0.000000e+00"},
        {"%.3e", F(12345.678f), "1.235e+04"},
        {"%g", F(100000.0f), "100000"},
        {"%s", T({I(1)}), "1"},
        {"%5.3d", I(7), "  007"},
        {"%s %s", T({S("a"), T({I(1), I(2)})}), "a (1, 2)"},
        {"%s", L({I(1)}), "[1]"}, // a list is one value
        {"no directives", T({}), "no directives"},
    };
    for (auto &c : cases) {
        nb_obj_t r = no_raise([&] { return percent(c.fmt, c.args); });
        if (r != NB_OBJ_NULL) {
            EXPECT_EQ(text(r), c.want) << c.fmt;
        }
    }
    // In a bytes format %s inserts the contents of bytes, where a str format inserts their repr.
    // The two bytes of é in a width of 5 get three spaces, and a precision of 1 keeps only 0xC3,
    // half of the character.
    nb_obj_t b = binop(NB_BINARY_OP_MODULO, B("%s %c %c|%5s|%.1s"),
                       T({B("ab"), I(65), B("z"), B("\xC3\xA9"), S("\xC3\xA9")}));
    EXPECT_EQ(text(b), "ab A z|   \xC3\xA9|\xC3"); // bytes formats count bytes
    EXPECT_TRUE(nb_obj_is_exact_type(b, &nb_type_bytes));
}

TEST_F(StrFormatTest, PercentErrors) {
    // Positions in the messages count characters: in "é%y" the y is at index 2, though it is byte
    // 3. Too few and too many values are both errors, and a keyed directive needs a dict even when
    // a tuple holds enough values.
    struct {
        const char *fmt;
        nb_obj_t args;
        const nb_obj_type_t *type;
        const char *msg;
    } cases[] = {
        {"%s %s", T({I(1)}), &nb_type_TypeError, "format string needs more arguments"},
        {"%s", T({I(1), I(2)}), &nb_type_TypeError, "format string didn't convert all arguments"},
        {"%(a)s", T({I(1)}), &nb_type_TypeError, "format needs a dict"},
        {"%(a", D({{"a", I(1)}}), &nb_type_ValueError, "incomplete format key"},
        {"%", I(1), &nb_type_ValueError, "incomplete format"},
        {"%5", I(1), &nb_type_ValueError, "incomplete format"},
        {"%y", I(1), &nb_type_ValueError, "unsupported format character 'y' (0x79) at index 1"},
        {"\xC3\xA9%y", I(1), &nb_type_ValueError,
         "unsupported format character 'y' (0x79) at index 2"},
        {"%c", S("ab"), &nb_type_TypeError, "%c needs int or char"},
        {"%c", F(1.0f), &nb_type_TypeError, "%c needs int or char"},
        {"%c", I(0x110000), &nb_type_OverflowError, "%c arg not in range(0x110000)"},
        {"%d", S("x"), &nb_type_TypeError, "can't convert str to int"},
        {"%f", S("x"), &nb_type_TypeError, "can't convert str to float"},
    };
    for (auto &c : cases) {
        raised_t r = catch_raise([&] { percent(c.fmt, c.args); });
        EXPECT_EQ(r.type, c.type) << c.fmt;
        EXPECT_EQ(r.message, c.msg) << c.fmt;
    }
    // The dict is valid but lacks the key, so this is a KeyError naming it and not a TypeError
    // about the arguments.
    raised_t r = catch_raise([] { percent("%(k)s", D({{"a", I(1)}})); });
    EXPECT_EQ(r.type, &nb_type_KeyError);
    EXPECT_EQ(r.message, "k");
    // percent builds a str format, so the bytes case calls the operator directly.
    r = catch_raise([] { binop(NB_BINARY_OP_MODULO, B("%c"), I(256)); });
    EXPECT_EQ(r.type, &nb_type_OverflowError);
    EXPECT_EQ(r.message, "%c arg not in range(256)");
}
