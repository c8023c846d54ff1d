// Safe-mode reason, the start-up window in which a second reset selects safe mode, and the
// explanation printed in the wait after a skipped run.

#include "supervisor/safe_mode.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/board_hooks.h"
#include "supervisor/messages.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/settings.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"

#include "rtos/rtos.h"

// Carries a safe-mode reason across a warm reset and explains it to the user. reset_into_safe_mode
// packs the reason into the port's saved word and reboots; on the next start
// wait_for_safe_mode_reset unpacks it, or arms SAFE_MODE_USER in the same word while its window
// lasts, so a reset inside the window reads back as that reason. _safe_mode holds the reason for
// the current run, and reset_into_safe_mode consults it to choose between rebooting and halting.
// Printing only turns a code into text and changes no state.
static safe_mode_t _safe_mode;

// Outer bytes of the saved word: a guard pattern that a word left by chance does not match.
static constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AFu;
static constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FFu;

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    _safe_mode = reason;
}

// Puts the reason in bits 8 to 15, between the guard bytes: SAFE_MODE_USER (17, 0x11) gives
// 0xAD0011AF. The reason is a uint8_t, so the shift cannot reach the top guard byte.
void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (uint32_t(reason) << 8));
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t reset_state = port_get_saved_word();
    safe_mode_t stored = safe_mode_t((reset_state >> 8) & 0xFF);
    // Reason 0 under a valid guard is what a consumed request leaves behind, so it counts as no
    // request.
    if ((reset_state & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && stored != 0) {
        // Clears only the reason byte so that a request serves one start: 0xAD0011AF becomes
        // 0xAD0000AF.
        port_set_saved_word(reset_state & ~uint32_t(0xFF00));
        _safe_mode = stored;
        return stored;
    }
    _safe_mode = SAFE_MODE_NONE;
    mcu_reset_reason_t reset_reason = common_hal_mcu_processor_get_reset_reason();
    // These resets are not a user's press, so they return before the word is armed and get no
    // window.
    if (reset_reason == MCU_RESET_REASON_BROWNOUT || reset_reason == MCU_RESET_REASON_WATCHDOG ||
        reset_reason == MCU_RESET_REASON_RESCUE_DEBUG) {
        return SAFE_MODE_NONE;
    }
    if (port_unattended()) {
        return SAFE_MODE_NONE; // nobody is there to press reset
    }
    // Until the saved word is restored after the loop, a reset finds this request and starts in
    // safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);

    float delay_s = 1.0f;
    float setting;
    // A negative or NaN setting fails these comparisons and leaves one second in force; the upper
    // bound keeps the millisecond value within uint64_t. A setting of 0 is accepted and the loop
    // body never runs.
    if (settings_get_float("SELKIE_SAFE_MODE_DELAY", &setting) == SETTINGS_OK && setting >= 0.0f &&
        setting <= 4294967296.0f) {
        delay_s = setting;
    }
    uint64_t window_ms = uint64_t(delay_s * 1000.0f);
    uint64_t start = supervisor_ticks_ms64();
    bool led_on = false;
    status_led_init();
    // elapsed comes from the clock on each pass, so an early wake-up costs an extra pass but does
    // not shorten the window.
    for (uint64_t elapsed = 0; elapsed < window_ms; elapsed = supervisor_ticks_ms64() - start) {
        if (port_boot_button_pressed()) {
            status_led_deinit();
            return SAFE_MODE_USER;
        }
        uint64_t position = elapsed % 250;
        bool want_on = position < 125;
        if (want_on != led_on) {
            new_status_color(want_on ? 0x303000 : 0);
            led_on = want_on;
        }
        uint64_t until_change = want_on ? 125 - position : 250 - position;
        uint64_t until_end = window_ms - elapsed;
        uint64_t sleep_ms = until_change < until_end ? until_change : until_end;
        // Rounds up to whole ticks: at elapsed 100 the LED has 25 ms left, which is 25.6 ticks, so
        // 26 are requested. Rounding down would wake before the change is due.
        port_interrupt_after_ticks(uint32_t((sleep_ms * 1024 + 999) / 1000));
        port_idle_until_interrupt();
    }
    new_status_color(0);
    status_led_deinit();
    // Disarms the window by putting back the word found at start; otherwise the next ordinary
    // reset would select SAFE_MODE_USER.
    port_set_saved_word(reset_state);
    return SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    // A fault that follows a crash start would fault again after each reboot, so it stops here
    // instead of looping through resets. From SAFE_MODE_NONE or SAFE_MODE_BROWNOUT the reboot
    // still happens.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", int(reason));
        printk("Current safe mode: %d\n", int(_safe_mode));
        for (;;) {
            rtos_cpu_idle();
        }
    }
    printk("Resetting into safe mode %d\n", int(reason));
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

// Reasons with their own text; the others are crashes and get the crash text around theirs.
static nb_rom_error_text_t safe_mode_text(safe_mode_t reason, bool *crash) {
    *crash = false;
    // A reason matched here returns with *crash still false. One found in neither switch is
    // reported as a crash with "Unknown reason.", so a new non-crash code needs its case in this
    // switch.
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return NB_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_NO_SELKIE:
            return NB_ERROR_TEXT("SELKIE drive could not be found or created.");
        case SAFE_MODE_PROGRAMMATIC:
            return NB_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_STACK_OVERFLOW:
            return NB_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return NB_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return NB_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return NB_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER:
            return NB_ERROR_TEXT("You pressed the reset button during boot.");
        case SAFE_MODE_WATCHDOG:
            return NB_ERROR_TEXT("Internal watchdog timer expired.");
        default:
            break;
    }
    *crash = true;
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
            return NB_ERROR_TEXT("Failed to write internal flash.");
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
            return NB_ERROR_TEXT("Heap allocation when VM not running.");
        case SAFE_MODE_HARD_FAULT:
            return NB_ERROR_TEXT("Hard fault: memory access or instruction error.");
        case SAFE_MODE_INTERRUPT_ERROR:
            return NB_ERROR_TEXT("Interrupt error.");
        case SAFE_MODE_NLR_JUMP_FAIL:
            return NB_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
        case SAFE_MODE_NO_HEAP:
            return NB_ERROR_TEXT("Unable to allocate to the heap.");
        case SAFE_MODE_SDK_FATAL_ERROR:
            return NB_ERROR_TEXT("Third-party firmware fatal error.");
        default:
            return NB_ERROR_TEXT("Unknown reason.");
    }
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(NB_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    bool crash;
    nb_rom_error_text_t text = safe_mode_text(reason, &crash);
    if (crash) {
        serial_write_compressed(NB_ERROR_TEXT("Kelpie core code crashed hard. Whoops!\r\n"));
    }
    serial_write_compressed(text);
    if (crash) {
        serial_write_compressed(NB_ERROR_TEXT("\r\nPlease file an issue with your program at "));
        serial_write(KELPIE_ISSUES_URL);
        serial_write(".");
    }
    serial_write_compressed(NB_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
}
