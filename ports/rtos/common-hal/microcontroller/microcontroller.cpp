// Processor-level operations: the nestable critical section, reset and the unique id.

#include "shared-bindings/microcontroller/microcontroller.h"

#include "rtos/rtos.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

#include <cstring>

static uint32_t nesting_count;
static uint32_t _irq_key;

// Both RTOS locks nest, so they are taken at every level: the count is then only ever read and
// changed under them, which also holds on the host board, where "interrupts" are truly parallel
// threads. The outermost level's key is the one that restores the interrupt state.
void common_hal_mcu_disable_interrupts(void) {
    if (!rtos_is_in_isr()) {
        rtos_sched_lock();
    }
    uint32_t key = rtos_irq_lock();
    if (nesting_count == 0) {
        _irq_key = key;
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    rtos_irq_unlock(nesting_count == 0 ? _irq_key : 0);
    if (!rtos_is_in_isr()) {
        rtos_sched_unlock();
    }
}

void common_hal_mcu_reset(void) {
    filesystem_flush();
    reset_cpu();
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return MCU_RESET_REASON_UNKNOWN;
}

void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode) {
    if (run_mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    int got = rtos_hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (got < 0) {
        printk("UID retrieval failed: %d\n", got);
        memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    } else if (size_t(got) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", got,
               int(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
    }
}

void common_hal_mcu_delay_us(uint32_t delay) {
    rtos_busy_wait_us(delay);
}
