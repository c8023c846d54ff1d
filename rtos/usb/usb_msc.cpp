// Mass storage over the bulk-only transport: a command block wrapper on bulk OUT, the data
// phase, a status wrapper on bulk IN. Where the host's expected length or direction differs from
// what the command moves, the transport's rules decide between a short reply, a halted endpoint
// and a phase error; a wrapper that is not valid halts both endpoints until the host resets the
// function. SCSI failures answer with sense data, never by stalling the device.

#include "rtos/usb/usb_msc.h"
#include "rtos/usb/disk_access.h"
#include "rtos/usb/usb_class.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t CBW_SIGNATURE = 0x43425355, CSW_SIGNATURE = 0x53425355;
constexpr size_t CBW_LEN = 31, CSW_LEN = 13;
constexpr uint32_t SECTOR = 512;

enum : uint8_t { CSW_PASSED = 0, CSW_FAILED = 1, CSW_PHASE_ERROR = 2 };
enum : uint8_t {
    SENSE_NONE = 0x00,
    SENSE_NOT_READY = 0x02,
    SENSE_MEDIUM_ERROR = 0x03,
    SENSE_ILLEGAL_REQUEST = 0x05,
    SENSE_UNIT_ATTENTION = 0x06,
    SENSE_DATA_PROTECT = 0x07,
};
enum : uint8_t {
    ASC_WRITE_ERROR = 0x0C,
    ASC_READ_ERROR = 0x11,
    ASC_INVALID_OPCODE = 0x20,
    ASC_LBA_OUT_OF_RANGE = 0x21,
    ASC_INVALID_FIELD = 0x24,
    ASC_LUN_NOT_SUPPORTED = 0x25,
    ASC_WRITE_PROTECTED = 0x27,
    ASC_MEDIUM_CHANGED = 0x28,
    ASC_SAVING_NOT_SUPPORTED = 0x39,
    ASC_MEDIUM_NOT_PRESENT = 0x3A,
};
enum : uint8_t {
    SCSI_TEST_UNIT_READY = 0x00,
    SCSI_REQUEST_SENSE = 0x03,
    SCSI_INQUIRY = 0x12,
    SCSI_MODE_SENSE_6 = 0x1A,
    SCSI_START_STOP_UNIT = 0x1B,
    SCSI_PREVENT_ALLOW = 0x1E,
    SCSI_READ_FORMAT_CAPACITIES = 0x23,
    SCSI_READ_CAPACITY_10 = 0x25,
    SCSI_READ_10 = 0x28,
    SCSI_WRITE_10 = 0x2A,
    SCSI_SYNCHRONIZE_CACHE_10 = 0x35,
    SCSI_MODE_SENSE_10 = 0x5A,
};
enum : uint8_t { REQ_BOT_RESET = 0xFF, REQ_GET_MAX_LUN = 0xFE };

enum msc_stage : uint8_t {
    IDLE,      // waiting for a command block wrapper
    DATA_IN,   // sending the data phase
    DATA_OUT,  // receiving the data phase
    STATUS,    // the status wrapper waits for bulk IN (halted, or busy)
    CSW_SENT,  // the status wrapper is armed
    NEED_RESET // an invalid wrapper: halted until a bulk-only reset
};

struct msc {
    const char *disk_name = "SELKIE", *vendor = "Zephyr", *product = "FlashDisk",
               *revision = "0.00";
    const disk_info *disk = nullptr;
    bool enabled{};
    msc_stage stage{};
    // The command.
    uint32_t tag{}, expected{};
    bool dir_in{};
    uint8_t cdb[16]{}, cdb_len{};
    // The data phase: `to_move` bytes, `moved` so far; disk sectors from `lba`.
    uint32_t to_move{}, moved{}, lba{};
    bool from_disk{}, halt_in_after{}, halt_out_after{};
    uint8_t status{};
    uint32_t buf_len{}, buf_pos{};
    // Sense of the last command, and the medium as last seen.
    uint8_t key{}, asc{}, ascq{};
    bool present{}, write_protected{}, seen{}, attention{};
    uint32_t sectors{};
    uint8_t buf[SECTOR]{};
    uint8_t csw[CSW_LEN]{};
};

constinit msc unit{};

uint8_t ep_out(void) {
    return usbd_msc_class.first_endpoint;
}

uint8_t ep_in(void) {
    return uint8_t(0x80 | usbd_msc_class.first_endpoint);
}

uint32_t get32be(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t get16be(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

void put32be(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void put32le(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void set_sense(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    unit.key = key;
    unit.asc = asc;
    unit.ascq = ascq;
}

// Asks the disk for its status and size; a change of medium or of write protection is
// reported once as a unit attention, so that the host looks at the medium again.
void refresh_medium(void) {
    bool present = false, wp = false;
    uint32_t sectors = 0;
    if (unit.disk == nullptr) {
        unit.disk = disk_access_find(unit.disk_name);
        if (unit.disk != nullptr) {
            (void)unit.disk->ops->init();
        }
    }
    if (unit.disk != nullptr) {
        int status = unit.disk->ops->status();
        present = (status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT)) == 0;
        wp = (status & DISK_STATUS_WR_PROTECT) != 0;
        uint32_t size = 0;
        if (present &&
            (unit.disk->ops->ioctl(DISK_IOCTL_GET_SECTOR_COUNT, &sectors) != 0 ||
             unit.disk->ops->ioctl(DISK_IOCTL_GET_SECTOR_SIZE, &size) != 0 || size != SECTOR)) {
            present = false;
            sectors = 0;
        }
    }
    if (unit.seen && (present != unit.present || wp != unit.write_protected)) {
        unit.attention = true;
    }
    unit.seen = true;
    unit.present = present;
    unit.write_protected = wp;
    unit.sectors = present ? sectors : 0;
}

void send_csw(void) {
    if (usbd_ep_halted(ep_in()) || usbd_ep_busy(ep_in())) {
        unit.stage = STATUS; // goes out once the host clears the halt
        return;
    }
    uint32_t residue = unit.expected - (unit.moved < unit.expected ? unit.moved : unit.expected);
    put32le(unit.csw, CSW_SIGNATURE);
    put32le(unit.csw + 4, unit.tag);
    put32le(unit.csw + 8, residue);
    unit.csw[12] = unit.status;
    unit.stage = CSW_SENT;
    usbd_ep_write(ep_in(), unit.csw, CSW_LEN);
}

// The end of the data phase: halt what the host still expects to use, then the status.
void finish_data(void) {
    if (unit.halt_in_after) {
        usbd_ep_set_halt(ep_in(), true);
    }
    if (unit.halt_out_after) {
        usbd_ep_set_halt(ep_out(), true);
    }
    send_csw();
}

void send_next_in(void);

// The device means to send `di` bytes (in unit.buf, or from the disk when `from_disk`).
void phase_in(uint32_t di, bool from_disk) {
    unit.to_move = 0;
    unit.from_disk = from_disk;
    unit.buf_pos = 0;
    if (unit.expected == 0) {
        if (di > 0) {
            unit.status = CSW_PHASE_ERROR; // the host expects no data
        }
        finish_data();
        return;
    }
    if (!unit.dir_in) {
        if (di > 0) {
            unit.status = CSW_PHASE_ERROR; // the host means to send
        }
        unit.halt_out_after = true;
        finish_data();
        return;
    }
    if (di > unit.expected) {
        unit.status = CSW_PHASE_ERROR;
        if (from_disk) {
            unit.halt_in_after = true; // no partial disk reads: the host gets nothing
            finish_data();
            return;
        }
        di = unit.expected;
    }
    unit.to_move = di;
    // A shorter reply ends with a short packet; one that ends on a packet boundary (or is
    // empty) ends with a halt instead.
    unit.halt_in_after = di < unit.expected && di % USBD_BULK_MPS == 0;
    if (di == 0) {
        finish_data();
        return;
    }
    unit.stage = DATA_IN;
    send_next_in();
}

void phase_none(void) {
    phase_in(0, false);
}

void fail(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    set_sense(key, asc, ascq);
    unit.status = CSW_FAILED;
    phase_none();
}

void send_next_in(void) {
    if (unit.moved >= unit.to_move) {
        finish_data();
        return;
    }
    if (unit.from_disk && unit.buf_pos == unit.buf_len) {
        int r = unit.disk->ops->read(unit.buf, unit.lba, 1);
        if (r != 0) {
            set_sense(SENSE_MEDIUM_ERROR, ASC_READ_ERROR);
            unit.status = CSW_FAILED;
            unit.halt_in_after = true;
            finish_data();
            return;
        }
        unit.lba++;
        unit.buf_pos = 0;
        unit.buf_len = SECTOR;
    }
    uint32_t left = unit.to_move - unit.moved;
    uint32_t n = left < USBD_BULK_MPS ? left : USBD_BULK_MPS;
    if (usbd_ep_write(ep_in(), unit.buf + unit.buf_pos, n)) {
        unit.buf_pos += n;
        unit.moved += n;
    }
}

// Replies of up to one buffer: `len` bytes built in unit.buf, cut to the allocation length.
void reply(uint32_t len, uint32_t allocation) {
    unit.buf_len = len < allocation ? len : allocation;
    phase_in(unit.buf_len, false);
}

void phase_out(uint32_t dout) {
    unit.to_move = dout;
    unit.buf_pos = 0;
    if (unit.expected == 0 && dout > 0) {
        unit.status = CSW_PHASE_ERROR;
        finish_data();
    } else if (unit.expected > 0 && unit.dir_in) {
        unit.status = CSW_PHASE_ERROR;
        unit.halt_in_after = true;
        finish_data();
    } else if (unit.expected < dout) {
        unit.status = CSW_PHASE_ERROR;
        unit.halt_out_after = true;
        finish_data();
    } else {
        unit.halt_out_after = unit.expected > dout;
        if (dout == 0) {
            finish_data();
        } else {
            unit.stage = DATA_OUT;
        }
    }
}

bool ready_or_fail(void) {
    if (!unit.present) {
        fail(SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
        return false;
    }
    return true;
}

// A range of sectors from the command: false (failed) when outside the medium.
bool range_ok(uint32_t lba, uint32_t count) {
    if (!ready_or_fail()) {
        return false;
    }
    if (lba > unit.sectors || count > unit.sectors - lba) {
        fail(SENSE_ILLEGAL_REQUEST, ASC_LBA_OUT_OF_RANGE);
        return false;
    }
    return true;
}

size_t mode_pages(uint8_t page, uint8_t control, uint8_t *out, bool *ok) {
    // The caching page: a write-through cache the host cannot change.
    *ok = true;
    if (page != 0x08 && page != 0x3F) {
        *ok = false;
        return 0;
    }
    memset(out, 0, 20);
    out[0] = 0x08;
    out[1] = 0x12;
    (void)control;
    return 20;
}

void mode_sense(bool ten) {
    uint8_t control = unit.cdb[2] >> 6, page = unit.cdb[2] & 0x3F;
    if (control == 3) {
        fail(SENSE_ILLEGAL_REQUEST, ASC_SAVING_NOT_SUPPORTED);
        return;
    }
    refresh_medium();
    size_t header = ten ? 8 : 4;
    bool ok;
    size_t len = header + mode_pages(page, control, unit.buf + header, &ok);
    if (!ok) {
        fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD);
        return;
    }
    uint8_t wp = unit.write_protected ? 0x80 : 0x00;
    if (ten) {
        memset(unit.buf, 0, 8);
        unit.buf[0] = uint8_t((len - 2) >> 8);
        unit.buf[1] = uint8_t(len - 2);
        unit.buf[3] = wp;
        reply(uint32_t(len), get16be(unit.cdb + 7));
    } else {
        memset(unit.buf, 0, 4);
        unit.buf[0] = uint8_t(len - 1);
        unit.buf[2] = wp;
        reply(uint32_t(len), unit.cdb[4]);
    }
}

void pad_copy(uint8_t *out, const char *text, size_t width) {
    size_t n = strlen(text);
    memset(out, ' ', width);
    memcpy(out, text, n < width ? n : width);
}

void command(void) {
    const uint8_t *cdb = unit.cdb;
    uint8_t op = cdb[0];
    bool ten = op >= 0x20 && op < 0x60;
    if (unit.cdb_len < (ten ? 10 : 6)) {
        fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD);
        return;
    }
    if (op != SCSI_REQUEST_SENSE) {
        set_sense(SENSE_NONE, 0);
    }
    if (unit.attention && op != SCSI_INQUIRY && op != SCSI_REQUEST_SENSE) {
        unit.attention = false;
        fail(SENSE_UNIT_ATTENTION, ASC_MEDIUM_CHANGED);
        return;
    }
    switch (op) {
    case SCSI_TEST_UNIT_READY:
        refresh_medium();
        if (unit.attention) {
            unit.attention = false;
            fail(SENSE_UNIT_ATTENTION, ASC_MEDIUM_CHANGED);
        } else if (ready_or_fail()) {
            phase_none();
        }
        return;
    case SCSI_REQUEST_SENSE:
        memset(unit.buf, 0, 18);
        unit.buf[0] = 0x70; // current error, fixed format
        unit.buf[2] = unit.key;
        unit.buf[7] = 10;
        unit.buf[12] = unit.asc;
        unit.buf[13] = unit.ascq;
        set_sense(SENSE_NONE, 0);
        reply(18, cdb[4]);
        return;
    case SCSI_INQUIRY:
        if ((cdb[1] & 0x01) != 0 || cdb[2] != 0) {
            fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD); // no vital product data pages
            return;
        }
        memset(unit.buf, 0, 36);
        unit.buf[1] = 0x80; // removable
        unit.buf[2] = 0x02;
        unit.buf[3] = 0x02;
        unit.buf[4] = 31;
        pad_copy(unit.buf + 8, unit.vendor, 8);
        pad_copy(unit.buf + 16, unit.product, 16);
        pad_copy(unit.buf + 32, unit.revision, 4);
        reply(36, get16be(cdb + 3));
        return;
    case SCSI_MODE_SENSE_6:
        mode_sense(false);
        return;
    case SCSI_MODE_SENSE_10:
        mode_sense(true);
        return;
    case SCSI_START_STOP_UNIT:
    case SCSI_PREVENT_ALLOW:
        phase_none(); // the drive is always there; nothing to lock or eject
        return;
    case SCSI_READ_FORMAT_CAPACITIES: {
        refresh_medium();
        memset(unit.buf, 0, 12);
        unit.buf[3] = 8;
        put32be(unit.buf + 4, unit.present ? unit.sectors : 0);
        unit.buf[8] = unit.present ? 0x02 : 0x03; // formatted medium, or none
        unit.buf[10] = uint8_t(SECTOR >> 8);
        reply(12, get16be(cdb + 7));
        return;
    }
    case SCSI_READ_CAPACITY_10:
        refresh_medium();
        if (!ready_or_fail()) {
            return;
        }
        if (unit.sectors == 0) {
            fail(SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
            return;
        }
        put32be(unit.buf, unit.sectors - 1);
        put32be(unit.buf + 4, SECTOR);
        reply(8, 8);
        return;
    case SCSI_READ_10: {
        uint32_t lba = get32be(cdb + 2), count = get16be(cdb + 7);
        if (range_ok(lba, count)) {
            unit.lba = lba;
            unit.buf_len = unit.buf_pos = 0;
            phase_in(count * SECTOR, true);
        }
        return;
    }
    case SCSI_WRITE_10: {
        uint32_t lba = get32be(cdb + 2), count = get16be(cdb + 7);
        refresh_medium();
        if (!range_ok(lba, count)) {
            return;
        }
        if (unit.write_protected) {
            fail(SENSE_DATA_PROTECT, ASC_WRITE_PROTECTED);
            return;
        }
        unit.lba = lba;
        phase_out(count * SECTOR);
        return;
    }
    case SCSI_SYNCHRONIZE_CACHE_10:
        if (ready_or_fail()) {
            if (unit.disk->ops->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr) != 0) {
                fail(SENSE_MEDIUM_ERROR, ASC_WRITE_ERROR);
            } else {
                phase_none();
            }
        }
        return;
    default:
        fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_OPCODE);
        return;
    }
}

void bad_wrapper(void) {
    unit.stage = NEED_RESET;
    usbd_ep_set_halt(ep_in(), true);
    usbd_ep_set_halt(ep_out(), true);
}

void start(const uint8_t *cbw) {
    unit.tag = uint32_t(cbw[4] | cbw[5] << 8 | cbw[6] << 16 | uint32_t(cbw[7]) << 24);
    unit.expected = uint32_t(cbw[8] | cbw[9] << 8 | cbw[10] << 16 | uint32_t(cbw[11]) << 24);
    unit.dir_in = (cbw[12] & 0x80) != 0;
    unit.cdb_len = cbw[14] & 0x1F;
    memset(unit.cdb, 0, sizeof unit.cdb);
    memcpy(unit.cdb, cbw + 15, unit.cdb_len);
    unit.moved = unit.to_move = 0;
    unit.status = CSW_PASSED;
    unit.halt_in_after = unit.halt_out_after = false;
    if ((cbw[13] & 0x0F) != 0) {
        fail(SENSE_ILLEGAL_REQUEST, ASC_LUN_NOT_SUPPORTED); // one logical unit
        return;
    }
    command();
}

size_t msc_out_data(const uint8_t *data, size_t len) {
    size_t taken = 0;
    while (taken < len && unit.moved < unit.to_move) {
        uint32_t room = SECTOR - unit.buf_pos;
        uint32_t n = uint32_t(len - taken) < room ? uint32_t(len - taken) : room;
        memcpy(unit.buf + unit.buf_pos, data + taken, n);
        unit.buf_pos += n;
        unit.moved += n;
        taken += n;
        if (unit.buf_pos < SECTOR) {
            continue;
        }
        unit.buf_pos = 0;
        int r = unit.disk->ops->write(unit.buf, unit.lba, 1);
        if (r != 0) {
            if (r == -EROFS) {
                set_sense(SENSE_DATA_PROTECT, ASC_WRITE_PROTECTED);
            } else {
                set_sense(SENSE_MEDIUM_ERROR, ASC_WRITE_ERROR);
            }
            unit.status = CSW_FAILED;
            unit.halt_out_after = unit.moved < unit.expected;
            unit.disk->ops->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr);
            finish_data();
            return taken;
        }
        unit.lba++;
    }
    if (unit.moved == unit.to_move) {
        // The command is complete: the disk learns so (and may act on the host's write).
        if (unit.disk->ops->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr) != 0 &&
            unit.status == CSW_PASSED) {
            set_sense(SENSE_MEDIUM_ERROR, ASC_WRITE_ERROR);
            unit.status = CSW_FAILED;
        }
        finish_data();
    }
    return taken;
}

// The host left in the middle of a write (reset, unplug): what reached the disk is made to last
// and the disk hears that the command is over.
void abandon_write(void) {
    if (unit.stage == DATA_OUT && unit.disk != nullptr) {
        (void)unit.disk->ops->ioctl(DISK_IOCTL_CTRL_SYNC, nullptr);
    }
}

// ---- Class operations -------------------------------------------------------------------------

size_t msc_descriptors(const usbd_class *c, uint8_t *out, size_t room) {
    uint8_t ep = c->first_endpoint;
    const uint8_t d[] = {
        9,
        0x04,
        c->first_interface,
        0,
        2,
        0x08,
        0x06,
        0x50,
        c->string_index, // SCSI, bulk-only
        7,
        0x05,
        ep,
        0x02,
        USBD_BULK_MPS,
        0,
        0,
        7,
        0x05,
        uint8_t(0x80 | ep),
        0x02,
        USBD_BULK_MPS,
        0,
        0,
    };
    if (sizeof d > room) {
        return 0;
    }
    memcpy(out, d, sizeof d);
    return sizeof d;
}

bool msc_request(usbd_class *c, const usb_setup *s, uint8_t *data, size_t *len) {
    if ((s->request_type & USB_RECIP_MASK) != USB_RECIP_INTERFACE ||
        s->index != c->first_interface || s->value != 0) {
        return false;
    }
    if (s->request == REQ_GET_MAX_LUN && s->request_type == 0xA1 && s->length == 1) {
        data[0] = 0;
        *len = 1;
        return true;
    }
    if (s->request == REQ_BOT_RESET && s->request_type == 0x21 && s->length == 0) {
        // Ready for the next wrapper; the host clears the halts itself.
        abandon_write();
        unit.stage = IDLE;
        unit.to_move = unit.moved = 0;
        return true;
    }
    return false;
}

void msc_enable(usbd_class *, bool on) {
    abandon_write();
    unit.enabled = on;
    unit.stage = IDLE;
    unit.attention = false;
    if (on) {
        unit.seen = false;
        refresh_medium();
    }
}

size_t msc_out(usbd_class *, uint8_t ep, const uint8_t *data, size_t len) {
    if (ep != ep_out()) {
        return len;
    }
    if (unit.stage == IDLE) {
        // A wrapper is one packet of exactly its length with its signature.
        size_t packet = len < USBD_BULK_MPS ? len : USBD_BULK_MPS;
        if (packet != CBW_LEN ||
            uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) !=
                CBW_SIGNATURE ||
            (data[14] & 0x1F) == 0 || (data[14] & 0x1F) > 16) {
            bad_wrapper();
            return packet;
        }
        start(data);
        return packet;
    }
    if (unit.stage == DATA_OUT) {
        return msc_out_data(data, len);
    }
    return 0; // the status of the last command goes first
}

void msc_in_done(usbd_class *, uint8_t ep) {
    if (ep != ep_in()) {
        return;
    }
    if (unit.stage == DATA_IN) {
        send_next_in();
    } else if (unit.stage == CSW_SENT) {
        unit.stage = IDLE;
        usbd_wake(); // a wrapper that waited may come in now
    } else if (unit.stage == STATUS) {
        send_csw();
    }
}

void msc_poll(usbd_class *) {}

void msc_halt(usbd_class *, uint8_t ep, bool on) {
    if (on) {
        return;
    }
    if (unit.stage == NEED_RESET) {
        usbd_ep_set_halt(ep, true); // only a bulk-only reset ends this
        return;
    }
    if (ep == ep_in() && unit.stage == STATUS) {
        send_csw();
    }
}

constexpr usbd_class_api msc_api = {msc_descriptors, msc_request, msc_enable, msc_out,
                                    msc_in_done,     msc_poll,    msc_halt};

} // namespace

usbd_class usbd_msc_class = {"msc_0", &msc_api, 1, 1, 0, 0, 0, nullptr, false};

void usbd_msc_configure(const char *disk_name, const char *vendor, const char *product,
                        const char *revision) {
    unit.disk_name = disk_name;
    unit.vendor = vendor;
    unit.product = product;
    unit.revision = revision;
    unit.disk = nullptr;
}

void usbd_msc_sense(uint8_t *key, uint8_t *asc, uint8_t *ascq) {
    *key = unit.key;
    *asc = unit.asc;
    *ascq = unit.ascq;
}
