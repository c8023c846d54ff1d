// The flash layer under the internal drive: page collection in a RAM cache or the scratch page.
//
// Row flags, one byte per block of the page being collected:
//   ROW_CACHED  the block's current data is in the RAM cache (scratch mode: in the scratch page)
//   ROW_DIRTY   written since the last flush
//   ROW_ERASED  its flash copy is entirely erased, so it need not be programmed after the erase
// Flash only ever has bits cleared by programming, so nothing here programs a byte that is not
// erased: a block is programmed directly only when its flash copy is erased, and a page is
// erased before its blocks are programmed back. A failed erase or program keeps the page's data
// in RAM (or in the scratch page) with its dirty marks, and the flush reports failure.

#include <cstring>

#include "rtos/rtos.h"
#include "supervisor/flash.h"
#include "supervisor/port.h"

enum : uint8_t { ROW_CACHED = 0x01, ROW_DIRTY = 0x02, ROW_ERASED = 0x04 };

static const rtos_flash_area *filesystem_area;
static uint8_t _erase_value;
static uint32_t _page_size, _blocks_per_page, _page_mask;
static uint32_t _scratch_page_address;
static int32_t _current_page_address = -1;
static uint8_t *_row_flags;
static uint8_t **flash_cache_table;
static rtos_mutex_t _mutex;
static bool _initialised;

// Is every byte of the buffer erased? The first word first: most written blocks differ there.
static bool is_erased(const uint8_t *data, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

static bool read_flash(uint32_t offset, void *dest, uint32_t len) {
    int r = rtos_flash_area_read(filesystem_area, offset, dest, len);
    if (r != 0) {
        printk("flash read failed: %d\n", r);
        printk("  address %x length %d\n", unsigned(offset), int(len));
        return false;
    }
    return true;
}

static bool program_flash(uint32_t offset, const void *src, uint32_t len) {
    int r = rtos_flash_area_write(filesystem_area, offset, src, len);
    if (r != 0) {
        printk("flash write failed: %d\n", r);
        printk("  address %x length %d\n", unsigned(offset), int(len));
        return false;
    }
    return true;
}

static bool erase_page(uint32_t offset) {
    int r = rtos_flash_area_erase(filesystem_area, offset, _page_size);
    if (r != 0) {
        printk("Erase of %d failed: %d\n", int(offset), r);
        return false;
    }
    return true;
}

// The page just erased and programmed is in the flash as a whole from here on.
static bool complete_writes(void) {
    int r = rtos_flash_area_flush(filesystem_area);
    if (r != 0) {
        printk("flash write failed: %d\n", r);
        return false;
    }
    return true;
}

// Is the flash copy of the block at `offset` erased? Reads the first word, then the rest.
static bool block_erased_in_flash(uint32_t offset) {
    uint8_t buf[FLASH_BLOCK_SIZE];
    if (!read_flash(offset, buf, 4) || !is_erased(buf, 4)) {
        return false;
    }
    return read_flash(offset, buf, FLASH_BLOCK_SIZE) && is_erased(buf, FLASH_BLOCK_SIZE);
}

void supervisor_flash_init(void) {
    if (_initialised) {
        return;
    }
    if (_mutex == nullptr) {
        _mutex = rtos_mutex_create();
    }
    filesystem_area = rtos_flash_area_open(FLASH_AREA_SELKIE);
    if (filesystem_area == nullptr) {
        printk("no flash found for filesystem\n");
        return;
    }
    _erase_value = RTOS_FLASH_ERASE_VALUE;
    _page_size = RTOS_FLASH_PAGE_SIZE < FLASH_BLOCK_SIZE ? FLASH_BLOCK_SIZE : RTOS_FLASH_PAGE_SIZE;
    _blocks_per_page = _page_size / FLASH_BLOCK_SIZE;
    _page_mask = ~(_page_size - 1);
    printk("  erase page size %d\n", int(_page_size));
    printk("  blocks per page %d\n", int(_blocks_per_page));
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", int(_blocks_per_page));
        filesystem_area = nullptr;
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _scratch_page_address = (filesystem_area->size - FLASH_BLOCK_SIZE) & _page_mask;
    _current_page_address = -1;
    _initialised = true;
}

uint32_t supervisor_flash_get_block_size(void) {
    return FLASH_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    if (filesystem_area == nullptr) {
        return 0;
    }
    return _scratch_page_address / FLASH_BLOCK_SIZE;
}

static void lock(void) {
    if (_mutex != nullptr) {
        rtos_mutex_lock(_mutex, RTOS_FOREVER);
    }
}

static void unlock(void) {
    if (_mutex != nullptr) {
        rtos_mutex_unlock(_mutex);
    }
}

static void free_cache(void) {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        port_free(flash_cache_table[i]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

static void forget_page(void) {
    memset(_row_flags, 0, _blocks_per_page);
    _current_page_address = -1;
}

// RAM-cache flush: load the blocks not yet cached, erase the page, program what is not erased.
static bool flush_cached_page(uint32_t page) {
    bool dirty = false;
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        dirty = dirty || (_row_flags[i] & ROW_DIRTY) != 0;
    }
    if (!dirty) {
        return true;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if ((_row_flags[i] & ROW_CACHED) != 0) {
            continue;
        }
        if (!read_flash(page + i * FLASH_BLOCK_SIZE, flash_cache_table[i], FLASH_BLOCK_SIZE)) {
            return false;
        }
        _row_flags[i] |= ROW_CACHED;
        if (is_erased(flash_cache_table[i], FLASH_BLOCK_SIZE)) {
            _row_flags[i] |= ROW_ERASED;
        }
    }
    if (!erase_page(page)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if ((_row_flags[i] & ROW_ERASED) == 0 &&
            !program_flash(page + i * FLASH_BLOCK_SIZE, flash_cache_table[i], FLASH_BLOCK_SIZE)) {
            return false; // the dirty marks stay: the next flush erases and programs again
        }
    }
    if (!complete_writes()) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        _row_flags[i] &= uint8_t(~ROW_DIRTY);
    }
    return true;
}

static bool copy_flash_block(uint32_t from, uint32_t to) {
    uint8_t buf[FLASH_BLOCK_SIZE];
    return read_flash(from, buf, FLASH_BLOCK_SIZE) && program_flash(to, buf, FLASH_BLOCK_SIZE);
}

// Scratch-mode flush: complete the scratch page with the blocks not written in this cycle, erase
// the page and copy the scratch page back. A block already in the scratch page is never copied
// there again, so a flush retried after a failure programs nothing twice.
static bool flush_scratch_page(uint32_t page) {
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if ((_row_flags[i] & ROW_CACHED) != 0) {
            continue;
        }
        if (!copy_flash_block(page + i * FLASH_BLOCK_SIZE,
                              _scratch_page_address + i * FLASH_BLOCK_SIZE)) {
            return false;
        }
        _row_flags[i] |= ROW_CACHED;
    }
    if (!erase_page(page)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!copy_flash_block(_scratch_page_address + i * FLASH_BLOCK_SIZE,
                              page + i * FLASH_BLOCK_SIZE)) {
            return false;
        }
    }
    if (!complete_writes()) {
        return false;
    }
    forget_page();
    return true;
}

// Flush of the current page with the mutex held.
static bool flush_locked(bool keep_cache) {
    if (_current_page_address < 0) {
        return true;
    }
    uint32_t page = uint32_t(_current_page_address);
    if (flash_cache_table == nullptr) {
        return flush_scratch_page(page);
    }
    if (!flush_cached_page(page)) {
        return false;
    }
    if (!keep_cache) {
        free_cache();
        forget_page();
    }
    return true;
}

bool port_internal_flash_flush(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    lock();
    bool ok = flush_locked(true);
    unlock();
    return ok;
}

bool supervisor_flash_release_cache(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    lock();
    bool ok = flush_locked(false);
    unlock();
    return ok;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    lock();
    uint32_t blocks = supervisor_flash_get_block_count();
    for (uint32_t n = 0; n < count; n++, block++, dest += FLASH_BLOCK_SIZE) {
        if (block >= blocks) {
            printk("error reading block %04d\n", int(block));
            unlock();
            return 1;
        }
        uint32_t offset = block * FLASH_BLOCK_SIZE;
        uint32_t index = (offset & ~_page_mask) / FLASH_BLOCK_SIZE;
        if (int32_t(offset & _page_mask) == _current_page_address &&
            (_row_flags[index] & ROW_CACHED) != 0) {
            if (flash_cache_table != nullptr) {
                memcpy(dest, flash_cache_table[index], FLASH_BLOCK_SIZE);
                continue;
            }
            offset = _scratch_page_address + index * FLASH_BLOCK_SIZE;
        }
        if (!read_flash(offset, dest, FLASH_BLOCK_SIZE)) {
            printk("error reading block %04d\n", int(block));
            unlock();
            return 1;
        }
    }
    unlock();
    return 0;
}

// Tries to make a RAM cache for a page; false leaves none (scratch mode).
static bool allocate_cache(void) {
    flash_cache_table =
        static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        flash_cache_table[i] = static_cast<uint8_t *>(port_malloc(FLASH_BLOCK_SIZE, false));
        if (flash_cache_table[i] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            for (uint32_t j = 0; j < i; j++) {
                port_free(flash_cache_table[j]);
            }
            port_free(flash_cache_table);
            flash_cache_table = nullptr;
            return false;
        }
    }
    return true;
}

// Makes `page` the page being collected, flushing the one before. false when that flush or the
// scratch page's erase failed; the earlier page then stays current with its data.
static bool begin_page(uint32_t page) {
    if (!flush_locked(true)) {
        return false;
    }
    if (flash_cache_table == nullptr && !allocate_cache()) {
        if (!erase_page(_scratch_page_address)) {
            return false;
        }
    }
    _current_page_address = int32_t(page);
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

static uint32_t write_failed(uint32_t block) {
    printk("error writing block %04d\n", int(block));
    unlock();
    return 1;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    lock();
    uint32_t blocks = supervisor_flash_get_block_count();
    for (uint32_t n = 0; n < count; n++, block++, src += FLASH_BLOCK_SIZE) {
        if (block >= blocks) {
            return write_failed(block);
        }
        uint32_t offset = block * FLASH_BLOCK_SIZE;
        uint32_t page = offset & _page_mask;
        uint32_t index = (offset - page) / FLASH_BLOCK_SIZE;
        if (int32_t(page) != _current_page_address) {
            if (block_erased_in_flash(offset)) {
                // Fresh space takes the data as it is: no page cycle needed.
                if (!program_flash(offset, src, FLASH_BLOCK_SIZE)) {
                    return write_failed(block);
                }
                continue;
            }
            if (!begin_page(page)) {
                return write_failed(block);
            }
        } else if (flash_cache_table == nullptr && (_row_flags[index] & ROW_CACHED) != 0) {
            // The block is in the scratch page already, and flash cannot be programmed twice:
            // write the page back and start a fresh scratch cycle for it.
            if (!flush_locked(true)) {
                return write_failed(block);
            }
            if (!begin_page(page)) {
                return write_failed(block);
            }
        }
        _row_flags[index] = ROW_CACHED | ROW_DIRTY;
        if (flash_cache_table != nullptr) {
            memcpy(flash_cache_table[index], src, FLASH_BLOCK_SIZE);
        } else if (!program_flash(_scratch_page_address + index * FLASH_BLOCK_SIZE, src,
                                  FLASH_BLOCK_SIZE)) {
            _row_flags[index] = 0;
            return write_failed(block);
        }
    }
    unlock();
    return 0;
}
