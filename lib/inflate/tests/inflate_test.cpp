// The decoder's contracts beyond what the differential test sees: resuming after the output
// buffer was full (and moved), the sticky result, the checksums, every error status.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/inflate/inflate.h"

namespace {

// zlib-wrapped "hello hello hello hello\n" (fixed block with a back-reference).
const std::vector<uint8_t> hello_zlib = {0x78, 0xda, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8,
                                         0x40, 0x27, 0xb9, 0x00, 0x70, 0xbe, 0x08, 0xbb};
// This is 24 bytes long, and the steps and buffer sizes in the tests below are chosen around that
// length.
const std::string hello = "hello hello hello hello\n";

// The status that ended the decoding, with the bytes written up to then; after an error these can
// be a partial output.
struct result_t {
    int status;
    std::string out;
};

// Decodes with an output buffer that starts at `step` bytes and grows by `step`, moving.
result_t decode(const std::vector<uint8_t> &in, inflate_wrapper_t w, size_t step) {
    // One state serves every round of the loop, because it carries the position in the input and
    // output from call to call. `step` must be above 0, or the buffer would never grow.
    inflate_t s;
    inflate_init(&s, w);
    std::vector<uint8_t> out(step);
    for (;;) {
        int st = inflate_decode(&s, in.data(), in.size(), out.data(), out.size());
        if (st != INFLATE_NEED_OUTPUT) {
            return {st, std::string(out.begin(), out.begin() + s.out_len)};
        }
        // The old buffer is still alive here, so the new one lies at another address. The 0xAA
        // filling makes a byte that the decoder skipped show up in the comparison.
        std::vector<uint8_t> bigger(out.size() + step, 0xAA);
        memcpy(bigger.data(), out.data(), s.out_len);
        out.swap(bigger);
    }
}

TEST(Inflate, ResumesWithAnyOutputStep) {
    // Step 1 stops after every byte, also inside the back-reference. 23, 24 and 25 lie around the
    // output length, and 1000 never needs to grow.
    for (size_t step : {1, 2, 3, 5, 8, 23, 24, 25, 1000}) {
        result_t r = decode(hello_zlib, INFLATE_ZLIB, step);
        EXPECT_EQ(r.status, INFLATE_DONE) << step;
        EXPECT_EQ(r.out, hello) << step;
    }
}

// An output buffer of exactly the output's size completes the stream in one call; one byte
// less asks for more.
TEST(Inflate, ExactOutputBufferCompletes) {
    inflate_t s;
    std::vector<uint8_t> out(hello.size());
    inflate_init(&s, INFLATE_ZLIB);
    EXPECT_EQ(inflate_decode(&s, hello_zlib.data(), hello_zlib.size(), out.data(), out.size()),
              INFLATE_DONE);
    EXPECT_EQ(std::string(out.begin(), out.end()), hello);
    // The state has to be set up again, since a finished one would just repeat INFLATE_DONE.
    inflate_init(&s, INFLATE_ZLIB);
    EXPECT_EQ(inflate_decode(&s, hello_zlib.data(), hello_zlib.size(), out.data(), out.size() - 1),
              INFLATE_NEED_OUTPUT);
    // The decoder must fill the buffer to its last byte, here 23, before it asks for more.
    EXPECT_EQ(s.out_len, hello.size() - 1);
}

TEST(Inflate, ResultIsStickyAndTrailingBytesAreIgnored) {
    std::vector<uint8_t> in = hello_zlib;
    in.push_back(0x55);
    inflate_t s;
    inflate_init(&s, INFLATE_ZLIB);
    uint8_t out[64];
    EXPECT_EQ(inflate_decode(&s, in.data(), in.size(), out, sizeof out), INFLATE_DONE);
    EXPECT_EQ(s.out_len, hello.size());
    EXPECT_EQ(inflate_decode(&s, in.data(), in.size(), out, sizeof out), INFLATE_DONE);
    // Index 4 lies behind the 2-byte header, in the compressed data. Which error this gives is
    // left open: the test only wants a negative status that stays the same.
    in[4] ^= 0xFF;
    inflate_init(&s, INFLATE_ZLIB);
    int first = inflate_decode(&s, in.data(), in.size(), out, sizeof out);
    EXPECT_LT(first, 0);
    EXPECT_EQ(inflate_decode(&s, in.data(), in.size(), out, sizeof out), first);
}

TEST(Inflate, StoredBlockStopsAndResumesMidway) {
    // Raw: one final stored block of 10 bytes.
    std::vector<uint8_t> in = {0x01, 0x0a, 0x00, 0xf5, 0xff};
    for (char c : std::string("0123456789")) {
        in.push_back(uint8_t(c));
    }
    // 1 and 3 interrupt the copy, 10 fits exactly and 11 leaves a byte unused.
    for (size_t step : {1, 3, 10, 11}) {
        result_t r = decode(in, INFLATE_RAW, step);
        EXPECT_EQ(r.status, INFLATE_DONE);
        EXPECT_EQ(r.out, "0123456789");
    }
    in.pop_back(); // ends inside the block
    // With 9 of the 10 promised bytes present, the result must be an error and not an endless
    // request for output.
    EXPECT_EQ(decode(in, INFLATE_RAW, 4).status, INFLATE_DATA_ERROR);
}

struct error_case_t {
    const char *what;
    inflate_wrapper_t wrapper;
    std::vector<uint8_t> in;
    int status;
};

TEST(Inflate, ErrorStatuses) {
    std::vector<uint8_t> bad_adler = hello_zlib;
    bad_adler.back() ^= 1;
    // Drops the 4-byte Adler-32 and the last 2 bytes of the compressed data, so the input ends
    // inside the block.
    std::vector<uint8_t> truncated(hello_zlib.begin(), hello_zlib.end() - 6);
    // Each input should fail for its named reason alone. The zlib headers 0x7785, 0x8898 and
    // 0x78bb are multiples of 31, so the header check passes and the method, window or dictionary
    // bit must be refused; 0x789d leaves remainder 1. In the distance case, a fixed block starts
    // with length 3, distance 1 while the output is still empty. In the gzip length case the CRC
    // of 0 is right for empty output, but the length says 1.
    const error_case_t cases[] = {
        {"empty input", INFLATE_RAW, {}, INFLATE_DATA_ERROR},
        {"block type 3", INFLATE_RAW, {0x07}, INFLATE_DATA_ERROR},
        {"stored lengths disagree",
         INFLATE_RAW,
         {0x01, 0x05, 0x00, 0xfa, 0xfe},
         INFLATE_DATA_ERROR},
        {"distance before the start", INFLATE_RAW, {0x03, 0x02, 0x00}, INFLATE_DISTANCE_ERROR},
        {"zlib header not a multiple of 31",
         INFLATE_ZLIB,
         {0x78, 0x9d, 0x03, 0x00},
         INFLATE_DATA_ERROR},
        {"zlib method 7", INFLATE_ZLIB, {0x77, 0x85}, INFLATE_DATA_ERROR},
        {"zlib window 2^16", INFLATE_ZLIB, {0x88, 0x98}, INFLATE_DATA_ERROR},
        {"zlib preset dictionary", INFLATE_ZLIB, {0x78, 0xbb}, INFLATE_DATA_ERROR},
        {"Adler-32 mismatch", INFLATE_ZLIB, bad_adler, INFLATE_CHECK_ERROR},
        {"truncated", INFLATE_ZLIB, truncated, INFLATE_DATA_ERROR},
        {"gzip magic",
         INFLATE_GZIP,
         {0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0},
         INFLATE_DATA_ERROR},
        {"gzip reserved flag",
         INFLATE_GZIP,
         {0x1f, 0x8b, 8, 0x20, 0, 0, 0, 0, 0, 3, 3, 0},
         INFLATE_DATA_ERROR},
        {"gzip name without end",
         INFLATE_GZIP,
         {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3, 'a', 'b'},
         INFLATE_DATA_ERROR},
        {"gzip length mismatch",
         INFLATE_GZIP,
         {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         INFLATE_CHECK_ERROR},
    };
    for (const error_case_t &c : cases) {
        EXPECT_EQ(decode(c.in, c.wrapper, 16).status, c.status) << c.what;
    }
    // An empty gzip member is fine.
    std::vector<uint8_t> empty_gzip = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3,
                                       3,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decode(empty_gzip, INFLATE_GZIP, 1).status, INFLATE_DONE);
}

TEST(Inflate, Checksums) {
    const uint8_t *abc = reinterpret_cast<const uint8_t *>("abc");
    EXPECT_EQ(inflate_crc32(0, abc, 3), 0x352441C2u);
    EXPECT_EQ(inflate_adler32(1, abc, 3), 0x024D0127u);
    // Splitting the data as "a" and "bc" must give the same value as one call.
    EXPECT_EQ(inflate_crc32(inflate_crc32(0, abc, 1), abc + 1, 2), 0x352441C2u);
    // Adler-32 over more than one reduction span of all-0xFF bytes.
    std::vector<uint8_t> ff(20000, 0xFF);
    // Reference calculation that reduces after every byte. Without any reduction, b would reach
    // about 5.1e10 here and overflow 32 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t x : ff) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(inflate_adler32(1, ff.data(), ff.size()), (b << 16) | a);
}

} // namespace
