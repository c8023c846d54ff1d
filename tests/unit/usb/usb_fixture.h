#pragma once
// A recording controller under the USB stack and a RAM disk behind its mass-storage function,
// with the host's side of control, bulk and bulk-only transfers.

#include "rtos/usb/disk_access.h"
#include "rtos/usb/usb_dc.h"
#include "rtos/usb/usb_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

struct ram_disk {
    std::vector<uint8_t> data;
    int status = DISK_STATUS_OK;
    int write_result = 0;    // what write answers (0, -EROFS, -EIO)
    int64_t bad_sector = -1; // a read of this sector fails
    int syncs = 0, writes = 0;
    uint32_t sectors() const { return uint32_t(data.size() / 512); }
};
extern ram_disk disk;

struct control_reply {
    bool stalled;
    bytes data;
};

struct csw_t {
    bool ok; // a well-formed status wrapper with the command's tag arrived
    uint8_t status;
    uint32_t residue;
};

class UsbDevice : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the device as the board does: console and data ports and the drive.
    void build(bool data_port = true, const char *console_label = "Kelpie Console");
    // Host side of a control transfer; OUT data in `out`.
    control_reply control(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                          uint16_t length, const bytes &out = {});
    // Offers `data` on an OUT endpoint in packets; returns the bytes taken before a NAK/stall.
    size_t bulk_out(uint8_t ep, const bytes &data);
    // Reads IN packets until a short one, `max` bytes, a stall or nothing armed.
    bytes bulk_in(uint8_t ep, size_t max);
    bool halted(uint8_t ep);
    // A bulk-only command: wrapper, data phase, status wrapper.
    csw_t scsi(const bytes &cdb, uint32_t expected, bool dir_in, const bytes &out = {},
               bytes *in = nullptr, uint8_t lun = 0);
    // Recovers from halts as a host does: CLEAR_FEATURE on both bulk endpoints.
    void clear_halts();
    // The sense of the last command as REQUEST SENSE reports it: key, ASC.
    std::pair<int, int> sense();

    uint8_t msc_in = 0, msc_out = 0, msc_if = 0;
    uint32_t tag = 1;
};

// The recording controller.
struct fake_dc {
    std::map<uint8_t, bytes> armed; // packet waiting on an IN endpoint
    std::map<uint8_t, bool> stalled;
    int address = -1;
    bool attached = false;
    int wakes = 0;
};
extern fake_dc dc;

std::string utf16(const bytes &descriptor);
