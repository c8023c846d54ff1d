// `--usb redir:PATH`: the board as the device side of QEMU's usb-redir, listening on a Unix
// socket. A connection is a cable: the device is announced (endpoints, interfaces, connect)
// once the peer's hello has come and the firmware has attached it; the end of a connection is an
// unplug, and the next connection plugs it in again.

#include "rtos/posix/usb_host.h"

#include "rtos/usb/usb_device.h"

#include <usbredirparser.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Carries usb-redir packets between a socket peer and the USB device stack. host_usb_redir_start
// opens the socket and starts redir_thread, which gives one connection at a time to serve. There
// the parser decodes input and calls the handlers, which pass requests to the host_usb functions
// and queue answers in the parser; in_done and out_done queue bulk results under the id of their
// request. The parser, conn_fd and the flags are shared without a lock, so one connection must be
// finished before the next begins.
usbredirparser *parser;
int listen_fd = -1, conn_fd = -1;
// announced records what the peer was last told, so announce can run on every pass of the loop and
// send something on a change only.
bool hello_seen, announced;

int redir_status(host_usb_status s) {
    switch (s) {
    case HOST_USB_OK:
        return usb_redir_success;
    case HOST_USB_STALL:
        return usb_redir_stall;
    case HOST_USB_CANCELLED:
        return usb_redir_cancelled;
    default:
        return usb_redir_babble;
    }
}

// The parser takes 0 as nothing to read for now and a negative value as failure. read gives 0 at
// the end of the stream, so that has to become -1, or a closed connection would look like an idle
// one.
int do_read(void *, uint8_t *data, int count) {
    ssize_t r = read(conn_fd, data, size_t(count));
    if (r < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    return r == 0 ? -1 : int(r);
}

// A short or zero count loses nothing: the parser keeps the rest queued, and serve polls for
// POLLOUT while something is left.
int do_write(void *, uint8_t *data, int count) {
    ssize_t r = write(conn_fd, data, size_t(count));
    if (r < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    return int(r);
}

void parser_log(void *, int level, const char *msg) {
    if (level <= usbredirparser_error) {
        fprintf(stderr, "kelpie: usb-redir: %s\n", msg);
    }
}

// The layout of the configuration, as the peer needs it before it uses an endpoint.
void send_infos(void) {
    usb_redir_ep_info_header ep;
    usb_redir_interface_info_header ifs;
    memset(&ep, 0, sizeof ep);
    memset(&ifs, 0, sizeof ifs);
    // Endpoints that the walk below does not find stay invalid. OUT endpoints take slots 0 to 15
    // and IN endpoints 16 to 31, so slots 0 and 16 are the two directions of endpoint 0, which has
    // no descriptor of its own.
    memset(ep.type, usb_redir_type_invalid, sizeof ep.type);
    ep.type[0] = ep.type[16] = usb_redir_type_control;
    ep.max_packet_size[0] = ep.max_packet_size[16] = 64;
    size_t len;
    const uint8_t *d = usbd_config_descriptor(&len);
    int current = 0;
    // Each descriptor begins with its length and type, so adding the length leads to the next one.
    // A zero length would never advance, hence the test for it.
    for (size_t i = 0; i + 1 < len && d[i] != 0; i += d[i]) {
        const uint8_t *x = d + i;
        // Type 4 is an interface. Counting alternate setting 0 alone gives an interface with
        // several settings a single slot.
        if (x[1] == 4 && x[0] >= 9 && x[3] == 0 && ifs.interface_count < 32) {
            uint32_t k = ifs.interface_count++;
            current = x[2];
            ifs.interface[k] = x[2];
            ifs.interface_class[k] = x[5];
            ifs.interface_subclass[k] = x[6];
            ifs.interface_protocol[k] = x[7];
        } else if (x[1] == 5 && x[0] >= 7) {
            // Bit 7 of the address is the direction: 0x02 gives slot 2, and 0x81 gives 1 + 16 =
            // 17.
            int k = (x[2] & 0x0F) + ((x[2] & 0x80) != 0 ? 16 : 0);
            ep.type[k] = x[3] & 3;
            ep.interval[k] = x[6];
            ep.interface[k] = uint8_t(current);
            ep.max_packet_size[k] = uint16_t(x[4] | x[5] << 8);
        }
    }
    usbredirparser_send_ep_info(parser, &ep);
    usbredirparser_send_interface_info(parser, &ifs);
}

void announce(void) {
    bool want = hello_seen && host_usb_attached();
    if (want && !announced) {
        size_t len;
        const uint8_t *dd = usbd_device_descriptor(&len);
        // announced stays false here, so a later pass of the loop tries again.
        if (len < 18) {
            return;
        }
        // The protocol wants the endpoint and interface tables ahead of the connect packet.
        send_infos();
        usb_redir_device_connect_header dc = {};
        dc.speed = usb_redir_speed_full;
        dc.device_class = dd[4];
        dc.device_subclass = dd[5];
        dc.device_protocol = dd[6];
        dc.vendor_id = uint16_t(dd[8] | dd[9] << 8);
        dc.product_id = uint16_t(dd[10] | dd[11] << 8);
        dc.device_version_bcd = uint16_t(dd[12] | dd[13] << 8);
        usbredirparser_send_device_connect(parser, &dc);
        announced = true;
    } else if (!want && announced) {
        // hello_seen stays true for the whole connection, so this branch means that the firmware
        // has detached. The socket stays open, and attaching again announces the device anew.
        usbredirparser_send_device_disconnect(parser);
        host_usb_bus_reset();
        announced = false;
    }
}

void on_hello(void *, usb_redir_hello_header *) {
    hello_seen = true;
    announce();
}

void on_reset(void *) {
    host_usb_bus_reset();
}

// Packs the setup bytes, 16-bit fields low byte first, and runs a control request without OUT
// data. length is both the setup packet's length field and the room in reply, so reply must hold
// that many bytes.
host_usb_status standard(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                         uint16_t length, uint8_t *reply, size_t *len) {
    const uint8_t setup[8] = {type,
                              request,
                              uint8_t(value),
                              uint8_t(value >> 8),
                              uint8_t(index),
                              uint8_t(index >> 8),
                              uint8_t(length),
                              uint8_t(length >> 8)};
    return host_usb_control(setup, nullptr, reply, length, len);
}

void on_set_configuration(void *, uint64_t id, usb_redir_set_configuration_header *h) {
    size_t len;
    uint8_t reply[1];
    host_usb_status s = standard(0x00, 9, h->configuration, 0, 0, reply, &len);
    usb_redir_configuration_status_header st = {};
    st.status = uint8_t(redir_status(s));
    // The tables go out before the status, so the peer has the new layout when it learns that the
    // change succeeded.
    if (s == HOST_USB_OK) {
        send_infos();
    }
    // Request 8 is GET_CONFIGURATION. Asking the device means that after a refused change the peer
    // hears which configuration is active, not which one it wanted.
    uint8_t current[1] = {0};
    standard(0x80, 8, 0, 0, 1, current, &len);
    st.configuration = current[0];
    usbredirparser_send_configuration_status(parser, id, &st);
}

void on_get_configuration(void *, uint64_t id) {
    size_t len;
    uint8_t current[1] = {0};
    usb_redir_configuration_status_header st = {};
    st.status = uint8_t(redir_status(standard(0x80, 8, 0, 0, 1, current, &len)));
    st.configuration = current[0];
    usbredirparser_send_configuration_status(parser, id, &st);
}

void on_set_alt(void *, uint64_t id, usb_redir_set_alt_setting_header *h) {
    size_t len;
    uint8_t reply[1];
    host_usb_status s = standard(0x01, 11, h->alt, h->interface, 0, reply, &len);
    if (s == HOST_USB_OK) {
        send_infos();
    }
    usb_redir_alt_setting_status_header st = {};
    st.status = uint8_t(redir_status(s));
    st.interface = h->interface;
    st.alt = s == HOST_USB_OK ? h->alt : 0;
    usbredirparser_send_alt_setting_status(parser, id, &st);
}

void on_get_alt(void *, uint64_t id, usb_redir_get_alt_setting_header *h) {
    size_t len;
    uint8_t alt[1] = {0};
    usb_redir_alt_setting_status_header st = {};
    // Request 10 is GET_INTERFACE, whose one-byte answer is the setting; alt starts at 0 so that a
    // failed request sends no undefined byte.
    st.status = uint8_t(redir_status(standard(0x81, 10, 0, h->interface, 1, alt, &len)));
    st.interface = h->interface;
    st.alt = alt[0];
    usbredirparser_send_alt_setting_status(parser, id, &st);
}

void on_start_int(void *, uint64_t id, usb_redir_start_interrupt_receiving_header *h) {
    // The serial functions' notifications: the device has none to send, so the stream stays
    // quiet.
    usb_redir_interrupt_receiving_status_header st = {};
    st.status = usb_redir_success;
    st.endpoint = h->endpoint;
    usbredirparser_send_interrupt_receiving_status(parser, id, &st);
}

void on_stop_int(void *, uint64_t id, usb_redir_stop_interrupt_receiving_header *h) {
    usb_redir_interrupt_receiving_status_header st = {};
    st.status = usb_redir_success;
    st.endpoint = h->endpoint;
    usbredirparser_send_interrupt_receiving_status(parser, id, &st);
}

void on_control(void *, uint64_t id, usb_redir_control_packet_header *h, uint8_t *data,
                int data_len) {
    // Starting from a copy of the request returns its endpoint, request, value and index
    // unchanged; status and length are replaced below.
    usb_redir_control_packet_header r = *h;
    static uint8_t reply[4096];
    const uint8_t setup[8] = {h->requesttype,     h->request,
                              uint8_t(h->value),  uint8_t(h->value >> 8),
                              uint8_t(h->index),  uint8_t(h->index >> 8),
                              uint8_t(h->length), uint8_t(h->length >> 8)};
    bool in = (h->requesttype & 0x80) != 0;
    size_t len = 0;
    host_usb_status s;
    if (!in && data_len != h->length) {
        s = HOST_USB_STALL; // a malformed request: its data does not match its length
    } else {
        s = host_usb_control(setup, data, reply, sizeof reply, &len);
    }
    r.status = uint8_t(redir_status(s));
    // IN counts the bytes the device gave, OUT the bytes the peer sent, and a failure counts none.
    r.length = uint16_t(s != HOST_USB_OK ? 0 : in ? len : size_t(data_len));
    usbredirparser_send_control_packet(parser, id, &r, in && s == HOST_USB_OK ? reply : nullptr,
                                       in && s == HOST_USB_OK ? int(len) : 0);
    // The parser hands the packet data over to the handler, which has to free it whatever the
    // result was.
    if (data != nullptr) {
        usbredirparser_free_packet_data(parser, data);
    }
}

// This submits without answering: the reply comes from in_done or out_done, matched by id.
void on_bulk(void *, uint64_t id, usb_redir_bulk_packet_header *h, uint8_t *data, int data_len) {
    if ((h->endpoint & 0x80) != 0) {
        // The upper half of the length travels in a field of its own: length 0 with length_high 1
        // asks for 65536 bytes.
        size_t len = size_t(h->length) | size_t(h->length_high) << 16;
        host_usb_submit_in(id, h->endpoint, len);
    } else {
        // data is freed just below, so the pointer must not be needed after this call returns.
        host_usb_submit_out(id, h->endpoint, data, size_t(data_len));
    }
    if (data != nullptr) {
        usbredirparser_free_packet_data(parser, data);
    }
}

void on_cancel(void *, uint64_t id) {
    uint8_t ep;
    if (host_usb_cancel(id, &ep)) {
        usb_redir_bulk_packet_header r = {};
        r.endpoint = ep;
        r.status = usb_redir_cancelled;
        usbredirparser_send_bulk_packet(parser, id, &r, nullptr, 0);
    }
}

void in_done(uint64_t id, uint8_t ep, host_usb_status status, const uint8_t *data, size_t len) {
    usb_redir_bulk_packet_header r = {};
    r.endpoint = ep;
    r.status = uint8_t(redir_status(status));
    r.length = uint16_t(len);
    r.length_high = uint16_t(len >> 16);
    usbredirparser_send_bulk_packet(parser, id, &r, const_cast<uint8_t *>(data), int(len));
}

void out_done(uint64_t id, uint8_t ep, host_usb_status status, size_t len) {
    usb_redir_bulk_packet_header r = {};
    r.endpoint = ep;
    r.status = uint8_t(redir_status(status));
    r.length = uint16_t(len);
    r.length_high = uint16_t(len >> 16);
    usbredirparser_send_bulk_packet(parser, id, &r, nullptr, 0);
}

void attach_changed(void) {} // seen by the loop through the wake pipe

const host_usb_link redir_link = {in_done, out_done, attach_changed};

void serve(void) {
    parser = usbredirparser_create();
    parser->log_func = parser_log;
    parser->read_func = do_read;
    parser->write_func = do_write;
    parser->hello_func = on_hello;
    parser->reset_func = on_reset;
    parser->set_configuration_func = on_set_configuration;
    parser->get_configuration_func = on_get_configuration;
    parser->set_alt_setting_func = on_set_alt;
    parser->get_alt_setting_func = on_get_alt;
    parser->start_interrupt_receiving_func = on_start_int;
    parser->stop_interrupt_receiving_func = on_stop_int;
    parser->control_packet_func = on_control;
    parser->bulk_packet_func = on_bulk;
    parser->cancel_data_packet_func = on_cancel;
    uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    // In usb-redir the host is the side that holds the device, hence the flag. The call also
    // queues our hello, which the loop then sends.
    usbredirparser_init(parser, "kelpie board", caps, USB_REDIR_CAPS_SIZE,
                        usbredirparser_fl_usb_host);
    hello_seen = announced = false;
    int timeout = 200;
    for (;;) {
        pollfd p[2] = {{conn_fd, POLLIN, 0}, {host_usb_wake_fd(), POLLIN, 0}};
        // POLLOUT is asked for only while output waits, since an idle socket is writable and poll
        // would return at once every time.
        if (usbredirparser_has_data_to_write(parser)) {
            p[0].events |= POLLOUT;
        }
        if (poll(p, 2, timeout) < 0 && errno != EINTR) {
            break;
        }
        // Draining comes before announce and host_usb_service, so a wake that arrives during them
        // is still there to end the next poll.
        if ((p[1].revents & POLLIN) != 0) {
            host_usb_drain_wake();
        }
        // A hang-up or error also leads to a read, whose failure ends the loop.
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            usbredirparser_do_read(parser) != 0) {
            break; // the peer went away (or sent what cannot be parsed)
        }
        announce();
        timeout = host_usb_service();
        if (usbredirparser_has_data_to_write(parser) && usbredirparser_do_write(parser) < 0) {
            break;
        }
    }
    usbredirparser_destroy(parser);
    parser = nullptr;
    close(conn_fd);
    conn_fd = -1;
    host_usb_bus_reset(); // unplugged
}

void *redir_thread(void *) {
    sigset_t all; // signals belong to the console's signal thread
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        // serve runs on this thread, so a second peer waits in the listen queue until the first
        // has gone.
        int fd = accept(listen_fd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            fprintf(stderr, "kelpie: usb-redir: accept: %s\n", strerror(errno));
            return nullptr;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); // the parser reads until EAGAIN
        conn_fd = fd;
        serve();
    }
}

} // namespace

bool host_usb_redir_start(const char *path) {
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // The terminating zero needs room too: where sun_path has 108 bytes, the longest path is 107
    // characters.
    if (strlen(path) >= sizeof sa.sun_path) {
        fprintf(stderr, "kelpie: --usb redir:%s: the socket path is too long\n", path);
        return false;
    }
    strcpy(sa.sun_path, path);
    // Otherwise a write to a closed peer would kill the process; now it fails with EPIPE and
    // do_write returns -1.
    signal(SIGPIPE, SIG_IGN);
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(path);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(listen_fd, 1) != 0) {
        fprintf(stderr, "kelpie: --usb redir:%s: cannot listen: %s\n", path, strerror(errno));
        return false;
    }
    host_usb_set_link(&redir_link);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, redir_thread, nullptr) != 0) {
        return false;
    }
    pthread_detach(thread);
    return true;
}
