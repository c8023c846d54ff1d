// vstr_t growth and editing, and the UTF-8 helpers.

#include <cstring>

#include "py/misc.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "str_support.h"

using VstrTest = StrTest;

// Copies by length instead of stopping at a NUL, so embedded zero bytes survive and the buffer
// needs no terminator to be read.
static std::string contents(vstr_t *v) {
    return std::string(v->buf, v->len);
}

// When len + extra exceeds alloc, the expected size is that sum rounded down to a multiple of 8,
// plus 24. A sum that equals alloc, as in the 16/10+6 and 100/0+100 rows, must leave the buffer as
// it is.
TEST_F(VstrTest, GrowthRoundsDownToEightPlusTwentyFour) {
    struct {
        size_t alloc, len, extra, want;
    } cases[] = {
        {16, 16, 1, 40}, // needs 17: 16 + 24
        {16, 10, 6, 16}, // fits: unchanged
        {16, 10, 7, 40}, // needs 17
        {1, 0, 8, 32},   // needs 8
        {40, 39, 2, 64}, // needs 41: 40 + 24
        {100, 0, 100, 100},
    };
    for (auto &c : cases) {
        vstr_t v;
        vstr_init(&v, c.alloc);
        // The length is set by hand with no bytes written, because this test looks at the size
        // arithmetic and not at the content.
        v.len = c.len;
        vstr_ensure_extra(&v, c.extra);
        EXPECT_EQ(v.alloc, c.want) << c.alloc << "/" << c.len << "+" << c.extra;
        vstr_clear(&v);
    }
}

TEST_F(VstrTest, AppendingKeepsContentAcrossGrowth) {
    vstr_t v;
    // Starting from one byte forces repeated reallocation. By the growth rule above, needing 2
    // bytes gives 24, and needing 25 then gives 48.
    vstr_init(&v, 1);
    std::string want;
    for (int i = 0; i < 200; i++) {
        vstr_add_byte(&v, uint8_t('a' + i % 26));
        want += char('a' + i % 26);
    }
    vstr_add_str(&v, "xyz");
    // The explicit count cuts the source short: "12" is appended and "345" is left out.
    vstr_add_strn(&v, "12345", 2);
    want += "xyz12";
    EXPECT_EQ(contents(&v), want);
    EXPECT_GE(v.alloc, v.len);
    EXPECT_STREQ(vstr_null_terminated_str(&v), want.c_str());
    EXPECT_EQ(v.len, want.size()); // the terminator is not counted
}

TEST_F(VstrTest, InitLenAndExtend) {
    vstr_t v;
    // One spare byte is reserved beyond the requested length, hence alloc 6 for a length of 5.
    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    EXPECT_EQ(v.alloc, 6u);
    // The returned pointer is the old end of the allocation (offset 6), not the end of the text
    // (offset 5). The size grows by exactly the request, 6 + 10 = 16, without the rounding used by
    // vstr_ensure_extra.
    char *p = vstr_extend(&v, 10);
    EXPECT_EQ(p, v.buf + 6);
    EXPECT_EQ(v.alloc, 16u);
    // exactly full: the terminator grows the buffer by one byte
    vstr_t w;
    vstr_init(&w, 3);
    vstr_add_strn(&w, "abc", 3);
    vstr_null_terminated_str(&w);
    EXPECT_EQ(w.alloc, 4u);
    EXPECT_EQ(w.buf[3], '\0');
}

// The rows sit on both sides of each change in encoded length: 0x7F/0x80, 0x7FF/0x800 and
// 0xFFFF/0x10000. For 0xE9 the two bytes are 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) =
// 0xA9.
TEST_F(VstrTest, AddCharEncodesUtf8) {
    struct {
        unichar c;
        const char *bytes;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x263A, "\xE2\x98\xBA"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
    };
    for (auto &c : cases) {
        vstr_t v;
        // With one byte allocated, the multi-byte rows also have to grow the buffer before the
        // character fits.
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(contents(&v), c.bytes) << std::hex << c.c;
        vstr_clear(&v);
    }
}

// The steps share one buffer and each starts from the text the previous one left, so they can't be
// reordered. Positions and counts are in bytes, not characters.
TEST_F(VstrTest, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "held");
    vstr_ins_byte(&v, 0, 'S');
    vstr_ins_byte(&v, 99, '!'); // clamped to the end
    EXPECT_EQ(contents(&v), "Sheld!");
    vstr_ins_char(&v, 1, 0xE9);
    EXPECT_EQ(contents(&v), "S\xC3\xA9held!");
    // Both bytes of the inserted character go together. A count of 1 would leave the lone
    // continuation byte 0xA9 in the text.
    vstr_cut_out_bytes(&v, 1, 2);
    EXPECT_EQ(contents(&v), "Sheld!");
    vstr_cut_head_bytes(&v, 1);
    EXPECT_EQ(contents(&v), "held!");
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_EQ(contents(&v), "held");
    vstr_cut_out_bytes(&v, 2, 100); // past the end: truncates at 2
    EXPECT_EQ(contents(&v), "he");
    vstr_cut_out_bytes(&v, 5, 1); // beyond the end: nothing
    EXPECT_EQ(contents(&v), "he");
    vstr_cut_tail_bytes(&v, 10); // more than the length: empty
    EXPECT_EQ(v.len, 0u);
    // The length is already 0 here, so the cut must be limited to it; a plain 0 - 3 would wrap to
    // a huge size.
    vstr_cut_head_bytes(&v, 3);
    EXPECT_EQ(v.len, 0u);
}

TEST_F(VstrTest, FixedBufferRaisesRuntimeErrorInsteadOfGrowing) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    // Four bytes fill the buffer to the last one, so the next request of even one byte has to
    // fail.
    vstr_add_strn(&v, "abcd", 4);
    EXPECT_EQ(contents(&v), "abcd");
    EXPECT_RAISES(vstr_add_byte(&v, 'e'), nb_type_RuntimeError, "");
    EXPECT_RAISES(vstr_extend(&v, 1), nb_type_RuntimeError, "");
    EXPECT_EQ(contents(&v), "abcd");
    // The vstr must still point at the caller's array after both failures, which shows that no
    // heap copy replaced it.
    EXPECT_EQ(v.buf, buf);
}

TEST_F(VstrTest, SizesThatWouldWrapRaiseMemoryError) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "abc");
    // The sum 3 + (SIZE_MAX - 10) = SIZE_MAX - 7 doesn't wrap yet, but adding the 24 bytes of
    // growth would bring it round to 16. The check therefore has to cover the rounded size as well
    // as the sum.
    raised_t r = catch_raise([&] { vstr_ensure_extra(&v, SIZE_MAX - 10); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    // Here the sum itself wraps: 3 + SIZE_MAX is 2, which would seem to fit in the 8 bytes
    // allocated.
    r = catch_raise([&] { vstr_add_len(&v, SIZE_MAX); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    r = catch_raise([&] { vstr_extend(&v, SIZE_MAX); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    r = catch_raise([&] {
        vstr_t w;
        // The extra byte that vstr_init_len reserves would turn SIZE_MAX into a request for 0
        // bytes.
        vstr_init_len(&w, SIZE_MAX);
    });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
    EXPECT_EQ(contents(&v), "abc"); // unchanged
    // A request the heap cannot give is a MemoryError too.
    r = catch_raise([&] { vstr_ensure_extra(&v, TEST_HEAP_BYTES); });
    EXPECT_EQ(r.type, &nb_type_MemoryError);
}

TEST_F(VstrTest, NewFreeAndPrintf) {
    vstr_t *v = vstr_new(2);
    vstr_printf(v, "%s=%d%c", "x", -12, '!');
    EXPECT_EQ(contents(v), "x=-12!");
    vstr_free(v);
    vstr_free(nullptr);
}

TEST_F(VstrTest, PrintSinkAppends) {
    vstr_t v;
    nb_print_t print;
    vstr_init_print(&v, 1, &print);
    nb_print_str(&print, "hello ");
    // The %q conversion takes a qstr and writes its text.
    nb_printf(&print, "%q", NB_QSTR_append);
    EXPECT_EQ(contents(&v), "hello append");
}

// ---------------------------------------------------------------------------------------------
// UTF-8

static const uint8_t *u(const char *s) {
    return reinterpret_cast<const uint8_t *>(s);
}

// Lengths are given explicitly because strlen would stop at the NUL in "a\0b". The rejected values
// can be traced by hand: E0 80 AF carries just the bits of 0x2F, ED A0 80 gives 0xD800, and F4 90
// 80 80 gives 0x110000.
TEST(Utf8Test, CheckAcceptsWellFormedOnly) {
    struct {
        const char *bytes;
        size_t len;
        bool ok;
    } cases[] = {
        {"", 0, true},
        {"abc", 3, true},
        {"\xC3\xA9", 2, true},
        {"\xE2\x98\xBA", 3, true},
        {"\xF4\x8F\xBF\xBF", 4, true},      // U+10FFFF
        {"a\0b", 3, true},                  // NUL is a character
        {"\xC3", 1, false},                 // truncated
        {"\xA9", 1, false},                 // stray continuation
        {"\xC0\x80", 2, false},             // overlong NUL
        {"\xE0\x80\xAF", 3, false},         // overlong '/'
        {"\xED\xA0\x80", 3, false},         // surrogate U+D800
        {"\xF4\x90\x80\x80", 4, false},     // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", 5, false}, // 5-byte form
        {"\xE2\x98", 2, false},             // truncated 3-byte
        {"\xE2\x28\xA1", 3, false},         // bad continuation
        {"\xFF", 1, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(utf8_check(u(c.bytes), c.len), c.ok) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8Test, WalkingCountsAndCuts) {
    // Byte offsets of the five characters are 0, 1, 3, 6 and 10, for a length of 11. The pointer
    // and prefix checks below follow from these.
    const char *s = "a\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80z"; // a é ☺ 😀 z
    size_t len = strlen(s);
    EXPECT_EQ(utf8_charlen(u(s), len), 5u);
    const uint8_t *end = u(s) + len;
    const uint8_t *p = u(s);
    unichar want[] = {'a', 0xE9, 0x263A, 0x1F600, 'z'};
    for (unichar w : want) {
        EXPECT_EQ(utf8_get_char(p, end), w);
        p = utf8_next_char(p, end);
    }
    EXPECT_EQ(p, end);
    EXPECT_EQ(utf8_prev_char(u(s), end), end - 1);
    // Stepping back from 'z' at offset 10 has to skip three continuation bytes and stop at the
    // lead byte at offset 6, which is end - 5.
    EXPECT_EQ(utf8_prev_char(u(s), end - 1), end - 5);
    EXPECT_EQ(utf8_prefix_bytes(u(s), len, 0), 0u);
    EXPECT_EQ(utf8_prefix_bytes(u(s), len, 2), 3u); // never half a character
    EXPECT_EQ(utf8_prefix_bytes(u(s), len, 3), 6u);
    EXPECT_EQ(utf8_prefix_bytes(u(s), len, 99), len);
    // Malformed text never leads a walker out of bounds.
    const char *bad = "\xE2\x98";
    size_t n;
    // A truncated sequence decodes to its first byte with size 1, so a decoding loop still
    // advances. utf8_next_char instead passes the continuation byte too and stops at the end.
    EXPECT_EQ(utf8_decode(u(bad), u(bad) + 2, &n), 0xE2u);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(utf8_next_char(u(bad), u(bad) + 2), u(bad) + 2);
}

TEST(Utf8Test, EncodeRoundTripsEveryPlane) {
    // Surrogates are left out of the list because utf8_check refuses them, as the 0xD800 row above
    // shows.
    for (unichar c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        uint8_t buf[4];
        size_t n = utf8_encode(c, buf);
        size_t m;
        EXPECT_EQ(utf8_decode(buf, buf + n, &m), c);
        EXPECT_EQ(m, n);
        EXPECT_TRUE(utf8_check(buf, n));
    }
}

TEST(Utf8Test, AsciiClasses) {
    EXPECT_TRUE(unichar_isspace('\v') && unichar_isspace('\f') && unichar_isspace(' '));
    // 0xA0 is a no-break space in Unicode, yet it isn't counted as a space here: the class covers
    // ASCII.
    EXPECT_FALSE(unichar_isspace(0xA0) || unichar_isspace('x'));
    EXPECT_TRUE(unichar_isxdigit('F') && !unichar_isxdigit('g'));
    EXPECT_EQ(unichar_xdigit_value('b'), 11u);
    EXPECT_EQ(unichar_xdigit_value('B'), 11u);
    EXPECT_EQ(unichar_xdigit_value('7'), 7u);
    EXPECT_EQ(unichar_toupper(0xE9), 0xE9u); // only ASCII letters change
    EXPECT_EQ(unichar_tolower('Q'), unichar('q'));
}
