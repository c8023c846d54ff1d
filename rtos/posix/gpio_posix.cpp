// The host board's GPIO port "gpio0": 30 pins, each with an output latch, an output enable,
// pulls, open drain and what the outside drives onto it. A pin's level follows from those as on
// the chip; every change of level runs the pin-change callbacks in interrupt context and every
// change of an output's level goes to the trace.

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/host_devices_internal.h"
#include "rtos/rtos_devices.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

struct pin_state {
    bool latch;
    bool output;
    bool open_drain;
    bool pull_up, pull_down;
    host_pin_drive outside;
    rtos_gpio_int_mode int_mode;
    int8_t level;        // -1 before the first evaluation
    int8_t traced_level; // the level last written to the trace (-1: none yet)
};

struct watcher {
    host_pin_watch_fn fn;
    void *context;
};

constexpr int MAX_WATCHERS = 8;

} // namespace

static pthread_mutex_t gpio_mutex = PTHREAD_MUTEX_INITIALIZER;
static pin_state pins[HOST_GPIO_PINS];
static uint32_t active_low;
static rtos_gpio_callback *callbacks;
static watcher watchers[HOST_GPIO_PINS][MAX_WATCHERS];

void host_gpio_init(void) {
    for (pin_state &p : pins) {
        p = pin_state{};
        p.outside = HOST_PIN_FLOAT;
        p.level = 0;
        p.traced_level = -1;
    }
}

// Before anything runs: the description file drives pins while it is read.
static const bool pins_reset = (host_gpio_init(), true);

static int evaluate(const pin_state &p) {
    if (p.output && !p.open_drain) {
        return p.latch ? 1 : 0;
    }
    if (p.output && !p.latch) {
        return 0; // open drain pulling low
    }
    if (p.outside != HOST_PIN_FLOAT) {
        return p.outside;
    }
    if (p.pull_up) {
        return 1;
    }
    return 0; // pulled down, or floating: the input reads low
}

// One pin's change, found under the lock and reported after it.
struct pin_change {
    int pin;
    int level;
    bool interrupt;
};

// Re-evaluates `pin` under the lock; true when its level changed.
static bool update_locked(int pin, pin_change *change) {
    pin_state &p = pins[pin];
    int level = evaluate(p);
    // An output's level when it differs from the last one traced for the pin: taking the pin
    // over again at the level it had (the status LED, a chip-select) adds no line.
    if (p.output && level != p.traced_level) {
        host_trace("pin P_%02d %d", pin, level);
        p.traced_level = int8_t(level);
    }
    if (level == p.level) {
        return false;
    }
    bool rising = level == 1;
    p.level = int8_t(level);
    change->pin = pin;
    change->level = level;
    change->interrupt = (p.int_mode == RTOS_GPIO_INT_EDGE_BOTH) ||
                        (rising && p.int_mode == RTOS_GPIO_INT_EDGE_RISING) ||
                        (!rising && p.int_mode == RTOS_GPIO_INT_EDGE_FALLING);
    return true;
}

// Runs what a change sets off: the parts' watchers, then the board's pin-change interrupt.
static void report(const pin_change *changes, int count) {
    uint32_t fired = 0;
    for (int i = 0; i < count; i++) {
        const pin_change &c = changes[i];
        for (const watcher &w : watchers[c.pin]) {
            if (w.fn != nullptr) {
                w.fn(w.context, c.pin, c.level);
            }
        }
        if (c.interrupt) {
            fired |= 1u << c.pin;
        }
    }
    if (fired == 0) {
        return;
    }
    host_isr_enter();
    for (rtos_gpio_callback *cb = callbacks; cb != nullptr;) {
        rtos_gpio_callback *next = cb->next; // a handler may remove itself
        if ((cb->pin_mask & fired) != 0) {
            cb->handler(host_gpio_device(), cb, cb->pin_mask & fired);
        }
        cb = next;
    }
    host_isr_exit();
}

// Applies `edit` to the pins of `mask` and reports the changes.
template <typename F> static void change_pins(uint32_t mask, F edit) {
    pin_change changes[HOST_GPIO_PINS];
    int count = 0;
    pthread_mutex_lock(&gpio_mutex);
    for (int pin = 0; pin < HOST_GPIO_PINS; pin++) {
        if ((mask & (1u << pin)) != 0) {
            edit(pins[pin]);
            if (update_locked(pin, &changes[count])) {
                count++;
            }
        }
    }
    pthread_mutex_unlock(&gpio_mutex);
    report(changes, count);
}

static bool valid_pin(uint8_t pin) {
    return pin < HOST_GPIO_PINS;
}

int rtos_gpio_pin_configure(rtos_device_t port, uint8_t pin, rtos_gpio_flags_t flags) {
    if (port != host_gpio_device() || !valid_pin(pin)) {
        return -RTOS_EINVAL;
    }
    rtos_gpio_setup setup;
    if (int err = rtos_gpio_decode_flags(flags, &setup); err != 0) {
        return err;
    }
    change_pins(1u << pin, [&](pin_state &p) {
        p.output = setup.output;
        p.open_drain = setup.open_drain;
        p.pull_up = setup.pull_up;
        p.pull_down = setup.pull_down;
    });
    return 0;
}

uint32_t rtos_gpio_get_active_low(rtos_device_t port) {
    (void)port;
    return active_low;
}

void rtos_gpio_set_active_low(rtos_device_t port, uint32_t mask) {
    (void)port;
    active_low = mask;
}

int rtos_gpio_port_get_raw(rtos_device_t port, uint32_t *value) {
    if (port != host_gpio_device()) {
        return -RTOS_EINVAL;
    }
    uint32_t v = 0;
    pthread_mutex_lock(&gpio_mutex);
    for (int pin = 0; pin < HOST_GPIO_PINS; pin++) {
        v |= uint32_t(evaluate(pins[pin])) << pin;
    }
    pthread_mutex_unlock(&gpio_mutex);
    *value = v;
    return 0;
}

int rtos_gpio_pin_get_raw(rtos_device_t port, uint8_t pin) {
    if (port != host_gpio_device() || !valid_pin(pin)) {
        return -RTOS_EINVAL;
    }
    return host_gpio_level(pin);
}

int rtos_gpio_port_set_bits_raw(rtos_device_t port, uint32_t mask) {
    if (port != host_gpio_device()) {
        return -RTOS_EINVAL;
    }
    change_pins(mask, [](pin_state &p) { p.latch = true; });
    return 0;
}

int rtos_gpio_port_clear_bits_raw(rtos_device_t port, uint32_t mask) {
    if (port != host_gpio_device()) {
        return -RTOS_EINVAL;
    }
    change_pins(mask, [](pin_state &p) { p.latch = false; });
    return 0;
}

int rtos_gpio_add_callback(rtos_device_t port, rtos_gpio_callback *cb) {
    if (port != host_gpio_device() || cb == nullptr) {
        return -RTOS_EINVAL;
    }
    rtos_gpio_callback_list_add(&callbacks, cb);
    return 0;
}

int rtos_gpio_remove_callback(rtos_device_t port, rtos_gpio_callback *cb) {
    if (port != host_gpio_device()) {
        return -RTOS_EINVAL;
    }
    return rtos_gpio_callback_list_remove(&callbacks, cb);
}

int rtos_gpio_pin_interrupt_configure(rtos_device_t port, uint8_t pin, rtos_gpio_int_mode mode) {
    if (port != host_gpio_device() || !valid_pin(pin) || mode > RTOS_GPIO_INT_EDGE_BOTH) {
        return -RTOS_EINVAL;
    }
    pthread_mutex_lock(&gpio_mutex);
    pins[pin].int_mode = mode;
    pthread_mutex_unlock(&gpio_mutex);
    return 0;
}

// ---- The outside's side -----------------------------------------------------------------------

void host_gpio_drive(int pin, host_pin_drive drive) {
    if (pin >= 0 && pin < HOST_GPIO_PINS) {
        change_pins(1u << pin, [&](pin_state &p) { p.outside = drive; });
    }
}

int host_gpio_level(int pin) {
    pthread_mutex_lock(&gpio_mutex);
    int level = evaluate(pins[pin]);
    pthread_mutex_unlock(&gpio_mutex);
    return level;
}

int host_gpio_pin_from_name(const char *name) {
    if (name == nullptr || strncmp(name, "P_", 2) != 0 || strlen(name) != 4 || name[2] < '0' ||
        name[2] > '9' || name[3] < '0' || name[3] > '9') {
        return -1;
    }
    int pin = (name[2] - '0') * 10 + (name[3] - '0');
    return pin < HOST_GPIO_PINS ? pin : -1;
}

void host_gpio_watch(int pin, host_pin_watch_fn fn, void *context) {
    pthread_mutex_lock(&gpio_mutex);
    for (watcher &w : watchers[pin]) {
        if (w.fn == nullptr) {
            w = watcher{fn, context};
            break;
        }
    }
    pthread_mutex_unlock(&gpio_mutex);
}
