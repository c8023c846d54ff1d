// The host board's UART "uart0": bytes for the receiver wait in the line (unbounded, as a far end
// that keeps sending), enter a 32-byte receive FIFO and raise the receive interrupt, whose handler
// empties the FIFO. Transmitted bytes go to the attached far end (a part), or nowhere.

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/host_devices_internal.h"

#include <deque>
#include <pthread.h>
#include <unistd.h>

static constexpr size_t RX_FIFO = 32;

static pthread_mutex_t uart_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t uart_cond = PTHREAD_COND_INITIALIZER;
static std::deque<uint8_t> line;
static uint8_t fifo[RX_FIFO];
static size_t fifo_head, fifo_used;
static rtos_uart_irq_callback_t irq_callback;
static void *irq_user_data;
static bool rx_enabled, thread_started;
static host_uart_end far_end;

bool host_uart_attach(const host_uart_end &end) {
    if (far_end.transmit != nullptr) {
        return false;
    }
    far_end = end;
    return true;
}

// Moves waiting bytes into the FIFO and runs the receive interrupt while the FIFO holds data.
static void *uart_thread(void *) {
    pthread_mutex_lock(&uart_mutex);
    for (;;) {
        while (line.empty() || !rx_enabled || irq_callback == nullptr) {
            pthread_cond_wait(&uart_cond, &uart_mutex);
        }
        while (!line.empty() && fifo_used < RX_FIFO) {
            fifo[(fifo_head + fifo_used) % RX_FIFO] = line.front();
            line.pop_front();
            fifo_used++;
        }
        rtos_uart_irq_callback_t cb = irq_callback;
        void *user = irq_user_data;
        pthread_mutex_unlock(&uart_mutex);
        host_isr_enter();
        cb(host_uart_device(), user);
        host_isr_exit();
        pthread_mutex_lock(&uart_mutex);
        if (fifo_used == RX_FIFO) {
            // The handler took nothing: the FIFO stays full until it does, as on the chip.
            pthread_mutex_unlock(&uart_mutex);
            usleep(1000);
            pthread_mutex_lock(&uart_mutex);
        }
    }
    return nullptr;
}

static void start_thread_locked(void) {
    if (!thread_started) {
        pthread_t thread;
        pthread_create(&thread, nullptr, uart_thread, nullptr);
        pthread_detach(thread);
        thread_started = true;
    }
}

void host_uart_receive(const uint8_t *data, size_t len) {
    pthread_mutex_lock(&uart_mutex);
    line.insert(line.end(), data, data + len);
    start_thread_locked();
    pthread_cond_signal(&uart_cond);
    pthread_mutex_unlock(&uart_mutex);
}

int rtos_uart_irq_callback_set(rtos_device_t uart, rtos_uart_irq_callback_t cb, void *user_data) {
    if (uart != host_uart_device()) {
        return -RTOS_ENOSYS;
    }
    pthread_mutex_lock(&uart_mutex);
    irq_callback = cb;
    irq_user_data = user_data;
    start_thread_locked();
    pthread_cond_signal(&uart_cond);
    pthread_mutex_unlock(&uart_mutex);
    return 0;
}

void rtos_uart_irq_rx_enable(rtos_device_t uart) {
    if (uart == host_uart_device()) {
        pthread_mutex_lock(&uart_mutex);
        rx_enabled = true;
        pthread_cond_signal(&uart_cond);
        pthread_mutex_unlock(&uart_mutex);
    }
}

int rtos_uart_irq_update(rtos_device_t uart) {
    return uart == host_uart_device() ? 1 : 0;
}

bool rtos_uart_irq_rx_ready(rtos_device_t uart) {
    pthread_mutex_lock(&uart_mutex);
    bool ready = uart == host_uart_device() && fifo_used > 0;
    pthread_mutex_unlock(&uart_mutex);
    return ready;
}

int rtos_uart_fifo_read(rtos_device_t uart, uint8_t *data, int size) {
    if (uart != host_uart_device() || size <= 0) {
        return 0;
    }
    pthread_mutex_lock(&uart_mutex);
    int n = 0;
    while (n < size && fifo_used > 0) {
        data[n++] = fifo[fifo_head];
        fifo_head = (fifo_head + 1) % RX_FIFO;
        fifo_used--;
    }
    pthread_mutex_unlock(&uart_mutex);
    return n;
}

void rtos_uart_poll_out(rtos_device_t uart, uint8_t byte) {
    if (uart == host_uart_device() && far_end.transmit != nullptr) {
        far_end.transmit(far_end.self, byte);
    }
}
