#pragma once
// The console as the supervisor sees it: output routing (USB console, boot capture), input bytes
// and the connection state.

#include <cstddef>
#include <cstdint>

// Prepares the console before anything else prints.
void serial_early_init(void);
// Writes bytes to the console outputs (the serial console and the display terminal), bypassing
// the boot capture.
void serial_write(const char *text);
void serial_write_substring(const char *text, uint32_t length);
// Switch one output off (true) or on again; each returns the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);
// True when the display terminal is started or a host has the console open.
bool serial_connected(void);

// The display terminal as the console sees it, installed by the terminal when it first starts
// (kept in static storage): output, whether it is started, and clearing its status line.
struct serial_display_t {
    void (*write)(const uint8_t *text, size_t length);
    bool (*started)(void);
    void (*clear_status_bar)(void);
};
void serial_set_display(const serial_display_t *d);
bool serial_display_started(void);
void serial_display_clear_status_bar(void);
// Bytes waiting to be read; serial_read takes one, or gives 0xFF when none is waiting
// (nb_hal_stdin_rx_chr waits for one).
uint32_t serial_bytes_available(void);
char serial_read(void);

// The console output path of programs and the supervisor's messages: goes to the console and,
// while the boot file runs, into the boot capture. `len` bytes, sent as they are.
void nb_hal_stdout_tx_strn(const char *text, size_t len);
void nb_hal_stdout_tx_str(const char *text);
// Like nb_hal_stdout_tx_strn, with each LF sent as CR LF.
void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len);

// The boot capture: while active, console output is also kept (at most 512 bytes in all, the
// end replaced by a truncation note).
constexpr size_t BOOT_OUTPUT_CAPACITY = 512;
void serial_boot_capture_start(void);
void serial_boot_capture_stop(void);
bool serial_boot_capture_active(void);
// The captured bytes (valid until the next start).
const char *serial_boot_capture_data(void);
size_t serial_boot_capture_len(void);

// The next console input byte, waiting for it with background work running; a pending exception
// (keyboard interrupt, reload) is raised meanwhile.
int nb_hal_stdin_rx_chr(void);
// The byte that raises KeyboardInterrupt when it arrives (-1: none). Armed while code runs.
void nb_hal_set_interrupt_char(int c);
// True while an exception waits in the interpreter.
bool nb_hal_is_interrupted(void);
// The readable flag (1) when it is asked for in `flags` and input is waiting; else 0.
uintptr_t nb_hal_stdio_poll(uintptr_t flags);

// Marks that the main thread now sleeps waiting for console input.
void serial_waiting_for_input(void);
// True when console input is a stream of lines rather than a terminal (the host board's
// `kelpie run`, fed from standard input): it is neither echoed nor edited, and it can end.
bool serial_input_is_lines(void);
// True once line input has ended and every byte of it has been read; nb_hal_stdin_rx_chr then
// gives Ctrl-D.
bool serial_input_ended(void);
