// The methods of str, bytes and bytearray, called through their method tables. Expected values
// are the repr of the result (lists and tuples print like Python's); they agree with CPython
// except where noted (lower/upper change ASCII letters only).

#include "py/objstr_deps.h"
#include "str_support.h"

using StrMethodsTest = StrTest;

namespace {
// One method call and its expected result. Comparing the repr checks type and contents together:
// 'a', b'a' and bytearray(b'a') are all different. There is no place for keyword arguments, so
// such calls are written outside the tables.
struct method_case_t {
    nb_obj_t self;
    const char *name;
    std::initializer_list<nb_obj_t> args;
    const char *want; // repr of the result
};
} // namespace

// Runs each row by calling the named method on self and comparing the repr of the result. A row
// that raises doesn't stop the rows after it.
static void check_cases(std::initializer_list<method_case_t> cases) {
    for (const method_case_t &c : cases) {
        // The receiver's repr is taken before the call, so a failure message shows the object as
        // it was even if the method changes it.
        std::string self_repr = repr(c.self);
        nb_obj_t result = no_raise([&] { return call(c.self, c.name, c.args); });
        // Null means that the call gave no object. A method that returns None gives a real object
        // and is still compared.
        if (result != NB_OBJ_NULL) {
            EXPECT_EQ(repr(result), c.want) << self_repr << "." << c.name;
        }
    }
}

TEST_F(StrMethodsTest, Split) {
    // None as separator selects splitting at whitespace while leaving room for a count after it.
    nb_obj_t none = nb_const_none;
    // Whitespace splitting joins runs and ignores the ends, so empty text gives no pieces; with an
    // explicit separator it gives one empty piece. A count limits the cuts, not the pieces: "  a b
    // c  " with 1 loses its leading spaces, is cut once and keeps the rest as "b c  ". For
    // splitlines, \r\n is one break and a final break starts no further line.
    check_cases({
        {S("a,b,,c"), "split", {S(",")}, "['a', 'b', '', 'c']"},
        {S("  a  b "), "split", {}, "['a', 'b']"},
        {S("a b c"), "split", {none, I(1)}, "['a', 'b c']"},
        {S("  a b c  "), "split", {none, I(1)}, "['a', 'b c  ']"},
        {S("a b c"), "split", {S(" "), I(1)}, "['a', 'b c']"},
        {S("a b c"), "split", {S(" "), I(0)}, "['a b c']"},
        {S("a b"), "split", {none, I(0)}, "['a b']"},
        {S(""), "split", {}, "[]"},
        {S(""), "split", {S(",")}, "['']"},
        {S("x\xC3\xA9y\xC3\xA9"), "split", {S("\xC3\xA9")}, "['x', 'y', '']"},
        {S("a,b,c"), "rsplit", {S(","), I(1)}, "['a,b', 'c']"},
        {S("a,b,c"), "rsplit", {S(",")}, "['a', 'b', 'c']"},
        {S("a,b,c"), "rsplit", {S(","), I(0)}, "['a,b,c']"},
        {S("a b  c"), "rsplit", {}, "['a', 'b', 'c']"},
        {S("ab\ncd\r\nef\rg"), "splitlines", {}, "['ab', 'cd', 'ef', 'g']"},
        {S("ab\ncd\r\nef\rg\n"),
         "splitlines",
         {nb_const_true},
         "['ab\\n', 'cd\\r\\n', 'ef\\r', 'g\\n']"},
        {S("\n"), "splitlines", {}, "['']"},
        {B("a,b"), "split", {B(",")}, "[b'a', b'b']"},
        {BA("a b"), "split", {}, "[bytearray(b'a'), bytearray(b'b')]"},
    });
    EXPECT_EQ(repr(call(S("a\nb\n"), "splitlines", {}, {{"keepends", nb_const_true}})),
              "['a\\n', 'b\\n']");
}

TEST_F(StrMethodsTest, SplitErrors) {
    EXPECT_RAISES(call(S("abc"), "split", {S("")}), nb_type_ValueError, "empty separator");
    EXPECT_RAISES(call(S("abc"), "rsplit", {S(""), I(1)}), nb_type_ValueError, "empty separator");
    // Only the combination of None and a count is refused; rsplit without arguments works, as the
    // table above shows.
    EXPECT_RAISES(call(S("a b c"), "rsplit", {nb_const_none, I(1)}), nb_type_NotImplementedError,
                  "rsplit(None,n)");
    // The separator must match the kind of the receiver, and the message names the type given and
    // the type wanted.
    EXPECT_RAISES(call(S("abc"), "split", {B("b")}), nb_type_TypeError,
                  "can't convert 'bytes' object to str implicitly");
    EXPECT_RAISES(call(B("abc"), "split", {S("b")}), nb_type_TypeError,
                  "can't convert 'str' object to bytes implicitly");
}

TEST_F(StrMethodsTest, Join) {
    // The separator goes only between items, so a single item comes back without it. Bytes and
    // bytearray items may be mixed, and the result has the type of the separator.
    check_cases({
        {S("-"), "join", {L({S("a"), S("b"), S("c")})}, "'a-b-c'"},
        {S("-"), "join", {T({S("\xC3\xA9")})}, "'\xC3\xA9'"},
        {S(""), "join", {L({})}, "''"},
        {S(", "), "join", {S("xyz")}, "'x, y, z'"}, // any iterable
        {B("-"), "join", {L({B("a"), BA("b")})}, "b'a-b'"},
        {S(""), "join", {L({S("spl"), S("it")})}, "'split'"},
    });
    // The result text is interned when the name exists.
    EXPECT_EQ(call(S(""), "join", {L({S("spl"), S("it")})}), nb_obj_new_qstr(NB_QSTR_split));
    // The first item is valid and the second isn't, so checking only the first would miss the
    // error.
    EXPECT_RAISES(call(S("-"), "join", {L({S("a"), I(1)})}), nb_type_TypeError,
                  "join expects a list of str/bytes objects consistent with self object");
    EXPECT_RAISES(call(B("-"), "join", {L({B("a"), S("b")})}), nb_type_TypeError,
                  "join expects a list of str/bytes objects consistent with self object");
}

TEST_F(StrMethodsTest, ReplaceCenterCount) {
    nb_obj_t abc = S("abc");
    // Empty text matches before each character and at the end, so "ab" has three places, a limit
    // of 2 fills the first two, and é is never cut in half. For the same reason "abc" counts 4
    // empty matches, and the range 1 to 3 counts 3. Matches don't overlap: "aaaa" holds "aa"
    // twice. Centring x in 4 places leaves three spaces, and the odd one goes to the right.
    check_cases({
        {S("aaa"), "replace", {S("a"), S("b"), I(2)}, "'bba'"},
        {S("ab"), "replace", {S(""), S("-")}, "'-a-b-'"},
        {S("a\xC3\xA9"), "replace", {S(""), S("-")}, "'-a-\xC3\xA9-'"},
        {S("ab"), "replace", {S(""), S("-"), I(2)}, "'-a-b'"},
        {S("abab"), "replace", {S("ab"), S("c")}, "'cc'"},
        {S("abab"), "replace", {S("ab"), S("xyz"), I(-1)}, "'xyzxyz'"},
        {B("ab"), "replace", {B(""), B("-")}, "b'-a-b-'"},
        {S("x"), "center", {I(4)}, "' x  '"},
        {S("x"), "center", {I(1)}, "'x'"},
        {S("\xC3\xA9"), "center", {I(3)}, "' \xC3\xA9 '"}, // width in characters
        {B("x"), "center", {I(3)}, "b' x '"},
        {abc, "count", {S("")}, "4"},
        {S("aaaa"), "count", {S("aa")}, "2"},
        {S("a\xC3\xA9"
           "a\xC3\xA9"),
         "count",
         {S("\xC3\xA9"), I(1)},
         "2"},
        {S("a\xC3\xA9"
           "a\xC3\xA9"),
         "count",
         {S(""), I(1), I(3)},
         "3"},
        {abc, "count", {S("b"), I(2), I(1)}, "0"},
    });
    // Nothing replaced, count 0, a centre no wider: the object itself.
    EXPECT_EQ(call(abc, "replace", {S("x"), S("y")}), abc);
    EXPECT_EQ(call(abc, "replace", {S("a"), S("y"), I(0)}), abc);
    EXPECT_EQ(call(abc, "center", {I(2)}), abc);
}

TEST_F(StrMethodsTest, ReplaceAndCenterSizesNeverWrap) {
    // 2^16 pieces of 2^16 bytes each would be 2^32 bytes: refused, not wrapped.
    nb_obj_t big = call(S("x"), "center", {I(1 << 16)});
    raised_t r = catch_raise([&] { call(S("ab"), "center", {I(NB_SMALL_INT_MAX)}); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // There is one match for each of the 65536 letters, and the replacement is 65536 bytes long,
    // so the product is exactly 2^32, which is 0 in 32 bits.
    std::string many(1 << 16, 'a');
    r = catch_raise([&] { call(S(many), "replace", {S("a"), big}); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // Four items and three separators of 65536 bytes make 458752 bytes. That is far from wrapping,
    // so this case fails on the allocation itself.
    r = catch_raise([&] { call(big, "join", {L({big, big, big, big})}); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
}

TEST_F(StrMethodsTest, Find) {
    nb_obj_t h = S("h\xC3\xA9llo"); // positions are characters
    // The first l of "héllo" is at byte 3 but at character 2, and the character position is
    // expected. Bounds are characters as well: an end of -1 leaves "héll", whose last l is at 3,
    // and a start of -2 begins at 3. Results count from the start of the whole string, not from
    // the start of the range.
    check_cases({
        {S("hello"), "find", {S("l")}, "2"},
        {S("hello"), "rfind", {S("l")}, "3"},
        {S("hello"), "find", {S("l"), I(3)}, "3"},
        {S("hello"), "find", {S("x")}, "-1"},
        {S("hello"), "find", {S(""), I(2)}, "2"},
        {h, "find", {S("l")}, "2"},
        {h, "rfind", {S("l"), nb_const_none, I(-1)}, "3"},
        {h, "index", {S("o")}, "4"},
        {h, "rindex", {S("\xC3\xA9")}, "1"},
        {h, "find", {S("l"), I(-2)}, "3"},
        {h, "find", {S("h"), I(1)}, "-1"},
        {B("abc"), "find", {B("c")}, "2"},
        {B("abc"), "find", {BA("bc")}, "1"},
    });
    // find reports a missing substring as -1, while index and rindex raise.
    EXPECT_RAISES(call(S("abc"), "index", {S("x")}), nb_type_ValueError, "substring not found");
    // The only a is at position 0, and the start of 1 puts it out of range.
    EXPECT_RAISES(call(S("abc"), "rindex", {S("a"), I(1)}), nb_type_ValueError,
                  "substring not found");
}

TEST_F(StrMethodsTest, StripStartsEndsPartition) {
    nb_obj_t none = nb_const_none;
    // A tuple of prefixes or suffixes matches if one of its items does. Empty text normally
    // matches anywhere, but a range whose start is past its end, 2 to 1, gives False even for it.
    // When the separator isn't found, partition puts the whole text first and rpartition puts it
    // last, with two empty strings in the other places.
    check_cases({
        {S("  a b  "), "strip", {}, "'a b'"},
        {S("  a b  "), "lstrip", {}, "'a b  '"},
        {S("  a b  "), "rstrip", {}, "'  a b'"},
        {S("\t\v\f\r\nx"), "strip", {none}, "'x'"},
        {S("xxaxx"), "strip", {S("x")}, "'a'"},
        {S("\xC3\xA9"
           "a\xC3\xA9"),
         "strip",
         {S("\xC3\xA9")},
         "'a'"},
        {S("   "), "strip", {}, "''"},
        {B(" x "), "strip", {}, "b'x'"},
        {S("abc"), "startswith", {S("ab")}, "True"},
        {S("abc"), "startswith", {T({S("x"), S("a")})}, "True"},
        {S("abc"), "startswith", {S("b"), I(1)}, "True"},
        {S("abc"), "startswith", {S("abcd")}, "False"},
        {S("abc"), "endswith", {S("bc")}, "True"},
        {S("abc"), "endswith", {S("b"), I(0), I(2)}, "True"},
        {S("abc"), "endswith", {T({S("x"), S("y")})}, "False"},
        {S("abc"), "endswith", {S(""), I(2), I(1)}, "False"},
        {S("a=b=c"), "partition", {S("=")}, "('a', '=', 'b=c')"},
        {S("a=b=c"), "rpartition", {S("=")}, "('a=b', '=', 'c')"},
        {S("abc"), "partition", {S("=")}, "('abc', '', '')"},
        {S("abc"), "rpartition", {S("=")}, "('', '', 'abc')"},
        {B("a=b"), "partition", {B("=")}, "(b'a', b'=', b'b')"},
    });
    nb_obj_t s = S("no spaces");
    EXPECT_EQ(call(s, "strip", {}), s); // unchanged: the object itself
    EXPECT_RAISES(call(S("abc"), "partition", {S("")}), nb_type_ValueError, "empty separator");
    // The integer comes before an item that would match, so the items must be checked in order for
    // the error to appear.
    EXPECT_RAISES(call(S("abc"), "startswith", {T({I(1), S("a")})}), nb_type_TypeError,
                  "can't convert 'int' object to str implicitly");
}

TEST_F(StrMethodsTest, CaseAndClasses) {
    // isupper and islower skip digits but need at least one letter, so "ABC1" is upper case and
    // "123" is not. The class tests answer False for empty text. Since only ASCII letters count, é
    // is not alphabetic.
    check_cases({
        {S("AbC1\xC3\xA9"), "lower", {}, "'abc1\xC3\xA9'"},
        {S("AbC1\xC3\xA9"), "upper", {}, "'ABC1\xC3\xA9'"}, // ASCII letters only
        {B("aB"), "upper", {}, "b'AB'"},
        {S(" \t\n"), "isspace", {}, "True"},
        {S(""), "isspace", {}, "False"},
        {S("abC"), "isalpha", {}, "True"},
        {S("ab1"), "isalpha", {}, "False"},
        {S("\xC3\xA9"), "isalpha", {}, "False"},
        {S("123"), "isdigit", {}, "True"},
        {S(""), "isdigit", {}, "False"},
        {S("ABC1"), "isupper", {}, "True"},
        {S("AbC"), "isupper", {}, "False"},
        {S("123"), "isupper", {}, "False"},
        {S("abc1"), "islower", {}, "True"},
        {S(""), "islower", {}, "False"},
    });
}

TEST_F(StrMethodsTest, EncodeDecodeHex) {
    // The text is deliberately not an interned name, so the check of shared data below isn't
    // diverted to an interned object.
    nb_obj_t s = S("caf\xC3\xA9 not interned");
    nb_obj_t b = call(s, "encode", {});
    EXPECT_EQ(repr(b), "b'caf\\xc3\\xa9 not interned'");
    // Encoding makes a new object over the same bytes and copies nothing.
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_str_t>(b)->data, nb_obj_to_ptr<nb_obj_str_t>(s)->data);
    EXPECT_EQ(text(call(b, "decode", {})), "caf\xC3\xA9 not interned");
    EXPECT_EQ(call(B("split"), "decode", {qs("utf-8")}), nb_obj_new_qstr(NB_QSTR_split));
    EXPECT_RAISES(call(B("\xC3"), "decode", {}), nb_type_UnicodeError, "");
    // Only the first character of a hex separator is used, with all its bytes, so the colon after
    // é is dropped. For fromhex the receiver supplies just the result type. It accepts both letter
    // cases and skips whitespace around pairs: " 0A\t0b " gives the bytes 10 and 11.
    check_cases({
        {B("\x01\xff"), "hex", {S("-")}, "'01-ff'"},
        {B("\x01\xff"), "hex", {}, "'01ff'"},
        {B("\x01\xff\x02"),
         "hex",
         {S("\xC3\xA9:")},
         "'01\xC3\xA9"
         "ff\xC3\xA9"
         "02'"},
        {B(""), "hex", {}, "''"},
        {BA("\xab"), "hex", {}, "'ab'"},
        {B(""), "fromhex", {S("01 ff")}, "b'\\x01\\xff'"},
        {B(""), "fromhex", {S(" 0A\t0b ")}, "b'\\n\\x0b'"},
        {B(""), "fromhex", {S("")}, "b''"},
        {BA(""), "fromhex", {S("4142")}, "bytearray(b'AB')"},
    });
    // An odd number of digits leaves half a byte and is refused with the same message as a wrong
    // digit.
    EXPECT_RAISES(call(B(""), "fromhex", {S("1")}), nb_type_ValueError, "non-hex digit");
    EXPECT_RAISES(call(B(""), "fromhex", {S("0g")}), nb_type_ValueError, "non-hex digit");
    // Whitespace may separate pairs but not the two digits of one pair.
    EXPECT_RAISES(call(B(""), "fromhex", {S("0 1")}), nb_type_ValueError, "non-hex digit");
}

TEST_F(StrMethodsTest, ArgumentCountsAreChecked) {
    // The count of missing arguments leaves out the receiver, while the count in the next message
    // includes it: lower takes 1, the object itself, and was given 2.
    EXPECT_RAISES(call(S("abc"), "find", {}), nb_type_TypeError,
                  "function missing 1 required positional arguments");
    EXPECT_RAISES(call(S("abc"), "lower", {I(1)}), nb_type_TypeError,
                  "function takes 1 positional arguments but 2 were given");
    // splitlines accepts keywords, so an unknown one is reported by name.
    EXPECT_RAISES(call(S("abc"), "splitlines", {}, {{"other", nb_const_true}}), nb_type_TypeError,
                  "unexpected keyword argument 'other'");
    EXPECT_RAISES(call(S("abc"), "splitlines", {nb_const_true, nb_const_true}), nb_type_TypeError,
                  "extra positional arguments given");
}
