// CDC-ACM serial functions: line coding and control line state from the host, a bulk pair for
// the data and an interrupt endpoint for notifications. Received bytes go to the firmware's
// handler one by one; a refused byte NAKs the rest of the packet, so nothing is dropped.

#include "rtos/usb/usb_cdc_acm.h"
#include "rtos/usb/usb_class.h"

#include <cstring>

namespace {

constexpr size_t TX_QUEUE = 512;
constexpr uint8_t NOTIFY_MPS = 16;
constexpr uint8_t NOTIFY_INTERVAL_MS = 10;
// Counted from the last byte that entered the queue, not from the start of the write.
constexpr int64_t WRITE_STALL_LIMIT = 2 * RTOS_TICKS_PER_SEC;

enum : uint8_t {
    CDC_SET_LINE_CODING = 0x20,
    CDC_GET_LINE_CODING = 0x21,
    CDC_SET_CONTROL_LINE_STATE = 0x22,
    CDC_SEND_BREAK = 0x23,
};

struct acm {
    rtos_serial_rx_handler_t rx_handler;
    uint8_t line_coding[7];
    // last_full remembers that the last packet sent was exactly USBD_BULK_MPS long, so pump still
    // owes the host a shorter or empty one.
    bool dtr, configured, last_full;
    // Output queue: written by the firmware's threads, drained on the USB context, both under
    // the interrupt lock.
    uint8_t tx[TX_QUEUE];
    // tx_head is the oldest byte and the write position is derived from both: with head 500 and
    // count 20 the next byte goes to (500 + 20) % 512 = 8.
    size_t tx_head, tx_count;
    uint8_t packet[USBD_BULK_MPS];
    rtos_event_t tx_event;
};

acm ports[2];

// Any pointer other than the first instance counts as port 1, so pass only elements of
// usbd_cdc_acm_class.
int port_of(const usbd_class *c) {
    return c == &usbd_cdc_acm_class[0] ? 0 : 1;
}

// The first endpoint number carries notifications and the next one the bulk pair; with
// first_endpoint 1 the data IN address is 0x82.
uint8_t data_in_ep(const usbd_class *c) {
    return uint8_t(0x80 | (c->first_endpoint + 1));
}

void set_default_coding(acm *a) {
    // The rate is little-endian: 00 C2 01 00 is 0x0001C200, which is 115200.
    static constexpr uint8_t coding[7] = {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}; // 115200 8N1
    memcpy(a->line_coding, coding, sizeof coding);
}

// The array order is the order the host parses: association, communication interface with its
// functional descriptors, then the data interface. The lengths add up to 66 bytes; each first byte
// must match its descriptor, because each_endpoint steps by it.
size_t acm_descriptors(const usbd_class *c, uint8_t *out, size_t room) {
    uint8_t i0 = c->first_interface, i1 = uint8_t(c->first_interface + 1);
    uint8_t notify = uint8_t(0x80 | c->first_endpoint), data = uint8_t(c->first_endpoint + 1);
    const uint8_t d[] = {
        8,
        0x0B,
        i0,
        2,
        0x02,
        0x02,
        0x00,
        c->string_index, // interface association
        9,
        0x04,
        i0,
        0,
        1,
        0x02,
        0x02,
        0x00,
        c->string_index, // communication interface
        5,
        0x24,
        0x00,
        0x10,
        0x01, // header, CDC 1.10
        5,
        0x24,
        0x01,
        0x00,
        i1, // call management
        4,
        0x24,
        0x02,
        0x02, // line coding and state
        5,
        0x24,
        0x06,
        i0,
        i1, // union
        7,
        0x05,
        notify,
        0x03,
        NOTIFY_MPS,
        0,
        NOTIFY_INTERVAL_MS, // notifications
        9,
        0x04,
        i1,
        0,
        2,
        0x0A,
        0x00,
        0x00,
        0, // data interface
        7,
        0x05,
        data,
        0x02,
        USBD_BULK_MPS,
        0,
        0, // bulk OUT
        7,
        0x05,
        uint8_t(0x80 | data),
        0x02,
        USBD_BULK_MPS,
        0,
        0, // bulk IN
    };
    if (sizeof d > room) {
        return 0;
    }
    memcpy(out, d, sizeof d);
    return sizeof d;
}

void drop_output(acm *a) {
    uint32_t key = rtos_irq_lock();
    a->tx_head = a->tx_count = 0;
    rtos_irq_unlock(key);
    // Wakes a writer waiting in usbd_cdc_acm_write at once instead of at the end of its wait.
    if (a->tx_event != nullptr) {
        rtos_event_set(a->tx_event, 1);
    }
}

bool acm_request(usbd_class *c, const usb_setup *s, uint8_t *data, size_t *len) {
    acm *a = &ports[port_of(c)];
    // The low byte of the index names the interface; the data interface belongs to this function
    // too, but its requests are stalled.
    if (uint8_t(s->index) != c->first_interface) {
        return false; // requests go to the communication interface
    }
    switch (s->request) {
    case CDC_SET_LINE_CODING:
        // 0x21 is host-to-device, class, interface. Both the announced and the received length
        // must be 7, so a partial coding cannot overwrite the stored one.
        if (s->request_type != 0x21 || s->length != 7 || *len != 7) {
            return false;
        }
        memcpy(a->line_coding, data, 7);
        return true;
    case CDC_GET_LINE_CODING:
        if (s->request_type != 0xA1 || s->length < 7) {
            return false;
        }
        memcpy(data, a->line_coding, 7);
        *len = 7;
        return true;
    case CDC_SET_CONTROL_LINE_STATE:
        if (s->request_type != 0x21 || s->length != 0) {
            return false;
        }
        // Bit 0 is DTR; the other bits are ignored. The flag falls before the queue is emptied, so
        // a writer woken by drop_output already sees the port as closed.
        a->dtr = (s->value & 1) != 0;
        if (!a->dtr) {
            drop_output(a); // nobody reads it any more
        }
        return true;
    // A break is acknowledged but has no effect on the port.
    case CDC_SEND_BREAK:
        return s->request_type == 0x21 && s->length == 0;
    default:
        return false;
    }
}

void acm_enable(usbd_class *c, bool on) {
    acm *a = &ports[port_of(c)];
    a->configured = on;
    a->last_full = false;
    // Zero data bits marks a coding that was not set yet, as in zeroed static storage. A coding
    // the host did set survives a new configuration.
    if (a->line_coding[6] == 0) {
        set_default_coding(a);
    }
    if (!on) {
        a->dtr = false;
        drop_output(a);
    }
}

// Returning less than `len` is what makes the controller NAK the rest. Without a handler the bytes
// are taken and discarded, so the host does not block.
size_t acm_out(usbd_class *c, uint8_t ep, const uint8_t *data, size_t len) {
    acm *a = &ports[port_of(c)];
    if (ep != c->first_endpoint + 1) {
        return len;
    }
    size_t taken = 0;
    while (taken < len) {
        // The lock spans reading the pointer and calling it, so the handler cannot be swapped in
        // between. It is taken anew for each byte, which keeps interrupts from being held off for
        // a whole packet.
        uint32_t key = rtos_irq_lock();
        rtos_serial_rx_handler_t handler = a->rx_handler;
        bool ok = handler == nullptr || handler(port_of(c), data[taken]);
        rtos_irq_unlock(key);
        if (!ok) {
            break;
        }
        taken++;
    }
    return taken;
}

// Moves up to one packet from the queue to the bulk IN endpoint. It starts from acm_poll and
// continues from acm_in_done, one packet per completion, until the queue is empty.
void pump(usbd_class *c) {
    acm *a = &ports[port_of(c)];
    uint8_t ep = data_in_ep(c);
    // These checks come before bytes leave the queue, because the result of usbd_ep_write is not
    // looked at and a refused packet would be lost.
    if (!a->configured || usbd_ep_busy(ep) || usbd_ep_halted(ep)) {
        return;
    }
    uint32_t key = rtos_irq_lock();
    size_t n = a->tx_count < USBD_BULK_MPS ? a->tx_count : USBD_BULK_MPS;
    for (size_t i = 0; i < n; i++) {
        a->packet[i] = a->tx[(a->tx_head + i) % TX_QUEUE];
    }
    a->tx_head = (a->tx_head + n) % TX_QUEUE;
    a->tx_count -= n;
    rtos_irq_unlock(key);
    // With exactly 64 bytes queued, the first call sends them and sets last_full, the next sends
    // an empty packet and clears it, and the one after that returns here.
    if (n == 0 && !a->last_full) {
        return;
    }
    // A transfer that ends on a full packet is closed by a zero-length one, or the host's
    // read would wait for more.
    a->last_full = n == USBD_BULK_MPS;
    usbd_ep_write(ep, a->packet, n);
    if (n > 0 && a->tx_event != nullptr) {
        rtos_event_set(a->tx_event, 1);
    }
}

void acm_in_done(usbd_class *c, uint8_t ep) {
    if (ep == data_in_ep(c)) {
        pump(c);
    }
}

void acm_poll(usbd_class *c) {
    pump(c);
}

void acm_halt(usbd_class *c, uint8_t ep, bool on) {
    // Lifting the halt also cleared the busy flag, so no completion will restart the output; this
    // call does.
    if (!on && ep == data_in_ep(c)) {
        pump(c);
    }
}

constexpr usbd_class_api acm_api = {acm_descriptors, acm_request, acm_enable, acm_out,
                                    acm_in_done,     acm_poll,    acm_halt};

} // namespace

// Each function needs two interfaces and two endpoint numbers. The zeros are filled in by
// usbd_register_class.
usbd_class usbd_cdc_acm_class[2] = {
    {"cdc_acm_0", &acm_api, 2, 2, 0, 0, 0, nullptr, false},
    {"cdc_acm_1", &acm_api, 2, 2, 0, 0, 0, nullptr, false},
};

void usbd_cdc_acm_set_rx_handler(int port, rtos_serial_rx_handler_t handler) {
    if (port == 0 || port == 1) {
        uint32_t key = rtos_irq_lock();
        ports[port].rx_handler = handler;
        rtos_irq_unlock(key);
    }
}

void usbd_cdc_acm_rx_ready(int port) {
    (void)port;
    usbd_wake();
}

bool usbd_cdc_acm_registered(int port) {
    return (port == 0 || port == 1) && usbd_cdc_acm_class[port].registered;
}

bool usbd_cdc_acm_connected(int port) {
    return usbd_cdc_acm_registered(port) && ports[port].configured && ports[port].dtr;
}

size_t usbd_cdc_acm_write(int port, const uint8_t *data, size_t len) {
    if (!usbd_cdc_acm_connected(port)) {
        return 0;
    }
    acm *a = &ports[port];
    // The event is created by the first write and kept by usbd_cdc_acm_reset. If creation fails,
    // the write queues what fits and returns without waiting.
    if (a->tx_event == nullptr) {
        a->tx_event = rtos_event_create();
    }
    size_t done = 0;
    int64_t deadline = rtos_uptime_ticks() + WRITE_STALL_LIMIT;
    while (done < len) {
        uint32_t key = rtos_irq_lock();
        size_t room = TX_QUEUE - a->tx_count;
        // Writing 600 bytes to an empty queue stores 512 in the first round; the other 88 follow
        // as pump frees room, 64 bytes at a time.
        size_t n = len - done < room ? len - done : room;
        for (size_t i = 0; i < n; i++) {
            a->tx[(a->tx_head + a->tx_count + i) % TX_QUEUE] = data[done + i];
        }
        a->tx_count += n;
        rtos_irq_unlock(key);
        if (n > 0) {
            done += n;
            // Progress renews the deadline, so a slow host that keeps reading can hold a long
            // write well beyond two seconds.
            deadline = rtos_uptime_ticks() + WRITE_STALL_LIMIT;
            usbd_wake();
            continue;
        }
        // Full: wait for the host to take a packet, but not for ever on a host that stopped
        // reading or left.
        if (!usbd_cdc_acm_connected(port) || rtos_uptime_ticks() >= deadline ||
            a->tx_event == nullptr) {
            break;
        }
        usbd_wake();
        // The wait is cut to 10 ms so that the connection and the deadline are checked again even
        // when no event comes.
        rtos_event_wait(a->tx_event, 1, true, RTOS_TICKS_PER_SEC / 100);
    }
    return done;
}

void usbd_cdc_acm_line_coding(int port, uint8_t coding[7]) {
    if (port == 0 || port == 1) {
        if (ports[port].line_coding[6] == 0) {
            set_default_coding(&ports[port]);
        }
        memcpy(coding, ports[port].line_coding, 7);
    }
}

void usbd_cdc_acm_reset(int port) {
    if (port == 0 || port == 1) {
        acm *a = &ports[port];
        drop_output(a);
        a->dtr = a->configured = a->last_full = false;
        set_default_coding(a);
    }
}
