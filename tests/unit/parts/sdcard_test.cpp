// The "sdcard" SPI part's protocol engine, byte by byte as a host drives it: checksums, the
// card-specific data of both versions, replies while idle, data tokens, streamed writes and
// their stop, and the sizes it refuses.

#include "rtos/posix/parts/spi_sdcard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Backing store for a card: an unnamed temporary file that goes away when closed. The tests
// declare it before the card, so the descriptor stays open for as long as the card exists.
struct image {
    FILE *file = tmpfile();
    int fd() const { return fileno(file); }
    ~image() { fclose(file); }
};

// SPI moves a byte each way at once, so a pure read still has to send something; 0xFF keeps the
// line high.
uint8_t xfer(host_sdcard *card, uint8_t mosi = 0xFF) {
    return host_sdcard_exchange(card, mosi);
}

// Sends a command frame with its checksum and returns R1 (the first byte without bit 7).
int command(host_sdcard *card, uint8_t index, uint32_t arg) {
    // The argument goes out high byte first, after the index with bit 6 set: command 17 starts
    // with 0x51.
    uint8_t f[6] = {uint8_t(0x40 | index), uint8_t(arg >> 24), uint8_t(arg >> 16),
                    uint8_t(arg >> 8),     uint8_t(arg),       0};
    f[5] = uint8_t(host_sdcard_crc7(f, 5) << 1 | 1);
    for (uint8_t b : f) {
        xfer(card, b);
    }
    // The reply may lag behind the frame, so up to eight bytes are polled; -1 means that none had
    // bit 7 clear.
    for (int i = 0; i < 8; i++) {
        uint8_t r = xfer(card);
        if ((r & 0x80) == 0) {
            return r;
        }
    }
    return -1;
}

// Looks for the 0xFE start token in at most nine bytes, then takes the data and its two checksum
// bytes, so out[len] is the checksum's high byte.
std::vector<uint8_t> data_block(host_sdcard *card, size_t len) {
    int i = 0;
    while (xfer(card) != 0xFE && i++ < 8) {
    }
    std::vector<uint8_t> out(len + 2);
    for (auto &b : out) {
        b = xfer(card);
    }
    return out;
}

void initialise(host_sdcard *card) {
    ASSERT_EQ(command(card, 0, 0), 1);
    // Command 41 counts as an application command only straight after 55, so the pair is repeated
    // until the card leaves idle. Bit 30 of the argument announces high capacity support.
    for (int i = 0; i < 4 && card->idle; i++) {
        command(card, 55, 0);
        command(card, 41, 0x40000000);
    }
    ASSERT_FALSE(card->idle);
}

TEST(SdCard, Checksums) {
    uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    uint8_t cmd8[5] = {0x48, 0, 0, 0x01, 0xAA};
    EXPECT_EQ(host_sdcard_crc7(cmd0, 5) << 1 | 1, 0x95);
    EXPECT_EQ(host_sdcard_crc7(cmd8, 5) << 1 | 1, 0x87);
    std::vector<uint8_t> ff(512, 0xFF);
    EXPECT_EQ(host_sdcard_crc16(ff.data(), 512), 0x7FA1);
}

TEST(SdCard, SizesAndCardData) {
    struct {
        uint64_t bytes;
        int version;
        bool ok;
    } cases[] = {
        {1000, 2, false},        {512 * 100, 2, false}, {0, 1, false},
        {128ull << 20, 2, true}, {512 * 100, 1, true},  {512 * 4097, 1, false},
        {1ull << 30, 1, true},   {1ull << 31, 1, true},
    };
    // Version 2 counts in units of 1024 blocks, so 100 blocks are refused there. Version 1 stores
    // a count times a power of two of at least 4: 100 is 25 * 4, but 4097 is odd and cannot be
    // expressed.
    for (const auto &c : cases) {
        host_sdcard card;
        std::string problem;
        EXPECT_EQ(host_sdcard_init(&card, -1, c.bytes, c.version, &problem), c.ok)
            << c.bytes << " v" << c.version << " " << problem;
        if (!c.ok) {
            EXPECT_FALSE(problem.empty());
            continue;
        }
        // Decoded as the driver decodes it, the card data gives the image's blocks.
        const uint8_t *d = card.csd;
        uint64_t blocks;
        if (d[0] >> 6 == 1) {
            // The field holds the number of 1024-block units less one: 128 MiB is 262144 blocks,
            // stored as 255.
            blocks = ((uint64_t(d[7] & 0x3F) << 16 | d[8] << 8 | d[9]) + 1) * 1024;
        } else {
            uint32_t c_size = uint32_t(d[6] & 3) << 10 | d[7] << 2 | d[8] >> 6;
            uint32_t mult = uint32_t(d[9] & 3) << 1 | d[10] >> 7;
            // The low nibble of d[5] is the exponent of the block length, and taking 9 away
            // converts to 512-byte blocks. At exponent 9 the largest size is 4096 << 9 blocks, 1
            // GiB, so the 2 GiB case needs a larger exponent.
            blocks = uint64_t(c_size + 1) << (mult + 2) << ((d[5] & 0x0F) - 9);
        }
        EXPECT_EQ(blocks * 512, c.bytes);
        EXPECT_EQ(d[15], uint8_t(host_sdcard_crc7(d, 15) << 1 | 1));
    }
}

TEST(SdCard, IdleRepliesAndBadChecksum) {
    image img;
    ASSERT_EQ(ftruncate(img.fd(), 1 << 20), 0);
    host_sdcard card;
    std::string problem;
    ASSERT_TRUE(host_sdcard_init(&card, img.fd(), 1 << 20, 2, &problem));
    // The right last byte for this frame is 0x95.
    uint8_t bad[6] = {0x40, 0, 0, 0, 0, 0x01};
    for (uint8_t b : bad) {
        xfer(&card, b);
    }
    xfer(&card);
    EXPECT_EQ(xfer(&card), 0x09) << "CRC error while idle";
    EXPECT_EQ(command(&card, 0, 0), 1);
    // 0x05 is the illegal command bit 0x04 with the idle bit 0x01.
    EXPECT_EQ(command(&card, 17, 0), 0x05) << "no reads before initialisation";
    EXPECT_EQ(command(&card, 8, 0x1AA), 1);
    // A braced list is evaluated left to right, so the four reads land in wire order.
    uint8_t r7[4] = {xfer(&card), xfer(&card), xfer(&card), xfer(&card)};
    EXPECT_EQ(r7[2], 0x01);
    EXPECT_EQ(r7[3], 0xAA);
    EXPECT_EQ(command(&card, 41, 0x40000000), 0x05) << "41 without 55 on a version 2 card";
    command(&card, 55, 0);
    EXPECT_EQ(command(&card, 41, 0), 1) << "without high capacity the card stays idle";
    initialise(&card);
    EXPECT_EQ(command(&card, 58, 0), 0);
    EXPECT_EQ(xfer(&card) & 0xC0, 0xC0);
}

TEST(SdCard, StreamedWriteThenRead) {
    image img;
    ASSERT_EQ(ftruncate(img.fd(), 1 << 20), 0);
    host_sdcard card;
    std::string problem;
    ASSERT_TRUE(host_sdcard_init(&card, img.fd(), 1 << 20, 2, &problem));
    initialise(&card);
    ASSERT_EQ(command(&card, 25, 7), 0);
    for (int blk = 0; blk < 2; blk++) {
        // Each block of a streamed write opens with 0xFC, where the blocks read back open with
        // 0xFE.
        xfer(&card, 0xFC);
        for (int i = 0; i < 512; i++) {
            xfer(&card, uint8_t(blk * 16 + i));
        }
        // These two bytes fill the checksum's place; the response follows them.
        xfer(&card, 0xFF);
        xfer(&card, 0xFF);
        EXPECT_EQ(xfer(&card) & 0x1F, 0x05);
        // Taking this stop token would end the stream before the second block.
        EXPECT_EQ(xfer(&card, 0xFD), 0x00) << "busy: a token now is not taken";
        while (xfer(&card) == 0x00) {
        }
    }
    xfer(&card, 0xFD);
    xfer(&card);
    EXPECT_EQ(xfer(&card), 0x00) << "busy after the stop token";
    while (xfer(&card) == 0x00) {
    }
    ASSERT_EQ(command(&card, 18, 7), 0);
    for (int blk = 0; blk < 2; blk++) {
        std::vector<uint8_t> got = data_block(&card, 512);
        EXPECT_EQ(got[0], uint8_t(blk * 16));
        EXPECT_EQ(got[511], uint8_t(blk * 16 + 511));
        EXPECT_EQ(got[512] << 8 | got[513], host_sdcard_crc16(got.data(), 512));
    }
    EXPECT_EQ(command(&card, 12, 0), 0);
    // 1 MiB holds 2048 blocks, numbered 0 to 2047, so 2048 is the first one refused, with the
    // parameter error bit.
    EXPECT_EQ(command(&card, 17, 2048), 0x40) << "past the end";
}

} // namespace
