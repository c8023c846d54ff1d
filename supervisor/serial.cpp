// Console output routing and input. The receive side is filled by the port's serial glue in
// interrupt context; everything here runs on the main thread.

#include "supervisor/serial.h"

#include "supervisor/background_callback.h"
#include "supervisor/messages.h"
#include "supervisor/port.h"
#include "supervisor/serial_port.h"
#include "supervisor/vm_hooks.h"

#include "py/objexcept.h"

#include <cstring>

// The boot capture lives in static storage: it outlives the boot run's heap until the supervisor
// has compared it with "/boot_out.txt".
static char boot_output[BOOT_OUTPUT_CAPACITY];
// Stays at or below BOOT_OUTPUT_LIMIT while the capture is active; a truncated capture ends at
// exactly 512.
static size_t boot_output_len;
// Cleared by serial_boot_capture_stop and also by truncation, so false does not mean the boot run
// is over.
static bool boot_output_active;

static constexpr char TRUNCATED_TEXT[] = "[truncated due to length]";
// The note counts with its terminator.
static constexpr size_t BOOT_OUTPUT_LIMIT = BOOT_OUTPUT_CAPACITY - sizeof TRUNCATED_TEXT;
// 512 minus the 25 characters of the note and its terminator; the terminator's place is used for
// the closing newline.
static_assert(BOOT_OUTPUT_LIMIT == 486, "boot output is cut at 486 bytes");

void serial_early_init(void) {
    port_serial_init();
}

// Channels the status bar switches off while it writes to the other one.
static bool console_write_disabled;
static bool display_write_disabled;
// The display terminal, once one was started (static storage).
static const serial_display_t *display;

void serial_set_display(const serial_display_t *d) {
    display = d;
}

bool serial_display_started(void) {
    return display != nullptr && display->started();
}

void serial_display_clear_status_bar(void) {
    if (display != nullptr) {
        display->clear_status_bar();
    }
}

void serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return;
    }
    // The display terminal ignores text while it is stopped.
    if (!display_write_disabled && display != nullptr) {
        display->write(reinterpret_cast<const uint8_t *>(text), length);
    }
    if (!console_write_disabled) {
        port_serial_write(reinterpret_cast<const uint8_t *>(text), length);
    }
}

// The caller gets the previous setting back so that it can restore it, which lets such switches
// nest.
bool serial_console_write_disable(bool disabled) {
    bool previous = console_write_disabled;
    console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = display_write_disabled;
    display_write_disabled = disabled;
    return previous;
}

void serial_write(const char *text) {
    serial_write_substring(text, uint32_t(strlen(text)));
}

bool serial_connected(void) {
    return serial_display_started() || port_serial_connected();
}

uint32_t serial_bytes_available(void) {
    return port_serial_bytes_available();
}

// A received byte 0xFF looks the same as the empty answer; check serial_bytes_available first
// where that matters.
char serial_read(void) {
    if (port_serial_bytes_available() == 0) {
        return char(0xFF);
    }
    return char(port_serial_read());
}

void serial_waiting_for_input(void) {
    port_serial_waiting_for_input();
}

bool serial_input_is_lines(void) {
    return port_serial_input_is_lines();
}

bool serial_input_ended(void) {
    return port_serial_input_is_lines() && port_serial_input_ended();
}

static void boot_capture(const char *text, size_t len) {
    if (!boot_output_active) {
        return;
    }
    // With 480 bytes held, 6 more fit exactly, but 10 more keep 6, then add the note and a
    // newline: 486 + 25 + 1 = 512.
    if (boot_output_len + len > BOOT_OUTPUT_LIMIT) {
        size_t room = BOOT_OUTPUT_LIMIT - boot_output_len;
        memcpy(boot_output + boot_output_len, text, room);
        boot_output_len += room;
        memcpy(boot_output + boot_output_len, TRUNCATED_TEXT, sizeof TRUNCATED_TEXT - 1);
        boot_output_len += sizeof TRUNCATED_TEXT - 1;
        boot_output[boot_output_len++] = '\n';
        // Must end the capture: the length is now past BOOT_OUTPUT_LIMIT, and another call would
        // make room wrap around.
        boot_output_active = false;
        return;
    }
    memcpy(boot_output + boot_output_len, text, len);
    boot_output_len += len;
}

// Captures before routing, so boot text is kept even while an output is switched off.
void nb_hal_stdout_tx_strn(const char *text, size_t len) {
    boot_capture(text, len);
    serial_write_substring(text, uint32_t(len));
}

void nb_hal_stdout_tx_str(const char *text) {
    nb_hal_stdout_tx_strn(text, strlen(text));
}

// Sends the stretches between bare LFs unchanged: "a\nb" goes out as "a", "\r\n", "b", while an
// existing CR LF is left alone.
void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len) {
    const char *run = text;
    for (size_t i = 0; i < len; i++) {
        // The i == 0 test keeps text[i - 1] inside the buffer, so an LF that opens the text is
        // always expanded.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            nb_hal_stdout_tx_strn(run, size_t(text + i - run));
            nb_hal_stdout_tx_strn("\r\n", 2);
            run = text + i + 1;
        }
    }
    nb_hal_stdout_tx_strn(run, size_t(text + len - run));
}

void serial_boot_capture_start(void) {
    boot_output_len = 0;
    boot_output_active = true;
}

void serial_boot_capture_stop(void) {
    boot_output_active = false;
}

bool serial_boot_capture_active(void) {
    return boot_output_active;
}

// The bytes carry no terminator; use them with serial_boot_capture_len. They remain after the
// capture stops.
const char *serial_boot_capture_data(void) {
    return boot_output;
}

size_t serial_boot_capture_len(void) {
    return boot_output_len;
}

// Expands into a stack buffer sized for this message, so a long message needs that much stack.
void serial_write_compressed(nb_rom_error_text_t message) {
    char text[decompress_length(message)];
    serial_write(decompress(message, text));
}

void console_write_message(nb_rom_error_text_t message) {
    char text[decompress_length(message)];
    nb_hal_stdout_tx_str(decompress(message, text));
}

int nb_hal_stdin_rx_chr(void) {
    while (serial_bytes_available() == 0) {
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        // Pending work may have taken a while; looking again avoids going to sleep with a byte
        // already waiting.
        if (serial_bytes_available() != 0) {
            break;
        }
        // Tested only when no byte is waiting, so buffered input is delivered before the Ctrl-D.
        if (serial_input_ended()) {
            return 0x04; // Ctrl-D: end of file
        }
        serial_waiting_for_input();
        port_idle_until_interrupt();
    }
    // The cast keeps bytes from 0x80 up positive, so 0xFF is returned as 255.
    return uint8_t(port_serial_read());
}

// Only schedules the exception; it is raised later, where pending work is handled, as in the wait
// of nb_hal_stdin_rx_chr.
static void console_interrupt(void) {
    vm_schedule_keyboard_interrupt();
}

// The handler goes in before the character, so a match cannot arrive with no handler set.
void nb_hal_set_interrupt_char(int c) {
    port_serial_set_interrupt_handler(console_interrupt);
    port_serial_set_interrupt_char(c);
}

bool nb_hal_is_interrupted(void) {
    return vm_exception_pending();
}

// Flags other than the readable one are ignored and never appear in the result.
uintptr_t nb_hal_stdio_poll(uintptr_t flags) {
    static constexpr uintptr_t POLL_RD = 1;
    return (flags & POLL_RD) != 0 && serial_bytes_available() > 0 ? POLL_RD : 0;
}
