// The str and bytes types: creation, equality, repr, indexing, operators, constructors.

#include <cstring>

#include "py/misc.h"
#include "py/objstr_deps.h"
#include "str_support.h"

using StrTypeTest = StrTest;

// An nb_obj_t is compared here as a plain value, so EXPECT_EQ on two of them proves they are the
// same object, not merely equal text. The test for interned strings depends on that: both ways of
// naming "append" must give one value.
TEST_F(StrTypeTest, InternedTextIsNeverDuplicated) {
    nb_obj_t a = S("append"); // a built-in name
    EXPECT_TRUE(nb_obj_is_qstr(a));
    EXPECT_EQ(a, nb_obj_new_qstr(NB_QSTR_append));
    nb_obj_t e = S("");
    EXPECT_EQ(e, nb_obj_new_qstr(NB_QSTR_));
    nb_obj_t h = S("not interned text");
    EXPECT_TRUE(nb_obj_is_exact_type(h, &nb_type_str));
    // A finished buffer holding interned text gives the interned string.
    vstr_t v;
    // The capacity of 16 is more than the five bytes of "split" need, so the text sits in a buffer
    // of its own before the lookup happens.
    vstr_init(&v, 16);
    vstr_add_str(&v, "split");
    EXPECT_EQ(nb_obj_new_str_from_vstr(&v), nb_obj_new_qstr(NB_QSTR_split));
    // The buffer is given up even though the result is an existing string and holds none of it. A
    // caller must not read or extend v after a successful finish.
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(StrTypeTest, FinishedBufferIsTakenOverShrunk) {
    vstr_t v;
    // 64 bytes are reserved for 14 bytes of text, which leaves a tail that finishing has to give
    // back.
    vstr_init(&v, 64);
    vstr_add_str(&v, "some long text");
    // The address is saved first because a successful finish can take the buffer away from v, as
    // the interned case above shows.
    const char *buf = v.buf;
    nb_obj_t o = nb_obj_new_str_from_vstr(&v);
    const nb_obj_str_t *r = nb_obj_to_ptr<const nb_obj_str_t>(o);
    EXPECT_EQ(reinterpret_cast<const char *>(r->data), buf); // shrunk in place, not copied
    EXPECT_EQ(gc_nbytes(r->data), 16u);                      // 15 bytes round to one block
    // The text is followed by a zero byte that len does not count: len is 14, so this reads
    // data[14].
    EXPECT_EQ(r->data[r->len], 0);
    // The hash is stored in the object at creation. It must come from the same function as the
    // hashes of interned strings, or equal texts of the two kinds would hash differently.
    EXPECT_EQ(r->hash, qstr_compute_hash(r->data, r->len));
    EXPECT_EQ(text(o), "some long text");
}

TEST_F(StrTypeTest, InvalidUtf8RaisesUnicodeError) {
    // 0xC3 opens a two-byte sequence, but the text ends before the second byte.
    EXPECT_RAISES(S("\xC3"), nb_type_UnicodeError, "");
    // These three bytes have the shape of a valid sequence but encode U+D800, a surrogate, which
    // UTF-8 forbids. A check of lead and continuation bytes alone would let it through.
    EXPECT_RAISES(S("\xED\xA0\x80"), nb_type_UnicodeError, "");
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "\xFF");
    EXPECT_RAISES(nb_obj_new_str_from_vstr(&v), nb_type_UnicodeError, "");
    EXPECT_EQ(v.len, 1u); // the input is unchanged
}

TEST_F(StrTypeTest, EqualityAndHash) {
    nb_obj_t a = S("not interned text");
    // The copy is made with an explicit length of 17 bytes and gives a second heap object with the
    // same text.
    nb_obj_t b = nb_obj_new_str_copy(&nb_type_str,
                                     reinterpret_cast<const uint8_t *>("not interned text"), 17);
    // The objects must differ, or the next check could succeed by identity without comparing any
    // text.
    EXPECT_NE(a, b);
    EXPECT_TRUE(nb_obj_str_equal(a, b));
    // Only the last byte differs and the lengths agree, so the comparison has to reach the end of
    // the text.
    EXPECT_FALSE(nb_obj_str_equal(a, S("not interned texT")));
    // A heap copy of an interned name equals it and hashes alike.
    nb_obj_t q = nb_obj_new_qstr(NB_QSTR_append);
    // S would return the interned object for this text, so the copy function is called directly to
    // get the heap form.
    nb_obj_t h = nb_obj_new_str_copy(&nb_type_str, reinterpret_cast<const uint8_t *>("append"), 6);
    // The operands are of different kinds, so both orders are checked.
    EXPECT_TRUE(nb_obj_str_equal(q, h));
    EXPECT_TRUE(nb_obj_str_equal(h, q));
    EXPECT_EQ(nb_obj_str_get_hash(q), nb_obj_str_get_hash(h));
    EXPECT_EQ(nb_obj_str_bytes_hash(h), qstr_hash(NB_QSTR_append));
}

TEST_F(StrTypeTest, ReprOfStr) {
    struct {
        std::string text;
        const char *want;
    } cases[] = {
        {"abc", "'abc'"},
        {"it's", "\"it's\""}, // single quote only: double quotes
        {"'\"", "'\\'\"'"},   // both: single quotes, the single one escaped
        {"a\\b", "'a\\\\b'"},
        {"\n\r\t", "'\\n\\r\\t'"},
        {std::string("\0", 1), "'\\x00'"},
        {"\x7f", "'\\x7f'"},
        {"\xC2\xA0", "'\\xa0'"},    // U+00A0
        {"\xC2\xAD", "'\\xad'"},    // soft hyphen
        {"\xC3\xA9", "'\xC3\xA9'"}, // é itself
        {"\xE2\x80\xA8", "'\\u2028'"},
        {"\xE2\x80\x8B", "'\\u200b'"},
        {"\xEF\xBF\xBF", "'\\uffff'"},
        {"\xF0\x9F\xBF\xBF", "'\\U0001ffff'"},
        {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(repr(S(c.text)), c.want) << c.text;
    }
    EXPECT_EQ(printed(S("it's"), PRINT_STR), "it's");
}

TEST_F(StrTypeTest, ReprOfBytesAndJson) {
    EXPECT_EQ(repr(B("ab")), "b'ab'");
    // The quote rule is that of str, so with both kinds present the single one is escaped. Bytes
    // from 0x80 up are escaped too, since they stand for no character.
    EXPECT_EQ(repr(B("\x01\xff'\"")), "b'\\x01\\xff\\'\"'");
    EXPECT_EQ(repr(B("it's")), "b\"it's\"");
    EXPECT_EQ(repr(B("\x7f\n")), "b'\\x7f\\n'");
    EXPECT_EQ(printed(B("\x01x"), PRINT_STR), "b'\\x01x'"); // str() of bytes is the repr
    EXPECT_EQ(printed(B("\x01x"), PRINT_RAW), "\x01x");
    EXPECT_EQ(printed(S("a\"b\\\n\x01\xC3\xA9"), PRINT_JSON), "\"a\\\"b\\\\\\n\\u0001\xC3\xA9\"");
}

TEST_F(StrTypeTest, CharacterIndexing) {
    nb_obj_t s = S("a\xC3\xA9z"); // aéz
    // The string has four bytes but three characters, so index 1 must return both bytes of é.
    EXPECT_EQ(text(subscr(s, I(1))), "\xC3\xA9");
    EXPECT_EQ(text(subscr(s, I(-2))), "\xC3\xA9");
    EXPECT_EQ(text(subscr(s, I(-1))), "z");
    EXPECT_TRUE(nb_obj_is_qstr(subscr(s, I(0)))); // characters come back interned
    EXPECT_EQ(text(subscr(S("\xC3\xA9"), I(0))), "\xC3\xA9");
    // The length also counts characters: two bytes, one character.
    EXPECT_EQ(
        nb_obj_small_int_value(nb_type_get_unary_op(&nb_type_str)(NB_UNARY_OP_LEN, S("\xC3\xA9"))),
        1);
    // Byte 3 exists and holds the z, but there is no character 3. An index checked against the
    // byte length would wrongly succeed.
    EXPECT_RAISES(subscr(s, I(3)), nb_type_IndexError, "string index out of range");
    EXPECT_RAISES(subscr(s, I(-4)), nb_type_IndexError, "string index out of range");
    EXPECT_RAISES(subscr(s, S("x")), nb_type_TypeError, "string indices must be integers, not str");
    EXPECT_RAISES(subscr(S(""), I(0)), nb_type_IndexError, "string index out of range");
}

TEST_F(StrTypeTest, Slicing) {
    nb_obj_t s = S("h\xC3\xA9llo");
    nb_obj_t none = nb_const_none;
    // The bounds are character positions, and None leaves a side open. With five characters, -3
    // becomes 2 and gives "llo", while -99 and 99 are clamped to 0 and 5. A start beyond the stop,
    // as in 3 to 1, gives empty text and no error.
    struct {
        nb_obj_t start, stop;
        const char *want;
    } cases[] = {
        {I(1), I(3), "\xC3\xA9l"},       {none, I(2), "h\xC3\xA9"}, {I(-3), none, "llo"},
        {I(-99), I(99), "h\xC3\xA9llo"}, {I(3), I(1), ""},          {I(5), none, ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(text(subscr(s, slice(c.start, c.stop))), c.want);
    }
    EXPECT_EQ(subscr(s, slice(I(2), I(2))), nb_obj_new_qstr(NB_QSTR_));
    // An explicit step of 1 is accepted like a missing one.
    EXPECT_EQ(text(subscr(s, slice(I(0), I(2), I(1)))), "h\xC3\xA9");
    EXPECT_RAISES(subscr(S("abc"), slice(none, none, I(2))), nb_type_NotImplementedError,
                  "only slices with step=1 (aka None) are supported");
    EXPECT_RAISES(subscr(B("abc"), slice(none, none, I(-1))), nb_type_NotImplementedError,
                  "only slices with step=1 (aka None) are supported");
}

TEST_F(StrTypeTest, BytesIndexingAndSlicing) {
    nb_obj_t b = B("\x01\xff\x10");
    // Indexing bytes gives an unsigned integer, so 0xff is 255 and not -1.
    EXPECT_EQ(subscr(b, I(1)), I(255));
    EXPECT_EQ(subscr(b, I(-1)), I(16));
    EXPECT_EQ(text(subscr(b, slice(I(1), nb_const_none))), "\xff\x10");
    // A slice of one byte stays a bytes object, where an index would give an integer.
    EXPECT_TRUE(nb_obj_is_exact_type(subscr(b, slice(I(1), I(2))), &nb_type_bytes));
    EXPECT_EQ(subscr(b, slice(I(2), I(1))), nb_const_empty_bytes);
    EXPECT_RAISES(subscr(b, I(3)), nb_type_IndexError, "index out of range");
}

TEST_F(StrTypeTest, Iteration) {
    // One buffer serves both iterations, and the second starts only after the first has ended.
    nb_obj_iter_buf_t buf;
    nb_obj_t it = nb_getiter(S("a\xC3\xA9"), &buf);
    EXPECT_EQ(text(nb_iternext(it)), "a");
    EXPECT_EQ(text(nb_iternext(it)), "\xC3\xA9");
    // The end is reported by a null object, not by an exception.
    EXPECT_EQ(nb_iternext(it), NB_OBJ_NULL);
    it = nb_getiter(B("\x05\xfe"), &buf);
    EXPECT_EQ(nb_iternext(it), I(5));
    EXPECT_EQ(nb_iternext(it), I(254));
    EXPECT_EQ(nb_iternext(it), NB_OBJ_NULL);
}

TEST_F(StrTypeTest, BinaryOperations) {
    nb_obj_t abc = S("abc");
    EXPECT_EQ(text(binop(NB_BINARY_OP_ADD, abc, S("d\xC3\xA9"))), "abcd\xC3\xA9");
    EXPECT_EQ(binop(NB_BINARY_OP_ADD, abc, S("")), abc); // the other side as is
    EXPECT_EQ(binop(NB_BINARY_OP_ADD, S(""), abc), abc);
    EXPECT_EQ(text(binop(NB_BINARY_OP_MULTIPLY, S("ab"), I(3))), "ababab");
    // A negative count acts like zero and gives the shared empty string.
    EXPECT_EQ(binop(NB_BINARY_OP_MULTIPLY, S("ab"), I(-2)), nb_obj_new_qstr(NB_QSTR_));
    EXPECT_EQ(binop(NB_BINARY_OP_MULTIPLY, B("ab"), I(0)), nb_const_empty_bytes);
    EXPECT_EQ(binop(NB_BINARY_OP_CONTAINS, abc, S("bc")), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_CONTAINS, abc, S("")), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_CONTAINS, abc, S("cb")), nb_const_false);
    // When one text is a prefix of the other, the shorter is less. In the next check the first
    // byte decides, so "b" is greater although it is shorter.
    EXPECT_EQ(binop(NB_BINARY_OP_LESS, S("ab"), abc), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_MORE, S("b"), abc), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_LESS_EQUAL, abc, abc), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_MORE_EQUAL, S("ab"), abc), nb_const_false);
    EXPECT_EQ(binop(NB_BINARY_OP_LESS, B("\x7f"), B("\x80")), nb_const_true); // unsigned bytes
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, B("ab"), BA("ab")), nb_const_true);
    EXPECT_EQ(text(binop(NB_BINARY_OP_ADD, B("ab"), BA("cd"))), "abcd");
    EXPECT_EQ(binop(NB_BINARY_OP_ADD, abc, I(1)), NB_OBJ_NULL); // unsupported
    EXPECT_EQ(binop(NB_BINARY_OP_ADD, B("a"), S("b")), NB_OBJ_NULL);
    // Addition hands back null for an operand it can't use, but the containment test raises the
    // error itself.
    EXPECT_RAISES(binop(NB_BINARY_OP_CONTAINS, abc, I(5)), nb_type_TypeError,
                  "can't convert 'int' object to str implicitly");
}

TEST_F(StrTypeTest, RepetitionSizeNeverWraps) {
    // 8 * 2^29 wraps to 0 on 32 bits: it must be a MemoryError, not an empty or short string.
    raised_t r = catch_raise([] { binop(NB_BINARY_OP_MULTIPLY, S("ab"), I(NB_SMALL_INT_MAX)); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    r = catch_raise([] { binop(NB_BINARY_OP_MULTIPLY, S("abcdefgh"), I(1 << 29)); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // This product doesn't wrap at all; the plain allocation has to fail.
    r = catch_raise([] { binop(NB_BINARY_OP_MULTIPLY, B("x"), I(TEST_HEAP_BYTES)); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
}

TEST_F(StrTypeTest, StrConstructor) {
    const nb_obj_type_t *str = &nb_type_str;
    EXPECT_EQ(make(str, {}), nb_obj_new_qstr(NB_QSTR_));
    nb_obj_t h = S("not interned text");
    // A str argument is returned as it is, without a copy.
    EXPECT_EQ(make(str, {h}), h);
    EXPECT_EQ(text(make(str, {I(-12)})), "-12");
    EXPECT_EQ(text(make(str, {B("ab")})), "b'ab'");
    // decoding shares the bytes' data
    nb_obj_t b = B("caf\xC3\xA9 au lait");
    nb_obj_t s = make(str, {b, qs("utf-8")});
    EXPECT_EQ(text(s), "caf\xC3\xA9 au lait");
    // Both objects point at one buffer, which relies on neither type ever changing its data.
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_str_t>(s)->data, nb_obj_to_ptr<nb_obj_str_t>(b)->data);
    // The lookup of interned text comes before sharing, so known text still has a single object.
    EXPECT_EQ(make(str, {B("split"), qs("utf-8")}), nb_obj_new_qstr(NB_QSTR_split));
    // A bytearray can change later, so its storage can't back a str.
    EXPECT_EQ(text(make(str, {BA("x\xC3\xA9"), qs("utf-8")})), "x\xC3\xA9"); // copied
    EXPECT_RAISES(make(str, {B("\xff"), qs("utf-8")}), nb_type_UnicodeError, "");
    EXPECT_RAISES(make(str, {I(1), qs("utf-8")}), nb_type_TypeError,
                  "object with buffer protocol required");
    // The trailing 1 marks the two values as one keyword argument.
    EXPECT_RAISES(make(str, {qs("x"), qs("y")}, 1), nb_type_TypeError,
                  "function doesn't take keyword arguments");
}

TEST_F(StrTypeTest, BytesConstructor) {
    const nb_obj_type_t *bytes = &nb_type_bytes;
    EXPECT_EQ(make(bytes, {}), nb_const_empty_bytes);
    // An integer is a count of zero bytes. The expected text needs an explicit length because a
    // literal would end at the first zero.
    EXPECT_EQ(text(make(bytes, {I(3)})), std::string(3, '\0'));
    EXPECT_EQ(make(bytes, {I(0)}), nb_const_empty_bytes);
    EXPECT_EQ(text(make(bytes, {L({I(1), I(255)})})), "\x01\xff");
    EXPECT_EQ(text(make(bytes, {T({I(65)})})), "A");
    EXPECT_EQ(text(make(bytes, {BA("xy")})), "xy");
    nb_obj_t s = S("not interned text");
    nb_obj_t b = make(bytes, {s, qs("utf-8")});
    EXPECT_EQ(nb_obj_to_ptr<nb_obj_str_t>(b)->data, nb_obj_to_ptr<nb_obj_str_t>(s)->data);
    // 255 is accepted above and 256 is the first value refused.
    EXPECT_RAISES(make(bytes, {L({I(256)})}), nb_type_ValueError, "bytes value out of range");
    EXPECT_RAISES(make(bytes, {L({I(-1)})}), nb_type_ValueError, "bytes value out of range");
    EXPECT_RAISES(make(bytes, {qs("a")}), nb_type_TypeError, "string argument without an encoding");
    EXPECT_RAISES(make(bytes, {I(1), I(2)}), nb_type_TypeError, "wrong number of arguments");
    EXPECT_RAISES(make(bytes, {I(-1)}), nb_type_ValueError, "");
    EXPECT_RAISES(make(bytes, {I(NB_SMALL_INT_MAX)}), nb_type_MemoryError,
                  "memory allocation failed, allocating 1073741824 bytes");
}

TEST_F(StrTypeTest, AccessorsRefuseOtherTypes) {
    size_t len;
    EXPECT_RAISES(nb_obj_str_get_data(I(1), &len), nb_type_TypeError,
                  "can't convert 'int' object to str implicitly");
    EXPECT_RAISES(nb_obj_str_get_qstr(B("x")), nb_type_TypeError,
                  "can't convert 'bytes' object to str implicitly");
    qstr fresh = nb_obj_str_get_qstr(S("a fresh name")); // interns the heap str
    EXPECT_EQ(fresh, qstr_find_strn("a fresh name", 12));
    // Zero is ruled out so that two failed lookups can't pass as a match.
    EXPECT_NE(fresh, 0u);
    EXPECT_RAISES(nb_obj_str_intern_checked(I(3)), nb_type_TypeError, "keywords must be strings");
    nb_buffer_info_t info;
    EXPECT_TRUE(nb_get_buffer(S("ab"), &info, NB_BUFFER_READ));
    EXPECT_EQ(info.len, 2u);
    EXPECT_EQ(info.typecode, 'B');
    // A write request on immutable bytes is answered with false, not with an exception.
    EXPECT_FALSE(nb_get_buffer(B("ab"), &info, NB_BUFFER_WRITE));
}
