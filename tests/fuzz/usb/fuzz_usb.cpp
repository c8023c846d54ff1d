// Fuzz target: a host that sends anything. The input is a script of bus events (setup packets,
// OUT packets on any endpoint, IN packets taken, resets, command wrappers with arbitrary command
// blocks). The stack must never arm a packet larger than its endpoint, never touch the disk
// outside the medium, and afterwards still enumerate and answer a command.

#include "rtos/usb/disk_access.h"
#include "rtos/usb/usb_cdc_acm.h"
#include "rtos/usb/usb_dc.h"
#include "rtos/usb/usb_device.h"
#include "rtos/usb/usb_msc.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t SECTORS = 32;
uint8_t disk[SECTORS * 512];
int disk_status_bits;

struct armed_packet {
    bool armed;
    uint8_t data[64];
    uint16_t len;
};
armed_packet in_eps[16];
bool stalled[32];

void dc_attach(bool) {}
void dc_set_address(uint8_t address) {
    if (address > 127) {
        abort();
    }
}
void dc_ep_open(uint8_t, usb_ep_type, uint16_t mps) {
    if (mps > 64) {
        abort();
    }
}
void dc_ep_close(uint8_t ep) {
    in_eps[ep & 0x0F].armed = false;
}
void dc_ep_write(uint8_t ep, const uint8_t *data, uint16_t len) {
    if ((ep & 0x80) == 0 || len > 64 || in_eps[ep & 0x0F].armed) {
        abort(); // an OUT endpoint, an oversized packet, or one armed over another
    }
    in_eps[ep & 0x0F] = {true, {}, len};
    if (len > 0) {
        memcpy(in_eps[ep & 0x0F].data, data, len);
    }
}
void dc_ep_stall(uint8_t ep, bool on) {
    stalled[(ep & 0x0F) + ((ep & 0x80) != 0 ? 16 : 0)] = on;
    if ((ep & 0x0F) == 0) {
        stalled[0] = stalled[16] = on;
    }
    if (on && (ep & 0x80) != 0) {
        in_eps[ep & 0x0F].armed = false;
    }
    if (on && (ep & 0x0F) == 0) {
        in_eps[0].armed = false;
    }
}
void dc_wake(void) {}
const usb_dc_ops ops = {dc_attach,   dc_set_address, dc_ep_open, dc_ep_close,
                        dc_ep_write, dc_ep_stall,    dc_wake,    false};

int d_init(void) {
    return 0;
}
int d_status(void) {
    return disk_status_bits;
}
int d_read(uint8_t *buf, uint32_t start, uint32_t count) {
    if (start >= SECTORS || count > SECTORS - start) {
        abort(); // the stack checks the range before it asks
    }
    memcpy(buf, disk + start * 512, count * 512);
    return 0;
}
int d_write(const uint8_t *buf, uint32_t start, uint32_t count) {
    if (start >= SECTORS || count > SECTORS - start) {
        abort();
    }
    if (disk_status_bits & DISK_STATUS_WR_PROTECT) {
        return -EROFS; // as the board's driver: protection is checked at every write
    }
    memcpy(disk + start * 512, buf, count * 512);
    return 0;
}
int d_ioctl(uint8_t cmd, void *buf) {
    if (cmd == DISK_IOCTL_GET_SECTOR_COUNT) {
        *static_cast<uint32_t *>(buf) = SECTORS;
    } else if (cmd == DISK_IOCTL_GET_SECTOR_SIZE) {
        *static_cast<uint32_t *>(buf) = 512;
    } else if (cmd != DISK_IOCTL_CTRL_SYNC) {
        return -ENOTSUP;
    }
    return 0;
}
const disk_operations disk_ops = {d_init, d_status, d_read, d_write, d_ioctl};
const disk_info selkie = {"SELKIE", &disk_ops};

bool rx(int, uint8_t byte) {
    return byte != 0xEE; // this byte is refused for ever: the stack must NAK, not drop or spin
}

void build(void) {
    usbd_dc_set_ops(&ops);
    usbd_reset_all();
    usbd_cdc_acm_reset(0);
    usbd_cdc_acm_reset(1);
    disk_access_reset();
    disk_access_register(&selkie);
    usbd_msc_configure("SELKIE", "Zephyr", "FlashDisk", "0.00");
    usbd_cdc_acm_set_rx_handler(0, rx);
    usbd_cdc_acm_set_rx_handler(1, rx);
    usbd_device_set_ids(0x1209, 0x000C, 0x0100);
    usbd_add_descriptor_lang(0x0409);
    usbd_add_descriptor_string(USBD_STRING_MANUFACTURER, "Quillon Industries LLC");
    usbd_add_descriptor_string(USBD_STRING_PRODUCT, "Sprig RP2040");
    usbd_add_configuration(0x80, 100, "FS Configuration");
    usbd_register_class("cdc_acm_0", "Kelpie Console");
    usbd_register_class("cdc_acm_1", "Kelpie Data");
    usbd_register_class("msc_0", nullptr);
    usbd_device_set_code_triple(0xEF, 0x02, 0x01);
    if (usbd_init() != 0 || usbd_enable() != 0) {
        abort();
    }
    memset(in_eps, 0, sizeof in_eps);
    memset(stalled, 0, sizeof stalled);
}

// Takes the packet armed on IN endpoint n, as the host does; false when none is armed.
bool take_in(uint8_t n) {
    if (!in_eps[n].armed) {
        return false;
    }
    in_eps[n].armed = false;
    usbd_dc_in_done(uint8_t(0x80 | n));
    return true;
}

void control_no_data(uint8_t type, uint8_t request, uint16_t value, uint16_t index) {
    const uint8_t setup[8] = {
        type, request, uint8_t(value), uint8_t(value >> 8), uint8_t(index), uint8_t(index >> 8),
        0,    0};
    in_eps[0].armed = false;
    usbd_dc_setup(setup);
    take_in(0);
}

// After any traffic: reset, configure, clear the halts, reset the drive's transport, and a
// TEST UNIT READY must come back as a good status wrapper.
void still_works(void) {
    disk_status_bits = 0;
    usbd_dc_reset();
    control_no_data(0x00, 9, 1, 0);
    control_no_data(0x21, 0xFF, 0, 4); // bulk-only reset
    control_no_data(0x02, 1, 0, 0x85);
    control_no_data(0x02, 1, 0, 0x05);
    uint8_t cbw[31] = {0x55, 0x53, 0x42, 0x43, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6};
    if (usbd_dc_out(0x05, cbw, 31) != 31) {
        abort();
    }
    for (int i = 0; i < 4 && !in_eps[5].armed; i++) {
        usbd_dc_poll();
    }
    const armed_packet &p = in_eps[5];
    if (!p.armed || p.len != 13 || memcmp(p.data, "USBS", 4) != 0 || p.data[4] != 7 ||
        p.data[12] != 0) {
        abort();
    }
    take_in(5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    build();
    usbd_dc_reset();
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    int steps = 0;
    while (at < size && steps++ < 2000) {
        uint8_t op = next();
        switch (op % 8) {
        case 0: { // setup packet
            uint8_t setup[8];
            for (uint8_t &b : setup) {
                b = next();
            }
            in_eps[0].armed = false; // a setup packet flushes endpoint 0
            usbd_dc_setup(setup);
            break;
        }
        case 1: { // OUT packet on any endpoint
            uint8_t ep = next() & 0x0F, len = next() % 65;
            uint8_t packet[64];
            for (uint8_t i = 0; i < len; i++) {
                packet[i] = next();
            }
            if (usbd_dc_out(ep, packet, len) > len) {
                abort();
            }
            break;
        }
        case 2: // the host takes an IN packet
            take_in(next() & 0x0F);
            break;
        case 3:
            usbd_dc_reset();
            break;
        case 4:
            usbd_dc_poll();
            break;
        case 5: { // a well-formed wrapper around an arbitrary command block
            uint8_t cbw[31] = {0x55, 0x53, 0x42, 0x43};
            for (int i = 4; i < 31; i++) {
                cbw[i] = next();
            }
            cbw[14] = uint8_t(1 + cbw[14] % 16);
            cbw[13] &= 0x01;
            usbd_dc_out(0x05, cbw, 31);
            break;
        }
        case 6: // the medium's state changes
            disk_status_bits = next() & (DISK_STATUS_NOMEDIA | DISK_STATUS_WR_PROTECT);
            break;
        default: // the host drains every IN endpoint
            for (uint8_t n = 0; n < 16; n++) {
                for (int i = 0; i < 64 && take_in(n); i++) {
                }
            }
            break;
        }
    }
    still_works();
    usbd_reset_all();
    return 0;
}
