#pragma once
// sdcardio.SDCard: a memory card in its SPI mode on a busio.SPI bus, as a block device of
// 512-byte blocks for Python and, through its native functions, for FAT volumes.

#include <cstdint>

#include "py/message.h"
#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct sdcardio_sdcard_obj_t {
    nb_obj_base_t base;
    busio_spi_obj_t *bus; // null once deinitialised
    digitalio_digitalinout_obj_t *cs;
    int cdv;           // address multiplier: 512 byte-addressed, 1 block-addressed
    uint32_t baudrate; // 250,000 while initialising, then the requested rate
    uint32_t sectors;
    uint32_t next_block; // the block that continues the open multi-block write
    bool in_cmd25;
    bool persistent_mount; // usable while no program runs (never for cards made by programs)
    bool own_cs;
};

extern const nb_obj_type_def_t<3> sdcardio_sdcard_type;

// Initialises the card over `bus` with chip select `cs` (a DigitalInOut the card owns).
// Returns null on success, else the message of the OSError to raise; with `*eagain` set the
// bus could not be locked (OSError 11). The card owns nothing after a failure.
nb_rom_error_text_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self,
                                                         busio_spi_obj_t *bus,
                                                         digitalio_digitalinout_obj_t *cs,
                                                         uint32_t baudrate, bool *eagain);
bool common_hal_sdcardio_sdcard_deinited(const sdcardio_sdcard_obj_t *self);
// Closes an open multi-block write, releases the chip-select pin; idempotent.
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
// 0, or a negative error number (-116 not ready in time, -5 any protocol failure).
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint8_t *buf, uint32_t block,
                                          uint32_t count);
// Consecutive writes continue one multi-block write until another command or sync.
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, const uint8_t *buf,
                                           uint32_t block, uint32_t count);

// The native block-device functions of FAT volumes (extmod/vfs_fat.h).
uint32_t sdcardio_native_read(nb_obj_t self, uint8_t *buf, uint32_t block, uint32_t count);
uint32_t sdcardio_native_write(nb_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count);
bool sdcardio_native_ioctl(nb_obj_t self, uint32_t op, uint32_t arg, uint32_t *out);
