// The "sdcard" SPI part: commands 0, 8, 9, 12, 16, 17, 18, 24, 25, 55, 58 and 41 (after 55, or
// alone on a version 1 card), R1/R3/R7 replies, start and data-response tokens and the busy
// signal, over an image file whose size gives the card-specific data.
//
//   [[spi]] kind = "sdcard"  cs = "P_10"  image = "card.img"  version = 2
//           fail = "busy" | "no-token" | "reject-writes"  after = N
//
// Every command and stop token is a line of the trace: "sdcard cmd N ARG", "sdcard stop".

#include "rtos/posix/parts/spi_sdcard.h"

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/parts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum : uint8_t {
    R1_IDLE = 0x01,
    R1_ILLEGAL = 0x04,
    R1_CRC = 0x08,
    R1_ADDRESS = 0x20,
    R1_PARAMETER = 0x40,
    TOKEN_START = 0xFE,
    TOKEN_MULTI = 0xFC,
    TOKEN_STOP = 0xFD,
    DATA_ACCEPTED = 0x05,
    DATA_WRITE_ERROR = 0x0D,
    ERROR_OUT_OF_RANGE = 0x08,
};
constexpr int BUSY_BYTES = 4; // how long a write or a stop keeps the data line low
constexpr int INIT_POLLS = 2; // command 41 calls before the card is ready

uint8_t host_sdcard_crc7(const uint8_t *data, unsigned len) {
    uint8_t crc = 0;
    for (unsigned i = 0; i < len; i++) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc <<= 1;
            if (((byte & 0x80) ^ (crc & 0x80)) != 0) {
                crc ^= 0x09;
            }
            byte <<= 1;
        }
    }
    return crc & 0x7F;
}

uint16_t host_sdcard_crc16(const uint8_t *data, unsigned len) {
    uint16_t crc = 0;
    for (unsigned i = 0; i < len; i++) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 0x8000) != 0 ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

// A version 1 card describes its size as (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) blocks of
// 2^READ_BL_LEN bytes; the image must be one of those sizes.
static bool csd_v1(host_sdcard *card) {
    for (int bl_len = 9; bl_len <= 11; bl_len++) {
        for (int mult = 0; mult <= 7; mult++) {
            uint32_t unit = (1u << (mult + 2)) << (bl_len - 9); // 512-byte blocks per C_SIZE
            if (card->blocks % unit != 0 || card->blocks / unit == 0 ||
                card->blocks / unit > 4096) {
                continue;
            }
            uint32_t c_size = card->blocks / unit - 1;
            uint8_t *c = card->csd;
            c[0] = 0x00;
            c[5] = uint8_t(0x50 | bl_len);
            c[6] = uint8_t((c_size >> 10) & 3);
            c[7] = uint8_t(c_size >> 2);
            c[8] = uint8_t((c_size & 3) << 6);
            c[9] = uint8_t(mult >> 1);
            c[10] = uint8_t((mult & 1) << 7);
            return true;
        }
    }
    return false;
}

bool host_sdcard_init(host_sdcard *card, int fd, uint64_t bytes, int version,
                      std::string *problem) {
    *card = host_sdcard{};
    card->fd = fd;
    card->version = version;
    card->idle = true;
    card->state = host_sdcard::CMD;
    if (bytes == 0 || bytes % 512 != 0) {
        *problem = "image size " + std::to_string(bytes) + " is not a non-zero multiple of 512";
        return false;
    }
    card->blocks = uint32_t(bytes / 512);
    if (version == 2) {
        // Capacity in units of 512 KiB, C_SIZE in 16 bits of the 22.
        if (card->blocks % 1024 != 0 || card->blocks / 1024 > 65536) {
            *problem = "a version 2 card's image must be a multiple of 512 KiB, at most 32 GiB";
            return false;
        }
        uint32_t c_size = card->blocks / 1024 - 1;
        card->csd[0] = 0x40;
        card->csd[5] = 0x59;
        card->csd[7] = uint8_t(c_size >> 16);
        card->csd[8] = uint8_t(c_size >> 8);
        card->csd[9] = uint8_t(c_size);
    } else if (!csd_v1(card)) {
        *problem = "a version 1 card's image must be (1 to 4096) x 2^(2 to 11) blocks, at most "
                   "4 GiB";
        return false;
    }
    card->csd[15] = uint8_t(host_sdcard_crc7(card->csd, 15) << 1 | 1);
    return true;
}

static void push_block(host_sdcard *card, const uint8_t *data, unsigned len) {
    card->out.push_back(0xFF); // the card takes a moment before the token
    card->out.push_back(TOKEN_START);
    card->out.insert(card->out.end(), data, data + len);
    uint16_t crc = host_sdcard_crc16(data, len);
    card->out.push_back(uint8_t(crc >> 8));
    card->out.push_back(uint8_t(crc));
}

static bool read_image_block(host_sdcard *card, uint32_t block, uint8_t *buf) {
    return pread(card->fd, buf, 512, off_t(block) * 512) == 512;
}

// Queues the next block of a streamed read, or the out-of-range error past the end.
static void stream_next(host_sdcard *card) {
    uint8_t buf[512];
    if (card->block >= card->blocks || !read_image_block(card, card->block, buf)) {
        card->out.push_back(0xFF);
        card->out.push_back(ERROR_OUT_OF_RANGE);
        card->state = host_sdcard::CMD;
        return;
    }
    card->block++;
    push_block(card, buf, 512);
}

// The block an address names, or false for one that is misaligned or past the end.
static bool address_block(host_sdcard *card, uint32_t arg, uint32_t *block, uint8_t *r1) {
    if (card->version == 1 && arg % 512 != 0) {
        *r1 = R1_ADDRESS;
        return false;
    }
    *block = card->version == 1 ? arg / 512 : arg;
    if (*block >= card->blocks) {
        *r1 = R1_PARAMETER;
        return false;
    }
    return true;
}

static void reply(host_sdcard *card, uint8_t r1) {
    card->out.push_back(0xFF); // one byte of response time
    card->out.push_back(r1);
}

static void command(host_sdcard *card) {
    const uint8_t *f = card->frame;
    uint8_t index = f[0] & 0x3F;
    uint32_t arg = uint32_t(f[1]) << 24 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 8 | f[4];
    bool app = card->app;
    card->app = false;
    card->out.clear();
    card->commands++;
    host_trace("sdcard cmd %u %u", unsigned(index), unsigned(arg));
    if (card->fail == SDCARD_FAIL_BUSY && card->commands > card->fail_after) {
        return; // the exchange now answers 0x00 for ever
    }
    // Checksums are checked where the card's SPI mode checks them: commands 0 and 8.
    if ((index == 0 || index == 8) && f[5] != uint8_t(host_sdcard_crc7(f, 5) << 1 | 1)) {
        reply(card, uint8_t(R1_CRC | (card->idle ? R1_IDLE : 0)));
        return;
    }
    uint8_t idle = card->idle ? R1_IDLE : 0;
    if (card->idle && index != 0 && index != 8 && index != 41 && index != 55 && index != 58) {
        reply(card, R1_ILLEGAL | idle);
        return;
    }
    bool no_token = card->fail == SDCARD_FAIL_NO_TOKEN && card->commands > card->fail_after;
    uint32_t block = 0;
    uint8_t r1 = 0;
    switch (index) {
    case 0:
        card->idle = true;
        card->init_polls = INIT_POLLS;
        card->state = host_sdcard::CMD;
        reply(card, R1_IDLE);
        return;
    case 8:
        if (card->version == 1) {
            reply(card, R1_ILLEGAL | idle);
            return;
        }
        reply(card, idle);
        card->out.insert(card->out.end(), {0x00, 0x00, uint8_t((arg >> 8) & 0x0F), uint8_t(arg)});
        return;
    case 9:
        reply(card, 0);
        push_block(card, card->csd, 16);
        return;
    case 12:
        card->state = host_sdcard::CMD;
        card->out.push_back(0xFF); // a stuff byte, then the reply and busy
        reply(card, 0);
        card->out.insert(card->out.end(), BUSY_BYTES, 0x00);
        return;
    case 16:
        reply(card, card->version == 1 && arg != 512 ? R1_PARAMETER : 0);
        return;
    case 17:
    case 18:
        if (!address_block(card, arg, &block, &r1)) {
            reply(card, r1);
            return;
        }
        reply(card, 0);
        if (no_token) {
            return; // no data block ever comes
        }
        if (index == 17) {
            uint8_t buf[512];
            if (!read_image_block(card, block, buf)) {
                card->out.push_back(0xFF);
                card->out.push_back(0x01); // error token: general error
                return;
            }
            push_block(card, buf, 512);
        } else {
            card->block = block;
            card->state = host_sdcard::READ_STREAM;
            stream_next(card);
        }
        return;
    case 24:
    case 25:
        if (!address_block(card, arg, &block, &r1)) {
            reply(card, r1);
            return;
        }
        reply(card, 0);
        card->block = block;
        card->multi_write = index == 25;
        card->state = host_sdcard::WAIT_TOKEN;
        return;
    case 41:
        if (!app && card->version != 1) {
            reply(card, R1_ILLEGAL | idle);
            return;
        }
        // A version 2 card leaves idle only when the host says it handles high capacity.
        if (card->idle && (card->version == 1 || (arg & 0x40000000) != 0) &&
            --card->init_polls <= 0) {
            card->idle = false;
        }
        reply(card, card->idle ? R1_IDLE : 0);
        return;
    case 55:
        card->app = true;
        reply(card, idle);
        return;
    case 58: {
        uint8_t top = card->idle ? 0x00 : uint8_t(0x80 | (card->version == 2 ? 0x40 : 0));
        reply(card, idle);
        card->out.insert(card->out.end(), {top, 0xFF, 0x80, 0x00});
        return;
    }
    default:
        reply(card, R1_ILLEGAL | idle);
        return;
    }
}

// A whole data block of a write has arrived.
static void data_block(host_sdcard *card) {
    bool reject = card->fail == SDCARD_FAIL_REJECT_WRITES && card->commands > card->fail_after;
    bool ok = !reject && card->block < card->blocks &&
              pwrite(card->fd, card->data, 512, off_t(card->block) * 512) == 512;
    card->out.push_back(ok ? DATA_ACCEPTED : DATA_WRITE_ERROR);
    card->out.insert(card->out.end(), BUSY_BYTES, 0x00);
    if (ok) {
        card->block++;
    }
    // A single write ends here; a streamed one waits for the next token, also after an error
    // (the host then sends the stop token).
    card->state = card->multi_write ? host_sdcard::WAIT_TOKEN : host_sdcard::CMD;
}

uint8_t host_sdcard_exchange(void *self, uint8_t mosi) {
    host_sdcard *card = static_cast<host_sdcard *>(self);
    if (card->fail == SDCARD_FAIL_BUSY && card->commands > card->fail_after) {
        return 0x00;
    }
    uint8_t miso = 0xFF;
    if (!card->out.empty()) {
        miso = card->out.front();
        card->out.pop_front();
    }
    switch (card->state) {
    case host_sdcard::WAIT_TOKEN:
        // While busy the card takes no token.
        if (!card->out.empty() && card->out.front() == 0x00) {
            break;
        }
        if ((mosi == TOKEN_START && !card->multi_write) ||
            (mosi == TOKEN_MULTI && card->multi_write)) {
            card->state = host_sdcard::DATA;
            card->data_len = 0;
        } else if (mosi == TOKEN_STOP && card->multi_write) {
            host_trace("sdcard stop");
            card->state = host_sdcard::CMD;
            card->out.clear();
            card->out.push_back(0xFF);
            card->out.insert(card->out.end(), BUSY_BYTES, 0x00);
        } else if ((mosi & 0xC0) == 0x40) {
            card->state = host_sdcard::CMD; // a command ends the wait (no stop token)
            card->frame[0] = mosi;
            card->frame_len = 1;
        }
        break;
    case host_sdcard::DATA:
        card->data[card->data_len++] = mosi;
        if (card->data_len == sizeof card->data) {
            data_block(card);
        }
        break;
    case host_sdcard::READ_STREAM:
    case host_sdcard::CMD:
        if (card->frame_len > 0 || (mosi & 0xC0) == 0x40) {
            card->frame[card->frame_len++] = mosi;
            if (card->frame_len == 6) {
                card->frame_len = 0;
                command(card);
                break;
            }
        }
        if (card->state == host_sdcard::READ_STREAM && card->out.empty()) {
            stream_next(card);
        }
        break;
    }
    return miso;
}

void host_sdcard_select(void *self, bool selected) {
    host_sdcard *card = static_cast<host_sdcard *>(self);
    if (!selected) {
        card->frame_len = 0;
        // A streamed read ends with its card deselected; busy time passes while deselected.
        card->out.clear();
        if (card->state == host_sdcard::READ_STREAM || card->state == host_sdcard::DATA) {
            card->state = card->state == host_sdcard::DATA && card->multi_write
                              ? host_sdcard::WAIT_TOKEN
                              : host_sdcard::CMD;
        }
    }
}

static bool parse_fail(host_part_args *args, host_sdcard_fail *fail, int64_t *after) {
    std::string name;
    if (!host_args_string(args, "fail", false, &name) ||
        !host_args_int_or(args, "after", 0, 1000000000, 0, after)) {
        return false;
    }
    static const struct {
        const char *name;
        host_sdcard_fail fail;
    } names[] = {{"", SDCARD_FAIL_NONE},
                 {"busy", SDCARD_FAIL_BUSY},
                 {"no-token", SDCARD_FAIL_NO_TOKEN},
                 {"reject-writes", SDCARD_FAIL_REJECT_WRITES}};
    for (const auto &n : names) {
        if (name == n.name) {
            *fail = n.fail;
            return true;
        }
    }
    return host_args_fail(args, "fail \"%s\" is not busy, no-token or reject-writes", name.c_str());
}

bool host_part_spi_sdcard(host_part_args *args) {
    int cs;
    std::string image;
    int64_t version, after;
    host_sdcard_fail fail = SDCARD_FAIL_NONE;
    if (!host_args_pin(args, "cs", true, &cs) || !host_args_path(args, "image", &image) ||
        !host_args_int_or(args, "version", 1, 2, 2, &version) || !parse_fail(args, &fail, &after)) {
        return false;
    }
    // A read-only image is refused rather than shown as a write-protected card: the card's
    // SPI mode has no way to tell the host, so writes would only fail one by one.
    int fd = open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return host_args_fail(args, "cannot open card image %s for reading and writing: %s",
                              image.c_str(), strerror(errno));
    }
    struct stat st;
    std::string problem;
    // Never freed: the part stays attached until the board ends.
    host_sdcard *card = new host_sdcard;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !host_sdcard_init(card, fd, uint64_t(st.st_size), int(version), &problem)) {
        close(fd);
        delete card;
        return host_args_fail(args, "card image %s: %s", image.c_str(),
                              problem.empty() ? "not a regular file" : problem.c_str());
    }
    card->fail = fail;
    card->fail_after = uint32_t(after);
    host_spi_attach(host_spi_device{card, cs, host_sdcard_exchange, host_sdcard_select});
    return true;
}
