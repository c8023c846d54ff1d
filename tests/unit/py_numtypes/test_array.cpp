// bytearray, array and memoryview: construction, printing, items and slices, growth, views
// that share memory, operators, and the checked sizes.

#include "num_support.h"

#include "py/gc.h"
#include "py/objarray.h"
#include "py/runtime.h"

namespace {

class ArrayTest : public NumTest {};

// Goes through the type's constructor, so a value that does not fit the typecode raises while the
// array is being built; such calls belong inside raised().
nb_obj_t A(const char *code, std::initializer_list<nb_obj_t> items) {
    return make(&nb_type_array, {S(code), L(items)});
}
nb_obj_t MV(nb_obj_t o) {
    return make(&nb_type_memoryview, {o});
}
nb_obj_t none() {
    return nb_const_none;
}

// The tables hold functions instead of finished objects, so every case is built in its loop, and
// the failing ones raise under raised() where the exception can be caught.
TEST_F(ArrayTest, Construction) {
    struct {
        std::function<nb_obj_t()> make_it;
        const char *want;
    } cases[] = {
        {[] { return make(&nb_type_bytearray, {}); }, "bytearray(b'')"},
        {[] { return make(&nb_type_bytearray, {I(3)}); }, "bytearray(b'\\x00\\x00\\x00')"},
        {[] {
             return make(&nb_type_bytearray, {S("ab"), S("utf-8")});
         },
         "bytearray(b'ab')"},
        {[] {
             return make(&nb_type_bytearray, {L({I(1), I(255)})});
         },
         "bytearray(b'\\x01\\xff')"},
        {[] { return make(&nb_type_bytearray, {MV(B("xy"))}); }, "bytearray(b'xy')"},
        {[] {
             // A bytes argument is taken as raw storage, not as item values: 01 00 00 00 is one
             // little-endian 4-byte item, 1. A list of the same four numbers would give four
             // items.
             return make(&nb_type_array, {S("i"), B(std::string("\x01\0\0\0", 4))});
         },
         "array('i', [1])"},
        {[] { return make(&nb_type_array, {S("f")}); }, "array('f')"},
        {[] {
             return A("h", {I(-1), I(2)});
         },
         "array('h', [-1, 2])"},
        {[] {
             // An int given to a floating typecode is converted, so 2 prints as 2.0.
             return A("d", {F(0.5f), I(2)});
         },
         "array('d', [0.5, 2.0])"},
        {[] { return A("Q", {Z("18446744073709551615")}); }, "array('Q', [18446744073709551615])"},
        {[] {
             return make(&nb_type_array, {S("B"), BA("ab")});
         },
         "array('B', [97, 98])"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(c.make_it()), c.want);
    }
    struct {
        std::function<void()> f;
        const char *want;
    } errors[] = {
        {[] { make(&nb_type_bytearray, {S("ab")}); },
         "TypeError: string argument without an encoding"},
        {[] {
             make(&nb_type_bytearray, {I(2), I(3)});
         },
         "TypeError: wrong number of arguments"},
        {[] { make(&nb_type_bytearray, {I(-1)}); }, "ValueError: negative count"},
        {[] {
             // One byte cannot fill a 4-byte item, so raw input of this length is refused instead
             // of being padded or cut.
             make(&nb_type_array, {S("i"), B("\x01")});
         },
         "ValueError: bytes length not a multiple of item size"},
        {[] { make(&nb_type_array, {S("x")}); }, "ValueError: bad typecode"},
        {[] { make(&nb_type_array, {S("z")}); }, "ValueError: bad typecode"},
        {[] { A("B", {I(256)}); }, "OverflowError: value must fit in 1 byte(s)"},
        {[] { A("I", {I(-1)}); }, "OverflowError: value must fit in 4 byte(s)"},
        {[] { A("i", {F(1.0f)}); }, "TypeError: can't convert float to int"},
        {[] { MV(I(1)); }, "TypeError: object with buffer protocol required"},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(raised(e.f), e.want);
    }
}

// An iterable whose __len__ is wrong: it claims `claimed` items and yields `actual`.
struct liar_t {
    // base stays first because the runtime finds an object's type at its start.
    nb_obj_base_t base;
    nb_int_t claimed;
    nb_int_t actual;
};
// This is laid over the iterator buffer supplied by the caller, so it must not outgrow
// nb_obj_iter_buf_t. iternext directly follows base, where the polymorphic iterator type expects
// the function to call.
struct liar_it_t {
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    liar_t *liar;
    nb_int_t cur;
};
nb_obj_t liar_next(nb_obj_t self) {
    liar_it_t *it = nb_obj_to_ptr<liar_it_t>(self);
    // The items are 0, 1, 2 and so on, so the item at index k is k and the last is actual - 1,
    // which the test relies on. A null object ends the iteration.
    return it->cur < it->liar->actual ? I(it->cur++) : NB_OBJ_NULL;
}
nb_obj_t liar_getiter(nb_obj_t o, nb_obj_iter_buf_t *buf) {
    // No heap object is made: the iterator lives in buf and is valid just as long as the caller's
    // buffer is.
    liar_it_t *it = reinterpret_cast<liar_it_t *>(buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = liar_next;
    it->liar = nb_obj_to_ptr<liar_t>(o);
    it->cur = 0;
    return NB_OBJ_FROM_PTR(it);
}
nb_obj_t liar_unary(nb_unary_op_t op, nb_obj_t o) {
    // Null tells the runtime that an operator is not supported; the length is the one answer
    // given, and it comes from claimed, never from actual.
    return op == NB_UNARY_OP_LEN ? I(nb_obj_to_ptr<liar_t>(o)->claimed) : NB_OBJ_NULL;
}
NB_DEFINE_TYPE(liar_type, 2, NB_QSTR_object, NB_TYPE_FLAG_NONE, nb_slot_unary_op(liar_unary),
               nb_slot_getiter(liar_getiter));

TEST_F(ArrayTest, InitialiserDoesNotTrustLen) {
    // The pairs cover a length that is too small, so storage must grow while filling (2 claimed,
    // 40 yielded), one that is too large, so the unused part must not count as items (40 and 2), a
    // claim of nothing, and an honest one.
    for (auto [claimed, actual] : {std::pair<int, int>{2, 40}, {40, 2}, {0, 3}, {3, 3}}) {
        liar_t *l = nb_obj_malloc<liar_t>(&liar_type);
        l->claimed = claimed;
        l->actual = actual;
        nb_obj_t a = make(&nb_type_array, {S("i"), NB_OBJ_FROM_PTR(l)});
        // Small ints carry their value in the object word, so EXPECT_EQ compares them directly.
        // Floats, big ints and containers are compared by their repr() text instead.
        EXPECT_EQ(unary("len", a), I(actual)) << claimed << " " << actual;
        EXPECT_EQ(get(a, I(-1)), I(actual - 1));
        // The storage really holds every item: growing keeps them.
        call(a, "append", {I(99)});
        EXPECT_EQ(get(a, I(actual - 1)), I(actual - 1));
        // The appended item must land right after the last yielded one, at index actual, whatever
        // length was claimed.
        EXPECT_EQ(get(a, I(actual)), I(99));
    }
}

TEST_F(ArrayTest, ItemsAndSlices) {
    nb_obj_t a = BA("abcdef");
    // Reading one item of a bytearray gives an int, here the code of 'f', while a slice gives a
    // new bytearray.
    EXPECT_EQ(get(a, I(-1)), I('f'));
    set(a, I(0), I('A'));
    EXPECT_EQ(bytes_of(a), "Abcdef");
    EXPECT_EQ(repr(get(a, slice(I(1), I(3), none()))), "bytearray(b'bc')");
    EXPECT_EQ(repr(get(a, slice(I(-2), none(), none()))), "bytearray(b'ef')");
    // A start beyond the stop is an empty slice and not an error, unlike the single index 6 below.
    EXPECT_EQ(repr(get(a, slice(I(5), I(2), none()))), "bytearray(b'')");
    EXPECT_EQ(raised([&] { get(a, I(6)); }), "IndexError: index out of range");
    EXPECT_EQ(raised([&] { get(a, slice(none(), none(), I(2))); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    // A null value is how the runtime expresses deletion of an item.
    EXPECT_EQ(raised([&] { nb_obj_subscr(a, I(0), NB_OBJ_NULL); }),
              "TypeError: 'bytearray' object doesn't support item deletion");
    EXPECT_EQ(raised([&] { set(a, I(0), I(256)); }), "OverflowError: value must fit in 1 byte(s)");

    // Indexes and slice bounds count items, not bytes: with 2-byte items, the slice from 1 starts
    // at byte 2. The value -32768 stored next is the lowest that fits.
    nb_obj_t h = A("h", {I(1), I(2), I(3)});
    EXPECT_EQ(repr(get(h, slice(I(1), none(), none()))), "array('h', [2, 3])");
    set(h, I(2), I(-32768));
    EXPECT_EQ(repr(h), "array('h', [1, 2, -32768])");
}

// A replacement of another length moves the tail. In the first case two bytes give way to four, so
// "def" moves from offset 3 to 5 and the length goes from 6 to 8; in the second, four bytes vanish
// and "ef" moves down to offset 0.
TEST_F(ArrayTest, SliceAssignmentResizes) {
    struct {
        const char *start;
        nb_int_t lo, hi;
        nb_obj_t (*value)();
        const char *want;
    } cases[] = {
        {"abcdef", 1, 3, [] { return B("XYZW"); }, "bytearray(b'aXYZWdef')"},
        {"abcdef", 0, 4, [] { return B(""); }, "bytearray(b'ef')"},
        {"abcdef", 6, 6, [] { return BA("gh"); }, "bytearray(b'abcdefgh')"},
        {"abcdef", 2, 4, [] { return B("xy"); }, "bytearray(b'abxyef')"},
        {"abcdef", 0, 6, [] { return MV(B("z")); }, "bytearray(b'z')"},
        {"ab", 0, 0,
         [] {
             // The source is an array of another type, but its items are one byte wide like the
             // target's, so the bytes are inserted as they are.
             return make(&nb_type_array, {S("b"), L({I(1), I(2)})});
         },
         "bytearray(b'\\x01\\x02ab')"},
    };
    for (const auto &c : cases) {
        nb_obj_t a = BA(c.start);
        set(a, slice(I(c.lo), I(c.hi), none()), c.value());
        EXPECT_EQ(repr(a), c.want);
    }
    // The source may be the target itself, or a view of it.
    nb_obj_t a = BA("abc");
    set(a, slice(I(0), I(1), none()), a);
    // "a" is replaced by the whole old value "abc", and the old tail "bc" follows. The source must
    // be read as it was before the assignment, even though the target's storage grows and may
    // move.
    EXPECT_EQ(repr(a), "bytearray(b'abcbc')");
    // Here source and tail overlap. Moving the tail "bcdef" to offset 4 overwrites bytes 4 and 5
    // of the source at offsets 2 to 5, so copying afterwards from the same place would insert
    // "cdbc" instead of "cdef".
    nb_obj_t b = BA("abcdef");
    set(b, slice(I(0), I(1), none()), get(MV(b), slice(I(2), none(), none())));
    EXPECT_EQ(repr(b), "bytearray(b'cdefbcdef')");
    // Signed and unsigned items of equal width are compatible. The empty slice 1:1 removes
    // nothing, so this is a pure insertion before the item 2.
    nb_obj_t h = A("h", {I(1), I(2)});
    set(h, slice(I(1), I(1), none()), A("H", {I(7), I(8)}));
    EXPECT_EQ(repr(h), "array('h', [1, 7, 8, 2])");
    // Two bytes would fill exactly one item of h, yet they are refused: compatibility depends on
    // the width of the source's items, not on its total size.
    EXPECT_EQ(raised([&] { set(h, slice(I(0), I(1), none()), B("ab")); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raised([&] { set(h, slice(I(0), I(1), none()), A("i", {I(1)})); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raised([&] { set(h, slice(I(0), I(1), none()), L({I(1)})); }),
              "NotImplementedError: array/bytes required on right side");
}

TEST_F(ArrayTest, ViewsShareMemory) {
    nb_obj_t ba = BA("abcd");
    // The window covers bytes 1 and 2 of ba, so index 0 of m is index 1 of ba, and both see each
    // other's writes.
    nb_obj_t m = get(MV(ba), slice(I(1), I(3), none()));
    set(m, I(0), I(65));
    EXPECT_EQ(repr(ba), "bytearray(b'aAcd')");
    EXPECT_EQ(unary("len", m), I(2));
    EXPECT_EQ(get(m, I(1)), I('c'));
    EXPECT_EQ(bytes_of(m), "Ac");
    set(m, slice(I(0), I(2), none()), B("XY"));
    EXPECT_EQ(repr(ba), "bytearray(b'aXYd')");
    // A view of a view keeps the window.
    nb_obj_t mm = MV(m);
    EXPECT_EQ(bytes_of(mm), "XY");
    // Window offsets add up: mm starts at byte 1 of ba and the slice starts one further, at the
    // 'Y' in byte 2. Copying into a bytearray makes the viewed content printable.
    EXPECT_EQ(repr(make(&nb_type_bytearray, {get(mm, slice(I(1), none(), none()))})),
              "bytearray(b'Y')");
    // Iteration walks the window only.
    nb_obj_iter_buf_t buf;
    nb_obj_t it = nb_getiter(m, &buf);
    EXPECT_EQ(nb_iternext(it), I('X'));
    EXPECT_EQ(nb_iternext(it), I('Y'));
    // The underlying bytearray still has a 'd' after the window, so the end must come from the
    // view's own length.
    EXPECT_EQ(nb_iternext(it), NB_OBJ_NULL);

    // bytes are immutable, so a view of them refuses both item and slice stores.
    nb_obj_t ro = MV(B("ab"));
    EXPECT_EQ(raised([&] { set(ro, I(0), I(1)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    EXPECT_EQ(raised([&] { set(ro, slice(I(0), I(1), none()), B("x")); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    nb_buffer_info_t info;
    // The same rule holds at the buffer level, where a request for write access is answered with
    // false; the view of a bytearray grants it.
    EXPECT_FALSE(nb_get_buffer(ro, &info, NB_BUFFER_WRITE));
    EXPECT_TRUE(nb_get_buffer(m, &info, NB_BUFFER_WRITE));
}

// A view has no say over the size of the storage it looks at, so longer and shorter replacements
// both fail. A replacement of equal length is accepted, as ViewsShareMemory shows.
TEST_F(ArrayTest, ViewsCannotResizeTheirBuffer) {
    nb_obj_t ba = BA("abcd");
    nb_obj_t m = MV(ba);
    EXPECT_EQ(raised([&] { set(m, slice(I(0), I(2), none()), B("xyz")); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raised([&] { set(m, slice(I(0), I(2), none()), B("")); }),
              "ValueError: lhs and rhs should be compatible");
    // The message names __add__ although the operator is +=, since the in-place form ends in the
    // plain addition, which a memoryview does not support.
    EXPECT_EQ(raised([&] { op(m, "+=", B("x")); }),
              "TypeError: unsupported types for __add__: 'memoryview', 'bytes'");
    // *= falls back to *, which makes a new object and leaves the viewed one alone.
    EXPECT_EQ(repr(op(m, "*=", I(2))), "bytearray(b'abcdabcd')");
    EXPECT_EQ(bytes_of(ba), "abcd");
    EXPECT_EQ(raised([&] { call(m, "append", {I(1)}); }),
              "AttributeError: 'memoryview' object has no attribute 'append'");
}

TEST_F(ArrayTest, ViewOfAGrowingBytearrayKeepsItsOldBlock) {
    nb_obj_t ba = BA("abcdefgh");
    nb_obj_t m = MV(ba);
    // The raw storage address is kept to notice when growth has moved the items to another block.
    void *old_items = nb_obj_to_ptr<nb_obj_array_t>(ba)->items;
    // Grow until the storage has to move.
    for (int i = 0; i < 200 && nb_obj_to_ptr<nb_obj_array_t>(ba)->items == old_items; ++i) {
        call(ba, "extend", {B(std::string(64, 'z'))});
        // Something right behind the storage blocks growth in place.
        make(&nb_type_bytearray, {I(16)});
    }
    // The rest means nothing unless the storage moved, so this is an ASSERT that stops the test.
    // The loop's limit of 200 rounds ensures that this line is reached even if the address never
    // changes.
    ASSERT_NE(nb_obj_to_ptr<nb_obj_array_t>(ba)->items, old_items);
    set(ba, I(0), I('!'));
    // The old block is the view's now: a collection keeps it, and fresh allocations do not
    // reuse it.
    gc_collect();
    // These blocks have the size of the original content. If the old block had been released, one
    // of them could take its place and the view would show 'Q' bytes.
    for (int i = 0; i < 64; ++i) {
        make(&nb_type_bytearray, {B(std::string(8, 'Q'))});
    }
    // The view still reads 'a' at index 0, because the '!' was written into the bytearray's new
    // block. After the move the two no longer share memory.
    EXPECT_EQ(bytes_of(m), "abcdefgh");
    EXPECT_EQ(get(ba, I(0)), I('!'));
    EXPECT_EQ(get(ba, I(8)), I('z'));
}

TEST_F(ArrayTest, Cast) {
    // Four zero bytes, viewed below as one 4-byte int and as two 2-byte ints over the same
    // storage.
    nb_obj_t m = MV(make(&nb_type_bytearray, {I(4)}));
    nb_obj_t mi = call(m, "cast", {S("i")});
    EXPECT_EQ(unary("len", mi), I(1));
    set(mi, I(0), I(-2));
    // -2 is stored little-endian as fe ff ff ff. The 2-byte item at index 1 covers the last two
    // bytes, ff ff, and so reads -1.
    EXPECT_EQ(bytes_of(m), "\xfe\xff\xff\xff");
    EXPECT_EQ(repr(get(call(m, "cast", {S("h")}), I(1))), "-1");
    EXPECT_EQ(repr(call(mi, "hex", {})), "'feffffff'");
    EXPECT_EQ(raised([] { call(MV(B("abc")), "cast", {S("h")}); }),
              "TypeError: memoryview: length is not a multiple of itemsize");
    EXPECT_EQ(raised([] { call(MV(B("ab")), "cast", {S("?")}); }), "ValueError: bad typecode");
    // Dropping one byte leaves a length of 4, which suits a 4-byte item, but a window that starts
    // at byte 1. This isolates the offset check from the length check above.
    nb_obj_t odd = get(MV(BA("abcde")), slice(I(1), none(), none()));
    EXPECT_EQ(raised([&] { call(odd, "cast", {S("i")}); }),
              "TypeError: memoryview: offset is not a multiple of itemsize");
    // The slice starts at item 2 of 2-byte items, which is byte 4. The offset must be judged in
    // bytes, since 2 taken as it stands would not be a multiple of 4 and the cast would be
    // refused.
    nb_obj_t even = get(call(MV(BA("abcdefgh")), "cast", {S("h")}), slice(I(2), none(), none()));
    EXPECT_EQ(bytes_of(call(even, "cast", {S("i")})), "efgh");
    // A read-only view stays read-only.
    EXPECT_EQ(raised([] { set(call(MV(B("abcd")), "cast", {S("i")}), I(0), I(1)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
}

TEST_F(ArrayTest, GrowthByAppendAndExtend) {
    nb_obj_t a = A("i", {});
    // Growth moves the item storage, not the array object, so r stays valid through the appends
    // and extends below.
    nb_obj_array_t *r = nb_obj_to_ptr<nb_obj_array_t>(a);
    call(a, "append", {I(1)});
    // len and free both count items: the first append reserves room for 8, of which 1 is used and
    // 7 remain. The following extend by two fits in that room and leaves 5.
    EXPECT_EQ(r->len, 1u);
    EXPECT_EQ(r->free, 7u); // grows by 8 items
    call(a, "extend", {A("i", {I(2), I(3)})});
    EXPECT_EQ(r->free, 5u);
    // Six items meet five free places, so the storage has to grow in the middle of taking items
    // from a list.
    call(a, "extend", {L({I(4), I(5), I(6), I(7), I(8), I(9)})});
    EXPECT_EQ(repr(a), "array('i', [1, 2, 3, 4, 5, 6, 7, 8, 9])");
    // The source grows along with the target, so its length must be fixed before copying: 9 items
    // are added to 9, and the last is again 9. A length read anew would never be reached.
    call(a, "extend", {a});
    EXPECT_EQ(unary("len", a), I(18));
    EXPECT_EQ(get(a, I(17)), I(9));
    EXPECT_EQ(raised([&] { call(a, "append", {F(1.0f)}); }),
              "TypeError: can't convert float to int");
    // The failed append must not have counted the rejected item.
    EXPECT_EQ(unary("len", a), I(18));
    EXPECT_EQ(raised([&] { call(a, "extend", {I(3)}); }), "TypeError: 'int' object isn't iterable");
}

// Some cases fix less obvious rules. 256 > 1 for 2-byte items needs a comparison by value, as the
// stored bytes 00 01 sort below 01 00. Adding three bytes to a 2-byte array takes one whole item,
// 2, and drops the odd byte. Equality with an int or a str is False, not an error.
TEST_F(ArrayTest, Operators) {
    struct {
        nb_obj_t (*lhs)();
        const char *op;
        nb_obj_t (*rhs)();
        const char *want;
    } cases[] = {
        {[] { return BA("a"); }, "==", [] { return B("a"); }, "True"},
        {[] { return BA("a"); }, "==", [] { return I(5); }, "False"},
        {[] { return BA("a"); }, "==", [] { return S("a"); }, "False"},
        {[] { return BA("a"); }, "<", [] { return BA("b"); }, "True"},
        {[] { return BA("ab"); }, "<", [] { return BA("a"); }, "False"},
        {[] { return BA("a"); }, "<=", [] { return B("ab"); }, "True"},
        {[] { return A("H", {I(256)}); }, ">", [] { return A("H", {I(1)}); }, "True"},
        {[] { return A("i", {I(1)}); }, "==", [] { return A("i", {I(1)}); }, "True"},
        {[] { return MV(B("ab")); }, "==", [] { return B("ab"); }, "True"},
        {[] { return BA("ab"); }, "+", [] { return B("cd"); }, "bytearray(b'abcd')"},
        {[] { return A("h", {I(1)}); }, "+", [] { return B(std::string("\x02\0\x03", 3)); },
         "array('h', [1, 2])"},
        {[] { return BA("ab"); }, "*", [] { return I(3); }, "bytearray(b'ababab')"},
        {[] { return I(2); }, "*", [] { return BA("ab"); }, "bytearray(b'abab')"},
        {[] { return BA("ab"); }, "*", [] { return I(-1); }, "bytearray(b'')"},
        {[] { return MV(B("ab")); }, "*", [] { return I(2); }, "array('B', [97, 98, 97, 98])"},
        {[] { return B("bc"); }, "in", [] { return BA("abc"); }, "True"},
        {[] { return B(""); }, "in", [] { return BA(""); }, "True"},
        {[] { return B("ca"); }, "in", [] { return BA("abc"); }, "False"},
        {[] { return B("a"); }, "in", [] { return A("b", {I(97)}); }, "False"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(op(c.lhs(), c.op, c.rhs())), c.want) << c.op;
    }
    // Arrays do not compare in every combination: different item widths, ordering of signed items
    // and equality of floats raise instead of giving an answer from the raw bytes, which for
    // floats would make 0.0 and -0.0 differ.
    EXPECT_EQ(raised([] { op(A("i", {I(1)}), "==", A("h", {I(1)})); }), "NotImplementedError");
    EXPECT_EQ(raised([] { op(A("b", {I(1)}), "<", A("b", {I(2)})); }), "NotImplementedError");
    EXPECT_EQ(raised([] { op(A("f", {I(1)}), "==", A("f", {I(1)})); }), "NotImplementedError");
    EXPECT_EQ(raised([] { op(I(1), "in", BA("\x01")); }), "NotImplementedError");
    EXPECT_EQ(raised([] { op(S("x"), "in", BA("x")); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    EXPECT_EQ(raised([] { op(BA("a"), "+", I(1)); }),
              "TypeError: object with buffer protocol required");
    EXPECT_EQ(raised([] { op(BA("a"), "<", I(1)); }),
              "TypeError: unsupported types for __lt__: 'bytearray', 'int'");
    nb_obj_t a = BA("ab");
    // Comparing the object words checks identity: the in-place operators must return the very same
    // bytearray, changed, and not a new one.
    EXPECT_EQ(op(a, "+=", B("c")), a);
    EXPECT_EQ(op(a, "*=", I(2)), a);
    EXPECT_EQ(repr(a), "bytearray(b'abcabc')");
    EXPECT_EQ(unary("bool", BA("")), nb_const_false);
    EXPECT_EQ(raised([] { unary("hash", BA("")); }),
              "TypeError: unsupported type for __hash__: 'bytearray'");
}

// Comparisons look at the first 11 characters, the length of "MemoryError", so the wording of the
// message after it stays free.
TEST_F(ArrayTest, SizesAreChecked) {
    // 2^29 items of 8 bytes is 2^32 bytes: the product must not wrap to 0.
    EXPECT_EQ(raised([] { op(A("q", {I(1)}), "*", I(1 << 29)); }).substr(0, 11), "MemoryError");
    // This count is 2^70, too large for a 64-bit size, so it must be refused before it is cut down
    // to a machine word.
    EXPECT_EQ(raised([] { op(BA("ab"), "*", Z("1180591620717411303424")); }).substr(0, 11),
              "MemoryError");
    nb_obj_t q = A("q", {I(7)});
    EXPECT_EQ(raised([&] { op(q, "*=", I(1 << 29)); }).substr(0, 11), "MemoryError");
    EXPECT_EQ(repr(q), "array('q', [7])"); // unchanged after the failure
    nb_obj_t big = BA("abc");
    // 1431655766 times 3 bytes is 4294967298, or 2^32 + 2. Wrapped to 32 bits it would look like a
    // request for 2 bytes, and the repeat would then write far past them.
    EXPECT_EQ(raised([&] { op(big, "*=", Z("1431655766")); }).substr(0, 11), "MemoryError");
    EXPECT_EQ(bytes_of(big), "abc");
    // Nothing wraps here: the size is simply far beyond the test's heap, so the allocation itself
    // has to fail.
    EXPECT_EQ(raised([] { make(&nb_type_bytearray, {I(0x3fffffff)}); }).substr(0, 11),
              "MemoryError");
}

} // namespace
