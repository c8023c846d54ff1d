#pragma once
// The chip's kernel beneath rtos.h: threads, interrupts and the microsecond clock, for the
// drivers in rtos/rp2040/drivers/ (the portable code uses rtos.h only). One core; threads run
// in thread mode on their own stacks, interrupt handlers on the main stack.
//
// Interrupt handlers are found by name: a driver defines, for example,
//   extern "C" void isr_usbctrl(void) { ... }
// and the vector table calls it (the default handler ignores the interrupt). The names:
// isr_timer0..3, isr_pwm_wrap, isr_usbctrl, isr_xip, isr_pio0_0, isr_pio0_1, isr_pio1_0,
// isr_pio1_1, isr_dma0, isr_dma1, isr_io_bank0, isr_io_qspi, isr_sio_proc0, isr_sio_proc1,
// isr_clocks, isr_spi0, isr_spi1, isr_uart0, isr_uart1, isr_adc_fifo, isr_i2c0, isr_i2c1,
// isr_rtc. isr_timer0 belongs to the kernel. An rtos_event_set, rtos_msgq_put or
// rp_poll_signal_raise in a handler switches to a woken thread when the handler returns.

#include <cstddef>
#include <cstdint>

#include "rtos/rtos.h"
#include "rtos/rtos_devices.h"

// A thread's record; the caller owns it and its stack, both static.
struct rp_thread {
    uint32_t sp;          // saved stack pointer while not running
    uint8_t priority;     // 0 most urgent .. 15 (the idle thread's)
    uint8_t state;        // rp_thread_state
    bool woken;           // set by a waker; cleared when a wait begins
    uint8_t sched_lock;   // nesting of the thread's scheduler lock
    const void *wait_obj; // what a blocked thread waits for
    int64_t wake_at;      // microsecond time of its time-out, -1 for none
    uintptr_t stack_base; // lowest address
    size_t stack_size;
    const char *name;
    rp_thread *next; // every thread, in creation order
};

constexpr int RP_PRIORITY_IDLE = 15;

// Starts `entry(arg)` on a thread of its own at `priority` (0..14). `stack` is 8-byte aligned.
// Returning from `entry` ends the thread; its record may then start another.
void rp_thread_start(rp_thread *thread, const char *name, int priority, void *stack, size_t size,
                     void (*entry)(void *), void *arg);
// The deepest the thread's stack has been used so far, in bytes.
size_t rp_thread_stack_used(const rp_thread *thread);
// The running thread.
rp_thread *rp_thread_current(void);
// Sleeps the calling thread for `us` microseconds (0 yields to threads of the same priority).
void rp_thread_sleep_us(uint32_t us);

// Raises a completion signal with the operation's result; callable from interrupt handlers.
void rp_poll_signal_raise(rtos_poll_signal_t signal, int result);

// Interrupt lines of the NVIC.
void rp_irq_enable(unsigned irq);
void rp_irq_disable(unsigned irq);
void rp_irq_clear_pending(unsigned irq);
// 0 (most urgent) .. 3; every line starts at 2, the kernel's timer at 1.
void rp_irq_set_priority(unsigned irq, unsigned priority);

// Microseconds since the chip's timer started (it keeps running across a warm reset).
uint64_t rp_time_us(void);
// Busy-waits `us` microseconds (short waits in drivers only).
void rp_delay_us(uint32_t us);

// Takes peripherals out of reset (RESETS bits) and waits until they are ready.
void rp_unreset(uint32_t mask);
// Puts peripherals into reset and takes them out again.
void rp_reset_cycle(uint32_t mask);
