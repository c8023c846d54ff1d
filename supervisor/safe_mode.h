#pragma once
// Safe mode: a reason code that keeps user code from running after a fault.

#include <cstdint>

enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_SELKIE = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

// The current reason; SAFE_MODE_NONE when user code may run.
safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t reason);

// Once at start-up: the reason stored for this start, or the window in which a second reset
// selects SAFE_MODE_USER (LED blinking). Returns the reason in force.
safe_mode_t wait_for_safe_mode_reset(void);

// Stores the reason for the next start (the saved word).
void safe_mode_on_next_reset(safe_mode_t reason);

// Restarts the board into safe mode; a second fault while already in safe mode idles for ever.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

// Writes the explanation of `reason` to the console; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);
