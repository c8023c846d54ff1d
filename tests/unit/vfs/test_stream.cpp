// The generic stream methods over in-memory files, and the native helpers over a scripted
// fixture stream (short transfers, EAGAIN, errors).

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "vfs_support.h"

#include "py/errno_values.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Checks the stream methods twice over: first on in-memory files called by method name, then on
// fixture streams whose read function plays back a list of steps. The fixtures hold no state of
// their own. Their read function finds its steps through the global script pointer, so that must
// point at a live Script before a read. read_from sets it for calls of the read method, while the
// test of nb_stream_rw sets it by hand.
class StreamTest : public VfsTest {};

// Without an initial value the constructor gets NB_OBJ_NULL, not None, which it refuses with a
// TypeError. An initial text ends at its first zero byte, as it is passed on as a plain C string.
nb_obj_t bytesio(const char *initial = nullptr) {
    return nb_obj_stringio_new(&nb_type_bytesio, initial ? vfs_b(initial) : NB_OBJ_NULL);
}
nb_obj_t stringio(const char *initial = nullptr) {
    return nb_obj_stringio_new(&nb_type_stringio, initial ? vfs_s(initial) : NB_OBJ_NULL);
}
nb_obj_t i(nb_int_t v) {
    return nb_obj_new_int(v);
}

TEST_F(StreamTest, ReadWholeThenPartsThenEnd) {
    std::vector<std::string> got;
    // The second stream is drained in parts: two bytes, the remaining one, then nothing. At the
    // end, read gives empty bytes rather than None, with no size and with -1 alike.
    PY(nb_obj_t s = bytesio("abc"); got.push_back(test_repr(vfs_call(s, "read")));
       nb_obj_t t = bytesio("abc"); got.push_back(test_repr(vfs_call(t, "read", {i(2)})));
       got.push_back(test_repr(vfs_call(t, "read"))); got.push_back(test_repr(vfs_call(t, "read")));
       got.push_back(test_repr(vfs_call(t, "read", {i(-1)}))));
    EXPECT_EQ(got, (std::vector<std::string>{"b'abc'", "b'ab'", "b'c'", "b''", "b''"}));
}

TEST_F(StreamTest, TextReadCountsCharacters) {
    std::string a, b;
    // Two characters are three bytes here. The second read asks for ten and gets the three that
    // are left.
    PY(nb_obj_t s = stringio("h\xc3\xa9llo"); a = vfs_data(vfs_call(s, "read", {i(2)}));
       b = vfs_data(vfs_call(s, "read", {i(10)})));
    EXPECT_EQ(a, "h\xc3\xa9");
    EXPECT_EQ(b, "llo");
}

TEST_F(StreamTest, SeekBeyondEndFillsWithZeros) {
    std::string value;
    nb_obj_t pos = NB_OBJ_NULL;
    // The write at 3 in an empty stream fills bytes 0 to 2 with zeros and leaves the position at
    // 4. Ten back from there would be -6, and a relative seek stops at 0 instead of failing.
    PY(nb_obj_t s = bytesio(); vfs_call(s, "seek", {i(3)}); vfs_call(s, "write", {vfs_b("x")});
       value = vfs_data(vfs_call(s, "getvalue")); pos = vfs_call(s, "seek", {i(-10), i(1)}));
    // The length is given because the literal begins with a zero byte and would otherwise make an
    // empty string.
    EXPECT_EQ(value, std::string("\0\0\0x", 4));
    EXPECT_EQ(pos, i(0));
    // An absolute negative position is an error, unlike the relative one above.
    EXPECT_EQ(vfs_errno([&] { vfs_call(bytesio(), "seek", {i(-1)}); }), NB_EINVAL);
    EXPECT_EQ(vfs_errno([&] { vfs_call(bytesio(), "seek", {i(0), i(7)}); }), NB_EINVAL);
}

TEST_F(StreamTest, FirstWriteCopiesTheBorrowedBytes) {
    std::string original, value;
    // The stream may share the bytes object's storage until it is written to. Bytes are immutable,
    // so the X must go into a copy: "Xbc" in the stream, "abc" still in b.
    PY(nb_obj_t b = vfs_b("abc"); nb_obj_t s = nb_obj_stringio_new(&nb_type_bytesio, b);
       vfs_call(s, "write", {vfs_b("X")}); original = vfs_data(b);
       value = vfs_data(vfs_call(s, "getvalue")));
    EXPECT_EQ(original, "abc");
    EXPECT_EQ(value, "Xbc");
}

TEST_F(StreamTest, ReadlineReadlinesAndIteration) {
    std::vector<std::string> lines, listed, iterated;
    PY(nb_obj_t s = stringio("a\nb");
       for (int k = 0; k < 3; ++k) lines.push_back(vfs_data(vfs_call(s, "readline")));
       listed.push_back(test_repr(vfs_call(stringio("x\ny\n"), "readlines")));
       nb_obj_t it = nb_getiter(stringio("p\nq"), nullptr);
       for (nb_obj_t l = nb_iternext(it); l != NB_OBJ_NULL; l = nb_iternext(it))
           iterated.push_back(vfs_data(l)));
    EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b", ""}));
    EXPECT_EQ(listed, (std::vector<std::string>{"['x\\n', 'y\\n']"}));
    EXPECT_EQ(iterated, (std::vector<std::string>{"p\n", "q"}));
}

TEST_F(StreamTest, ReadlineLimit) {
    std::vector<std::string> got;
    // The limit of 4 cuts the line, and the next call goes on from the cut; None means no limit. A
    // limit of 0 returns nothing even though data is waiting.
    PY(nb_obj_t s = bytesio("abcdef\n"); got.push_back(vfs_data(vfs_call(s, "readline", {i(4)})));
       got.push_back(vfs_data(vfs_call(s, "readline", {nb_const_none})));
       got.push_back(vfs_data(vfs_call(bytesio("xy"), "readline", {i(0)}))));
    EXPECT_EQ(got, (std::vector<std::string>{"abcd", "ef\n", ""}));
}

TEST_F(StreamTest, WriteOffsetAndLength) {
    struct Case {
        std::vector<nb_int_t> extra;
        const char *want;
        nb_int_t count;
    };
    // One extra argument is a length, two are an offset and a length. Lengths are cut to what is
    // there, so 10 writes 3 bytes, and a negative one means the rest: 1 and -1 give "bc". An
    // offset past the end, such as 5, writes nothing and returns 0.
    const Case cases[] = {
        {{}, "abc", 3},     {{2}, "ab", 2},  {{10}, "abc", 3}, {{1, 2}, "bc", 2},
        {{1, -1}, "bc", 2}, {{5, 1}, "", 0}, {{-1}, "abc", 3}, {{0, 0}, "", 0},
    };
    for (const Case &c : cases) {
        std::string value;
        nb_obj_t count = NB_OBJ_NULL;
        // args has room for the data and two extras, so no row may carry more.
        PY(nb_obj_t s = bytesio(); nb_obj_t args[3] = {vfs_b("abc")}; size_t n = 1;
           for (nb_int_t e
                : c.extra) args[n++] = i(e);
           count = vfs_call(s, "write", args, n); value = vfs_data(vfs_call(s, "getvalue")));
        EXPECT_EQ(value, c.want) << c.extra.size();
        EXPECT_EQ(count, i(c.count));
    }
}

TEST_F(StreamTest, ClosedStream) {
    nb_obj_t s = NB_OBJ_NULL;
    PY(s = bytesio("abc"); vfs_call(s, "close"); vfs_call(s, "close"));
    const char *closed = "ValueError: I/O operation on closed file";
    EXPECT_EQ(test_raises([&] { vfs_call(s, "getvalue"); }), closed);
    EXPECT_EQ(test_raises([&] { vfs_call(s, "read"); }), closed);
    EXPECT_EQ(test_raises([&] { vfs_call(s, "write", {vfs_b("x")}); }), closed);
    EXPECT_EQ(test_raises([&] { vfs_call(s, "seek", {i(0), i(2)}); }), closed);
    nb_obj_t pos = NB_OBJ_NULL;
    // Seeking from the end raises above, but an absolute seek, tell and flush still work after the
    // close.
    PY(vfs_call(s, "seek", {i(2)}); pos = vfs_call(s, "tell"); vfs_call(s, "flush"));
    EXPECT_EQ(pos, i(2));
}

TEST_F(StreamTest, SizesNearTheAddressWidthNeverWrap) {
    // A write whose end lies near 2^31 needs that much memory: MemoryError, the stream intact.
    nb_obj_t s = NB_OBJ_NULL;
    PY(s = bytesio("ab"); vfs_call(s, "seek", {i(NB_SMALL_INT_MAX - 8)}));
    EXPECT_EQ(test_raises([&] {
                  vfs_call(s, "write", {vfs_b("0123456789abcdef")});
              }).rfind("MemoryError", 0),
              0u);
    std::string value;
    // Neither the far seek nor the failed write may change the contents; a gap is filled only when
    // a write succeeds.
    PY(value = vfs_data(vfs_call(s, "getvalue")));
    EXPECT_EQ(value, "ab");
    // Positions stay reportable through the seek record: past 2^31 - 1 a seek is refused, so
    // position + size can never pass the end of the address space.
    int err = 0;
    EXPECT_EQ(nb_stream_seek(s, INT32_MAX, NB_SEEK_SET, &err), nb_uint_t(INT32_MAX));
    // The native helper reports failure through its return value and err instead of raising.
    EXPECT_EQ(nb_stream_seek(s, 1, NB_SEEK_CUR, &err), NB_STREAM_ERROR);
    EXPECT_EQ(err, NB_EINVAL);
    // The refused seek left the position at INT32_MAX, so even one byte would need memory up to
    // there.
    EXPECT_EQ(test_raises([&] { vfs_call(s, "write", {vfs_b("x")}); }).rfind("MemoryError", 0), 0u);
    PY(value = vfs_data(vfs_call(s, "getvalue")));
    EXPECT_EQ(value, "ab");
}

TEST_F(StreamTest, ConstructorKinds) {
    std::string empty, from_int, print;
    PY(empty = vfs_data(vfs_call(bytesio(), "getvalue"));
       nb_obj_t s = nb_obj_stringio_new(&nb_type_stringio, i(100));
       vfs_call(s, "write", {vfs_s("q")}); from_int = vfs_data(vfs_call(s, "getvalue"));
       print = test_repr(bytesio()));
    EXPECT_EQ(empty, "");
    EXPECT_EQ(from_int, "q");
    EXPECT_EQ(print.rfind("<io.BytesIO 0x", 0), 0u);
    EXPECT_EQ(test_raises([&] { nb_obj_stringio_new(&nb_type_bytesio, nb_const_none); }),
              "TypeError: object with buffer protocol required");
}

TEST_F(StreamTest, PrintIntoAStream) {
    std::string value;
    PY(nb_obj_t s = stringio();
       nb_print_t print = {nb_obj_to_ptr<void>(s), nb_stream_write_adaptor};
       nb_printf(&print, "%d-%s", 42, "x"); value = vfs_data(vfs_call(s, "getvalue")));
    EXPECT_EQ(value, "42-x");
}

// ---- A scripted stream: each read call takes the next step (bytes, EAGAIN or an error) -------

struct Script {
    std::vector<std::string> steps; // "" = end of stream, "!11" = error 11
    // Moves on only when the current step is used up, so one long step can serve several reads.
    size_t next = 0;
};
// Not owned: it points at current_script or at a test's local Script.
Script *script;

// Serves at most one step per call, so the joins between steps act as short transfers. When the
// request is smaller than the step, the served front is erased and the rest waits for the next
// call. Once the steps run out it keeps returning 0, the end of the stream.
nb_uint_t scripted_read(nb_obj_t, void *buf, nb_uint_t size, int *errcode) {
    if (script->next >= script->steps.size()) {
        return 0;
    }
    std::string &step = script->steps[script->next];
    // An error step is used up by a single call, so a caller that asks again gets what follows:
    // after "!11" comes "cd".
    if (!step.empty() && step[0] == '!') {
        script->next++;
        *errcode = std::stoi(step.substr(1));
        return NB_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, step.size());
    memcpy(buf, step.data(), n);
    step.erase(0, n);
    // An empty step passes here too: it returns 0 once and is then done.
    if (step.empty()) {
        script->next++;
    }
    return n;
}

// The 1 here against the 0 in the next table is the only difference between the two, and it makes
// read count characters instead of bytes.
const nb_stream_p_t scripted_text_p = {
    NB_STREAM_PROTOCOL, scripted_read, nullptr, nullptr, 1, 0, 0, 0};
const nb_stream_p_t scripted_bin_p = {
    NB_STREAM_PROTOCOL, scripted_read, nullptr, nullptr, 0, 0, 0, 0};
// The type has no methods to look up by name, which is why read_from calls the read function
// object directly.
NB_DEFINE_TYPE(scripted_text_type, 2, NB_QSTR_StringIO, NB_TYPE_FLAG_NONE,
               nb_slot_protocol(&scripted_text_p), nb_slot_locals_dict(nullptr));
NB_DEFINE_TYPE(scripted_bin_type, 2, NB_QSTR_BytesIO, NB_TYPE_FLAG_NONE,
               nb_slot_protocol(&scripted_bin_p), nb_slot_locals_dict(nullptr));
const nb_obj_base_t scripted_text = {&scripted_text_type};
const nb_obj_base_t scripted_bin = {&scripted_bin_type};

// The script lives outside the call's frame, which a raise crosses.
Script current_script;

nb_obj_t read_from(const nb_obj_base_t &stream, const std::vector<std::string> &steps,
                   nb_obj_t size) {
    // Reading eats the steps, so it works on a copy with next at 0, and the caller's table stays
    // as written.
    current_script = Script{steps};
    script = &current_script;
    nb_obj_t args[2] = {NB_OBJ_FROM_PTR(&stream), size};
    // A null size drops the argument altogether, which makes the call a plain read().
    return nb_call_function_n_kw(NB_OBJ_FROM_PTR(&nb_stream_read_obj), size ? 2 : 1, 0, args);
}

TEST_F(StreamTest, ReadAcrossShortTransfersAndEagain) {
    struct Case {
        const nb_obj_base_t *stream;
        std::vector<std::string> steps;
        // -1 can't be the mark for this, because it is itself a size that read accepts.
        nb_int_t size; // -2: no argument
        const char *want;
    };
    // The first row needs seven bytes from four steps for its four characters, and must leave "zz"
    // alone. On EAGAIN after data the kinds differ: text goes on until it has its count, binary
    // returns the two bytes it holds.
    const Case cases[] = {
        // A character split over transfers is completed; the count is in characters.
        {&scripted_text,
         {"a\xc3", "\xa9", "b\xe2\x82", "\xac", "zz"},
         4,
         "'a\xc3\xa9"
         "b\xe2\x82\xac'"},
        {&scripted_text, {"ab", "!11", "cd"}, 3, "'abc'"}, // EAGAIN after data: keep asking
        {&scripted_text, {"!11"}, 3, "None"},              // EAGAIN before data: None
        {&scripted_bin, {"ab", "!11", "cd"}, 4, "b'ab'"},
        {&scripted_bin, {"!11"}, 4, "None"},
        {&scripted_bin, {"ab", "cd", ""}, 9, "b'abcd'"}, // the end comes first
        {&scripted_bin, {"x", "!11"}, -2, "b'x'"},       // read() until EAGAIN
        {&scripted_bin, {"!11"}, -2, "None"},
        {&scripted_bin, {std::string(300, 'q'), "r"}, -2, nullptr}, // growth past one block
    };
    for (const Case &c : cases) {
        std::string got;
        PY(got = test_repr(read_from(*c.stream, c.steps, c.size == -2 ? NB_OBJ_NULL : i(c.size))));
        if (c.want != nullptr) {
            EXPECT_EQ(got, c.want);
        } else {
            EXPECT_EQ(got, "b'" + std::string(300, 'q') + "r'");
        }
    }
    // Named here so that no vector is a temporary inside the frames a raise jumps across. Unlike
    // EAGAIN, a real error is raised even when data came before it.
    const std::vector<std::string> error_after_data = {"ab", "!5"}, error_first = {"!5"};
    EXPECT_EQ(vfs_errno([&] { read_from(scripted_bin, error_after_data, i(4)); }), NB_EIO);
    EXPECT_EQ(vfs_errno([&] { read_from(scripted_bin, error_first, NB_OBJ_NULL); }), NB_EIO);
}

TEST_F(StreamTest, RwClearsEagainOnlyAfterData) {
    char buf[8];
    int err = 0;
    Script s{{"ab", "!11"}};
    script = &s;
    EXPECT_EQ(nb_stream_rw(NB_OBJ_FROM_PTR(&scripted_bin), buf, 8, &err, NB_STREAM_RW_READ), 2u);
    EXPECT_EQ(err, 0);
    // Assigning to s keeps its address, so script still points at the new steps.
    s = Script{{"!11"}};
    EXPECT_EQ(nb_stream_rw(NB_OBJ_FROM_PTR(&scripted_bin), buf, 8, &err, NB_STREAM_RW_READ), 0u);
    EXPECT_EQ(err, NB_EAGAIN);
    s = Script{{"ab", "cd"}};
    // With the ONCE flag the call stops after one transfer, so it returns 2; without it "cd" would
    // follow and make 4.
    EXPECT_EQ(nb_stream_rw(NB_OBJ_FROM_PTR(&scripted_bin), buf, 8, &err,
                           NB_STREAM_RW_READ | NB_STREAM_RW_ONCE),
              2u);
    EXPECT_EQ(test_raises([&] { nb_get_stream_raise(nb_obj_new_int(3), NB_STREAM_OP_READ); }),
              "OSError: stream operation not supported");
    // This stream has a protocol, but its write entry is null, so asking for that operation fails
    // just as it does for an int.
    EXPECT_EQ(test_raises(
                  [&] { nb_get_stream_raise(NB_OBJ_FROM_PTR(&scripted_bin), NB_STREAM_OP_WRITE); }),
              "OSError: stream operation not supported");
}

} // namespace
