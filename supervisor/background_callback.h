#pragma once
// Main-thread work queued by interrupts, timers and other threads, run at safe points.

typedef void (*background_callback_fun)(void *data);

// A queued unit of work. Owned by its user (usually static); linked while queued.
struct background_callback_t {
    background_callback_fun fun;
    void *data; // kept alive by the collector while queued
    background_callback_t *next;
    background_callback_t *prev;
};

// Fills `record` and queues it; a record already queued stays queued once. Callable from
// interrupts and other threads; wakes the main thread.
void background_callback_add(background_callback_t *record, background_callback_fun fun,
                             void *data);
void background_callback_add_core(background_callback_t *record);

// Runs everything queued so far, on the main thread. A nested call does nothing; callbacks queued
// meanwhile run at the next call.
void background_callback_run_all(void);

// Drops queued callbacks that belong to the interpreter heap (at the end of a run).
void background_callback_reset(void);

// Marks the data of every queued record for the collector.
void background_callback_gc_collect(void);

// True when nothing is queued (for tests and idle decisions).
bool background_callback_pending(void);
