// The recording controller, the RAM disk and the host's side of the transfers.

#include "usb_fixture.h"

#include "rtos/usb/usb_cdc_acm.h"
#include "rtos/usb/usb_msc.h"

#include <cerrno>
#include <cstring>

// Replaces the hardware below the USB stack and the host above it. Helpers such as control() and
// bulk_out() call the stack's usbd_dc_ entry points; the stack answers through the functions in
// ops, which record packets and stalls in dc, and the helpers then read them there. The drive
// works on the bytes in disk through disk_ops. Both globals are shared by the tests of a program,
// so SetUp() resets them, and build() must run before transfers to a configured device.
ram_disk disk;
fake_dc dc;

namespace {

void dc_attach(bool on) {
    dc.attached = on;
}
void dc_set_address(uint8_t a) {
    dc.address = a;
}
void dc_ep_open(uint8_t, usb_ep_type, uint16_t) {}
void dc_ep_close(uint8_t ep) {
    dc.armed.erase(ep);
}
// An endpoint holds one packet at a time, so a reader must remove it before reporting it done. The
// bytes are copied, and the stack may reuse its buffer after the call.
void dc_ep_write(uint8_t ep, const uint8_t *data, uint16_t len) {
    EXPECT_EQ(dc.armed.count(ep), 0u) << "packet armed twice on " << int(ep);
    dc.armed[ep] = bytes(data, data + len);
}
// Setting a stall discards the waiting packet; clearing it arms nothing. The helpers look up
// endpoint 0 under the key 0x80.
void dc_ep_stall(uint8_t ep, bool on) {
    dc.stalled[ep] = on;
    if (on) {
        dc.armed.erase(ep);
    }
}
void dc_wake(void) {
    dc.wakes++;
}
const usb_dc_ops ops = {dc_attach,   dc_set_address, dc_ep_open, dc_ep_close,
                        dc_ep_write, dc_ep_stall,    dc_wake,    false};

int d_init(void) {
    return 0;
}
int d_status(void) {
    return disk.status;
}
int d_read(uint8_t *buf, uint32_t start, uint32_t count) {
    // Adds in 64 bits, since start 0xFFFFFFFF plus count 1 would wrap to 0 in 32 bits and pass the
    // check.
    if (uint64_t(start) + count > disk.sectors()) {
        return -EIO;
    }
    for (uint32_t i = 0; i < count; i++) {
        // The default of -1 matches no sector, because the unsigned sector number never turns
        // negative in 64 bits. One bad sector fails the whole read before anything is copied.
        if (int64_t(start + i) == disk.bad_sector) {
            return -EIO;
        }
    }
    memcpy(buf, disk.data.data() + size_t(start) * 512, size_t(count) * 512);
    return 0;
}
int d_write(const uint8_t *buf, uint32_t start, uint32_t count) {
    // A forced result comes before everything else, so writes counts just those that reached the
    // disk.
    if (disk.write_result != 0) {
        return disk.write_result;
    }
    if (uint64_t(start) + count > disk.sectors()) {
        return -EIO;
    }
    disk.writes++;
    memcpy(disk.data.data() + size_t(start) * 512, buf, size_t(count) * 512);
    return 0;
}
int d_ioctl(uint8_t cmd, void *buf) {
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buf) = disk.sectors();
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buf) = 512;
        return 0;
    case DISK_IOCTL_CTRL_SYNC:
        disk.syncs++;
        return 0;
    default:
        return -ENOTSUP;
    }
}
const disk_operations disk_ops = {d_init, d_status, d_read, d_write, d_ioctl};
const disk_info selkie = {"SELKIE", &disk_ops};

// Low byte first, the byte order of the bulk-only wrappers.
void put32(bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}

} // namespace

std::string utf16(const bytes &d) {
    std::string s;
    // Skips the length and type bytes, then keeps the low byte of each two-byte unit, which is
    // enough for ASCII text.
    for (size_t i = 2; i + 1 < d.size(); i += 2) {
        s += char(d[i]);
    }
    return s;
}

void UsbDevice::SetUp() {
    dc = fake_dc{};
    disk = ram_disk{};
    disk.data.assign(64 * 512, 0);
    for (size_t i = 0; i < disk.data.size(); i++) {
        // i * 7 alone repeats every 256 bytes and would make all sectors equal. Adding the sector
        // number tells them apart: sector 3 starts with 3, sector 0 with 0.
        disk.data[i] = uint8_t(i * 7 + i / 512);
    }
    disk_access_reset();
    ASSERT_EQ(disk_access_register(&selkie), 0);
    usbd_dc_set_ops(&ops);
    usbd_reset_all();
    usbd_cdc_acm_reset(0);
    usbd_cdc_acm_reset(1);
    usbd_msc_configure("SELKIE", "Zephyr", "FlashDisk", "0.00");
}

// Drops the handlers a test installed, so that the next test does not receive bytes through them.
void UsbDevice::TearDown() {
    usbd_cdc_acm_set_rx_handler(0, nullptr);
    usbd_cdc_acm_set_rx_handler(1, nullptr);
    usbd_reset_all();
}

// Registration order fixes the interface, endpoint and string numbers that the tests expect. A
// failed ASSERT leaves just this function, and the test that called it carries on.
void UsbDevice::build(bool data_port, const char *console_label) {
    usbd_device_set_ids(0x1209, 0x000C, 0x0100);
    ASSERT_EQ(usbd_add_descriptor_lang(0x0409), 0);
    ASSERT_EQ(usbd_add_descriptor_string(USBD_STRING_MANUFACTURER, "Quillon Industries LLC"), 0);
    ASSERT_EQ(usbd_add_descriptor_string(USBD_STRING_PRODUCT, "Sprig RP2040"), 0);
    ASSERT_EQ(usbd_add_configuration(0x80, 100, "FS Configuration"), 0);
    ASSERT_EQ(usbd_register_class("cdc_acm_0", console_label), 0);
    if (data_port) {
        ASSERT_EQ(usbd_register_class("cdc_acm_1", "Kelpie Data"), 0);
    }
    ASSERT_EQ(usbd_register_class("msc_0", nullptr), 0);
    usbd_device_set_code_triple(0xEF, 0x02, 0x01);
    ASSERT_EQ(usbd_init(), 0);
    ASSERT_EQ(usbd_enable(), 0);
    // A bus reset followed by SET_CONFIGURATION 1 is what a host does after attachment; the bulk
    // endpoints are usable from then on.
    usbd_dc_reset();
    ASSERT_FALSE(control(0x00, 9, 1, 0, 0).stalled);
    // Each serial function uses up two endpoint numbers and two interfaces ahead of the drive,
    // hence 5 and 4 with the data port, 3 and 2 without it.
    msc_out = data_port ? 5 : 3;
    msc_in = uint8_t(0x80 | msc_out);
    msc_if = data_port ? 4 : 2;
}

control_reply UsbDevice::control(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                                 uint16_t length, const bytes &out) {
    uint8_t setup[8] = {type,
                        request,
                        uint8_t(value),
                        uint8_t(value >> 8),
                        uint8_t(index),
                        uint8_t(index >> 8),
                        uint8_t(length),
                        uint8_t(length >> 8)};
    dc.armed.erase(0x80); // a setup packet flushes endpoint 0
    usbd_dc_setup(setup);
    control_reply r{false, {}};
    if ((type & 0x80) == 0 && length > 0) {
        // Sends the OUT data in packets of up to 64 bytes and stops as soon as the device stalls,
        // as it may when it rejects the length.
        for (size_t at = 0; at < out.size() && !dc.stalled[0x80]; at += 64) {
            size_t n = out.size() - at < 64 ? out.size() - at : 64;
            usbd_dc_out(0, out.data() + at, n);
        }
    }
    if (dc.stalled[0x80]) {
        r.stalled = true;
        return r;
    }
    if ((type & 0x80) != 0) {
        for (;;) {
            auto it = dc.armed.find(0x80);
            if (it == dc.armed.end()) {
                ADD_FAILURE() << "control IN reply ended without a short packet";
                break;
            }
            bytes p = it->second;
            dc.armed.erase(it);
            r.data.insert(r.data.end(), p.begin(), p.end());
            usbd_dc_in_done(0x80);
            // A packet shorter than 64 bytes ends the reply, and so does reaching the requested
            // length. An 18-byte descriptor ends after one packet; a 64-byte reply to a request
            // for 255 needs an empty second one.
            if (p.size() < 64 || r.data.size() >= length) {
                break;
            }
        }
        EXPECT_EQ(dc.armed.count(0x80), 0u) << "data past wLength";
        usbd_dc_out(0, nullptr, 0); // status stage
    } else {
        auto it = dc.armed.find(0x80);
        // An OUT transfer is closed by an empty packet in the other direction.
        EXPECT_TRUE(it != dc.armed.end() && it->second.empty()) << "no status packet";
        dc.armed.erase(0x80);
        usbd_dc_in_done(0x80);
    }
    return r;
}

size_t UsbDevice::bulk_out(uint8_t ep, const bytes &data) {
    size_t at = 0;
    while (at < data.size() && !dc.stalled[ep]) {
        size_t n = data.size() - at < 64 ? data.size() - at : 64;
        size_t took = usbd_dc_out(ep, data.data() + at, n);
        at += took;
        // Taking less than was offered is a NAK. The count returned tells the caller where to
        // resume.
        if (took < n) {
            break;
        }
    }
    return at;
}

bytes UsbDevice::bulk_in(uint8_t ep, size_t max) {
    bytes got;
    // max is checked between packets and does not cut one, so the result can be longer than max by
    // part of a packet.
    while (got.size() < max && !dc.stalled[ep]) {
        auto it = dc.armed.find(ep);
        if (it == dc.armed.end()) {
            break;
        }
        bytes p = it->second;
        dc.armed.erase(it);
        got.insert(got.end(), p.begin(), p.end());
        usbd_dc_in_done(ep);
        if (p.size() < 64) {
            break;
        }
    }
    return got;
}

bool UsbDevice::halted(uint8_t ep) {
    return dc.stalled[ep];
}

void UsbDevice::clear_halts() {
    EXPECT_FALSE(control(0x02, 1, 0, msc_in, 0).stalled);
    EXPECT_FALSE(control(0x02, 1, 0, msc_out, 0).stalled);
}

csw_t UsbDevice::scsi(const bytes &cdb, uint32_t expected, bool dir_in, const bytes &out, bytes *in,
                      uint8_t lun) {
    bytes cbw;
    // Sent low byte first, this signature reads "USBC". With the tag, the length, three single
    // bytes and the command padded to 16 bytes, the wrapper is 31 bytes long.
    put32(cbw, 0x43425355);
    put32(cbw, ++tag);
    put32(cbw, expected);
    cbw.push_back(dir_in ? 0x80 : 0x00);
    cbw.push_back(lun);
    cbw.push_back(uint8_t(cdb.size()));
    bytes cb = cdb;
    cb.resize(16, 0);
    cbw.insert(cbw.end(), cb.begin(), cb.end());
    EXPECT_EQ(bulk_out(msc_out, cbw), 31u);
    if (expected > 0 && !dir_in) {
        bulk_out(msc_out, out);
    }
    if (expected > 0 && dir_in) {
        bytes got = bulk_in(msc_in, expected);
        if (in != nullptr) {
            *in = got;
        }
    }
    // A device that sends less data than announced may halt the IN endpoint. The halt has to be
    // cleared first, since bulk_in() reads nothing from a halted endpoint and the status would be
    // lost.
    if (halted(msc_in)) {
        EXPECT_FALSE(control(0x02, 1, 0, msc_in, 0).stalled);
    }
    bytes csw = bulk_in(msc_in, 13);
    if (halted(msc_out)) {
        EXPECT_FALSE(control(0x02, 1, 0, msc_out, 0).stalled);
    }
    // Stays not ok with status 0xFF if no valid status wrapper arrives.
    csw_t r{false, 0xFF, 0};
    if (csw.size() == 13 && csw[0] == 0x55 && csw[1] == 0x53 && csw[2] == 0x42 && csw[3] == 0x53) {
        uint32_t t = csw[4] | csw[5] << 8 | csw[6] << 16 | uint32_t(csw[7]) << 24;
        // The tag grows with each command, so a status left over from an earlier one does not
        // match.
        r.ok = t == tag;
        r.residue = csw[8] | csw[9] << 8 | csw[10] << 16 | uint32_t(csw[11]) << 24;
        r.status = csw[12];
    }
    return r;
}

std::pair<int, int> UsbDevice::sense() {
    bytes in;
    // This is a command of its own and must come directly after the one in question, before
    // another command replaces the sense data.
    csw_t c = scsi({0x03, 0, 0, 0, 18, 0}, 18, true, {}, &in);
    if (!c.ok || c.status != 0 || in.size() != 18) {
        ADD_FAILURE() << "REQUEST SENSE failed";
        return {-1, -1};
    }
    // The sense key is the low half of byte 2; the additional code is byte 12.
    return {in[2] & 0x0F, in[12]};
}
