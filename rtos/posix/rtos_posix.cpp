// RTOS services of the host board over POSIX threads. The firmware's main thread is the process's
// main thread; timers run on one service thread and console input on another, both as
// "interrupts": they hold the interrupt lock while their handlers run, so the port's critical
// section excludes them exactly as masking interrupts does on the chip.

#include "rtos/posix/host_board.h"
#include "rtos/rtos.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

// Builds the board's clock, locks, events, timers, byte queues and diagnostics from pthread
// primitives and one monotonic clock. Uptime ticks count from a start value taken at process
// start, and they drive both timer expiry and trace stamps. Waits with a time limit turn their
// ticks into an absolute deadline on that same clock, which their condition variables are set up
// to use. The timer thread picks a due timer under the timer lock, drops that lock, then runs the
// handler inside the interrupt lock. Events and queues each carry their own mutex, so using one
// takes neither the interrupt lock nor the scheduler lock.
host_board_config host_board;

// ---- Time -----------------------------------------------------------------------------------

static int64_t monotonic_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
    // type after about two seconds.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

static int64_t boot_ns = monotonic_ns();

int64_t rtos_uptime_ticks(void) {
    // Rounds down to whole ticks: at 1000 ticks per second, 2,500,000 ns since start gives 2.
    return (monotonic_ns() - boot_ns) / (1000000000 / RTOS_TICKS_PER_SEC);
}

void rtos_busy_wait_us(uint32_t us) {
    // Widened first because a 32-bit product would wrap for waits beyond about 4.29 seconds.
    int64_t until = monotonic_ns() + int64_t(us) * 1000;
    while (monotonic_ns() < until) {
    }
}

static timespec deadline_after_ticks(int64_t ticks) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum can exceed one second, and pthread_cond_timedwait rejects a nanosecond field of
    // 1,000,000,000 or more, so the excess is carried. With 900,000,000 ns on the clock and a wait
    // worth 300 ms, the sum 1,200,000,000 becomes one extra second and 200,000,000 ns. Ticks must
    // not be negative, or the remainder could be negative too.
    int64_t ns = ts.tv_nsec + ticks * (1000000000 / RTOS_TICKS_PER_SEC);
    ts.tv_sec += ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    return ts;
}

static void cond_init_monotonic(pthread_cond_t *cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Condition variables measure deadlines on the wall clock by default. The deadlines here are
    // monotonic times, so without this setting timed waits would compare two unrelated clocks.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// ---- Threads and locking ----------------------------------------------------------------------

static int main_priority = 0;
static uintptr_t main_stack_top;
static size_t main_stack_size = HOST_BOARD_MAIN_STACK;
// The thread running an interrupt handler, when one runs. (Not thread_local: valgrind's 32-bit
// support faults on it, and the instruction-count benchmarks run the simulator under valgrind.)
static volatile bool isr_active;
// Meaningful only while isr_active is set; both are written with the interrupt lock held.
static pthread_t isr_thread;

static pthread_mutex_t irq_mutex;
static pthread_mutex_t sched_mutex;
// The two locks need a run-time attribute to be recursive, so whichever lock function is called
// first initializes both, exactly once even if threads race.
static pthread_once_t locks_once = PTHREAD_ONCE_INIT;

static void locks_init(void) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread may nest critical sections, or a handler may take the interrupt lock
    // it already runs under, without deadlocking. Each lock call needs its own unlock on the same
    // thread.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&irq_mutex, &attr);
    pthread_mutex_init(&sched_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void rtos_thread_priority_set_current(int priority) {
    main_priority = priority;
}

// The stack grows down from top, so it covers top - size up to top. Painting uses the size and the
// report uses both values, so they must be set before either runs.
void host_set_main_stack(uintptr_t top, size_t size) {
    main_stack_top = top;
    main_stack_size = size;
}

// Painting the stack: the words below the entry's frame get a pattern at start, so that the
// deepest point the interpreter thread reached can be found at exit.
static constexpr uint8_t STACK_PAINT = 0xA5;
static uintptr_t painted_low;

// Must stay a separate call: its alloca area then lies below the caller's frame and is released on
// return, leaving the pattern where later, deeper calls will overwrite it. Inlined, the area would
// stay reserved in the caller.
[[gnu::noinline]] static void paint_below(size_t bytes) {
    uint8_t *area = static_cast<uint8_t *>(__builtin_alloca(bytes));
    memset(area, STACK_PAINT, bytes);
    painted_low = uintptr_t(area);
    // Tells the compiler that the area's contents are used; otherwise it could drop the memset as
    // a store nobody reads.
    asm volatile("" : : "r"(area) : "memory");
}

void host_paint_main_stack(void) {
    if (getenv("KELPIE_STACK_REPORT") != nullptr) {
        paint_below(2 * main_stack_size); // twice the board's: use beyond its size shows too
    }
}

void host_report_main_stack(void) {
    if (painted_low == 0) {
        return;
    }
    // Scans upward from the lowest painted address, so the first changed byte marks the deepest
    // use. If the top is 0x10000 and that byte is at 0xE000, the report says 8192 bytes. A deepest
    // byte that happens to equal the pattern is counted as unused.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(painted_low);
    while (uintptr_t(p) < main_stack_top && *p == STACK_PAINT) {
        p++;
    }
    fprintf(stderr, "kelpie: deepest stack use %u of %u bytes\n",
            unsigned(main_stack_top - uintptr_t(p)), unsigned(main_stack_size));
}

void rtos_thread_stack_info(uintptr_t *start, size_t *size, size_t *reserved) {
    *start = main_stack_top - main_stack_size;
    *size = main_stack_size;
    *reserved = HOST_BOARD_STACK_RESERVED;
}

// Separate from the interrupt lock: holding it does not keep timer or UART handlers from running.
void rtos_sched_lock(void) {
    pthread_once(&locks_once, locks_init);
    pthread_mutex_lock(&sched_mutex);
}

void rtos_sched_unlock(void) {
    pthread_mutex_unlock(&sched_mutex);
}

uint32_t rtos_irq_lock(void) {
    pthread_once(&locks_once, locks_init);
    pthread_mutex_lock(&irq_mutex);
    // The key carries no state, since the recursive mutex counts the nesting itself; unlocking
    // ignores it.
    return 1;
}

void rtos_irq_unlock(uint32_t key) {
    (void)key;
    pthread_mutex_unlock(&irq_mutex);
}

bool rtos_is_in_isr(void) {
    // Handlers run with the interrupt lock held, so only the owner can see itself as active.
    return isr_active && pthread_equal(isr_thread, pthread_self());
}

// Runs an interrupt handler on a host thread: interrupts are "masked" while the main thread holds
// the interrupt lock.
void host_isr_enter(void) {
    // The lock comes first, so that only one handler thread at a time can write the two variables
    // below.
    rtos_irq_lock();
    isr_thread = pthread_self();
    isr_active = true;
}

void host_isr_exit(void) {
    // Cleared while the lock is still held; after the unlock, this store could wipe out the flag
    // of the next handler. It is a flag and not a count, so enter and exit pairs must not nest.
    isr_active = false;
    rtos_irq_unlock(1);
}

struct isr_scope {
    isr_scope() {
        host_isr_enter();
    }
    ~isr_scope() {
        host_isr_exit();
    }
};

void rtos_cpu_idle(void) {
    usleep(10000);
}

// ---- Events -----------------------------------------------------------------------------------

struct rtos_event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    // Guarded by mutex. Bits stay set until a wait with reset takes them, so an event set before
    // anyone waits is not lost.
    uint32_t bits;
};

rtos_event_t rtos_event_create(void) {
    rtos_event *event = static_cast<rtos_event *>(calloc(1, sizeof(rtos_event)));
    if (event == nullptr) {
        return nullptr;
    }
    pthread_mutex_init(&event->mutex, nullptr);
    cond_init_monotonic(&event->cond);
    return event;
}

void rtos_event_set(rtos_event_t event, uint32_t bits) {
    pthread_mutex_lock(&event->mutex);
    event->bits |= bits;
    // Wakes every waiter because they may wait for different bits; waking just one could pick a
    // thread whose bits are still clear.
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

// Returns as soon as any requested bit is set, or 0 if none came in time. With 0x5 set and 0x6
// requested it returns 0x4, and reset then leaves 0x1.
uint32_t rtos_event_wait(rtos_event_t event, uint32_t bits, bool reset, rtos_timeout_t timeout) {
    pthread_mutex_lock(&event->mutex);
    // Computed once, before the loop, so spurious wake-ups and unrelated bits do not lengthen the
    // wait.
    timespec deadline = deadline_after_ticks(timeout > 0 ? timeout : 0);
    while ((event->bits & bits) == 0 && timeout != RTOS_NO_WAIT) {
        if (timeout == RTOS_FOREVER) {
            pthread_cond_wait(&event->cond, &event->mutex);
        } else if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    uint32_t seen = event->bits & bits;
    if (reset) {
        event->bits &= ~seen;
    }
    pthread_mutex_unlock(&event->mutex);
    return seen;
}

// ---- Timers -----------------------------------------------------------------------------------

struct rtos_timer {
    rtos_timer_handler_t handler;
    int64_t next; // uptime tick of the next expiry; -1 when stopped
    int64_t period;
    rtos_timer *link;
};

static pthread_mutex_t timer_mutex = PTHREAD_MUTEX_INITIALIZER;
// Initialized when the first timer is created, because a static initializer could not select the
// monotonic clock.
static pthread_cond_t timer_cond;
static rtos_timer *timer_list;
static bool timer_thread_started;

static void *timer_thread(void *) {
    pthread_mutex_lock(&timer_mutex);
    for (;;) {
        int64_t now = rtos_uptime_ticks();
        int64_t earliest = -1;
        for (rtos_timer *t = timer_list; t != nullptr; t = t->link) {
            if (t->next >= 0 && t->next <= now) {
                // The next expiry is stored before the handler runs, so a handler that stops or
                // restarts its own timer has the last word. With period 10 and an expiry at 100,
                // running at 103 gives 110; running at 125 finds 110 already past and gives 135.
                t->next = t->period > 0 ? t->next + t->period : -1;
                if (t->next >= 0 && t->next <= now) {
                    t->next = now + t->period; // fell behind: skip missed expiries
                }
                rtos_timer_handler_t handler = t->handler;
                // Handlers may start or stop timers, which takes this non-recursive lock.
                // Releasing it also avoids a deadlock with a thread that holds the interrupt lock
                // and calls a timer function.
                pthread_mutex_unlock(&timer_mutex);
                {
                    isr_scope isr;
                    handler(t);
                }
                pthread_mutex_lock(&timer_mutex);
                // The handler may have taken a while, so the timers further down the list are
                // compared with a fresh time.
                now = rtos_uptime_ticks();
            }
            if (t->next >= 0 && (earliest < 0 || t->next < earliest)) {
                earliest = t->next;
            }
        }
        // With no timer running, the thread sleeps until a start signals it. If an expiry is
        // already due, neither branch applies and the list is scanned again at once.
        if (earliest < 0) {
            pthread_cond_wait(&timer_cond, &timer_mutex);
        } else if (earliest > now) {
            timespec deadline = deadline_after_ticks(earliest - now);
            pthread_cond_timedwait(&timer_cond, &timer_mutex, &deadline);
        }
    }
    return nullptr;
}

rtos_timer_t rtos_timer_create(rtos_timer_handler_t handler) {
    rtos_timer *timer = static_cast<rtos_timer *>(calloc(1, sizeof(rtos_timer)));
    if (timer == nullptr) {
        return nullptr;
    }
    timer->handler = handler;
    // The zero left by calloc would count as an expiry at tick 0, already due.
    timer->next = -1;
    pthread_mutex_lock(&timer_mutex);
    // Checked under the lock, so only one service thread is ever started. The condition variable
    // is ready before that thread exists.
    if (!timer_thread_started) {
        cond_init_monotonic(&timer_cond);
        pthread_t thread;
        pthread_create(&thread, nullptr, timer_thread, nullptr);
        pthread_detach(thread);
        timer_thread_started = true;
    }
    timer->link = timer_list;
    timer_list = timer;
    pthread_mutex_unlock(&timer_mutex);
    return timer;
}

void rtos_timer_start(rtos_timer_t timer, int64_t delay, int64_t period) {
    pthread_mutex_lock(&timer_mutex);
    timer->next = rtos_uptime_ticks() + delay;
    timer->period = period;
    // The thread may be sleeping toward a later expiry, or without a limit, and has to work out
    // its deadline again.
    pthread_cond_signal(&timer_cond);
    pthread_mutex_unlock(&timer_mutex);
}

// No signal is needed: the thread wakes at the old deadline, finds nothing due and sleeps again. A
// handler it has already picked up can still run after this returns.
void rtos_timer_stop(rtos_timer_t timer) {
    pthread_mutex_lock(&timer_mutex);
    timer->next = -1;
    pthread_mutex_unlock(&timer_mutex);
}

// ---- Mutexes ----------------------------------------------------------------------------------

struct rtos_mutex {
    pthread_mutex_t mutex;
};

rtos_mutex_t rtos_mutex_create(void) {
    rtos_mutex *mutex = static_cast<rtos_mutex *>(calloc(1, sizeof(rtos_mutex)));
    if (mutex != nullptr) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    return mutex;
}

bool rtos_mutex_lock(rtos_mutex_t mutex, rtos_timeout_t timeout) {
    if (timeout == RTOS_NO_WAIT) {
        return pthread_mutex_trylock(&mutex->mutex) == 0;
    }
    return pthread_mutex_lock(&mutex->mutex) == 0;
}

void rtos_mutex_unlock(rtos_mutex_t mutex) {
    pthread_mutex_unlock(&mutex->mutex);
}

// ---- Message queues ---------------------------------------------------------------------------

struct rtos_msgq {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    // head indexes the oldest byte and used counts the bytes stored, which tells full from empty
    // without a spare slot.
    size_t capacity, head, used;
    uint8_t data[];
};

rtos_msgq_t rtos_msgq_create(size_t capacity) {
    rtos_msgq *queue = static_cast<rtos_msgq *>(calloc(1, sizeof(rtos_msgq) + capacity));
    if (queue != nullptr) {
        pthread_mutex_init(&queue->mutex, nullptr);
        cond_init_monotonic(&queue->cond);
        queue->capacity = capacity;
    }
    return queue;
}

bool rtos_msgq_put(rtos_msgq_t queue, uint8_t byte) {
    pthread_mutex_lock(&queue->mutex);
    bool ok = queue->used < queue->capacity;
    if (ok) {
        // The write position wraps: with capacity 4, head 3 and 2 bytes used, the byte goes to
        // slot 1. A capacity of 0 never reaches the modulo, because the check above refuses the
        // byte.
        queue->data[(queue->head + queue->used) % queue->capacity] = byte;
        queue->used++;
        pthread_cond_signal(&queue->cond);
    }
    pthread_mutex_unlock(&queue->mutex);
    return ok;
}

bool rtos_msgq_get(rtos_msgq_t queue, uint8_t *byte, rtos_timeout_t timeout) {
    pthread_mutex_lock(&queue->mutex);
    timespec deadline = deadline_after_ticks(timeout > 0 ? timeout : 0);
    while (queue->used == 0 && timeout != RTOS_NO_WAIT) {
        if (timeout == RTOS_FOREVER) {
            pthread_cond_wait(&queue->cond, &queue->mutex);
        } else if (pthread_cond_timedwait(&queue->cond, &queue->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    // Tested again even after a time-out, so a byte that arrived at the last moment is still
    // delivered. On false, the caller's byte is left untouched.
    bool ok = queue->used > 0;
    if (ok) {
        *byte = queue->data[queue->head];
        queue->head = (queue->head + 1) % queue->capacity;
        queue->used--;
    }
    pthread_mutex_unlock(&queue->mutex);
    return ok;
}

void rtos_msgq_purge(rtos_msgq_t queue) {
    pthread_mutex_lock(&queue->mutex);
    queue->head = 0;
    queue->used = 0;
    pthread_mutex_unlock(&queue->mutex);
}

size_t rtos_msgq_num_used(rtos_msgq_t queue) {
    pthread_mutex_lock(&queue->mutex);
    size_t used = queue->used;
    pthread_mutex_unlock(&queue->mutex);
    return used;
}

// ---- Hardware info, LED trace, log, reboot ------------------------------------------------------

int rtos_hwinfo_get_device_id(uint8_t *buffer, size_t len) {
    // A fixed id, so that every simulated board reports the same text in its boot output.
    static const char seed[] = "kelpie-host-board";
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; i++) {
        // The state carries over from byte to byte, and the index is mixed in so that repeats of
        // the 17-character seed do not simply repeat the output. The terminating zero is left out
        // of the cycle.
        h = (h ^ uint8_t(seed[i % (sizeof seed - 1)]) ^ uint32_t(i)) * 16777619u;
        buffer[i] = uint8_t(h >> 24);
    }
    return int(len);
}

static FILE *trace_file;
static FILE *log_file;

bool host_trace_open(const char *path) {
    trace_file = fopen(path, "w");
    if (trace_file == nullptr) {
        fprintf(stderr, "kelpie: cannot write trace file %s: %s\n", path, strerror(errno));
        return false;
    }
    // Line buffering passes each finished line on at once, so little is lost if the process ends
    // abruptly.
    setvbuf(trace_file, nullptr, _IOLBF, 0);
    return true;
}

bool host_log_open(const char *path) {
    log_file = fopen(path, "a");
    if (log_file == nullptr) {
        fprintf(stderr, "kelpie: cannot write log file %s: %s\n", path, strerror(errno));
        return false;
    }
    setvbuf(log_file, nullptr, _IOLBF, 0);
    return true;
}

static pthread_mutex_t trace_mutex = PTHREAD_MUTEX_INITIALIZER;

void host_trace(const char *format, ...) {
    if (trace_file == nullptr) {
        return;
    }
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The time is read inside the lock, so stamps in the file follow the order of its lines. The
    // text was formatted beforehand and is cut at 127 characters.
    pthread_mutex_lock(&trace_mutex);
    fprintf(trace_file, "%lld %s\n", (long long)(rtos_uptime_ticks() / 10), text);
    pthread_mutex_unlock(&trace_mutex);
}

void rtos_led_set(uint32_t rgb) {
    // Starts at 0, so setting 0 first writes no trace line; after that, only changes are traced.
    static uint32_t last = 0;
    if (rgb != last) {
        host_trace("led %06x", unsigned(rgb));
    }
    last = rgb;
}

void printk(const char *format, ...) {
    // Without --log, diagnostics go to standard error, except in `kelpie run` (which keeps it
    // for the program's own trouble) and when standard error is the console's own terminal.
    if (log_file == nullptr && (host_board.run_mode || host_console_is_raw_terminal())) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fputs(text, log_file != nullptr ? log_file : stderr);
}
