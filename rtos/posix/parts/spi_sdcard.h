#pragma once
// The "sdcard" SPI part: a memory card in its SPI mode over an image file. The protocol engine
// is separate from the description-file entry so that tests can drive it byte by byte.
// Host-only.

#include <cstdint>
#include <deque>
#include <string>

enum host_sdcard_fail : uint8_t {
    SDCARD_FAIL_NONE,
    SDCARD_FAIL_BUSY,          // the card holds its data line low for good
    SDCARD_FAIL_NO_TOKEN,      // reads are answered but no data block follows
    SDCARD_FAIL_REJECT_WRITES, // every data block is answered "write error"
};

struct host_sdcard {
    int fd;          // the image, open for reading and writing
    uint32_t blocks; // 512-byte blocks in the image
    int version;     // 1: byte-addressed, 2: block-addressed (high capacity)
    host_sdcard_fail fail;
    uint32_t fail_after; // commands answered normally before the failure starts
    uint32_t commands;   // command frames received
    uint8_t csd[16];

    bool idle;      // not yet initialised (after command 0)
    bool app;       // the previous command was 55
    int init_polls; // command 41 calls still needed before the card leaves idle
    uint8_t frame[6];
    uint8_t frame_len;
    std::deque<uint8_t> out; // bytes the card shifts out next

    enum : uint8_t { CMD, READ_STREAM, WAIT_TOKEN, DATA } state;
    bool multi_write;  // WAIT_TOKEN/DATA belong to command 25
    uint32_t block;    // next block of a streamed read or write
    uint8_t data[514]; // a data block being received, with its checksum
    uint16_t data_len;
};

// Checks the image size for `version` and makes the card-specific data; false with `*problem`.
bool host_sdcard_init(host_sdcard *card, int fd, uint64_t bytes, int version, std::string *problem);
// One byte in each direction while the card is selected.
uint8_t host_sdcard_exchange(void *self, uint8_t mosi);
// Chip select: deselecting drops a half-received command frame and any unread reply.
void host_sdcard_select(void *self, bool selected);
// The SD command checksum (CRC7, polynomial x^7 + x^3 + 1) of `len` bytes.
uint8_t host_sdcard_crc7(const uint8_t *data, unsigned len);
// The data block checksum (CRC16, polynomial x^16 + x^12 + x^5 + 1).
uint16_t host_sdcard_crc16(const uint8_t *data, unsigned len);
