// nvm over the flash area with id 2: every write reads each page it touches into a page buffer,
// changes it, erases the page and programs the buffer back.

#include "shared-bindings/nvm/ByteArray.h"

#include "py/misc.h"
#include "rtos/rtos.h"

#include <cstring>

static constexpr uint8_t NVM_AREA_ID = 2;

// Opened on first use; kept for the life of the board.
static const rtos_flash_area *nvm_area;
static uint32_t nvm_erase_size;

static bool nvm_open(void) {
    if (nvm_area == nullptr) {
        nvm_area = rtos_flash_area_open(NVM_AREA_ID);
        nvm_erase_size = RTOS_FLASH_PAGE_SIZE;
    }
    return nvm_area != nullptr;
}

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self) {
    (void)self;
    return nvm_open() ? nvm_area->size : 0;
}

void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        uint32_t len, uint8_t *values) {
    (void)self;
    if (!nvm_open() || rtos_flash_area_read(nvm_area, start_index, values, len) != 0) {
        memset(values, RTOS_FLASH_ERASE_VALUE, len);
    }
}

bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        const uint8_t *values, uint32_t len) {
    (void)self;
    if (!nvm_open()) {
        return false;
    }
    uint32_t end = start_index + len;
    uint32_t page = start_index - start_index % nvm_erase_size;
    while (page < end) {
        uint8_t *buffer = static_cast<uint8_t *>(m_malloc(nvm_erase_size));
        uint32_t from = start_index > page ? start_index : page;
        uint32_t to = end < page + nvm_erase_size ? end : page + nvm_erase_size;
        bool ok = rtos_flash_area_read(nvm_area, page, buffer, nvm_erase_size) == 0;
        if (ok) {
            memcpy(buffer + (from - page), values + (from - start_index), to - from);
            // Completed at once: a write that returned must survive a power loss.
            ok = rtos_flash_area_erase(nvm_area, page, nvm_erase_size) == 0 &&
                 rtos_flash_area_write(nvm_area, page, buffer, nvm_erase_size) == 0 &&
                 rtos_flash_area_flush(nvm_area) == 0;
        }
        m_free(buffer);
        if (!ok) {
            return false;
        }
        page += nvm_erase_size;
    }
    return true;
}
