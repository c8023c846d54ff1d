// The internal drive's disk: a generated partition table in sector 0, the flash blocks behind it,
// and the tick that drives the deferred flush while written data waits.

#include "supervisor/flash.h"

#include <cstring>

#include "supervisor/tick.h"

// Written data waits in the flash layer; the supervisor tick runs for the flush countdown.
static volatile bool filesystem_dirty;

static void put_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// One partition of type 0x06 from sector 1 over every flash block.
static void build_partition_table(uint8_t *dest) {
    memset(dest, 0, FLASH_BLOCK_SIZE);
    uint32_t blocks = supervisor_flash_get_block_count();
    uint8_t chs = blocks == 0 ? 0x00 : 0xFF;
    uint8_t *entry = dest + 446;
    entry[0] = 0x00;
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06;
    entry[5] = entry[6] = entry[7] = chs;
    put_le32(entry + 8, 1);
    put_le32(entry + 12, blocks);
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

uint32_t flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(dest);
        if (count == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + FLASH_BLOCK_SIZE, 0, count - 1);
    }
    return supervisor_flash_read_blocks(dest, block - 1, count);
}

uint32_t flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        // The partition table is generated: a host rewriting it alone changes nothing, but a
        // write that would shift data onto it is refused whole.
        return count > 1 ? 1 : 0;
    }
    if (!filesystem_dirty) {
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
    return supervisor_flash_write_blocks(src, block - 1, count);
}

uint32_t flash_sector_count(void) {
    return 1 + supervisor_flash_get_block_count();
}

bool supervisor_flash_flush(void) {
    if (!port_internal_flash_flush()) {
        return false; // still dirty: the countdown keeps running and tries again
    }
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    return true;
}

bool supervisor_flash_dirty(void) {
    return filesystem_dirty;
}

bool flash_ioctl(uint8_t op, uint32_t *value) {
    *value = 0;
    switch (op) {
    case FLASH_IOCTL_INIT:
        supervisor_flash_init();
        return true;
    case FLASH_IOCTL_DEINIT:
    case FLASH_IOCTL_SYNC:
        return supervisor_flash_flush();
    case FLASH_IOCTL_SECTOR_COUNT:
        *value = flash_sector_count();
        return true;
    case FLASH_IOCTL_SECTOR_SIZE:
        *value = supervisor_flash_get_block_size();
        return true;
    default:
        return false;
    }
}
