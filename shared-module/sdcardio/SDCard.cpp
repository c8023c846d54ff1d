// The SD card protocol in SPI mode: initialisation of version 1 and 2 cards, the card-specific
// data, single and streamed multi-block reads and writes.

#include "shared-bindings/sdcardio/SDCard.h"

#include "extmod/vfs_fat.h"
#include "py/errno_values.h"
#include "py/message.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"
#include "supervisor/tick.h"

namespace {
// The card is brought up at this slow clock. construct() puts the caller's baudrate in place only
// after init_card has succeeded.
constexpr uint32_t INIT_BAUDRATE = 250000;
// These limits bound single waits, not whole transfers: a multi-block call applies them afresh to
// each block.
constexpr uint32_t READY_MS = 300;
constexpr uint32_t RESPONSE_MS = 500;
constexpr uint32_t LOCK_MS = 250;
constexpr int CMD0_TRIES = 5;
constexpr uint8_t TOKEN_START = 0xFE, TOKEN_MULTI = 0xFC, TOKEN_STOP = 0xFD;
} // namespace

// A null bus is the only mark of a dead object, so a failed construct and a deinit both end by
// clearing it.
static bool deinited(const sdcardio_sdcard_obj_t *self) {
    return self->bus == nullptr;
}

bool common_hal_sdcardio_sdcard_deinited(const sdcardio_sdcard_obj_t *self) {
    return deinited(self);
}

// Opens a transaction: on true the bus is locked and the card selected, and the caller must end
// with extraclock_and_unlock_bus. False covers both a dead object and a bus still held after
// LOCK_MS, which is why the callers report a timeout for either.
static bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (deinited(self) || !common_hal_busio_spi_wait_for_lock(self->bus, LOCK_MS)) {
        return false;
    }
    // Another user of the shared bus may have changed its settings, so they are applied again for
    // each transaction.
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    common_hal_digitalio_digitalinout_set_value(self->cs, false);
    return true;
}

// The order matters. A card lets go of its data line only on clocks that follow deselection, so
// the extra byte goes out after chip select rises and before another user can take the bus.
static void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    common_hal_digitalio_digitalinout_set_value(self->cs, true);
    uint8_t ff = 0xFF;
    common_hal_busio_spi_write(self->bus, &ff, 1);
    common_hal_busio_spi_unlock(self->bus);
}

// Sends clocks while the card is deselected, at most ten bytes. Ten bytes give 80 clocks, above
// the 74 that the SD standard asks for before the first command.
static void clock_card(sdcardio_sdcard_obj_t *self, int bytes) {
    common_hal_digitalio_digitalinout_set_value(self->cs, true);
    uint8_t ff[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    common_hal_busio_spi_write(self->bus, ff,
                               size_t(bytes) < sizeof ff ? size_t(bytes) : sizeof ff);
}

// The first byte matching (or, with `not_match`, not matching) `value` under `mask`, or -1 once
// `limit_ms` has passed.
static int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t value,
                                    bool not_match, uint32_t limit_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + limit_ms;
    while (supervisor_ticks_ms64() < deadline) {
        uint8_t b;
        // A failed bus transfer gives the same -1 as running out of time, so callers cannot tell
        // the two apart.
        if (!common_hal_busio_spi_read(self->bus, &b, 1, 0xFF)) {
            return -1;
        }
        // With mask 0x80 and value 0, the filler 0xFF gives 0x80 and is skipped, while 0x01 gives
        // 0 and is returned whole. With `not_match` the test flips: mask 0xFF and value 0 then
        // skip zeros and return the first other byte.
        if (((b & mask) == value) != not_match) {
            return b;
        }
    }
    return -1;
}

// A busy card holds its data line low, so a full 0xFF byte means it can take the next command or
// block.
static bool wait_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xFF, 0xFF, false, READY_MS) >= 0;
}

static bool wait_response(sdcardio_sdcard_obj_t *self, uint8_t value) {
    return wait_for_masked_response(self, 0xFF, value, false, RESPONSE_MS) >= 0;
}

// The command checksum, most significant bit first with polynomial 0x09. Bit 7 of `crc` is only
// the bit just shifted out, and the final mask drops it. For command 0 with a zero argument the
// result is 0x4A, which cmd() shifts and ends with a 1 bit to send 0x95.
static uint8_t crc7(const uint8_t *data, int len) {
    uint8_t crc = 0;
    for (int i = 0; i < len; i++) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc = uint8_t(crc << 1);
            if (((byte ^ crc) & 0x80) != 0) {
                crc ^= 0x09;
            }
            byte = uint8_t(byte << 1);
        }
    }
    return crc & 0x7F;
}

// Ends an open multi-block write with the stop token and waits for the card to go busy.
static int exit_cmd25(sdcardio_sdcard_obj_t *self) {
    // Cleared before anything can fail, so a stop that goes wrong is not tried again by the next
    // command.
    self->in_cmd25 = false;
    // After a rejected block the card may still be busy, and a busy card takes no token.
    wait_ready(self);
    uint8_t stop[2] = {TOKEN_STOP, 0xFF};
    if (!common_hal_busio_spi_write(self->bus, stop, 2) || !wait_response(self, 0x00)) {
        return -NB_EIO;
    }
    return 0;
}

// Sends a command; R1 (0-127) or a negative error number. With `response`, reads that many
// bytes after R1, as a data block (start token and checksum) when `data_block`.
static int cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t arg, uint8_t *response,
               size_t response_len, bool data_block, bool wait) {
    // A streamed write may still be open from an earlier call. The card would take a command frame
    // as part of that stream, so the stream is ended first.
    if (self->in_cmd25 && exit_cmd25(self) != 0) {
        return -NB_EIO;
    }
    uint8_t frame[6] = {uint8_t(0x40 | command), uint8_t(arg >> 24), uint8_t(arg >> 16),
                        uint8_t(arg >> 8),       uint8_t(arg),       0};
    frame[5] = uint8_t(crc7(frame, 5) << 1 | 1);
    // Callers pass `wait` as false where the line need not read 0xFF: for command 0, whose caller
    // has already waited, and for command 12, sent while the card may be streaming data.
    if (wait && !wait_ready(self)) {
        return -NB_ETIMEDOUT;
    }
    if (!common_hal_busio_spi_write(self->bus, frame, sizeof frame)) {
        return -NB_EIO;
    }
    // R1 has its top bit clear, which tells it from the 0xFF bytes a card sends before it answers.
    int r1 = wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_MS);
    if (r1 < 0) {
        return -NB_EIO;
    }
    if (response == nullptr) {
        return r1;
    }
    if (data_block && !wait_response(self, TOKEN_START)) {
        return -NB_EIO;
    }
    uint8_t crc[2];
    // The two checksum bytes after a data block are read and dropped. Left unread, they would come
    // out in front of the next answer.
    if (!common_hal_busio_spi_read(self->bus, response, response_len, 0xFF) ||
        (data_block && !common_hal_busio_spi_read(self->bus, crc, 2, 0xFF))) {
        return -NB_EIO;
    }
    return r1;
}

// Capacity in 512-byte sectors; the top two bits of the first byte select the register layout.
static uint32_t csd_sectors(const uint8_t *csd, nb_rom_error_text_t *error) {
    switch (csd[0] >> 6) {
    case 1:
        return ((uint32_t(csd[8]) << 8 | csd[9]) + 1) * 1024;
    case 0: {
        uint32_t c_size = uint32_t(csd[6] & 3) << 10 | uint32_t(csd[7]) << 2 | csd[8] >> 6;
        uint32_t mult = uint32_t(csd[9] & 3) << 1 | csd[10] >> 7;
        uint32_t read_bl_len = csd[5] & 0x0F;
        uint32_t per_block = read_bl_len >= 9 ? 1u << (read_bl_len - 9) : 0;
        // The size is (c_size + 1) blocks times 2^(mult + 2). With c_size 4095, mult 7 and
        // read_bl_len 10, per_block is 2 and the result is 4096 * 2 * 512 = 4194304 sectors, or 2
        // GiB. A block length below 512 bytes gives per_block 0 and so no sectors.
        return (c_size + 1) * per_block << (mult + 2);
    }
    default:
        *error = NB_ERROR_TEXT("SD card CSD format not supported");
        return 0;
    }
}

// The card's initialisation sequence inside an open bus transaction; null or the message.
static nb_rom_error_text_t init_card(sdcardio_sdcard_obj_t *self) {
    clock_card(self, 10);
    common_hal_digitalio_digitalinout_set_value(self->cs, false);
    bool idle = false;
    for (int i = 0; i < CMD0_TRIES && !idle; i++) {
        // The result is ignored on purpose: a card that does not look ready still gets its reset
        // command, and the retry loop decides.
        wait_ready(self);
        // R1 of 1 is the idle bit alone, the proper answer to a reset.
        idle = cmd(self, 0, 0, nullptr, 0, false, false) == 1;
    }
    if (!idle) {
        return NB_ERROR_TEXT("no SD card");
    }
    uint8_t rb[4];
    // Only R1 decides the version. 1 means the command was accepted in the idle state; 5 adds the
    // illegal-command bit (4), as version 1 cards answer. The four bytes in `rb` are not examined.
    int r = cmd(self, 8, 0x1AA, rb, 4, false, true);
    if (r == 1) {
        uint64_t deadline = supervisor_ticks_ms64() + RESPONSE_MS;
        bool ready = false;
        while (!ready && supervisor_ticks_ms64() < deadline) {
            // The pause keeps polling slow: with 50 ms a round and a 500 ms limit there are at
            // most about ten rounds.
            nb_hal_delay_ms(50);
            cmd(self, 58, 0, rb, 4, false, true);
            // Command 41 is an application command, so command 55 has to come directly before it
            // in every round.
            cmd(self, 55, 0, nullptr, 0, false, true);
            ready = cmd(self, 41, 0x40000000, nullptr, 0, false, true) == 0;
        }
        if (!ready) {
            return NB_ERROR_TEXT("timeout waiting for v2 card");
        }
        // This bit marks a high-capacity card, which is addressed by block number instead of by
        // byte. Without it `cdv` keeps its 512 from construct().
        if (cmd(self, 58, 0, rb, 4, false, true) >= 0 && (rb[0] & 0x40) != 0) {
            self->cdv = 1;
        }
    } else if (r == 5) {
        uint64_t deadline = supervisor_ticks_ms64() + RESPONSE_MS;
        bool ready = false;
        while (!ready && supervisor_ticks_ms64() < deadline) {
            ready = cmd(self, 41, 0, nullptr, 0, false, true) == 0;
        }
        if (!ready) {
            return NB_ERROR_TEXT("timeout waiting for v1 card");
        }
    } else {
        return NB_ERROR_TEXT("couldn't determine SD card version");
    }
    uint8_t csd[16];
    // Initialisation ended with R1 at 0, so even the idle bit counts as a failure from here on.
    if (cmd(self, 9, 0, csd, 16, true, true) != 0) {
        return NB_ERROR_TEXT("no response from SD card");
    }
    nb_rom_error_text_t error = nullptr;
    self->sectors = csd_sectors(csd, &error);
    if (error != nullptr) {
        return error;
    }
    // Byte-addressed cards can have another default block length, while the transfers here move
    // exactly 512 bytes.
    if (cmd(self, 16, 512, nullptr, 0, false, true) != 0) {
        return NB_ERROR_TEXT("can't set 512 block size");
    }
    return nullptr;
}

// Success needs both a null return and `*eagain` false: a bus that could not be locked also
// returns null, but sets `*eagain`. After either kind of failure the select pin is released and
// the object reads as deinitialised.
nb_rom_error_text_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self,
                                                         busio_spi_obj_t *bus,
                                                         digitalio_digitalinout_obj_t *cs,
                                                         uint32_t baudrate, bool *eagain) {
    self->bus = bus;
    self->cs = cs;
    self->own_cs = true;
    self->persistent_mount = false;
    self->cdv = 512;
    self->sectors = 0;
    self->baudrate = INIT_BAUDRATE;
    self->in_cmd25 = false;
    self->next_block = 0;
    *eagain = false;
    // Chip select is driven high before the bus is locked, so the card ignores traffic meant for
    // other devices.
    common_hal_digitalio_digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    nb_rom_error_text_t error = nullptr;
    if (!lock_and_configure_bus(self)) {
        *eagain = true;
    } else {
        error = init_card(self);
        extraclock_and_unlock_bus(self);
    }
    if (*eagain || error != nullptr) {
        common_hal_digitalio_digitalinout_deinit(cs);
        self->bus = nullptr;
        self->own_cs = false;
        return error;
    }
    // Takes effect with the next transaction, because lock_and_configure_bus reads it each time.
    self->baudrate = baudrate;
    return nullptr;
}

// Ends a write stream left open by writeblocks; with none open it only takes and releases the bus.
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -NB_ETIMEDOUT;
    }
    int r = self->in_cmd25 ? exit_cmd25(self) : 0;
    extraclock_and_unlock_bus(self);
    return r;
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (deinited(self)) {
        return;
    }
    // Must run while `bus` is still set. Its result is dropped, so the object is torn down even if
    // the stream could not be ended.
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = nullptr;
    if (self->own_cs) {
        common_hal_digitalio_digitalinout_deinit(self->cs);
        self->own_cs = false;
    }
    self->cs = nullptr;
}

int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint8_t *buf, uint32_t block,
                                          uint32_t count) {
    if (!lock_and_configure_bus(self)) {
        return -NB_ETIMEDOUT;
    }
    // Block 10 becomes address 5120 on a byte-addressed card (`cdv` 512) and stays 10 on a
    // block-addressed one (`cdv` 1).
    uint32_t address = block * uint32_t(self->cdv);
    int r;
    if (count == 1) {
        r = cmd(self, 17, address, buf, 512, true, true);
        r = r > 0 ? -NB_EIO : r; // an error bit in R1: the card sent no data
    } else {
        r = cmd(self, 18, address, nullptr, 0, false, true);
        if (r > 0) {
            r = -NB_EIO;
        }
        uint8_t crc[2];
        for (uint32_t i = 0; i < count && r >= 0; i++, buf += 512) {
            // A block that does not come is a failure, never a short success.
            if (!wait_response(self, TOKEN_START) ||
                !common_hal_busio_spi_read(self->bus, buf, 512, 0xFF) ||
                !common_hal_busio_spi_read(self->bus, crc, 2, 0xFF)) {
                r = -NB_EIO;
            }
        }
        // Sent after a failed block too, because the card would otherwise keep streaming into the
        // next command.
        int stop = cmd(self, 12, 0, nullptr, 0, false, false);
        // The byte taken for R1 may be leftover stream data whose top bit happened to be clear.
        // Reading on until 0 or a byte with the top bit set keeps the last candidate: 0x3F
        // followed by 0x00 ends as a good stop.
        while (stop > 0) {
            uint8_t b;
            if (!common_hal_busio_spi_read(self->bus, &b, 1, 0xFF) || (b & 0x80) != 0) {
                break;
            }
            stop = b;
        }
        // A stop the card did not acknowledge is an error of the whole read.
        if (r >= 0 && stop != 0) {
            r = -NB_EIO;
        }
    }
    extraclock_and_unlock_bus(self);
    return r;
}

// Ends a failed streamed write with the stop token, so the card leaves its receiving state.
static int write_failed(sdcardio_sdcard_obj_t *self, int error) {
    // The result of the stop is ignored so that the caller gets the first error.
    if (self->in_cmd25) {
        exit_cmd25(self);
    }
    extraclock_and_unlock_bus(self);
    return error;
}

int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, const uint8_t *buf,
                                           uint32_t block, uint32_t count) {
    if (!lock_and_configure_bus(self)) {
        return -NB_ETIMEDOUT;
    }
    // A stream stays open between calls so that sequential writes need no new command. Eight
    // blocks written at 100 leave `next_block` at 108, and a write at 108 just carries on. A write
    // at 200 goes through cmd(), which ends the old stream before opening another.
    if (!self->in_cmd25 || block != self->next_block) {
        int r = cmd(self, 25, block * uint32_t(self->cdv), nullptr, 0, false, true);
        if (r != 0) {
            extraclock_and_unlock_bus(self);
            return r < 0 ? r : -NB_EIO;
        }
        self->in_cmd25 = true;
    }
    for (uint32_t i = 0; i < count; i++, buf += 512) {
        self->next_block = block + i;
        // The card may still be storing the previous block, and the start token has to wait for
        // that.
        if (!wait_ready(self)) {
            return write_failed(self, -NB_ETIMEDOUT);
        }
        // The checksum is filler, as SPI mode does not check data checksums by default, but its
        // two bytes must still be sent.
        uint8_t token = TOKEN_MULTI, crc[2] = {0xFF, 0xFF};
        if (!common_hal_busio_spi_write(self->bus, &token, 1) ||
            !common_hal_busio_spi_write(self->bus, buf, 512) ||
            !common_hal_busio_spi_write(self->bus, crc, 2)) {
            return write_failed(self, -NB_EIO);
        }
        // The data response: xxx0sss1 with sss = 010 for accepted. Without one the block may
        // not be on the card, so it is an error.
        int response = wait_for_masked_response(self, 0x11, 0x01, false, RESPONSE_MS);
        // The upper three bits are undefined: 0xE5 masks to 0x05 and is accepted, while 0xEB masks
        // to 0x0B and is refused.
        if (response < 0 || (response & 0x1F) != 0x05) {
            return write_failed(self, -NB_EIO);
        }
        // The card sends zeros while it is busy, so the first other byte marks the end of that
        // phase.
        if (wait_for_masked_response(self, 0xFF, 0x00, true, RESPONSE_MS) < 0) {
            return write_failed(self, -NB_EIO);
        }
    }
    // The stream is deliberately left open here; a later command, a write elsewhere or a sync ends
    // it.
    self->next_block = block + count;
    extraclock_and_unlock_bus(self);
    return 0;
}

// Zero is success. A negative error wraps to a large unsigned value, so -1 would arrive as
// 0xFFFFFFFF.
uint32_t sdcardio_native_read(nb_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    return uint32_t(common_hal_sdcardio_sdcard_readblocks(
        nb_obj_to_ptr<sdcardio_sdcard_obj_t>(self), buf, block, count));
}

uint32_t sdcardio_native_write(nb_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count) {
    return uint32_t(common_hal_sdcardio_sdcard_writeblocks(
        nb_obj_to_ptr<sdcardio_sdcard_obj_t>(self), buf, block, count));
}

bool sdcardio_native_ioctl(nb_obj_t self_in, uint32_t op, uint32_t arg, uint32_t *out) {
    (void)arg;
    sdcardio_sdcard_obj_t *self = nb_obj_to_ptr<sdcardio_sdcard_obj_t>(self_in);
    *out = 0;
    switch (op) {
    case BLOCKDEV_IOCTL_DEINIT:
    // Both requests only end an open write stream; the object stays usable afterwards. On a
    // deinitialised card the lock fails and the answer is false.
    case BLOCKDEV_IOCTL_SYNC:
        return common_hal_sdcardio_sdcard_sync(self) == 0;
    case BLOCKDEV_IOCTL_BLOCK_COUNT:
        if (deinited(self)) {
            raise_deinited_error();
        }
        *out = self->sectors;
        return true;
    case BLOCKDEV_IOCTL_BLOCK_SIZE:
        *out = 512;
        return true;
    default:
        return false;
    }
}
