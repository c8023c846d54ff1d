/*
 * Backs the rtos flash-area, mutex and printk functions and the supervisor tick calls with plain
 * memory, so that flash code can run in a test without a board. Reads, programs and erases go to
 * one byte vector in a single static model, which also holds the counters, the injected failures,
 * the lock depth and the printed text for a test to inspect. The vector is empty until
 * flash_model_reset() fills it, while bounds are checked against the area's size, so the reset
 * must come before any access. The tick user count lives outside the model and a reset leaves it
 * as it is.
 */
#include "tests/unit/flash/flash_model.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rtos/rtos.h"

static const rtos_flash_area selkie_area = {3, "selkie", 0x181000, 0x67F000};

FlashModel &flash_model() {
    static FlashModel model;
    return model;
}

void flash_model_reset() {
    FlashModel &m = flash_model();
    m = FlashModel{};
    m.bytes.assign(selkie_area.size, 0xFF);
}

const rtos_flash_area *rtos_flash_area_open(uint8_t id) {
    return id == 3 ? &selkie_area : nullptr;
}

static bool inside(uint32_t offset, size_t len) {
    // Subtracting after the first test avoids a sum that could wrap: offset 0x67F000 passes with
    // len 0 and fails with len 1.
    return offset <= selkie_area.size && len <= selkie_area.size - offset;
}

int rtos_flash_area_read(const rtos_flash_area *, uint32_t offset, void *data, size_t len) {
    if (!inside(offset, len)) {
        return -EINVAL;
    }
    memcpy(data, flash_model().bytes.data() + offset, len);
    return 0;
}

int rtos_flash_area_write(const rtos_flash_area *, uint32_t offset, const void *data, size_t len) {
    FlashModel &m = flash_model();
    if (!inside(offset, len)) {
        return -EINVAL;
    }
    // The number compared is the one before the increment, so 0 fails the first program and -1
    // fails none; a failed program changes no cell.
    if (m.programs++ == m.fail_program_at) {
        return -EIO;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; i++) {
        uint8_t &cell = m.bytes[offset + i];
        if (cell != 0xFF && src[i] != 0xFF) {
            m.overprograms++;
        }
        // Programming can only clear bits: a cell of 0xF0 programmed with 0x3C becomes 0x30.
        cell &= src[i];
    }
    return 0;
}

int rtos_flash_area_erase(const rtos_flash_area *, uint32_t offset, size_t len) {
    FlashModel &m = flash_model();
    if (!inside(offset, len) || offset % 4096 != 0 || len % 4096 != 0) {
        return -EINVAL;
    }
    if (m.erases++ == m.fail_erase_at) {
        // A failed erase may leave the page half done.
        memset(m.bytes.data() + offset, 0xFF, len / 2);
        return -EIO;
    }
    memset(m.bytes.data() + offset, 0xFF, len);
    return 0;
}

int rtos_flash_area_flush(const rtos_flash_area *) {
    flash_model().flushes++;
    return 0;
}

struct rtos_mutex {};
rtos_mutex_t rtos_mutex_create(void) {
    static rtos_mutex mutex;
    return &mutex;
}
bool rtos_mutex_lock(rtos_mutex_t, rtos_timeout_t) {
    flash_model().mutex_depth++;
    return true;
}
void rtos_mutex_unlock(rtos_mutex_t) {
    flash_model().mutex_depth--;
}

void printk(const char *format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    flash_model().log += text;
}

// The supervisor layer's tick users, counted.
int test_tick_users;
void supervisor_enable_tick(void) {
    test_tick_users++;
}
void supervisor_disable_tick(void) {
    test_tick_users--;
}
