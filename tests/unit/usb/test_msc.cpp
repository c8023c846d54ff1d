// The drive over the bulk-only transport: SCSI replies and sense data, host/device
// disagreements on length and direction, invalid wrappers and reset recovery, and data that
// reaches the disk intact.

#include "usb_fixture.h"

#include "rtos/usb/usb_msc.h"

#include <cerrno>

namespace {

// Builds the ten-byte READ(10) command. Address and count are big-endian, unlike the little-endian
// fields of the wrapper around it: read10(60, 3) puts 0x3C in byte 5 and 3 in byte 8. The count is
// in sectors, not bytes.
bytes read10(uint32_t lba, uint16_t count) {
    return {0x28,         0, uint8_t(lba >> 24),  uint8_t(lba >> 16), uint8_t(lba >> 8),
            uint8_t(lba), 0, uint8_t(count >> 8), uint8_t(count),     0};
}

// WRITE(10) has the same layout as READ(10), so only the operation code changes.
bytes write10(uint32_t lba, uint16_t count) {
    bytes c = read10(lba, count);
    c[0] = 0x2A;
    return c;
}

// Fixture for the tests below: the base class is set up first, then build() runs, so each test
// begins with a device ready for scsi() calls.
class UsbDrive : public UsbDevice {
  protected:
    void SetUp() override {
        UsbDevice::SetUp();
        build();
    }
    // Returns a copy, so a sector saved before a command can still be compared after the disk has
    // changed.
    bytes sector(uint32_t n) {
        return bytes(disk.data.begin() + n * 512, disk.data.begin() + (n + 1) * 512);
    }
};

TEST_F(UsbDrive, InquiryNamesTheUnit) {
    bytes in;
    csw_t c = scsi({0x12, 0, 0, 0, 36, 0}, 36, true, {}, &in);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.status, 0);
    ASSERT_EQ(in.size(), 36u);
    EXPECT_EQ(in[0], 0x00); // direct access
    EXPECT_EQ(in[1], 0x80); // removable
    // After eight header bytes come the space-padded vendor (8), product (16) and revision (4), 28
    // characters in all; the padding is part of what is compared.
    EXPECT_EQ(std::string(in.begin() + 8, in.end()), "Zephyr  FlashDisk       0.00");
}

// One command with the outcome the host should see. Status 0 is passed, 1 is failed and 2 is a
// phase error, meaning that host and command disagree about the transfer.
struct scsi_case {
    const char *what;
    bytes cdb;
    // Byte count announced in the wrapper, which may differ from what the command itself asks for.
    uint32_t expected;
    bool dir_in;
    uint8_t status;
    // Announced bytes that were not transferred: mode sense answers 24 of 192 bytes, which leaves
    // 168.
    uint32_t residue;
    int key, asc; // sense afterwards; -1: not checked
    // Read capacity gives the number of the last sector, 63, while read format capacities gives
    // the count, 64.
    bytes reply;  // prefix of the data, when given
};

// The disk has 64 sectors.
const scsi_case cases[] = {
    {"test unit ready", {0x00, 0, 0, 0, 0, 0}, 0, false, 0, 0, 0, 0, {}},
    {"read capacity",
     {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     8,
     true,
     0,
     0,
     0,
     0,
     {0, 0, 0, 63, 0, 0, 2, 0}},
    {"read format capacities",
     {0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0},
     12,
     true,
     0,
     0,
     0,
     0,
     {0, 0, 0, 8, 0, 0, 0, 64, 2, 0, 2, 0}},
    {"mode sense(6), all pages",
     {0x1A, 0, 0x3F, 0, 192, 0},
     192,
     true,
     0,
     192 - 24,
     0,
     0,
     {23, 0, 0x00, 0, 0x08, 0x12}},
    {"mode sense(6), header only", {0x1A, 0, 0x3F, 0, 4, 0}, 4, true, 0, 0, 0, 0, {23, 0, 0x00, 0}},
    {"mode sense(10), caching",
     {0x5A, 0, 0x08, 0, 0, 0, 0, 0, 28, 0},
     28,
     true,
     0,
     0,
     0,
     0,
     {0, 26, 0, 0x00, 0, 0, 0, 0, 0x08, 0x12}},
    {"mode sense of a page not offered",
     {0x1A, 0, 0x1C, 0, 192, 0},
     192,
     true,
     1,
     192,
     5,
     0x24,
     {}},
    {"mode sense of saved values", {0x1A, 0, 0xFF, 0, 192, 0}, 192, true, 1, 192, 5, 0x39, {}},
    {"prevent medium removal", {0x1E, 0, 0, 0, 1, 0}, 0, false, 0, 0, 0, 0, {}},
    {"start unit", {0x1B, 0, 0, 0, 1, 0}, 0, false, 0, 0, 0, 0, {}},
    {"synchronize cache", {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false, 0, 0, 0, 0, {}},
    {"inquiry of vital product data", {0x12, 1, 0x80, 0, 36, 0}, 36, true, 1, 36, 5, 0x24, {}},
    {"unknown command", {0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8, true, 1, 8, 5, 0x20, {}},
    {"unknown 16-byte command",
     {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0},
     32,
     true,
     1,
     32,
     5,
     0x20,
     {}},
    {"read past the end", read10(63, 2), 1024, true, 1, 1024, 5, 0x21, {}},
    {"read far past the end", read10(0xFFFFFFFF, 1), 512, true, 1, 512, 5, 0x21, {}},
    {"write past the end", write10(64, 1), 512, false, 1, 512, 5, 0x21, {}},
    {"read of nothing", read10(5, 0), 0, true, 0, 0, 0, 0, {}},
    {"command block too short", {0x28, 0, 0, 0, 0, 0}, 512, true, 1, 512, 5, 0x24, {}},
    // The host and the command disagree.
    {"host expects less than the reply",
     {0x12, 0, 0, 0, 36, 0},
     10,
     true,
     2,
     0,
     -1,
     -1,
     {0x00, 0x80}},
    {"host expects no data", read10(0, 1), 0, false, 2, 0, -1, -1, {}},
    {"host would send for a read", read10(0, 1), 512, false, 2, 512, -1, -1, {}},
    {"host would read for a write", write10(0, 1), 512, true, 2, 512, -1, -1, {}},
    {"host expects data from a command without",
     {0x00, 0, 0, 0, 0, 0},
     512,
     true,
     0,
     512,
     -1,
     -1,
     {}},
    {"host expects a sector less", read10(0, 2), 512, true, 2, 512, -1, -1, {}},
    {"host expects more than a read", read10(0, 1), 1024, true, 0, 512, -1, -1, {}},
};

TEST_F(UsbDrive, CommandTable) {
    for (const scsi_case &c : cases) {
        // For an outgoing transfer the host sends as many bytes as it announced, even when the
        // command will be refused.
        bytes out(c.dir_in ? 0 : c.expected, 0xAB), in;
        csw_t r = scsi(c.cdb, c.expected, c.dir_in, out, &in);
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.residue, c.residue) << c.what;
        if (!c.reply.empty()) {
            ASSERT_GE(in.size(), c.reply.size()) << c.what;
            EXPECT_EQ(bytes(in.begin(), in.begin() + c.reply.size()), c.reply) << c.what;
        }
        if (c.key >= 0) {
            // Sense describes the preceding command, so it has to be fetched before the test unit
            // ready below.
            EXPECT_EQ(sense(), std::make_pair(c.key, c.asc)) << c.what;
        }
        // The unit takes the next command whatever happened.
        EXPECT_EQ(scsi({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0) << "after " << c.what;
    }
    // Neither the write past the end nor the write with the wrong direction may get as far as the
    // disk.
    EXPECT_EQ(disk.writes, 0);
}

TEST_F(UsbDrive, SenseIsReportedOnceThenCleared) {
    scsi({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8, true);
    EXPECT_EQ(sense(), std::make_pair(5, 0x20));
    EXPECT_EQ(sense(), std::make_pair(0, 0));
}

TEST_F(UsbDrive, ReadsAndWritesReachTheDisk) {
    bytes in;
    ASSERT_EQ(scsi(read10(3, 2), 1024, true, {}, &in).status, 0);
    bytes expect = sector(3), next = sector(4);
    expect.insert(expect.end(), next.begin(), next.end());
    EXPECT_EQ(in, expect);

    bytes data(3 * 512);
    for (size_t i = 0; i < data.size(); i++) {
        // Neighbouring bytes differ, so data shifted by a byte or two would not match.
        data[i] = uint8_t(i ^ 0x5A);
    }
    int syncs = disk.syncs;
    csw_t c = scsi(write10(60, 3), 1536, false, data);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.residue, 0u);
    // Looks at the backing store before reading back over USB, so that matching mistakes in write
    // and read cannot cancel out.
    EXPECT_EQ(bytes(disk.data.begin() + 60 * 512, disk.data.begin() + 63 * 512), data);
    EXPECT_EQ(disk.syncs, syncs + 1); // the disk hears when the command is complete
    ASSERT_EQ(scsi(read10(60, 3), 1536, true, {}, &in).status, 0);
    EXPECT_EQ(in, data);
}

// The command takes one sector of the two announced. The surplus 512 bytes are reported as residue
// and must not spill into sector 2; that check relies on sector 2 not being filled with 0x11
// beforehand.
TEST_F(UsbDrive, HostSendingMoreThanTheWriteTakes) {
    bytes data(1024, 0x11);
    csw_t c = scsi(write10(1, 1), 1024, false, data);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.residue, 512u);
    EXPECT_EQ(sector(1), bytes(512, 0x11));
    EXPECT_NE(sector(2), bytes(512, 0x11));
}

TEST_F(UsbDrive, FailuresOfTheDisk) {
    // Sector 8 is readable and sector 9 is not, so a two-sector read breaks off halfway with 512
    // of its 1024 bytes delivered.
    disk.bad_sector = 9;
    bytes in;
    csw_t c = scsi(read10(8, 2), 1024, true, {}, &in);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(in, sector(8)); // what was read before the failure
    EXPECT_EQ(c.residue, 512u);
    EXPECT_EQ(sense(), std::make_pair(3, 0x11));

    // A read-only refusal becomes data protect (7, 0x27), while an I/O error becomes a medium
    // error on writing (3, 0x0C).
    const std::pair<int, std::pair<int, int>> writes[] = {{-EROFS, {7, 0x27}}, {-EIO, {3, 0x0C}}};
    for (auto [result, expected] : writes) {
        disk.write_result = result;
        c = scsi(write10(0, 2), 1024, false, bytes(1024, 0));
        EXPECT_EQ(c.status, 1) << result;
        EXPECT_EQ(sense(), expected) << result;
    }
    // A failed write must not leave the unit refusing later ones once the disk works again.
    disk.write_result = 0;
    EXPECT_EQ(scsi(write10(0, 1), 512, false, bytes(512, 1)).status, 0);
}

TEST_F(UsbDrive, WriteProtectionIsShownAndEnforced) {
    ASSERT_EQ(scsi({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0);
    disk.status = DISK_STATUS_WR_PROTECT;
    // The change is announced once, so that the host looks at the medium again.
    EXPECT_EQ(scsi({0x00, 0, 0, 0, 0, 0}, 0, false).status, 1);
    EXPECT_EQ(sense(), std::make_pair(6, 0x28));
    // Once the change has been reported the unit is ready again, because write protection alone
    // does not make it unavailable.
    EXPECT_EQ(scsi({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0);
    bytes in;
    ASSERT_EQ(scsi({0x1A, 0, 0x3F, 0, 4, 0}, 4, true, {}, &in).status, 0);
    // The top bit of the third header byte tells the host that the medium is write-protected.
    EXPECT_EQ(in[2], 0x80);
    bytes before = sector(0);
    EXPECT_EQ(scsi(write10(0, 1), 512, false, bytes(512, 0xEE)).status, 1);
    EXPECT_EQ(sense(), std::make_pair(7, 0x27));
    EXPECT_EQ(sector(0), before);
    EXPECT_EQ(disk.writes, 0);
}

// The first command only uses up the announcement of the change, so its result is ignored; the
// second shows the lasting state, not ready with no medium present (2, 0x3A).
TEST_F(UsbDrive, NoMedium) {
    disk.status = DISK_STATUS_NOMEDIA;
    scsi({0x00, 0, 0, 0, 0, 0}, 0, false); // the change itself
    EXPECT_EQ(scsi({0x00, 0, 0, 0, 0, 0}, 0, false).status, 1);
    EXPECT_EQ(sense(), std::make_pair(2, 0x3A));
    EXPECT_EQ(scsi(read10(0, 1), 512, true).status, 1);
    EXPECT_EQ(scsi({0x12, 0, 0, 0, 36, 0}, 36, true).status, 0); // inquiry still answers
}

TEST_F(UsbDrive, OtherLogicalUnitsFail) {
    // The last argument addresses logical unit 1, which the device does not have.
    csw_t c = scsi({0x00, 0, 0, 0, 0, 0}, 0, false, {}, nullptr, 1);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(sense(), std::make_pair(5, 0x25));
}

TEST_F(UsbDrive, InvalidWrappersHaltUntilReset) {
    struct bad {
        const char *what;
        size_t length;
        uint8_t signature0, cb_length;
    };
    // A valid wrapper is exactly 31 bytes, starts with the signature 55 53 42 43 and carries a
    // command block of 1 to 16 bytes. Each row breaks one of these rules and keeps the others.
    const bad wrappers[] = {{"signature", 31, 0x56, 6},
                            {"too short", 30, 0x55, 6},
                            {"too long", 32, 0x55, 6},
                            {"empty command block", 31, 0x55, 0},
                            {"command block of 17", 31, 0x55, 17}};
    for (const bad &w : wrappers) {
        // These are the 15 bytes before the command block: signature, tag, transfer length, flags,
        // unit and block length. The resize below pads with zeros or sets the wrong total length.
        bytes cbw = {0x55, 0x53, 0x42, 0x43, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, w.cb_length};
        cbw[0] = w.signature0;
        cbw.resize(w.length, 0);
        // The bytes themselves are still accepted; the refusal shows only in the halted endpoints.
        EXPECT_EQ(bulk_out(msc_out, cbw), w.length) << w.what;
        EXPECT_TRUE(halted(msc_in) && halted(msc_out)) << w.what;
        // Clearing the halts alone does not end it.
        control(0x02, 1, 0, msc_in, 0);
        control(0x02, 1, 0, msc_out, 0);
        EXPECT_TRUE(halted(msc_in) && halted(msc_out)) << w.what;
        // Reset recovery: bulk-only reset, then the halts.
        EXPECT_FALSE(control(0x21, 0xFF, 0, msc_if, 0).stalled);
        // The order matters: clearing the halts takes effect only because the bulk-only reset came
        // first.
        clear_halts();
        EXPECT_FALSE(halted(msc_in) || halted(msc_out)) << w.what;
        csw_t c = scsi({0x00, 0, 0, 0, 0, 0}, 0, false);
        EXPECT_TRUE(c.ok && c.status == 0) << w.what;
    }
}

TEST_F(UsbDrive, HostThatLeavesMidWriteLosesOnlyThatCommand) {
    bytes data(4 * 512, 0x77);
    // 700 bytes are one whole sector and 188 bytes of the next, so the reset arrives with a sector
    // partly received.
    bytes cbw_part(data.begin(), data.begin() + 700);
    // Wrapper, then 700 of 2048 bytes, then the host resets the bus.
    bytes cbw = {0x55, 0x53, 0x42, 0x43, 9, 0, 0, 0, 0, 8, 0, 0, 0x00, 0, 10};
    // The wrapper's length bytes 0, 8, 0, 0 are little-endian for 2048, which matches the four
    // sectors asked for here.
    bytes cdb = write10(10, 4);
    cbw.insert(cbw.end(), cdb.begin(), cdb.end());
    cbw.resize(31, 0);
    ASSERT_EQ(bulk_out(msc_out, cbw), 31u);
    ASSERT_EQ(bulk_out(msc_out, cbw_part), 700u);
    EXPECT_EQ(sector(10), bytes(512, 0x77)); // whole sectors are written as they come
    int syncs = disk.syncs;
    usbd_dc_reset();
    EXPECT_EQ(disk.syncs, syncs + 1); // what was written is made to last
    // A bus reset takes the device back to its unconfigured state, so the host must select
    // configuration 1 again before bulk transfers work.
    ASSERT_FALSE(control(0x00, 9, 1, 0, 0).stalled);
    EXPECT_EQ(scsi({0x00, 0, 0, 0, 0, 0}, 0, false).status, 0);
    // Sector 11 is where the interrupted write stopped. Filling it with another value shows that
    // none of the 188 leftover bytes get into the new command's data.
    EXPECT_EQ(scsi(write10(11, 1), 512, false, bytes(512, 0x22)).status, 0);
    EXPECT_EQ(sector(11), bytes(512, 0x22));
}

} // namespace
