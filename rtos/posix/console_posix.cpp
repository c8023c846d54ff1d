// The host board's console: the USB console port connected to this terminal (raw mode while
// attached; Ctrl-] leaves the simulator), to standard input and output when they are not a
// terminal, or to a pseudo-terminal that terminal programs can attach to. Signals are taken on
// a thread of their own: in `kelpie run` the first SIGINT is the board's Ctrl-C; a second one,
// SIGTERM or SIGHUP end the simulator cleanly (terminal restored, temporary board removed).
// With `--usb` the serial functions go to the USB host instead and the terminal carries
// nothing.

#include "rtos/posix/host_board.h"
#include "rtos/posix/usb_host.h"
#include "rtos/rtos.h"
#include "rtos/usb/usb_cdc_acm.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <csignal>
#include <termios.h>
#include <unistd.h>

static constexpr uint8_t QUIT_KEY = 0x1D; // Ctrl-]

static int input_fd = -1, output_fd = -1;
static bool terminal_raw;
static termios saved_termios;
static std::atomic<bool> input_ended;
static std::atomic<bool> program_output{false};
static rtos_serial_rx_handler_t rx_handlers[2];
static rtos_host_input_end_handler_t input_end_handler;
static pthread_mutex_t output_mutex = PTHREAD_MUTEX_INITIALIZER;
static bool pending_cr;

// Until the firmware's console is set up, nothing takes a byte: input that comes early waits.
static bool offer(uint8_t byte) {
    uint32_t key = rtos_irq_lock();
    rtos_serial_rx_handler_t handler = rx_handlers[0];
    bool taken = handler != nullptr && handler(0, byte);
    rtos_irq_unlock(key);
    return taken;
}

// Offers the byte until the board takes it, as a USB host retries a refused packet.
static void deliver(uint8_t byte) {
    while (!offer(byte)) {
        usleep(1000);
    }
}

static void end_input(void) {
    input_ended = true;
    uint32_t key = rtos_irq_lock();
    if (input_end_handler != nullptr) {
        input_end_handler();
    }
    rtos_irq_unlock(key);
}

static sigset_t taken_signals(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

static void *signal_thread(void *) {
    sigset_t set = taken_signals();
    bool interrupted = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) {
            continue;
        }
        if (sig == SIGINT && host_board.run_mode && !interrupted) {
            // Ctrl-C as the board's console receives it. Offered once: when the board cannot
            // take it now, the next Ctrl-C still ends the simulator.
            interrupted = true;
            (void)offer(0x03);
            continue;
        }
        host_exit(128 + sig);
    }
}

static void *input_thread(void *) {
    uint8_t buf[256];
    for (;;) {
        ssize_t n = read(input_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EIO && host_board.console == HOST_CONSOLE_PTY) {
            usleep(20000); // no client attached yet
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (terminal_raw && buf[i] == QUIT_KEY) {
                host_exit(0);
            }
            deliver(buf[i]);
        }
    }
    end_input();
    return nullptr;
}

bool host_console_start(void) {
    // Every thread started from here on inherits the blocked set; the signal thread takes them.
    sigset_t set = taken_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    pthread_t signals;
    if (pthread_create(&signals, nullptr, signal_thread, nullptr) != 0) {
        return false;
    }
    pthread_detach(signals);
    if (host_usb_active()) {
        return true;
    }
    if (host_board.console == HOST_CONSOLE_PTY) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            fprintf(stderr, "kelpie: cannot create a pseudo-terminal: %s\n", strerror(errno));
            return false;
        }
        const char *name = ptsname(master);
        // Keep the terminal side open ourselves, raw, so that output before a client attaches
        // does not fail and no line discipline changes the bytes.
        int slave = open(name, O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            termios t;
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        input_fd = dup(master);
        fcntl(input_fd, F_SETFL, fcntl(input_fd, F_GETFL) & ~O_NONBLOCK);
        output_fd = master;
        printf("kelpie: console on %s\n", name);
        fflush(stdout);
    } else {
        input_fd = STDIN_FILENO;
        output_fd = STDOUT_FILENO;
        if (isatty(STDIN_FILENO) && !host_board.run_mode) {
            tcgetattr(STDIN_FILENO, &saved_termios);
            termios t = saved_termios;
            cfmakeraw(&t);
            tcsetattr(STDIN_FILENO, TCSANOW, &t);
            terminal_raw = true;
        }
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, input_thread, nullptr) != 0) {
        return false;
    }
    pthread_detach(thread);
    return true;
}

void host_console_stop(void) {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        terminal_raw = false;
    }
}

bool host_console_is_raw_terminal(void) {
    return terminal_raw;
}

void rtos_serial_set_rx_handler(int port, rtos_serial_rx_handler_t handler) {
    if (host_usb_active()) {
        usbd_cdc_acm_set_rx_handler(port, handler);
        return;
    }
    if (port >= 0 && port < 2) {
        rx_handlers[port] = handler;
    }
}

static void write_all(const uint8_t *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(output_fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EPIPE && host_board.console == HOST_CONSOLE_STDIO) {
            host_exit(128 + SIGPIPE); // the reader of standard output is gone
        }
        if (n <= 0) {
            return; // nobody reads (pseudo-terminal full, or closed): the bytes are dropped
        }
        data += n;
        len -= size_t(n);
    }
}

void rtos_serial_write(int port, const uint8_t *data, size_t len) {
    if (host_usb_active()) {
        usbd_cdc_acm_write(port, data, len);
        return;
    }
    if (port != 0 || output_fd < 0) {
        return;
    }
    if (host_board.run_mode && !program_output) {
        return;
    }
    pthread_mutex_lock(&output_mutex);
    if (!host_board.lf_output) {
        write_all(data, len);
    } else {
        // CR LF becomes LF; a lone CR is kept.
        uint8_t buf[512];
        size_t n = 0;
        for (size_t i = 0; i < len; i++) {
            uint8_t c = data[i];
            if (pending_cr) {
                pending_cr = false;
                if (c != '\n') {
                    buf[n++] = '\r';
                }
            }
            if (c == '\r') {
                pending_cr = true;
            } else {
                buf[n++] = c;
            }
            if (n >= sizeof buf - 1) {
                write_all(buf, n);
                n = 0;
            }
        }
        write_all(buf, n);
    }
    pthread_mutex_unlock(&output_mutex);
}

bool rtos_serial_connected(int port) {
    if (host_usb_active()) {
        return usbd_cdc_acm_connected(port);
    }
    return port == 0 && output_fd >= 0;
}

void rtos_host_program_output(bool active) {
    program_output = active;
}

bool rtos_host_input_ended(void) {
    return input_ended;
}

void rtos_host_set_input_end_handler(rtos_host_input_end_handler_t handler) {
    input_end_handler = handler;
}
