// The background-callback queue: a doubly linked list changed only inside the critical section,
// because interrupt handlers and other threads add to it while the main thread runs it.

#include "supervisor/background_callback.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"
#include "supervisor/vm_hooks.h"

// Collects work from any context and runs it on the main thread in the order it was added. Records
// are linked in place, so queueing allocates nothing, and a record's own links show whether it is
// queued. Running detaches the whole list first and then calls each function with interrupts
// enabled. The prevention count, shared by running and reset, keeps a callback from starting a
// second pass.
static background_callback_t *callback_head, *callback_tail;
static int background_prevention_count;

void background_callback_add_core(background_callback_t *record) {
    common_hal_mcu_disable_interrupts();
    // The first record has no prev, so it is recognised by comparing it with the head; linking a
    // queued record again would corrupt the list.
    if (record->prev != nullptr || callback_head == record) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    record->next = nullptr;
    record->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = record;
    }
    if (callback_head == nullptr) {
        callback_head = record;
    }
    callback_tail = record;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *record, background_callback_fun fun,
                             void *data) {
    // These are set before the queued check, so a record still waiting keeps its place but runs
    // with the new function and data.
    record->fun = fun;
    record->data = data;
    background_callback_add_core(record);
}

bool background_callback_pending(void) {
    return callback_head != nullptr;
}

void background_callback_run_all(void) {
    port_background_task();
    if (callback_head == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    ++background_prevention_count;
    background_callback_t *cb = callback_head;
    // Emptying the queue here sends records added during the pass to a new list, so a callback
    // that requeues itself cannot keep this loop going forever.
    callback_head = callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        // Unlinked before the call, so the callback may queue its own record again; next, fun and
        // data are copied first for the same reason.
        cb->next = cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    --background_prevention_count;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = callback_head;
    callback_head = callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        // A record survives only if both it and its data lie outside the heap: from A, B, C with
        // B's data on the heap, A and C are relinked in order.
        if (!vm_ptr_on_heap(cb) && !vm_ptr_on_heap(cb->data)) {
            cb->prev = callback_tail;
            if (callback_tail != nullptr) {
                callback_tail->next = cb;
            }
            if (callback_head == nullptr) {
                callback_head = cb;
            }
            callback_tail = cb;
        }
        cb = next;
    }
    // A callback that never returned to the loop would leave the count raised and block later
    // passes.
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    // Walk inside the critical section: an interrupt may append while we read the links.
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        vm_gc_mark_pointer(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
