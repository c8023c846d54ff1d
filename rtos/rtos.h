#pragma once
// The RTOS services the port relies on, behind one portable interface. The host board implements
// them over POSIX threads and files (rtos/posix/); a bare-metal implementation for the chip can
// stand in without changing any caller. Nothing here allocates from the interpreter heap.

#include <cstddef>
#include <cstdint>

// ---- Time -----------------------------------------------------------------------------------

// RTOS ticks per second: uptime and time-outs count in these.
constexpr int64_t RTOS_TICKS_PER_SEC = 10000;

// Monotonic ticks since boot. Callable from any context.
int64_t rtos_uptime_ticks(void);

// Spins for at least `us` microseconds on a microsecond clock, finer than the ticks (pulse
// widths of bus protocols). Callable from any context; never yields.
void rtos_busy_wait_us(uint32_t us);

// A time-out in RTOS ticks; RTOS_FOREVER waits without end, RTOS_NO_WAIT not at all.
typedef int64_t rtos_timeout_t;
constexpr rtos_timeout_t RTOS_FOREVER = -1;
constexpr rtos_timeout_t RTOS_NO_WAIT = 0;

// ---- Threads and locking ----------------------------------------------------------------------

// Lowers or raises the calling thread's priority (0 is the most urgent, 14 the least).
void rtos_thread_priority_set_current(int priority);

// The calling thread's stack: lowest address, size in bytes, and the part the RTOS reserves.
void rtos_thread_stack_info(uintptr_t *start, size_t *size, size_t *reserved);

// Scheduler lock: other threads do not run their work while it is held. Nestable.
void rtos_sched_lock(void);
void rtos_sched_unlock(void);

// Interrupt lock: interrupt handlers (timers, receive callbacks) do not run while it is held.
// Returns a key for rtos_irq_unlock; nestable.
uint32_t rtos_irq_lock(void);
void rtos_irq_unlock(uint32_t key);

// True while running an interrupt handler.
bool rtos_is_in_isr(void);

// Idles the CPU until any interrupt; used by the endless idle of a repeated safe-mode request.
void rtos_cpu_idle(void);

// ---- Events -----------------------------------------------------------------------------------

struct rtos_event;
typedef rtos_event *rtos_event_t;

// Creates an event object (static storage on the board); null when out of objects.
rtos_event_t rtos_event_create(void);
// Sets bits; wakes waiters. Callable from interrupts and other threads.
void rtos_event_set(rtos_event_t event, uint32_t bits);
// Waits until any of `bits` is set or the time-out passes; returns the bits seen (0 on time-out).
// With `reset` the matched bits are cleared on wake.
uint32_t rtos_event_wait(rtos_event_t event, uint32_t bits, bool reset, rtos_timeout_t timeout);

// ---- Timers -----------------------------------------------------------------------------------

struct rtos_timer;
typedef rtos_timer *rtos_timer_t;
typedef void (*rtos_timer_handler_t)(rtos_timer_t timer);

// Creates a timer whose handler runs in interrupt context at each expiry.
rtos_timer_t rtos_timer_create(rtos_timer_handler_t handler);
// First expiry after `delay` ticks, then every `period` ticks (0 = one shot).
void rtos_timer_start(rtos_timer_t timer, int64_t delay, int64_t period);
void rtos_timer_stop(rtos_timer_t timer);

// ---- Mutexes ----------------------------------------------------------------------------------

struct rtos_mutex;
typedef rtos_mutex *rtos_mutex_t;

rtos_mutex_t rtos_mutex_create(void);
// Returns true when locked; with RTOS_NO_WAIT fails at once if another thread holds it.
bool rtos_mutex_lock(rtos_mutex_t mutex, rtos_timeout_t timeout);
void rtos_mutex_unlock(rtos_mutex_t mutex);

// ---- Message queues of 1-byte items -------------------------------------------------------------

struct rtos_msgq;
typedef rtos_msgq *rtos_msgq_t;

rtos_msgq_t rtos_msgq_create(size_t capacity);
// Queues one byte without waiting; false when full. Callable from interrupts.
bool rtos_msgq_put(rtos_msgq_t queue, uint8_t byte);
// Takes one byte, waiting up to `timeout`; false when none arrived.
bool rtos_msgq_get(rtos_msgq_t queue, uint8_t *byte, rtos_timeout_t timeout);
void rtos_msgq_purge(rtos_msgq_t queue);
size_t rtos_msgq_num_used(rtos_msgq_t queue);

// ---- Platform-library heap ----------------------------------------------------------------------

// The C library's heap, bounded to the board's free RAM. Thread-safe; null on exhaustion.
void *rtos_malloc(size_t size);
void *rtos_realloc(void *pointer, size_t size);
void rtos_free(void *pointer);
// The RAM region offered to the heap: [start, end).
void rtos_ram_bounds(uintptr_t *start, uintptr_t *end);

// ---- Flash areas ------------------------------------------------------------------------------

struct rtos_flash_area {
    uint8_t id;
    const char *label;
    uint32_t offset; // from the start of the flash device
    uint32_t size;
};

constexpr uint32_t RTOS_FLASH_PAGE_SIZE = 4096;
constexpr uint8_t RTOS_FLASH_ERASE_VALUE = 0xFF;
constexpr uint32_t RTOS_FLASH_SIZE = 8u * 1024u * 1024u;

// True when [offset, offset + len) lies inside the area (no wrap); with `whole_pages`, also when
// it starts and ends on erase-page boundaries of the device.
inline bool rtos_flash_area_spans(const rtos_flash_area *area, uint32_t offset, size_t len,
                                  bool whole_pages) {
    if (area == nullptr || offset > area->size || len > area->size - offset) {
        return false;
    }
    return !whole_pages ||
           ((area->offset + offset) % RTOS_FLASH_PAGE_SIZE == 0 && len % RTOS_FLASH_PAGE_SIZE == 0);
}

// Opens the area with `id` of the board's flash map; null when there is none.
const rtos_flash_area *rtos_flash_area_open(uint8_t id);
// Read, program and erase inside the area; an access outside it fails (negative errno), never
// touches anything else. Programming only clears bits; erasing works on whole 4096-byte pages.
int rtos_flash_area_read(const rtos_flash_area *area, uint32_t offset, void *data, size_t len);
int rtos_flash_area_write(const rtos_flash_area *area, uint32_t offset, const void *data,
                          size_t len);
int rtos_flash_area_erase(const rtos_flash_area *area, uint32_t offset, size_t len);
// Completes the writes issued so far: a page erased and programmed again is in the flash as a
// whole from here on. (The host board keeps such a page in RAM until then, so that killing the
// simulator mid-way leaves the page as it was; the chip's writes are complete at once.)
int rtos_flash_area_flush(const rtos_flash_area *area);

// ---- Hardware info and system -------------------------------------------------------------------

// Copies up to `len` bytes of the device's unique id; returns the count or a negative errno.
int rtos_hwinfo_get_device_id(uint8_t *buffer, size_t len);

// A word the chip keeps across a warm reset (a watchdog scratch register); 0 after power-up.
uint32_t rtos_retained_word_get(void);
void rtos_retained_word_set(uint32_t word);

// Warm reboot of the board; does not return.
[[noreturn]] void rtos_reboot(void);

// Diagnostics on the RTOS console (the host writes them to its log).
void printk(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Serial functions (the USB CDC-ACM ports; the host board connects them to its console) ------

// Receive handler, called in interrupt context for every byte that arrives on `port`. False: no
// room for it now; the byte is offered again later (the USB function refuses the packet until
// then), so nothing is lost when a sender outruns the reader.
typedef bool (*rtos_serial_rx_handler_t)(int port, uint8_t byte);

void rtos_serial_set_rx_handler(int port, rtos_serial_rx_handler_t handler);
// Polled output of `len` bytes; drops them when nothing is attached.
void rtos_serial_write(int port, const uint8_t *data, size_t len);
// True while a host has the port open.
bool rtos_serial_connected(int port);

// ---- Board devices ----------------------------------------------------------------------------

// Reports the status LED's colour as 0xRRGGBB (0 is off); the LED itself is driven through its
// pin. The host board writes each change to its trace; nothing on the chip.
void rtos_led_set(uint32_t rgb);

// ---- Host-board hooks (do nothing on the chip) ---------------------------------------------------

// Brackets the console output of a program run, so that `kelpie run` can pass on only that.
void rtos_host_program_output(bool active);
// Reports the end of a program run; `kelpie run` exits with `status` here.
void rtos_host_program_finished(int status);
// True once the host board's console input has ended (standard input closed); every byte before
// the end has been delivered to the receive handler by then.
bool rtos_host_input_ended(void);
// Called once, in interrupt context, when the host board's console input ends, so that a main
// thread asleep waiting for input sees the end.
typedef void (*rtos_host_input_end_handler_t)(void);
void rtos_host_set_input_end_handler(rtos_host_input_end_handler_t handler);
// True for `kelpie run`: a fresh board with nobody attached, which need not wait for a USB host
// to settle before writing its boot output.
bool rtos_host_unattended(void);
// `kelpie run`: the files it puts on the freshly mounted drive before anything runs (index from
// 0; false past the last), and the drive path of the program to run instead of the usual program
// files (null when it is code.py).
bool rtos_host_drive_file(int index, const char **path, const void **data, size_t *len);
const char *rtos_host_program_path(void);
// The board's own display: the SPI pins (-1: none) and glass of the panel the host board's
// description file marks as the board's (board_display = true). False when there is none (and
// always on the chip, whose board has no display).
struct rtos_host_display_t {
    int cs;
    int dc;
    int reset;
    uint16_t width;
    uint16_t height;
    int16_t colstart;
    int16_t rowstart;
};
bool rtos_host_board_display(rtos_host_display_t *out);
// Stops the simulator normally (used when the firmware waits for input that can never come).
[[noreturn]] void rtos_host_stop(void);

// ---- Host directory drive (the host board only; stands in for the FAT drive) --------------------

// Paths are absolute drive paths ("/lib/x.py"); they are resolved inside the host directory and
// can never reach outside it ("..", links). Results are 0 / a count / a handle, or -errno.
enum : uint8_t {
    RTOS_HOSTFS_READ = 0x01,
    RTOS_HOSTFS_WRITE = 0x02,
    RTOS_HOSTFS_CREATE = 0x04,
    RTOS_HOSTFS_TRUNCATE = 0x08,
    RTOS_HOSTFS_EXCLUSIVE = 0x10,
    RTOS_HOSTFS_APPEND = 0x20,
};
enum rtos_hostfs_kind : uint8_t { RTOS_HOSTFS_NONE = 0, RTOS_HOSTFS_DIR = 1, RTOS_HOSTFS_FILE = 2 };
struct rtos_hostfs_stat_t {
    rtos_hostfs_kind kind;
    uint32_t size;
    uint32_t mtime; // seconds since 1970
};

// True when a host directory stands in for the drive.
bool rtos_hostfs_available(void);
int rtos_hostfs_open(const char *path, uint8_t flags);
int rtos_hostfs_read(int handle, void *buffer, size_t len);
int rtos_hostfs_write(int handle, const void *buffer, size_t len);
// whence: 0 start, 1 current, 2 end. Returns the new position.
int32_t rtos_hostfs_seek(int handle, int32_t offset, int whence);
int rtos_hostfs_sync(int handle);
int rtos_hostfs_close(int handle);
int rtos_hostfs_stat(const char *path, rtos_hostfs_stat_t *st);
int rtos_hostfs_mkdir(const char *path);
int rtos_hostfs_rmdir(const char *path);
int rtos_hostfs_unlink(const char *path);
int rtos_hostfs_rename(const char *from, const char *to);
// Directory listing: entries other than "." and ".."; readdir returns 1 with an entry, 0 at the
// end. `name` receives at most `len` - 1 bytes, terminated.
int rtos_hostfs_opendir(const char *path);
int rtos_hostfs_readdir(int handle, char *name, size_t len, rtos_hostfs_kind *kind);
int rtos_hostfs_closedir(int handle);
// Calls `handler` (from another thread) whenever something other than the firmware changes the
// host directory, as a USB host's write would.
void rtos_hostfs_set_change_handler(void (*handler)(void));
