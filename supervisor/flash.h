#pragma once
// The internal drive's block device over the flash area "selkie", in two layers.
//
// The port layer (ports/rtos/internal_flash.cpp) collects the 512-byte blocks of one 4096-byte
// erase page in a RAM cache (or, without RAM, in the area's last page, the scratch page) and
// writes the page back in one erase-and-program cycle. The supervisor layer (supervisor/flash.cpp)
// presents the area as a disk: block 0 is a generated partition table, block n is flash block
// n - 1, and the first write after a flush starts the one-second flush countdown.

#include <cstddef>
#include <cstdint>

constexpr uint32_t FLASH_BLOCK_SIZE = 512;
// Id of the drive's flash area in the board's flash map.
constexpr uint8_t FLASH_AREA_SELKIE = 3;

// ---- Port layer (every call takes the layer's mutex) -------------------------------------------

// Opens the area and prepares the page state; later calls return at once. Without an area the
// block count is 0 and every block operation fails.
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);
// Blocks before the scratch page; 0 when the area is unavailable.
uint32_t supervisor_flash_get_block_count(void);
// 0 on success, 1 on failure (a block past the count, a failing flash access, a failed flush of
// the page being collected).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes the collected page to flash. true on success; on failure the cache and its dirty marks
// stay, so nothing is lost and a later flush tries again. Keeps the RAM cache.
bool port_internal_flash_flush(void);
// As port_internal_flash_flush, then frees the RAM cache when the flush succeeded.
bool supervisor_flash_release_cache(void);

// ---- Supervisor layer ---------------------------------------------------------------------------

// Disk reads and writes of the presented disk (512-byte sectors, sector 0 the partition table);
// 0 on success, non-zero on failure. A write of sector 0 alone is accepted and ignored; a write
// of several sectors from sector 0 fails.
uint32_t flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Control operations of the presented disk.
enum : uint8_t {
    FLASH_IOCTL_INIT = 1,
    FLASH_IOCTL_DEINIT = 2,
    FLASH_IOCTL_SYNC = 3,
    FLASH_IOCTL_SECTOR_COUNT = 4,
    FLASH_IOCTL_SECTOR_SIZE = 5,
};
// Answers op into *value (which starts at 0); false for an unknown op or a failed sync.
bool flash_ioctl(uint8_t op, uint32_t *value);
// Sectors of the presented disk: the partition table and every flash block.
uint32_t flash_sector_count(void);
// Writes the collected page and stops the flush countdown's tick. false when the flash failed
// (the data stays buffered).
bool supervisor_flash_flush(void);
// True while written data waits in the flash layer.
bool supervisor_flash_dirty(void);
