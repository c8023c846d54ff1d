#pragma once
// The processor-level operations of the microcontroller module that the supervisor uses too.

#include <cstddef>
#include <cstdint>

// Nestable critical section: the scheduler is locked and interrupts are masked from the outermost
// entry until the matching exit. An exit without an entry is a fault that enters safe mode.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);

// Flushes the drive and restarts the board; does not return.
[[noreturn]] void common_hal_mcu_reset(void);

// Reset reasons; this board always reports MCU_RESET_REASON_UNKNOWN.
enum mcu_reset_reason_t : uint8_t {
    MCU_RESET_REASON_POWER_ON = 0,
    MCU_RESET_REASON_BROWNOUT = 1,
    MCU_RESET_REASON_SOFTWARE = 2,
    MCU_RESET_REASON_DEEP_SLEEP_ALARM = 3,
    MCU_RESET_REASON_RESET_PIN = 4,
    MCU_RESET_REASON_WATCHDOG = 5,
    MCU_RESET_REASON_UNKNOWN = 6,
    MCU_RESET_REASON_RESCUE_DEBUG = 7,
};
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);

enum mcu_runmode_t : uint8_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};
// Chooses how the next start comes up; only RUNMODE_SAFE_MODE changes anything here.
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode);

// Length of the processor's unique id.
constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;
// Fills `raw_id` with the unique id; a shorter id is padded with zeros.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);

// Busy-waits at least `delay` microseconds.
void common_hal_mcu_delay_us(uint32_t delay);
