// Events, mutexes, message queues, poll signals and software timers over the kernel's waiting.
// A waiter checks its condition, blocks, and checks again when woken: wakers wake every thread
// waiting on the object, and the most urgent one gets there first. The objects come from the
// platform-library heap and live as long as the board runs.

#include "rtos/rp2040/kernel_internal.h"

#include <cstring>

// Turns the kernel's wait and wake calls into shared objects, each a heap record whose all-zero
// state is its starting point: no bits, no owner, an empty ring, an unraised signal. A blocking
// call passes the object's address to rp_kernel_wait, and the call that changes the state passes
// the same address to rp_kernel_wake_all, so the address ties the two together. Timers do not
// block: starting one sets its expiry and has the kernel update its alarm, and rp_timers_run calls
// the due handlers and returns the next expiry. Creators return null when the heap is exhausted.
static void *zalloc(size_t size) {
    void *p = rtos_malloc(size);
    if (p != nullptr) {
        memset(p, 0, size);
    }
    return p;
}

// ---- Events -----------------------------------------------------------------------------------

struct rtos_event {
    volatile uint32_t bits;
};

rtos_event_t rtos_event_create(void) {
    return static_cast<rtos_event *>(zalloc(sizeof(rtos_event)));
}

void rtos_event_set(rtos_event_t event, uint32_t bits) {
    uint32_t key = rtos_irq_lock();
    event->bits |= bits;
    rp_kernel_wake_all(event);
    rtos_irq_unlock(key);
}

uint32_t rtos_event_wait(rtos_event_t event, uint32_t bits, bool reset, rtos_timeout_t timeout) {
    uint32_t key = rtos_irq_lock();
    // The deadline is worked out once, before the loop, so being woken for bits this caller does
    // not want does not extend its time-out.
    int64_t deadline = rp_kernel_deadline(timeout);
    uint32_t seen;
    for (;;) {
        seen = event->bits & bits;
        if (seen != 0 || timeout == RTOS_NO_WAIT || !rp_kernel_wait(event, deadline, key)) {
            // Read again after a failed wait, so bits set just as the time-out passed are still
            // returned.
            seen = event->bits & bits;
            break;
        }
    }
    // Clears only the bits being returned. Waiting for 0x6 with 0x3 set returns 0x2 and leaves 0x1
    // for another waiter.
    if (reset) {
        event->bits &= ~seen;
    }
    rtos_irq_unlock(key);
    return seen;
}

// ---- Mutexes (recursive, as the host board's) ---------------------------------------------------

struct rtos_mutex {
    // Null exactly when count is 0; both change together under the interrupt lock.
    rp_thread *owner;
    uint32_t count;
};

rtos_mutex_t rtos_mutex_create(void) {
    return static_cast<rtos_mutex *>(zalloc(sizeof(rtos_mutex)));
}

bool rtos_mutex_lock(rtos_mutex_t mutex, rtos_timeout_t timeout) {
    uint32_t key = rtos_irq_lock();
    rp_thread *self = rp_thread_current();
    int64_t deadline = rp_kernel_deadline(timeout);
    bool locked = false;
    for (;;) {
        // The owner may lock again without blocking, and each success adds one to count, so it
        // needs as many unlocks.
        if (mutex->owner == nullptr || mutex->owner == self) {
            mutex->owner = self;
            mutex->count++;
            locked = true;
            break;
        }
        if (timeout == RTOS_NO_WAIT || !rp_kernel_wait(mutex, deadline, key)) {
            break;
        }
    }
    rtos_irq_unlock(key);
    return locked;
}

void rtos_mutex_unlock(rtos_mutex_t mutex) {
    uint32_t key = rtos_irq_lock();
    // A call from a thread that is not the owner changes nothing. Only the unlock that brings
    // count to 0 frees the mutex; ownership is not handed over, so the woken threads compete for
    // it in their loops.
    if (mutex->owner == rp_thread_current() && mutex->count > 0 && --mutex->count == 0) {
        mutex->owner = nullptr;
        rp_kernel_wake_all(mutex);
    }
    rtos_irq_unlock(key);
}

// ---- Message queues of bytes ------------------------------------------------------------------

struct rtos_msgq {
    // The oldest byte is at head and the used bytes from there wrap past the end; head stays below
    // capacity.
    size_t capacity, head, used;
    uint8_t data[];
};

rtos_msgq_t rtos_msgq_create(size_t capacity) {
    rtos_msgq *queue = static_cast<rtos_msgq *>(zalloc(sizeof(rtos_msgq) + capacity));
    if (queue != nullptr) {
        queue->capacity = capacity;
    }
    return queue;
}

bool rtos_msgq_put(rtos_msgq_t queue, uint8_t byte) {
    uint32_t key = rtos_irq_lock();
    bool ok = queue->used < queue->capacity;
    if (ok) {
        size_t at = queue->head + queue->used;
        // One subtraction is enough to wrap, as head and used are both below capacity here. With
        // capacity 8, head 6 and used 3, at is 9 and the byte goes to index 1.
        queue->data[at >= queue->capacity ? at - queue->capacity : at] = byte;
        queue->used++;
        rp_kernel_wake_all(queue);
    }
    rtos_irq_unlock(key);
    return ok;
}

bool rtos_msgq_get(rtos_msgq_t queue, uint8_t *byte, rtos_timeout_t timeout) {
    uint32_t key = rtos_irq_lock();
    int64_t deadline = rp_kernel_deadline(timeout);
    bool ok = false;
    for (;;) {
        if (queue->used > 0) {
            *byte = queue->data[queue->head];
            queue->head = queue->head + 1 == queue->capacity ? 0 : queue->head + 1;
            queue->used--;
            ok = true;
            break;
        }
        // On failure the caller's byte is left unwritten.
        if (timeout == RTOS_NO_WAIT || !rp_kernel_wait(queue, deadline, key)) {
            break;
        }
    }
    rtos_irq_unlock(key);
    return ok;
}

// Wakes nobody, since put never waits for room and an emptied queue gives a reader nothing.
void rtos_msgq_purge(rtos_msgq_t queue) {
    uint32_t key = rtos_irq_lock();
    queue->head = 0;
    queue->used = 0;
    rtos_irq_unlock(key);
}

size_t rtos_msgq_num_used(rtos_msgq_t queue) {
    return queue->used;
}

// ---- Poll signals -------------------------------------------------------------------------------

struct rtos_poll_signal {
    volatile bool signaled;
    volatile int result;
};

rtos_poll_signal_t rtos_poll_signal_create(void) {
    return static_cast<rtos_poll_signal *>(zalloc(sizeof(rtos_poll_signal)));
}

void rtos_poll_signal_reset(rtos_poll_signal_t signal) {
    // The old result stays in place until the next raise overwrites it.
    signal->signaled = false;
}

void rtos_poll_signal_check(rtos_poll_signal_t signal, bool *signaled, int *result) {
    // The lock makes the flag and the result a matching pair, even if a raise comes from an
    // interrupt.
    uint32_t key = rtos_irq_lock();
    *signaled = signal->signaled;
    *result = signal->result;
    rtos_irq_unlock(key);
}

void rp_poll_signal_raise(rtos_poll_signal_t signal, int result) {
    uint32_t key = rtos_irq_lock();
    signal->result = result;
    signal->signaled = true;
    rp_kernel_wake_all(signal);
    rtos_irq_unlock(key);
}

// ---- Software timers on the kernel's alarm ------------------------------------------------------

struct rtos_timer {
    rtos_timer_handler_t handler;
    int64_t next; // microsecond time of the next expiry; -1 when stopped
    int64_t period;
    rtos_timer *link;
};

// Head of the list of every created timer, running or stopped; timers are never unlinked.
static rtos_timer *timers;
static constexpr int64_t US_PER_TICK = 1000000 / RTOS_TICKS_PER_SEC;

rtos_timer_t rtos_timer_create(rtos_timer_handler_t handler) {
    rtos_timer *timer = static_cast<rtos_timer *>(zalloc(sizeof(rtos_timer)));
    if (timer != nullptr) {
        timer->handler = handler;
        // Must be set before the timer is linked: the zeroed value 0 would count as an expiry
        // already due.
        timer->next = -1;
        uint32_t key = rtos_irq_lock();
        timer->link = timers;
        timers = timer;
        rtos_irq_unlock(key);
    }
    return timer;
}

void rtos_timer_start(rtos_timer_t timer, int64_t delay, int64_t period) {
    uint32_t key = rtos_irq_lock();
    // At 10000 ticks per second a tick is 100 us, so a delay of 5 expires 500 us from now. A
    // negative delay counts as 0.
    timer->next = int64_t(rp_time_us()) + (delay > 0 ? delay : 0) * US_PER_TICK;
    timer->period = period > 0 ? period * US_PER_TICK : 0;
    rtos_irq_unlock(key);
    rp_kernel_alarm_update();
}

void rtos_timer_stop(rtos_timer_t timer) {
    uint32_t key = rtos_irq_lock();
    timer->next = -1;
    rtos_irq_unlock(key);
}

int64_t rp_timers_run(int64_t now) {
    int64_t earliest = -1;
    for (rtos_timer *t = timers; t != nullptr; t = t->link) {
        if (t->next >= 0 && t->next <= now) {
            // The next expiry is stored before the handler runs, so a handler that stops or
            // restarts its own timer has the last word. Adding to the old expiry rather than to
            // now keeps a late run from causing drift.
            t->next = t->period > 0 ? t->next + t->period : -1;
            if (t->next >= 0 && t->next <= now) {
                // With next 1000, period 500 and now 2700, the sum 1500 is already past, so next
                // becomes 3200 and the handler runs once.
                t->next = now + t->period; // fell behind: missed expiries are skipped
            }
            t->handler(t);
        }
        // Checked after the handler, so it sees the handler's changes to this timer; -1 is
        // returned when no running timer was found.
        if (t->next >= 0 && (earliest < 0 || t->next < earliest)) {
            earliest = t->next;
        }
    }
    return earliest;
}
