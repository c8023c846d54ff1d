// nb_printf and its directives, padding with digit grouping, and the integer printer.

#include <cstdarg>

#include "py/print.h"
#include "str_support.h"

using PrintTest = StrTest;

// nb_vprintf into a string; *count gets the returned byte count.
static std::string fmt(int *count, const char *f, ...) {
    // The buffer starts at 8 bytes, so longer results also exercise its growth while printing.
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 8, &print);
    va_list ap;
    va_start(ap, f);
    *count = nb_vprintf(&print, f, ap);
    va_end(ap);
    return std::string(v.buf, v.len);
}

// Checks the returned count against the length of the text as well, so padding, signs and prefixes
// must be counted. The trailing underscores keep the macro's own variables from hiding names used
// in the arguments.
#define EXPECT_FMT(WANT, ...)                                                                      \
    do {                                                                                           \
        int n_;                                                                                    \
        std::string got_ = fmt(&n_, __VA_ARGS__);                                                  \
        EXPECT_EQ(got_, WANT) << #__VA_ARGS__;                                                     \
        EXPECT_EQ(size_t(n_), got_.size()) << #__VA_ARGS__;                                        \
    } while (0)

// Width covers the sign as well as the digits, and zero fill goes between them: -42 in "%05d"
// becomes "-0042". INT32_MIN is included because its magnitude does not fit a signed 32-bit
// integer. %P raises the case of the digits but leaves the "0x" prefix in lower case.
TEST_F(PrintTest, IntegerDirectives) {
    EXPECT_FMT("42", "%d", 42);
    EXPECT_FMT("  -42", "%5d", -42);
    EXPECT_FMT("7    |", "%-5d|", 7);
    EXPECT_FMT("-0042", "%05d", -42);
    EXPECT_FMT("+5 5", "%+d% d", 5, 5);
    EXPECT_FMT("-2147483648", "%d", INT32_MIN);
    EXPECT_FMT("4294967295", "%u", 4294967295u);
    EXPECT_FMT("ff FF 0000beef", "%x %X %08x", 255u, 255u, 0xBEEFu);
    EXPECT_FMT("12", "%ld", 12L);
    EXPECT_FMT("0x1234", "%p", reinterpret_cast<void *>(0x1234));
    EXPECT_FMT("0xABCD", "%P", reinterpret_cast<void *>(0xABCD));
}

TEST_F(PrintTest, TextDirectives) {
    EXPECT_FMT("A", "%c", 'A');
    // The cast gives the null the pointer type that %s reads from the variable arguments. Width
    // pads "abc" to five characters, and precision cuts it to two.
    EXPECT_FMT("  abc|ab|(null)", "%5s|%.2s|%s", "abc", "abc", static_cast<const char *>(nullptr));
    EXPECT_FMT("a|", "%.*s|", 1, "abc");
    EXPECT_FMT("|", "%.*s|", -3, "abc"); // a negative precision counts as 0
    EXPECT_FMT("true false", "%b %b", 1, 0);
    EXPECT_FMT("100%", "%d%%", 100);
    EXPECT_FMT("abc", "abc%"); // a format ending right after % ends the output
    EXPECT_FMT("", "");
}

// The directive takes the interned id, not a char pointer, and honours width and precision like
// %s. Both predefined names and one interned at run time must resolve.
TEST_F(PrintTest, InternedNamesWithQ) {
    EXPECT_FMT("append", "%q", NB_QSTR_append);
    EXPECT_FMT("app", "%.3q", NB_QSTR_append);
    EXPECT_FMT("  str", "%5q", NB_QSTR_str);
    EXPECT_FMT("", "%q", NB_QSTR_); // the empty name
    qstr dyn = qstr_from_str("made_at_run_time");
    EXPECT_FMT("<made_at_run_time>", "<%q>", dyn);
}

TEST_F(PrintTest, CompressedMessagesWithS) {
    nb_rom_error_text_t msg = NB_ERROR_TEXT("string index out of range");
    EXPECT_FMT("[string index out of range]", "[%S]", msg);
    EXPECT_FMT("strin", "%.5S", msg);
    // A precision of 0 prints nothing of the message, yet its argument is consumed and the text
    // after the directive still follows.
    EXPECT_FMT("x", "%.0Sx", msg);
    // A compressed format: the message is expanded first, then its directives run.
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 8, &print);
    // Here the compressed text is the format itself, unlike above, where it is an argument of %S.
    int n = nb_cprintf(&print, NB_ERROR_TEXT("%q index out of range"), NB_QSTR_tuple);
    EXPECT_EQ(std::string(v.buf, v.len), "tuple index out of range");
    EXPECT_EQ(size_t(n), v.len);
}

TEST_F(PrintTest, FloatDirectivesGoThroughTheFloatPrinter) {
    EXPECT_FMT("1.500000", "%f", 1.5);
    // The width counts the point too: "1.50" is four characters, so two spaces fill the field to
    // six.
    EXPECT_FMT("  1.50", "%6.2f", 1.5);
    EXPECT_FMT("1e+16", "%g", 1e16);
    EXPECT_FMT("2.500000E+00", "%E", 2.5);
}

TEST_F(PrintTest, ConsoleSinkWritesCrLf) {
    // A lone newline gains a carriage return, while one that already has it must not get a second.
    nb_printf(&nb_plat_print, "a\nb\r\n");
    EXPECT_EQ(test_console_crlf(), "a\r\nb\r\n");
}

// ---------------------------------------------------------------------------------------------
// Padding and integers

static std::string padded(const char *s, unsigned flags, char fill, int width) {
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 8, &print);
    // The flags choose the side of the fill, with right alignment when neither adjust flag is set.
    // Width is a minimum: text longer than it is printed whole, and a negative width adds nothing.
    int n = nb_print_strn(&print, s, strlen(s), flags, fill, width);
    EXPECT_EQ(size_t(n), v.len);
    return std::string(v.buf, v.len);
}

TEST_F(PrintTest, PaddingPlacesText) {
    EXPECT_EQ(padded("ab", 0, ' ', 5), "   ab");
    EXPECT_EQ(padded("ab", 0, 0, 5), "   ab"); // fill 0 means spaces
    EXPECT_EQ(padded("ab", NB_PRINT_FLAG_LEFT_ADJUST, '*', 5), "ab***");
    EXPECT_EQ(padded("ab", NB_PRINT_FLAG_CENTER_ADJUST, '-', 5), "-ab--"); // smaller half first
    EXPECT_EQ(padded("abc", 0, ' ', 2), "abc");
    EXPECT_EQ(padded("abc", 0, ' ', -4), "abc");
    EXPECT_EQ(padded("7", 0, '0', 40), std::string(39, '0') + "7"); // several 16-char chunks
}

// x must lie in the small-int range, as it is wrapped without a check here. The case of base_char
// sets the case of both digits and prefix, so 255 prints as 0xff with 'a' and 0XFF with 'A'.
static std::string int_text(nb_int_t x, unsigned base, int base_char, unsigned flags, char fill,
                            int width, int prec) {
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 8, &print);
    int n =
        nb_print_nb_int(&print, nb_obj_new_small_int(x), base, base_char, flags, fill, width, prec);
    EXPECT_EQ(size_t(n), v.len);
    return std::string(v.buf, v.len);
}

// The separator is a whole character stored in the upper part of the flags word, so at most one
// may be combined with the other flags. Or-ing ',' (0x2C) with '_' (0x5F) would give 0x7F, which
// is neither.
constexpr unsigned COMMA = unsigned(',') << NB_PRINT_FLAG_SEP_POS;
constexpr unsigned UNDER = unsigned('_') << NB_PRINT_FLAG_SEP_POS;
// Puts the fill between the sign or prefix and the digits, as in "+0000042" and "-0x0002a".
constexpr unsigned PAS = NB_PRINT_FLAG_PAD_AFTER_SIGN;

// Decimal digits are grouped in threes and hexadecimal ones in fours. Grouped zero padding may
// exceed the width by one: 1234 in width 8 would be ",001,234", so another zero is added and the
// result has nine characters. Width 9 gives the same text without the extra step. With a minus
// sign and width 9, eight places remain, which again would start with a comma, so "-0,001,234"
// takes ten.
TEST_F(PrintTest, IntegerPrinter) {
    struct {
        nb_int_t x;
        unsigned base;
        int base_char;
        unsigned flags;
        char fill;
        // Precision is a minimum count of digits and leaves out the sign: -7 with precision 3 is
        // "-007". Width is applied afterwards to the whole text, so +7 in width 5 becomes "+007"
        // with one space before it.
        int width, prec;
        const char *want;
    } cases[] = {
        {0, 10, 'a', 0, ' ', 0, 0, "0"},
        {-7, 10, 'a', 0, ' ', 4, 0, "  -7"},
        {255, 16, 'a', NB_PRINT_FLAG_SHOW_PREFIX, ' ', 0, 0, "0xff"},
        {255, 16, 'A', NB_PRINT_FLAG_SHOW_PREFIX, ' ', 0, 0, "0XFF"},
        {5, 2, 'a', NB_PRINT_FLAG_SHOW_PREFIX, ' ', 0, 0, "0b101"},
        {8, 8, 'a', NB_PRINT_FLAG_SHOW_PREFIX, ' ', 0, 0, "010"},
        {8, 8, 'a', NB_PRINT_FLAG_SHOW_PREFIX | NB_PRINT_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0, "0o10"},
        {42, 10, 'a', NB_PRINT_FLAG_SHOW_SIGN | PAS, '0', 8, 0, "+0000042"},
        {-42, 16, 'a', NB_PRINT_FLAG_SHOW_PREFIX | PAS, '0', 8, 0, "-0x0002a"},
        {42, 10, 'a', NB_PRINT_FLAG_SPACE_SIGN, ' ', 0, 0, " 42"},
        {1234567, 10, 'a', COMMA, ' ', 0, 0, "1,234,567"},
        {-1234567, 10, 'a', COMMA, ' ', 12, 0, "  -1,234,567"},
        {0xabcdef, 16, 'a', UNDER, ' ', 0, 0, "ab_cdef"},
        // zero padding continues the grouping and never starts with a separator
        {1234, 10, 'a', COMMA | PAS, '0', 12, 0, "0,000,001,234"},
        {1234, 10, 'a', COMMA | PAS, '0', 9, 0, "0,001,234"},
        {1234, 10, 'a', COMMA | PAS, '0', 8, 0, "0,001,234"},
        {-1234, 10, 'a', COMMA | PAS, '0', 9, 0, "-0,001,234"},
        {0xabcdef, 16, 'a', UNDER | PAS, '0', 12, 0, "00_00ab_cdef"},
        // precision: digits zero-padded to prec, the field to the width with spaces
        {7, 10, 'a', 0, ' ', 5, 3, "  007"},
        {7, 10, 'a', NB_PRINT_FLAG_LEFT_ADJUST, ' ', 5, 3, "007  "},
        {7, 10, 'a', NB_PRINT_FLAG_SHOW_SIGN, ' ', 5, 3, " +007"},
        {-7, 10, 'a', 0, ' ', 0, 3, "-007"},
        // fill '0' without left or centre: the width becomes max(width, prec)
        {7, 10, 'a', PAS, '0', 2, 5, "00007"},
        {NB_SMALL_INT_MIN, 10, 'a', 0, ' ', 0, 0, "-1073741824"},
        {NB_SMALL_INT_MAX, 2, 'a', 0, ' ', 0, 0, "111111111111111111111111111111"},
    };
    // The expected text is a C string, but the left side is a std::string, so contents are
    // compared and not pointers.
    for (auto &c : cases) {
        EXPECT_EQ(int_text(c.x, c.base, c.base_char, c.flags, c.fill, c.width, c.prec), c.want)
            << c.x << " base " << c.base << " width " << c.width;
    }
}

TEST_F(PrintTest, IntegerPrinterConvertsBools) {
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 8, &print);
    // Calls the printer directly because int_text() builds small ints only. True must count as 1
    // and still be padded to the width.
    nb_print_nb_int(&print, nb_const_true, 10, 'a', 0, ' ', 3, 0);
    EXPECT_EQ(std::string(v.buf, v.len), "  1");
    // Something that is not a number is refused, and the message names the type of the argument.
    EXPECT_RAISES(nb_print_nb_int(&print, S("x"), 10, 'a', 0, ' ', 0, 0), nb_type_TypeError,
                  "can't convert str to int");
}
