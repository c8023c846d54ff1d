// `--usb usbip:PORT`: the board served over USB/IP on localhost, as a USB/IP server exports a
// device: `usbip list -r 127.0.0.1` shows it, `usbip attach -r 127.0.0.1 -b 1-1` imports it.
// One import at a time; its end is an unplug, and the next import plugs the device in again.

#include "rtos/posix/usb_host.h"

#include "rtos/usb/usb_device.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Speaks the server side of USB/IP over TCP and turns its commands into calls on the USB device
// stack. usbip_thread accepts a connection and operation answers its opening request; after a
// successful import, serve takes over until the connection or the attachment ends. serve gathers
// input in in_buf, take_command consumes whole commands from it, and replies collect in out_buf,
// where in_done and out_done add finished transfers. Both buffers and conn_fd belong to the one
// current connection, so connections are handled strictly in turn.
constexpr uint16_t USBIP_VERSION = 0x0111;
constexpr uint16_t OP_REQ_DEVLIST = 0x8005, OP_REP_DEVLIST = 0x0005;
constexpr uint16_t OP_REQ_IMPORT = 0x8003, OP_REP_IMPORT = 0x0003;
constexpr uint32_t CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4;
// Commands and replies have headers of the same size. ret_submit, for one, writes 20 bytes of
// common header, five 32-bit fields and 8 zero bytes: 20 + 20 + 8 = 48.
constexpr size_t URB_HEADER = 48;
constexpr uint32_t SPEED_FULL = 2;
constexpr char BUSID[] = "1-1";
// Linux errno values that USB/IP carries in its replies.
constexpr int32_t URB_EPIPE = -32, URB_EOVERFLOW = -75, URB_ECONNRESET = -104;
// A transfer larger than this is refused: no request of the device's classes needs more.
constexpr uint32_t MAX_TRANSFER = 1u << 20;

int listen_fd = -1, conn_fd = -1;
std::vector<uint8_t> in_buf, out_buf;

// USB/IP numbers are big-endian: 0x0111 goes out as 0x01, 0x11. USB descriptors are little-endian,
// so their fields are assembled first and then written through this.
void put16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back(uint8_t(v >> s));
    }
}

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The exported device's record: path, bus id, numbers, speed and the descriptor's fields.
void put_device(std::vector<uint8_t> &b, bool with_interfaces) {
    size_t dlen, clen;
    const uint8_t *dd = usbd_device_descriptor(&dlen);
    const uint8_t *cd = usbd_config_descriptor(&clen);
    // The whole array is sent, zero padding included, because the record has fixed-width fields.
    // Without interfaces it is 256 + 32 + 12 + 6 + 6 = 312 bytes.
    char path[256] = "/sys/devices/platform/kelpie/usb1/1-1";
    b.insert(b.end(), path, path + sizeof path);
    char busid[32] = {};
    memcpy(busid, BUSID, sizeof BUSID);
    b.insert(b.end(), busid, busid + sizeof busid);
    put32(b, 1); // bus
    put32(b, 2); // device
    put32(b, SPEED_FULL);
    put16(b, uint16_t(dd[8] | dd[9] << 8));
    put16(b, uint16_t(dd[10] | dd[11] << 8));
    put16(b, uint16_t(dd[12] | dd[13] << 8));
    b.push_back(dd[4]);
    b.push_back(dd[5]);
    b.push_back(dd[6]);
    b.push_back(0); // configuration value now
    b.push_back(dd[17]);
    uint8_t interfaces = clen >= 9 ? cd[4] : 0;
    b.push_back(interfaces);
    if (!with_interfaces) {
        return;
    }
    for (size_t i = 0; i + 1 < clen && cd[i] != 0; i += cd[i]) {
        // Only alternate setting 0 gives an entry, so an interface with several settings is listed
        // once, in line with the interface count sent above.
        if (cd[i + 1] == 4 && cd[i] >= 9 && cd[i + 3] == 0) {
            b.push_back(cd[i + 5]);
            b.push_back(cd[i + 6]);
            b.push_back(cd[i + 7]);
            b.push_back(0);
        }
    }
}

void send_reply_header(uint32_t command, uint32_t seqnum) {
    put32(out_buf, command);
    put32(out_buf, seqnum);
    put32(out_buf, 0); // devid
    put32(out_buf, 0); // direction
    put32(out_buf, 0); // ep
}

// For IN, len must be the number of bytes that follow, or the peer loses its place in the stream.
// For OUT, data is null and len just reports how much was transferred.
void ret_submit(uint32_t seqnum, int32_t status, const uint8_t *data, size_t len) {
    send_reply_header(RET_SUBMIT, seqnum);
    // A negative status travels as two's complement: -32 becomes 0xFFFFFFE0.
    put32(out_buf, uint32_t(status));
    put32(out_buf, uint32_t(len));
    put32(out_buf, 0);          // start frame
    put32(out_buf, 0xFFFFFFFF); // number of packets: not isochronous
    put32(out_buf, 0);          // error count
    out_buf.insert(out_buf.end(), 8, 0);
    if (data != nullptr && len > 0) {
        out_buf.insert(out_buf.end(), data, data + len);
    }
}

int32_t urb_status(host_usb_status s) {
    switch (s) {
    case HOST_USB_OK:
        return 0;
    case HOST_USB_STALL:
        return URB_EPIPE;
    case HOST_USB_CANCELLED:
        return URB_ECONNRESET;
    default:
        return URB_EOVERFLOW;
    }
}

void in_done(uint64_t id, uint8_t, host_usb_status status, const uint8_t *data, size_t len) {
    // The id is the seqnum that take_command submitted, a 32-bit value, so the cast drops nothing.
    ret_submit(uint32_t(id), urb_status(status), data, len);
}

void out_done(uint64_t id, uint8_t, host_usb_status status, size_t len) {
    ret_submit(uint32_t(id), urb_status(status), nullptr, len);
}

void attach_changed(void) {}

const host_usb_link usbip_link = {in_done, out_done, attach_changed};

// Takes one command from in_buf when it is complete; false to wait for more, and `*bad` when
// the stream cannot be a USB/IP one.
bool take_command(bool *bad) {
    // An incomplete command stays in in_buf untouched and is parsed again from its start when more
    // bytes have come.
    if (in_buf.size() < URB_HEADER) {
        return false;
    }
    const uint8_t *h = in_buf.data();
    uint32_t command = get32(h), seqnum = get32(h + 4), direction = get32(h + 12);
    uint8_t ep = uint8_t(get32(h + 16) & 0x0F);
    if (command == CMD_UNLINK) {
        uint32_t victim = get32(h + 20);
        uint8_t which;
        // The reply tells whether the transfer was caught: -104 when it was cancelled, 0 when it
        // was no longer pending.
        bool found = host_usb_cancel(victim, &which);
        send_reply_header(RET_UNLINK, seqnum);
        put32(out_buf, uint32_t(found ? URB_ECONNRESET : 0));
        out_buf.insert(out_buf.end(), 24, 0);
        in_buf.erase(in_buf.begin(), in_buf.begin() + URB_HEADER);
        return true;
    }
    if (command != CMD_SUBMIT) {
        *bad = true;
        return false;
    }
    uint32_t length = get32(h + 24);
    // Checked before waiting for the data, so a huge length ends the connection instead of making
    // in_buf grow.
    if (length > MAX_TRANSFER || direction > 1) {
        *bad = true;
        return false;
    }
    // Data follows the header for OUT only: a 64-byte OUT needs 48 + 64 = 112 bytes, a 64-byte IN
    // just 48.
    size_t need = URB_HEADER + (direction == 0 ? length : 0);
    if (in_buf.size() < need) {
        return false;
    }
    const uint8_t *data = h + URB_HEADER;
    if (ep == 0) {
        static uint8_t reply[4096];
        size_t len = 0;
        // The setup packet fills the last 8 bytes of the header, and its own length field is at
        // setup[6] and setup[7], low byte first.
        const uint8_t *setup = h + 40;
        host_usb_status s;
        if (direction == 0 && length != uint32_t(setup[6] | setup[7] << 8)) {
            s = HOST_USB_STALL; // its data does not match its length
        } else {
            s = host_usb_control(setup, data, reply, sizeof reply, &len);
        }
        ret_submit(seqnum, urb_status(s), direction == 1 ? reply : nullptr,
                   s == HOST_USB_OK ? (direction == 1 ? len : length) : 0);
    } else if (direction == 1) {
        // USB/IP sends the direction apart from the endpoint number, so bit 7 is put back:
        // endpoint 1 becomes 0x81.
        host_usb_submit_in(seqnum, uint8_t(0x80 | ep), length);
    } else {
        host_usb_submit_out(seqnum, ep, data, length);
    }
    // h, data and setup point into in_buf, so the command is erased only after its last use.
    in_buf.erase(in_buf.begin(), in_buf.begin() + long(need));
    return true;
}

// The operation that opens a connection: a device list, or an import. Returns true when the
// connection goes on with the imported device's traffic.
bool operation(void) {
    uint8_t head[8];
    size_t got = 0;
    // TCP may deliver the header in pieces, so reading goes on until all 8 bytes are there. The
    // socket is still blocking at this point; serve changes that later.
    while (got < sizeof head) {
        ssize_t n = read(conn_fd, head + got, sizeof head - got);
        if (n <= 0) {
            return false;
        }
        got += size_t(n);
    }
    uint16_t code = get16(head + 2);
    bool attached = host_usb_attached();
    out_buf.clear();
    if (code == OP_REQ_DEVLIST) {
        put16(out_buf, USBIP_VERSION);
        put16(out_buf, OP_REP_DEVLIST);
        put32(out_buf, 0);
        put32(out_buf, attached ? 1 : 0);
        if (attached) {
            put_device(out_buf, true);
        }
    } else if (code == OP_REQ_IMPORT) {
        char busid[32];
        got = 0;
        while (got < sizeof busid) {
            ssize_t n = read(conn_fd, busid + got, sizeof busid - got);
            if (n <= 0) {
                return false;
            }
            got += size_t(n);
        }
        // The peer need not have terminated the name, and strcmp must stop inside the array.
        busid[31] = '\0';
        bool ok = attached && strcmp(busid, BUSID) == 0;
        put16(out_buf, USBIP_VERSION);
        put16(out_buf, OP_REP_IMPORT);
        // A non-zero status refuses the import, and then no device record follows.
        put32(out_buf, ok ? 0 : 1);
        if (ok) {
            put_device(out_buf, false);
        }
        (void)!write(conn_fd, out_buf.data(), out_buf.size());
        out_buf.clear();
        return ok;
    }
    (void)!write(conn_fd, out_buf.data(), out_buf.size());
    out_buf.clear();
    return false;
}

void serve(void) {
    fcntl(conn_fd, F_SETFL, fcntl(conn_fd, F_GETFL) | O_NONBLOCK);
    in_buf.clear();
    out_buf.clear();
    host_usb_bus_reset(); // a fresh plug: the host enumerates from the start
    int timeout = 200;
    for (;;) {
        pollfd p[2] = {{conn_fd, POLLIN, 0}, {host_usb_wake_fd(), POLLIN, 0}};
        if (!out_buf.empty()) {
            p[0].events |= POLLOUT;
        }
        if (poll(p, 2, timeout) < 0 && errno != EINTR) {
            break;
        }
        if ((p[1].revents & POLLIN) != 0) {
            host_usb_drain_wake();
        }
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            uint8_t buf[16384];
            ssize_t n = read(conn_fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                break;
            }
            if (n > 0) {
                in_buf.insert(in_buf.end(), buf, buf + n);
            }
        }
        bool bad = false;
        // One read can bring several commands, so take every complete one before polling again.
        while (take_command(&bad)) {
        }
        if (bad || !host_usb_attached()) {
            break; // not USB/IP, or the firmware took the device off the bus
        }
        // Servicing before writing lets replies queued meanwhile leave in the same pass.
        timeout = host_usb_service();
        while (!out_buf.empty()) {
            ssize_t n = write(conn_fd, out_buf.data(), out_buf.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    // The unsent rest stays in out_buf, which makes the next poll wait for POLLOUT
                    // as well.
                    break;
                }
                goto done;
            }
            out_buf.erase(out_buf.begin(), out_buf.begin() + n);
        }
    }
done:
    host_usb_bus_reset(); // unplugged
}

void *usbip_thread(void *) {
    sigset_t all; // signals belong to the console's signal thread
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        int fd = accept(listen_fd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            fprintf(stderr, "kelpie: usbip: accept: %s\n", strerror(errno));
            return nullptr;
        }
        int one = 1;
        // Replies are often small, and Nagle's algorithm could hold them back while the host waits
        // for them.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conn_fd = fd;
        if (operation()) {
            serve();
        }
        close(conn_fd);
        conn_fd = -1;
    }
}

} // namespace

bool host_usb_usbip_start(const char *port_text) {
    char *end;
    long port = strtol(port_text, &end, 10);
    // The test of end refuses trailing text such as 3240x. An empty string parses as 0 and fails
    // the range test.
    if (*end != '\0' || port < 1 || port > 65535) {
        fprintf(stderr, "kelpie: --usb usbip:%s: not a port number (try kelpie --help)\n",
                port_text);
        return false;
    }
    signal(SIGPIPE, SIG_IGN);
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restarted program bind the port while old connections linger in TIME_WAIT.
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // localhost only: nobody else can import it
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(listen_fd, 1) != 0) {
        fprintf(stderr, "kelpie: --usb usbip:%s: cannot listen: %s\n", port_text, strerror(errno));
        return false;
    }
    host_usb_set_link(&usbip_link);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, usbip_thread, nullptr) != 0) {
        return false;
    }
    pthread_detach(thread);
    return true;
}
