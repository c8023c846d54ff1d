// The chip's kernel on its own, in the emulator: threads, priorities and the scheduler lock,
// events, mutexes, message queues and timers from interrupts, time-outs, uptime and the flash.
// Linked with the kernel and its drivers alone (no firmware above them); reports on UART0, one
// line per check, then "kernel test done: N failed". Built by the board image's build as
// kernel_test.elf.

#include "rtos/rp2040/kernel.h"

#include <cstring>

// Runs each kernel feature from the main thread and compares what happened with an exact sequence,
// count or time window, printing a result line per check and counting failures. Threads and timer
// handlers report back through file-level variables, which the main thread reads once priorities
// or sleeps guarantee they have run. Smaller priority numbers are more urgent, and the main
// thread's usual 5 is the reference for the others. Tick arguments are units of 100 us, while
// sleeps and now() use microseconds. The tests share threads, stacks and the event, so their order
// matters.
static int failures;

// The detail is printed on failure alone, so callers pass the measured value that explains a wrong
// result.
static void check(const char *name, bool ok, long detail = 0) {
    if (ok) {
        printk("ok   %s\n", name);
    } else {
        printk("FAIL %s (%ld)\n", name, detail);
        failures++;
    }
}

static uint64_t now(void) {
    return rp_time_us();
}

// ---- Preemption, priorities, the scheduler lock -----------------------------------------------

static char order[16];
static int order_len;
// Terminates the string after each character, so resetting order_len to 0 is enough to start a new
// sequence. There is no bounds check: order has room for 15 characters, and the longest sequence
// here is 4.
static void note(char c) {
    order[order_len++] = c;
    order[order_len] = 0;
}

// Later tests start new threads on these same stacks and records, so a thread must have returned
// before its slot is used again.
alignas(8) static uint8_t stack_a[1024], stack_b[1024], stack_c[1024];
static rp_thread thread_a, thread_b, thread_c;

static void note_entry(void *arg) {
    note(char(uintptr_t(arg)));
}

static void test_priorities(void) {
    order_len = 0;
    // Priority 3 beats the main thread's 5, so note_entry runs to its end before rp_thread_start
    // returns, giving "um".
    rp_thread_start(&thread_a, "urgent", 3, stack_a, sizeof stack_a, note_entry, (void *)'u');
    note('m');
    check("a more urgent thread runs as soon as it starts", strcmp(order, "um") == 0, order_len);

    order_len = 0;
    rp_thread_start(&thread_b, "later", 9, stack_b, sizeof stack_b, note_entry, (void *)'l');
    note('m');
    // The sleep gives the priority 9 thread its first chance to run, after 'm' is already noted.
    rp_thread_sleep_us(100);
    check("a less urgent thread waits until the main thread sleeps", strcmp(order, "ml") == 0,
          order_len);

    order_len = 0;
    rtos_sched_lock();
    rp_thread_start(&thread_c, "held", 2, stack_c, sizeof stack_c, note_entry, (void *)'h');
    note('m');
    rtos_sched_lock(); // nested
    // The lock nests: this unlock undoes the second lock and leaves the first in force, so 'n' is
    // still noted before 'h'. The next unlock lets the priority 2 thread in ahead of 'x', giving
    // "mnhx".
    rtos_sched_unlock();
    note('n');
    rtos_sched_unlock();
    note('x');
    check("the scheduler lock holds back an urgent thread until its outermost unlock",
          strcmp(order, "mnhx") == 0, order_len);
    check("threads that returned are done", thread_a.state == 2 && thread_c.state == 2);
}

// Two threads of one priority take turns when each yields.
static char turns[16];
static int turn_len;
static void turn_entry(void *arg) {
    for (int i = 0; i < 3; i++) {
        turns[turn_len++] = char(uintptr_t(arg));
        // A sleep of zero gives up the processor to the other ready thread of the same priority.
        rp_thread_sleep_us(0);
    }
}

static void test_yield(void) {
    turn_len = 0;
    // Going below the two threads' priority 6 keeps the main thread from running between their
    // turns; 5 is restored at the end.
    rtos_thread_priority_set_current(10);
    rtos_sched_lock(); // both ready before either runs
    rp_thread_start(&thread_a, "one", 6, stack_a, sizeof stack_a, turn_entry, (void *)'1');
    rp_thread_start(&thread_b, "two", 6, stack_b, sizeof stack_b, turn_entry, (void *)'2');
    rtos_sched_unlock();
    rp_thread_sleep_us(1000);
    turns[turn_len] = 0;
    check("threads of one priority take turns", strcmp(turns, "121212") == 0, turn_len);
    rtos_thread_priority_set_current(5);
}

// ---- Events, time-outs and timers ---------------------------------------------------------------

static rtos_event_t event;
// Volatile because the handler writes it in interrupt context while the main thread reads it.
static volatile bool handler_in_isr;
static void set_event(rtos_timer_t) {
    handler_in_isr = rtos_is_in_isr();
    rtos_event_set(event, 0x4);
}

static volatile int expiries;
static void count_expiry(rtos_timer_t) {
    expiries = expiries + 1;
}

static void test_events_and_timers(void) {
    event = rtos_event_create();
    uint64_t t0 = now();
    // Nothing sets bit 0x1, so the wait runs its full 50 ticks, which is 5000 us; the window
    // allows 200 us of lateness.
    uint32_t got = rtos_event_wait(event, 0x1, true, 50);
    long waited = long(now() - t0);
    check("an event wait times out after its ticks", got == 0 && waited >= 5000 && waited < 5200,
          waited);
    check("a wait without waiting returns at once", rtos_event_wait(event, 1, true, 0) == 0);

    rtos_timer_t one_shot = rtos_timer_create(set_event);
    // 20 ticks make 2000 us, and a period of 0 means the timer does not repeat.
    rtos_timer_start(one_shot, 20, 0);
    t0 = now();
    // The mask covers 0x2 and 0x4 but the handler sets just 0x4, so the result shows that one
    // matching bit is enough and that the bits found are returned.
    got = rtos_event_wait(event, 0x6, true, RTOS_FOREVER);
    waited = long(now() - t0);
    check("a one-shot timer's handler wakes a waiting thread", got == 0x4, long(got));
    check("... after its delay", waited >= 2000 && waited < 2200, waited);
    check("a reset wait clears the bits it saw", rtos_event_wait(event, 0x4, false, 0) == 0);
    check("a timer's handler runs in interrupt context", handler_in_isr && !rtos_is_in_isr());

    rtos_timer_t periodic = rtos_timer_create(count_expiry);
    expiries = 0;
    rtos_timer_start(periodic, 10, 10);
    // The timer expires every 10 ticks, or 1000 us. Sleeping half a period beyond the 100th expiry
    // keeps the expected count clear of the edge between 99 and 101.
    rp_thread_sleep_us(100500);
    rtos_timer_stop(periodic);
    int seen = expiries;
    check("a 1 ms periodic timer expires 100 times in 100 ms", seen == 100, seen);
    // Long enough for five more expiries if the timer were still running.
    rp_thread_sleep_us(5000);
    check("a stopped timer stays quiet", expiries == seen, expiries);

    int64_t u0 = rtos_uptime_ticks();
    t0 = now();
    rp_thread_sleep_us(250000);
    int64_t du = rtos_uptime_ticks() - u0;
    long dt = long(now() - t0);
    // One tick is 100 us, so 250000 us should give about 2500 ticks; one tick either way absorbs
    // the rounding of the two clocks.
    check("uptime counts 10,000 ticks per second", du >= dt / 100 - 1 && du <= dt / 100 + 1,
          long(du));
}

// ---- Mutexes --------------------------------------------------------------------------------

static rtos_mutex_t mutex;
static volatile bool holder_has_it;
static void hold_mutex(void *) {
    rtos_mutex_lock(mutex, RTOS_FOREVER);
    holder_has_it = true;
    rp_thread_sleep_us(3000);
    // Cleared before the unlock, so a waiter that gets the mutex must already see false.
    holder_has_it = false;
    rtos_mutex_unlock(mutex);
}

static void test_mutexes(void) {
    mutex = rtos_mutex_create();
    check("a free mutex locks", rtos_mutex_lock(mutex, RTOS_NO_WAIT));
    check("its owner locks it again", rtos_mutex_lock(mutex, RTOS_NO_WAIT));
    // One unlock for each of the two locks, otherwise the holder thread could not take the mutex.
    rtos_mutex_unlock(mutex);
    rtos_mutex_unlock(mutex);
    // Priority 4 is more urgent than 5, so the holder has locked the mutex and gone to sleep by
    // the time this call returns.
    rp_thread_start(&thread_a, "holder", 4, stack_a, sizeof stack_a, hold_mutex, nullptr);
    check("another thread's mutex does not lock without waiting",
          holder_has_it && !rtos_mutex_lock(mutex, RTOS_NO_WAIT));
    // 10 ticks are 1000 us, well inside the holder's 3000 us; the endless wait below then lasts
    // for the rest of the hold.
    check("a wait shorter than the hold times out", !rtos_mutex_lock(mutex, 10));
    uint64_t t0 = now();
    bool locked = rtos_mutex_lock(mutex, RTOS_FOREVER);
    long waited = long(now() - t0);
    check("a waiter gets the mutex when it is unlocked", locked && !holder_has_it, waited);
    rtos_mutex_unlock(mutex);
}

// ---- Message queues from an interrupt ---------------------------------------------------------

static rtos_msgq_t queue;
static volatile int produced;
// Runs in interrupt context and queues one byte per expiry, 0 to 99; the expiry after the last
// byte stops the timer.
static void produce(rtos_timer_t timer) {
    if (produced < 100) {
        rtos_msgq_put(queue, uint8_t(produced));
        produced = produced + 1;
    } else {
        rtos_timer_stop(timer);
    }
}

static void test_queues(void) {
    queue = rtos_msgq_create(16);
    rtos_timer_t producer = rtos_timer_create(produce);
    rtos_timer_start(producer, 1, 1);
    int in_order = 0;
    uint8_t byte;
    // The loop ends when no byte arrives for 100 ticks (10 ms), far longer than the producer's
    // one-tick spacing. in_order is both the count so far and the next value expected, so a lost
    // or swapped byte ends it early.
    while (rtos_msgq_get(queue, &byte, 100)) {
        if (byte != in_order) {
            break;
        }
        in_order++;
    }
    check("bytes queued from a timer arrive in order", in_order == 100, in_order);
    // The loop above left the queue empty, so 16 bytes fill it exactly.
    for (int i = 0; i < 16; i++) {
        rtos_msgq_put(queue, uint8_t(i));
    }
    check("a full queue refuses", !rtos_msgq_put(queue, 99) && rtos_msgq_num_used(queue) == 16);
    rtos_msgq_purge(queue);
    check("a purged queue is empty",
          rtos_msgq_num_used(queue) == 0 && !rtos_msgq_get(queue, &byte, RTOS_NO_WAIT));
}

// ---- Locks and the interrupt lock ---------------------------------------------------------------

static void test_irq_lock(void) {
    // Each unlock takes the value its own lock returned, so the pairs are released in reverse
    // order.
    uint32_t outer = rtos_irq_lock();
    uint32_t inner = rtos_irq_lock();
    uint64_t t0 = now();
    // Uses the event made in test_events_and_timers, which must have run first. Bit 0x80 is not
    // set by any test, so a wait that really blocked would take 100 ticks, or 10000 us, instead of
    // under 100.
    uint32_t got = rtos_event_wait(event, 0x80, true, 100);
    bool quick = now() - t0 < 100;
    rtos_irq_unlock(inner);
    rtos_irq_unlock(outer);
    check("nothing blocks inside the interrupt lock", got == 0 && quick);
    uintptr_t start;
    size_t size, reserved;
    rtos_thread_stack_info(&start, &size, &reserved);
    // The address of a local variable shows where the running stack is.
    uintptr_t here = uintptr_t(&start);
    check("the main thread's stack holds its frames",
          size == 24288 && here > start && here < start + size);
}

// ---- Flash ------------------------------------------------------------------------------------

static void test_flash(void) {
    const rtos_flash_area *nvm = rtos_flash_area_open(2);
    check("the nvm area is at 0x180000", nvm != nullptr && nvm->offset == 0x180000);
    static uint8_t data[300], back[300];
    for (int i = 0; i < 300; i++) {
        data[i] = uint8_t(i * 7);
    }
    check("erase", rtos_flash_area_erase(nvm, 0, 4096) == 0);
    // Offsets 200 to 499, so the write crosses the page boundary at 256.
    check("program across a 256-byte page", rtos_flash_area_write(nvm, 200, data, 300) == 0);
    rtos_flash_area_read(nvm, 200, back, 300);
    check("read back", memcmp(data, back, 300) == 0);
    // Written over 0 and 7 without an erase, 0xFF and 0x0F leave both as they were: a one bit in
    // the new data cannot set a bit that is already zero.
    const uint8_t ones[2] = {0xFF, 0x0F};
    rtos_flash_area_write(nvm, 200, ones, 2);
    rtos_flash_area_read(nvm, 200, back, 2);
    check("programming only clears bits", back[0] == data[0] && back[1] == (data[1] & 0x0F));
    // The write would end at 4097 and the erase at 4196, both beyond the area's 4096 bytes.
    check("an access past the area fails", rtos_flash_area_write(nvm, 4095, data, 2) < 0 &&
                                               rtos_flash_area_erase(nvm, 100, 4096) < 0);
    // Bytes 0 and 3 of the pattern were 0 and 21, so reading 0xFF shows that the erase took
    // effect.
    rtos_flash_area_erase(nvm, 0, 4096);
    rtos_flash_area_read(nvm, 200, back, 4);
    check("an erased page reads 0xff", back[0] == 0xFF && back[3] == 0xFF);
    uint8_t id[8];
    static const uint8_t expected[8] = {0xE6, 0x60, 0x58, 0x38, 0x83, 0x1A, 0x2B, 0x31};
    check("the device id is the flash's unique id",
          rtos_hwinfo_get_device_id(id, 8) == 8 && memcmp(id, expected, 8) == 0);
}

int rtos_app_main(void) {
    // Must come before the tests, whose thread priorities are chosen around 5.
    rtos_thread_priority_set_current(5);
    test_priorities();
    test_yield();
    test_events_and_timers();
    test_mutexes();
    test_queues();
    test_irq_lock();
    test_flash();
    printk("kernel test done: %d failed\n", failures);
    // The kernel's threads and timers stay up after the report, with the main thread asleep most
    // of the time.
    for (;;) {
        rp_thread_sleep_us(1000000);
    }
}
