// The "pty" UART part: the far end of the board's UART is a pseudo-terminal (its path is printed
// at start), for terminal programs and scripts on the host.

#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/parts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

static int pty_master = -1;

static void pty_transmit(void *self, uint8_t byte) {
    (void)self;
    // Nobody attached, or a reader that does not keep up: the byte is gone, as on a real line.
    if (write(pty_master, &byte, 1) < 0) {
        return;
    }
}

static void *pty_reader(void *) {
    uint8_t buf[256];
    for (;;) {
        pollfd p{pty_master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        ssize_t n = read(pty_master, buf, sizeof buf);
        if (n > 0) {
            host_uart_receive(buf, size_t(n));
        } else {
            usleep(20000); // no client attached (hang-up): wait for one
        }
    }
    return nullptr;
}

bool host_part_uart_pty(host_part_args *args) {
    pty_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty_master < 0 || grantpt(pty_master) != 0 || unlockpt(pty_master) != 0) {
        return host_args_fail(args, "cannot create a pseudo-terminal: %s", strerror(errno));
    }
    termios t;
    if (tcgetattr(pty_master, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(pty_master, TCSANOW, &t);
    }
    // Never blocking: the board's transmitter must not wait for a client that is not there.
    fcntl(pty_master, F_SETFL, fcntl(pty_master, F_GETFL) | O_NONBLOCK);
    if (!host_uart_attach(host_uart_end{nullptr, pty_transmit})) {
        return host_args_fail(args, "uart0 already has a part");
    }
    pthread_t thread;
    pthread_create(&thread, nullptr, pty_reader, nullptr);
    pthread_detach(thread);
    // Standard error: in `kelpie run`, standard output is the program's.
    fprintf(stderr, "kelpie: uart0 on %s\n", ptsname(pty_master));
    return true;
}
