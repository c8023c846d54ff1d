// The host board's USB controller. A real host's transfers arrive whole (a control request with
// its data, a bulk OUT transfer, a bulk IN request for up to N bytes); the stack above speaks in
// packets, as on the chip. IN packets fill the oldest request of their endpoint until a short
// packet or the request's length ends it; OUT transfers are offered a packet at a time, and a
// packet the stack refuses waits (a NAK) until it takes it. A halted endpoint ends its
// transfers with a stall. Bulk packets are paced as a full-speed bus carries them: at most 19
// of 64 bytes in each 1 ms frame.

#include "rtos/posix/usb_host.h"

#include "rtos/posix/host_board.h"
#include "rtos/usb/usb_dc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

bool host_usb_redir_start(const char *path);
bool host_usb_usbip_start(const char *port);

namespace {

constexpr size_t MPS = 64;

struct in_request {
    uint64_t id;
    size_t len;
    std::vector<uint8_t> data;
};

struct out_transfer {
    uint64_t id;
    std::vector<uint8_t> data;
    size_t pos;
};

struct endpoint {
    std::deque<in_request> in;
    std::deque<out_transfer> out;
    bool stalled, armed;
    uint8_t packet[MPS];
    size_t packet_len;
};

endpoint eps[32]; // OUT 0-15, IN 16-31

// The bus's bulk packets left in this frame, refilled as frames pass.
constexpr int PACKETS_PER_FRAME = 19;
int packet_budget = PACKETS_PER_FRAME;
int64_t budget_frame;
bool paced_out; // a transfer waits for the next frame

void refill_budget(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t frame = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (frame != budget_frame) {
        int64_t frames = frame - budget_frame;
        budget_frame = frame;
        int64_t budget = packet_budget + frames * PACKETS_PER_FRAME;
        packet_budget = int(budget < 2 * PACKETS_PER_FRAME ? budget : 2 * PACKETS_PER_FRAME);
    }
}

// Takes one packet's room on the bus; false when this frame is full.
bool take_packet(void) {
    if (packet_budget <= 0) {
        paced_out = true;
        return false;
    }
    packet_budget--;
    return true;
}
const host_usb_link *link_ops;
std::atomic<bool> attached{false}, active{false};
int wake_pipe[2] = {-1, -1};

endpoint &ep_of(uint8_t ep) {
    return eps[(ep & 0x0F) + ((ep & 0x80) != 0 ? 16 : 0)];
}

void dc_attach(bool on) {
    attached = on;
    if (link_ops != nullptr && link_ops->attach_changed != nullptr) {
        link_ops->attach_changed();
    }
    char c = 1;
    (void)!write(wake_pipe[1], &c, 1);
}

void dc_set_address(uint8_t) {} // the host side keeps the address

void dc_ep_open(uint8_t ep, usb_ep_type, uint16_t) {
    endpoint &e = ep_of(ep);
    e.stalled = e.armed = false;
}

void dc_ep_close(uint8_t ep) {
    endpoint &e = ep_of(ep);
    e.armed = false;
}

void dc_ep_write(uint8_t ep, const uint8_t *data, uint16_t len) {
    endpoint &e = ep_of(ep);
    if (len > MPS) {
        len = MPS;
    }
    if (len > 0) {
        memcpy(e.packet, data, len);
    }
    e.packet_len = len;
    e.armed = true;
}

void dc_ep_stall(uint8_t ep, bool on) {
    if ((ep & 0x0F) == 0) {
        ep_of(0x00).stalled = ep_of(0x80).stalled = on;
        ep_of(0x80).armed = false;
        return;
    }
    endpoint &e = ep_of(ep);
    e.stalled = on;
    if (on) {
        e.armed = false;
    }
}

void dc_wake(void) {
    char c = 1;
    (void)!write(wake_pipe[1], &c, 1);
}

const usb_dc_ops host_ops = {dc_attach,   dc_set_address, dc_ep_open, dc_ep_close,
                             dc_ep_write, dc_ep_stall,    dc_wake,    false};

void complete_in(uint8_t ep, host_usb_status status) {
    endpoint &e = ep_of(ep);
    in_request r = std::move(e.in.front());
    e.in.pop_front();
    link_ops->in_done(r.id, ep, status, r.data.data(), r.data.size());
}

void complete_out(uint8_t ep, host_usb_status status) {
    endpoint &e = ep_of(ep);
    out_transfer t = std::move(e.out.front());
    e.out.pop_front();
    link_ops->out_done(t.id, ep, status, t.pos);
}

// Moves armed packets into IN requests; true when something moved.
bool service_in(uint8_t ep) {
    endpoint &e = ep_of(ep);
    bool moved = false;
    while (!e.in.empty()) {
        if (e.stalled) {
            complete_in(ep, HOST_USB_STALL);
            moved = true;
            continue;
        }
        if (!e.armed || !take_packet()) {
            break;
        }
        in_request &r = e.in.front();
        size_t room = r.len - r.data.size();
        size_t n = e.packet_len < room ? e.packet_len : room;
        r.data.insert(r.data.end(), e.packet, e.packet + n);
        bool babble = n < e.packet_len;
        bool ends = babble || e.packet_len < MPS || r.data.size() == r.len;
        e.armed = false;
        moved = true;
        usbd_dc_in_done(ep); // may arm the next packet
        if (ends) {
            complete_in(ep, babble ? HOST_USB_BABBLE : HOST_USB_OK);
        }
    }
    return moved;
}

// Offers OUT transfers a packet at a time; returns true when a packet waits for room.
bool service_out(uint8_t ep, bool *moved) {
    endpoint &e = ep_of(ep);
    while (!e.out.empty()) {
        out_transfer &t = e.out.front();
        if (e.stalled) {
            complete_out(ep, HOST_USB_STALL);
            *moved = true;
            continue;
        }
        if (t.data.empty()) {
            usbd_dc_out(ep, nullptr, 0);
            complete_out(ep, HOST_USB_OK);
            *moved = true;
            continue;
        }
        if (!take_packet()) {
            return false;
        }
        size_t n = t.data.size() - t.pos < MPS ? t.data.size() - t.pos : MPS;
        size_t took = usbd_dc_out(ep, t.data.data() + t.pos, n);
        t.pos += took;
        if (took > 0) {
            *moved = true;
        }
        if (e.stalled) {
            continue;
        }
        if (took < n) {
            return true; // NAK: offered again on the next round
        }
        if (t.pos == t.data.size()) {
            complete_out(ep, HOST_USB_OK);
        }
    }
    return false;
}

} // namespace

bool host_usb_init(void) {
    if (pipe(wake_pipe) != 0) {
        fprintf(stderr, "kelpie: cannot make the USB wake pipe: %s\n", strerror(errno));
        return false;
    }
    fcntl(wake_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    usbd_dc_set_ops(&host_ops);
    return true;
}

bool host_usb_start(const char *transport) {
    bool ok = false;
    if (strncmp(transport, "redir:", 6) == 0 && transport[6] != '\0') {
        ok = host_usb_redir_start(transport + 6);
    } else if (strncmp(transport, "usbip:", 6) == 0 && transport[6] != '\0') {
        ok = host_usb_usbip_start(transport + 6);
    } else {
        fprintf(stderr, "kelpie: --usb %s is not redir:PATH or usbip:PORT (try kelpie --help)\n",
                transport);
        return false;
    }
    active = ok;
    return ok;
}

bool host_usb_active(void) {
    return active;
}

void host_usb_set_link(const host_usb_link *link) {
    link_ops = link;
}

int host_usb_wake_fd(void) {
    return wake_pipe[0];
}

void host_usb_drain_wake(void) {
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

bool host_usb_attached(void) {
    return attached;
}

host_usb_status host_usb_control(const uint8_t setup[8], const uint8_t *out, uint8_t *reply,
                                 size_t room, size_t *len) {
    *len = 0;
    endpoint &in0 = ep_of(0x80);
    in0.armed = false;
    usbd_dc_setup(setup);
    size_t length = size_t(setup[6] | setup[7] << 8);
    bool dir_in = (setup[0] & 0x80) != 0;
    if (!dir_in && length > 0 && !in0.stalled) {
        for (size_t at = 0; at < length && !in0.stalled;) {
            size_t n = length - at < MPS ? length - at : MPS;
            usbd_dc_out(0, out + at, n);
            at += n;
        }
    }
    if (in0.stalled) {
        return HOST_USB_STALL;
    }
    if (dir_in) {
        while (in0.armed && !in0.stalled) {
            size_t n = in0.packet_len;
            if (*len + n > room || *len + n > length) {
                n = 0; // the stack never sends past wLength
            }
            memcpy(reply + *len, in0.packet, n);
            *len += n;
            in0.armed = false;
            bool ends = in0.packet_len < MPS || *len >= length;
            usbd_dc_in_done(0x80);
            if (ends) {
                break;
            }
        }
        usbd_dc_out(0, nullptr, 0); // status stage
    } else if (in0.armed) {
        in0.armed = false;
        usbd_dc_in_done(0x80); // the status packet
    }
    return in0.stalled ? HOST_USB_STALL : HOST_USB_OK;
}

void host_usb_submit_in(uint64_t id, uint8_t ep, size_t len) {
    ep_of(uint8_t(ep | 0x80)).in.push_back(in_request{id, len, {}});
}

void host_usb_submit_out(uint64_t id, uint8_t ep, const uint8_t *data, size_t len) {
    ep_of(uint8_t(ep & 0x0F))
        .out.push_back(out_transfer{id, std::vector<uint8_t>(data, data + len), 0});
}

bool host_usb_cancel(uint64_t id, uint8_t *ep_out) {
    for (int i = 0; i < 32; i++) {
        endpoint &e = eps[i];
        uint8_t ep = uint8_t(i < 16 ? i : 0x80 | (i - 16));
        for (auto it = e.in.begin(); it != e.in.end(); ++it) {
            if (it->id == id) {
                e.in.erase(it);
                *ep_out = ep;
                return true;
            }
        }
        for (auto it = e.out.begin(); it != e.out.end(); ++it) {
            if (it->id == id) {
                e.out.erase(it);
                *ep_out = ep;
                return true;
            }
        }
    }
    return false;
}

void host_usb_bus_reset(void) {
    for (endpoint &e : eps) {
        e.in.clear();
        e.out.clear();
        e.stalled = e.armed = false;
    }
    usbd_dc_reset();
}

int host_usb_service(void) {
    bool waiting = false;
    refill_budget();
    paced_out = false;
    for (int round = 0; round < 64; round++) {
        usbd_dc_poll();
        bool moved = false;
        waiting = false;
        for (uint8_t n = 1; n < 16; n++) {
            moved = service_in(uint8_t(0x80 | n)) || moved;
            waiting = service_out(n, &moved) || waiting;
        }
        if (!moved) {
            break;
        }
    }
    return waiting || paced_out ? 1 : 200;
}
