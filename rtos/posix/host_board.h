#pragma once
// The host board: the simulator's configuration and the parts of the POSIX RTOS layer that its
// command line and tests set up. Host-only.

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum host_console_kind : uint8_t {
    HOST_CONSOLE_STDIO, // this terminal (raw mode) or standard input and output
    HOST_CONSOLE_PTY,   // a pseudo-terminal whose path is printed at start
};

struct host_board_config {
    const char *flash_path;    // the board's flash file
    bool flash_temporary;      // `kelpie run`: a fresh flash, removed at exit
    const char *drive_dir;     // host directory standing in for the drive
    size_t ram_bytes;          // free RAM offered to the heap
    size_t stack_bytes;        // main-thread stack
    const char *trace_path;    // status LED and output-pin trace, or null
    const char *devices_path;  // board description file (parts wired to pins and buses), or null
    const char *control_path;  // control socket, or null
    const char *log_path;      // printk log, or null for standard error
    host_console_kind console;
    bool run_mode;             // `kelpie run FILE`
    bool lf_output;            // CR LF becomes LF (run mode with output not a terminal)
    char **argv;               // the command line, for a reboot
    char temp_dir[64];         // `kelpie run`: the temporary board, removed at exit
};

extern host_board_config host_board;

// Board RAM size: the chip's 264 KiB less the image's static data and the RTOS's own use.
constexpr size_t HOST_BOARD_DEFAULT_RAM = 218112;
// The RTOS's main-thread stack on the board. The sanitizer build's frames are several times
// larger: it gives the same depth of calls twice the bytes.
#ifdef KELPIE_SANITIZE
constexpr size_t HOST_BOARD_MAIN_STACK = 2 * 24288;
#else
constexpr size_t HOST_BOARD_MAIN_STACK = 24288;
#endif
// Part of the main stack the RTOS keeps for itself.
constexpr size_t HOST_BOARD_STACK_RESERVED = 0;

// Set-up steps run by the host entry before the firmware starts. Each returns false after
// printing a one-line error.
bool host_heap_init(size_t bytes);
// Opens the flash file and locks it: a second simulator on the same file is refused.
bool host_flash_open(const char *path, bool create);
// `kelpie run FILE`: arranges for FILE to run (put on the fresh drive as code.py, or with
// --drive found inside that directory). False after printing a one-line error.
bool host_run_file_setup(const char *file);
void host_flash_close(void);
bool host_console_start(void);
void host_console_stop(void);
// True while this terminal is the console in raw mode.
bool host_console_is_raw_terminal(void);
bool host_trace_open(const char *path);
// Appends "MS TEXT" to the trace (when one is open); callable from any thread.
void host_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Brackets an interrupt handler run on a host thread: takes the interrupt lock and marks the
// thread as in interrupt context.
void host_isr_enter(void);
void host_isr_exit(void);
bool host_log_open(const char *path);
// Records the main thread's stack: its top is near the caller's frame.
void host_set_main_stack(uintptr_t top, size_t size);
// How many of `len` bytes a write to `fd` (a file of the drive directory) may add: the directory
// holds no more than the board's drive would.
size_t host_drive_room(int fd, size_t len);
// The firmware changed the host drive directory (its own change, not a host edit).
void host_drive_own_change(void);
// With KELPIE_STACK_REPORT in the environment: paints the main thread's stack below the caller
// at start, and at exit prints the deepest use ("kelpie: deepest stack use N of M bytes") to
// standard error. For tests of the board's stack budget.
void host_paint_main_stack(void);
void host_report_main_stack(void);
// Removes the temporary board of `kelpie run`.
void host_remove_temp_dir(void);
// Ends the simulator with `status`, restoring the terminal.
[[noreturn]] void host_exit(int status);
// The firmware's application entry (the RTOS calls it on its main thread).
int rtos_app_main(void);
