// Threads and the scheduler: the most urgent ready thread runs; a PendSV exception switches
// threads, so every switch (a wait, a wake-up from an interrupt, a priority change) happens by
// pending it. Blocked threads record what they wait for; a waker scans the few threads there
// are. Time-outs and the software timers share timer alarm 0.

#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel_internal.h"

#include "rtos/rp2040/rp2040_regs.h"

#include <cstring>

int rtos_app_main(void); // the port's application entry

static constexpr uint8_t RP_STACK_PAINT = 0xA5;
static constexpr uint32_t RP_STACK_PAINT_WORD = 0xA5A5A5A5;

static rp_thread *threads;          // every thread
static rp_thread *volatile current; // the running thread
static int64_t boot_us;

// ---- Interrupt state ----------------------------------------------------------------------------

static inline uint32_t primask(void) {
    uint32_t v;
    asm volatile("mrs %0, primask" : "=r"(v));
    return v;
}

static inline uint32_t ipsr(void) {
    uint32_t v;
    asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}

uint32_t rtos_irq_lock(void) {
    uint32_t key = primask();
    asm volatile("cpsid i" ::: "memory");
    return key;
}

void rtos_irq_unlock(uint32_t key) {
    if ((key & 1) == 0) {
        asm volatile("cpsie i" ::: "memory");
    }
}

bool rtos_is_in_isr(void) {
    return ipsr() != 0;
}

void rtos_cpu_idle(void) {
    asm volatile("wfi");
}

static void pend_switch(void) {
    RP_REG(SCB_ICSR) = ICSR_PENDSVSET;
}

// ---- Scheduling ---------------------------------------------------------------------------------

// The next thread to run: the current one while it holds the scheduler lock, else the most
// urgent ready thread, taking equals in turn after the current one.
static rp_thread *pick(void) {
    rp_thread *cur = current;
    if (cur != nullptr && cur->state == RP_THREAD_READY && cur->sched_lock > 0) {
        return cur;
    }
    rp_thread *start = cur != nullptr && cur->next != nullptr ? cur->next : threads;
    rp_thread *best = nullptr;
    rp_thread *t = start;
    do {
        if (t->state == RP_THREAD_READY && (best == nullptr || t->priority < best->priority)) {
            best = t;
        }
        t = t->next != nullptr ? t->next : threads;
    } while (t != start);
    return best;
}

// Called by the PendSV handler with interrupts off: saves the outgoing stack pointer and returns
// the incoming one.
extern "C" uint32_t rp_kernel_switch(uint32_t sp) {
    rp_thread *cur = current;
    if (cur != nullptr) {
        cur->sp = sp;
        if (sp < cur->stack_base + 64 ||
            *reinterpret_cast<const uint32_t *>(cur->stack_base) != RP_STACK_PAINT_WORD) {
            printk("stack overflow in thread %s\n", cur->name);
            for (;;) {
                asm volatile("bkpt #0x5f");
            }
        }
    }
    rp_thread *next = pick();
    current = next;
    return next->sp;
}

// PendSV: r4-r11 of the outgoing thread onto its stack, then the incoming thread's.
extern "C" [[gnu::naked]] void isr_pendsv(void) {
    asm volatile(".syntax unified\n"
                 "mrs r0, psp\n"
                 "subs r0, #32\n"
                 "mov r1, r0\n"
                 "stmia r1!, {r4-r7}\n"
                 "mov r4, r8\n"
                 "mov r5, r9\n"
                 "mov r6, r10\n"
                 "mov r7, r11\n"
                 "stmia r1!, {r4-r7}\n"
                 "push {lr}\n"
                 "cpsid i\n"
                 "bl rp_kernel_switch\n"
                 "cpsie i\n"
                 "pop {r2}\n"
                 "adds r0, #16\n"
                 "ldmia r0!, {r4-r7}\n"
                 "mov r8, r4\n"
                 "mov r9, r5\n"
                 "mov r10, r6\n"
                 "mov r11, r7\n"
                 "msr psp, r0\n"
                 "subs r0, #32\n"
                 "ldmia r0!, {r4-r7}\n"
                 "bx r2\n");
}

static void thread_exit(void) {
    uint32_t key = rtos_irq_lock();
    current->state = RP_THREAD_DEAD;
    pend_switch();
    rtos_irq_unlock(key);
    for (;;) {
    }
}

static void thread_trampoline(void (*entry)(void *), void *arg) {
    entry(arg);
    thread_exit();
}

void rp_thread_start(rp_thread *thread, const char *name, int priority, void *stack, size_t size,
                     void (*entry)(void *), void *arg) {
    uintptr_t base = uintptr_t(stack);
    // Painted, so that the deepest use shows (rp_thread_stack_used) and an overrun of the
    // lowest words is caught at the next switch.
    memset(stack, RP_STACK_PAINT, size);
    uint32_t *sp = reinterpret_cast<uint32_t *>((base + size) & ~uintptr_t(7));
    *--sp = 0x01000000;                                   // xPSR: Thumb
    *--sp = uint32_t(uintptr_t(thread_trampoline)) & ~1u; // pc
    *--sp = 0;                                            // lr
    *--sp = 0;                                            // r12
    *--sp = 0;                                            // r3
    *--sp = 0;                                            // r2
    *--sp = uint32_t(uintptr_t(arg));                     // r1
    *--sp = uint32_t(uintptr_t(entry));                   // r0
    for (int i = 0; i < 8; i++) {
        *--sp = 0; // r4-r11
    }
    thread->sp = uint32_t(uintptr_t(sp));
    thread->priority = uint8_t(priority);
    thread->state = RP_THREAD_READY;
    thread->woken = false;
    thread->sched_lock = 0;
    thread->wait_obj = nullptr;
    thread->wake_at = -1;
    thread->stack_base = base;
    thread->stack_size = size;
    thread->name = name;
    uint32_t key = rtos_irq_lock();
    // A record whose thread has ended may start again; it keeps its place in the list.
    rp_thread **link = &threads;
    while (*link != nullptr && *link != thread) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        thread->next = nullptr;
        *link = thread;
    }
    if (current != nullptr && thread->priority < current->priority) {
        pend_switch();
    }
    rtos_irq_unlock(key);
}

size_t rp_thread_stack_used(const rp_thread *thread) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(thread->stack_base);
    const uint8_t *top = p + thread->stack_size;
    while (p < top && *p == RP_STACK_PAINT) {
        p++;
    }
    return size_t(top - p);
}

rp_thread *rp_thread_current(void) {
    return current;
}

void rtos_thread_priority_set_current(int priority) {
    uint32_t key = rtos_irq_lock();
    current->priority = uint8_t(priority < 0 ? 0 : priority > 14 ? 14 : priority);
    pend_switch(); // someone else may now be the most urgent
    rtos_irq_unlock(key);
}

void rtos_thread_stack_info(uintptr_t *start, size_t *size, size_t *reserved) {
    rp_thread *t = current;
    *start = t->stack_base;
    *size = t->stack_size;
    *reserved = 0;
}

void rtos_sched_lock(void) {
    if (current != nullptr && !rtos_is_in_isr()) {
        current->sched_lock++;
    }
}

void rtos_sched_unlock(void) {
    if (current != nullptr && !rtos_is_in_isr() && current->sched_lock > 0 &&
        --current->sched_lock == 0) {
        pend_switch(); // wake-ups held back while locked
    }
}

// ---- Waiting ------------------------------------------------------------------------------------

bool rp_kernel_wait(const void *obj, int64_t wake_at, uint32_t key) {
    if ((key & 1) != 0 || rtos_is_in_isr() || current == nullptr) {
        return false;
    }
    rp_thread *t = current;
    t->state = RP_THREAD_BLOCKED;
    t->wait_obj = obj;
    t->wake_at = wake_at;
    t->woken = false;
    if (wake_at >= 0) {
        rp_kernel_alarm_update();
    }
    pend_switch();
    // The switch happens in this window; the thread continues here once woken or timed out.
    asm volatile("cpsie i\n"
                 "isb\n"
                 "cpsid i" ::
                     : "memory");
    t->wake_at = -1;
    t->wait_obj = nullptr;
    return t->woken;
}

void rp_kernel_wake_all(const void *obj) {
    bool urgent = false;
    for (rp_thread *t = threads; t != nullptr; t = t->next) {
        if (t->state == RP_THREAD_BLOCKED && t->wait_obj == obj) {
            t->state = RP_THREAD_READY;
            t->woken = true;
            urgent = urgent || current == nullptr || t->priority < current->priority;
        }
    }
    if (urgent) {
        pend_switch();
    }
}

static const uint8_t sleep_token = 0;

void rp_thread_sleep_us(uint32_t us) {
    uint32_t key = rtos_irq_lock();
    if (us == 0) {
        pend_switch();
    } else {
        (void)rp_kernel_wait(&sleep_token, int64_t(rp_time_us()) + us, key); // nobody wakes it
    }
    rtos_irq_unlock(key);
}

// ---- Time ---------------------------------------------------------------------------------------

uint64_t rp_time_us(void) {
    uint32_t hi = RP_REG(TIMER_RAWH);
    for (;;) {
        uint32_t lo = RP_REG(TIMER_RAWL);
        uint32_t hi2 = RP_REG(TIMER_RAWH);
        if (hi == hi2) {
            return (uint64_t(hi) << 32) | lo;
        }
        hi = hi2;
    }
}

void rp_delay_us(uint32_t us) {
    uint64_t end = rp_time_us() + us;
    while (rp_time_us() < end) {
    }
}

void rtos_busy_wait_us(uint32_t us) {
    rp_delay_us(us);
}

int64_t rtos_uptime_ticks(void) {
    uint64_t us = rp_time_us() - uint64_t(boot_us);
    // Divided by 100 in 32 bits while that suffices (the first 71 minutes): no 64-bit division.
    if ((us >> 32) == 0) {
        return int64_t(uint32_t(us) / 100u);
    }
    return int64_t(us / 100u);
}

int64_t rp_kernel_deadline(rtos_timeout_t timeout) {
    if (timeout == RTOS_FOREVER) {
        return -1;
    }
    return int64_t(rp_time_us()) + (timeout > 0 ? timeout : 0) * (1000000 / RTOS_TICKS_PER_SEC);
}

// Alarm 0 at the earliest time-out or timer expiry; with nothing to wait for it stays off. Runs
// in the alarm's handler, with the timers that are due.
static void alarm_service(void) {
    int64_t now = int64_t(rp_time_us());
    int64_t earliest = rp_timers_run(now);
    for (rp_thread *t = threads; t != nullptr; t = t->next) {
        if (t->state == RP_THREAD_BLOCKED && t->wake_at >= 0) {
            if (t->wake_at <= now) {
                t->state = RP_THREAD_READY; // timed out
                if (current == nullptr || t->priority < current->priority) {
                    pend_switch();
                }
            } else if (earliest < 0 || t->wake_at < earliest) {
                earliest = t->wake_at;
            }
        }
    }
    if (earliest < 0) {
        RP_REG(TIMER_ARMED) = 1; // disarm
        return;
    }
    int64_t limit = now + (int64_t(1) << 30);
    uint32_t target = uint32_t(earliest < limit ? earliest : limit);
    RP_REG(TIMER_ALARM0) = target;
    if (int32_t(uint32_t(rp_time_us()) - target) >= 0) {
        RP_REG(NVIC_ISPR) = 1u << IRQ_TIMER0; // passed already: run again
    }
}

// From anywhere: the alarm's handler recomputes as soon as interrupts allow.
void rp_kernel_alarm_update(void) {
    RP_REG(NVIC_ISPR) = 1u << IRQ_TIMER0;
}

extern "C" void isr_timer0(void) {
    RP_REG(TIMER_INTR) = 1;
    alarm_service();
}

// ---- Interrupt lines ----------------------------------------------------------------------------

void rp_irq_enable(unsigned irq) {
    RP_REG(NVIC_ICPR) = 1u << irq;
    RP_REG(NVIC_ISER) = 1u << irq;
}

void rp_irq_disable(unsigned irq) {
    RP_REG(NVIC_ICER) = 1u << irq;
}

void rp_irq_clear_pending(unsigned irq) {
    RP_REG(NVIC_ICPR) = 1u << irq;
}

void rp_irq_set_priority(unsigned irq, unsigned priority) {
    uintptr_t reg = NVIC_IPR0 + 4 * (irq / 4);
    unsigned shift = 8 * (irq % 4) + 6;
    RP_REG(reg) = (RP_REG(reg) & ~(3u << shift)) | ((priority & 3u) << shift);
}

void rp_unreset(uint32_t mask) {
    RP_CLR(RESETS_RESET) = mask;
    while ((RP_REG(RESETS_DONE) & mask) != mask) {
    }
}

void rp_reset_cycle(uint32_t mask) {
    RP_SET(RESETS_RESET) = mask;
    rp_unreset(mask);
}

// ---- Start ----------------------------------------------------------------------------------

// The RTOS's main thread: the firmware's application entry. Its stack is the board's.
static constexpr size_t MAIN_STACK_SIZE = 24288;
static constexpr int MAIN_PRIORITY = 0; // the port lowers it at start
alignas(8) static uint8_t main_stack[MAIN_STACK_SIZE];
static rp_thread main_thread;
alignas(8) static uint8_t idle_stack[256];
static rp_thread idle_thread;
// Where the reset handler's registers go at the first switch; never resumed.
alignas(8) static uint32_t start_frame[32];

static void main_entry(void *) {
    rp_drivers_init(); // with the kernel running: the USB controller starts its thread
    int result = rtos_app_main();
    printk("main returned %d\n", result);
}

static void idle_entry(void *) {
    for (;;) {
        asm volatile("wfi");
    }
}

extern "C" [[gnu::naked, noreturn]] void rp_kernel_enter([[maybe_unused]] uint32_t psp) {
    asm volatile("msr psp, r0\n"
                 "movs r1, #2\n"
                 "msr control, r1\n" // thread mode on the process stack
                 "isb\n"
                 "cpsie i\n" // the pending PendSV switches to the first thread
                 "1: b 1b\n");
}

void rp_kernel_start(void) {
    boot_us = int64_t(rp_time_us());
    // Priorities: the kernel's timer above the drivers' lines; PendSV below everything.
    for (unsigned irq = 0; irq < IRQ_COUNT; irq++) {
        rp_irq_set_priority(irq, 2);
    }
    rp_irq_set_priority(IRQ_TIMER0, 1);
    RP_REG(SCB_SHPR3) = (RP_REG(SCB_SHPR3) & 0x00FFFFFFu & ~(0xFFu << 16)) | (0xC0u << 16);
    RP_REG(TIMER_INTE) = 1;
    rp_irq_enable(IRQ_TIMER0);
    rp_thread_start(&main_thread, "main", MAIN_PRIORITY, main_stack, sizeof main_stack, main_entry,
                    nullptr);
    rp_thread_start(&idle_thread, "idle", RP_PRIORITY_IDLE, idle_stack, sizeof idle_stack,
                    idle_entry, nullptr);
    pend_switch();
    rp_kernel_enter(uint32_t(uintptr_t(&start_frame[32])));
}
