// The chip's USB device controller under the portable stack (usb_dc.h). The interrupt handler
// only records what the controller reported (bus reset, a setup packet, finished buffers) and
// wakes the USB thread; the stack runs on that thread, as it does on the host board.
//
// Every endpoint is single-buffered with one 64-byte buffer per direction in the controller's
// DPRAM (endpoint 0 shares the buffer at 0x100 between its directions, as the controller
// does). Data PIDs are kept here: DATA1 first after a setup packet on endpoint 0, DATA0 after
// opening or un-halting any other endpoint, toggled with each packet that went through.

#include "rtos/rp2040/rp2040_regs.h"
#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel.h"
#include "rtos/usb/usb_dc.h"

namespace {

constexpr unsigned NUM_EP = 16;
constexpr uint16_t EP0_MPS = 64;
constexpr uint32_t EVENT_WORK = 1;
constexpr int USB_THREAD_PRIORITY = 4;
constexpr size_t USB_STACK = 2048;

struct endpoint {
    bool open, armed, stalled;
    uint8_t next_pid;
    uint16_t max_packet;
    // An OUT packet the stack took only part of: offered again from `held_at` after polls.
    bool holding;
    uint16_t held_at, held_len;
};

// What the interrupt handler recorded for the thread; read and cleared under the irq lock.
struct pending_work {
    bool reset, setup;
    uint8_t setup_packet[8];
    uint32_t buffers; // BUFF_STATUS bits: 2n for IN of endpoint n, 2n + 1 for OUT
    bool suspended;
};

struct controller {
    endpoint in[NUM_EP], out[NUM_EP];
    rtos_event_t work;
    volatile pending_work pending;
    bool attached;
    // The control transfer of the last setup packet, to tell its stages apart: a zero-length
    // OUT packet is its status stage only after its IN data began.
    bool ctrl_valid, ctrl_in;
    uint16_t ctrl_length, ctrl_out_bytes, ctrl_in_packets;
};

controller usb;
rp_thread usb_thread;
alignas(8) uint8_t usb_stack[USB_STACK];

endpoint &ep_of(uint8_t ep) {
    return (ep & 0x80) != 0 ? usb.in[ep & 0x0F] : usb.out[ep & 0x0F];
}

uintptr_t buffer_of(unsigned n, bool out) {
    if (n == 0) {
        return USB_DPRAM + DPRAM_EP0_BUF;
    }
    return USB_DPRAM + DPRAM_BUF_BASE + 64 * (2 * (n - 1) + (out ? 1 : 0));
}
static_assert(DPRAM_BUF_BASE + 64 * 2 * (NUM_EP - 1) <= DPRAM_SIZE, "buffers fit the DPRAM");

// The DPRAM takes whole words; packets may start anywhere in the caller's memory.
void copy_to_dpram(uintptr_t to, const uint8_t *from, size_t len) {
    for (size_t i = 0; i < len; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < len; k++) {
            word |= uint32_t(from[i + k]) << (8 * k);
        }
        RP_REG(to + i) = word;
    }
}

// Hands a buffer to the controller. The controller runs on its own 48 MHz clock, so the
// control word goes in first and AVAILABLE later, never both in one write: three clk_usb
// cycles are eight of clk_sys at 125 MHz, and twelve no-ops leave room.
void arm(unsigned n, bool out, uint16_t len) {
    endpoint &e = out ? usb.out[n] : usb.in[n];
    uint32_t ctrl = len | (e.next_pid != 0 ? BUF_DATA1 : 0u) | (out ? 0u : BUF_FULL);
    e.armed = true;
    RP_REG(dpram_buf_ctrl(n, out)) = ctrl;
    __asm volatile("nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop" ::
                       : "memory");
    RP_REG(dpram_buf_ctrl(n, out)) = ctrl | BUF_AVAILABLE;
}

void disarm(unsigned n, bool out) {
    endpoint &e = out ? usb.out[n] : usb.in[n];
    e.armed = false;
    RP_REG(dpram_buf_ctrl(n, out)) = e.stalled ? BUF_STALL : 0u;
}

void arm_out(unsigned n) {
    endpoint &e = usb.out[n];
    if (!e.armed && !e.holding && !e.stalled && (n == 0 || e.open)) {
        arm(n, true, n == 0 ? EP0_MPS : e.max_packet);
    }
}

// ---- Operations the stack calls ------------------------------------------------------------

void dc_attach(bool on) {
    usb.attached = on;
    if (on) {
        // The controller starts only now, so the first bus reset finds the stack ready.
        rp_set_bits(USB_MAIN_CTRL, USB_MAIN_CONTROLLER_EN);
        rp_set_bits(USB_SIE_CTRL, USB_SIE_CTRL_PULLUP_EN);
    } else {
        rp_clr_bits(USB_SIE_CTRL, USB_SIE_CTRL_PULLUP_EN);
    }
}

void dc_set_address(uint8_t address) {
    RP_REG(USB_ADDR_ENDP) = address & 0x7F;
}

void dc_ep_open(uint8_t ep, usb_ep_type type, uint16_t max_packet) {
    unsigned n = ep & 0x0F;
    bool out = (ep & 0x80) == 0;
    if (n == 0 || n >= NUM_EP) {
        return;
    }
    endpoint &e = ep_of(ep);
    e = endpoint{};
    e.open = true;
    e.max_packet = max_packet > 64 ? 64 : max_packet;
    RP_REG(dpram_buf_ctrl(n, out)) = 0;
    RP_REG(dpram_ep_ctrl(n, out)) = EP_CTRL_ENABLE | EP_CTRL_INT_PER_BUFF |
                                    (uint32_t(type) << EP_CTRL_TYPE_SHIFT) |
                                    uint32_t(buffer_of(n, out) - USB_DPRAM);
    if (out) {
        arm_out(n);
    }
}

void dc_ep_close(uint8_t ep) {
    unsigned n = ep & 0x0F;
    bool out = (ep & 0x80) == 0;
    if (n == 0 || n >= NUM_EP) {
        return;
    }
    ep_of(ep) = endpoint{};
    RP_REG(dpram_ep_ctrl(n, out)) = 0;
    RP_REG(dpram_buf_ctrl(n, out)) = 0;
}

void dc_ep_write(uint8_t ep, const uint8_t *data, uint16_t len) {
    unsigned n = ep & 0x0F;
    endpoint &e = usb.in[n];
    uint16_t mps = n == 0 ? EP0_MPS : e.max_packet;
    if (n >= NUM_EP || e.stalled || (n != 0 && !e.open)) {
        return;
    }
    if (len > mps) {
        len = mps;
    }
    copy_to_dpram(buffer_of(n, false), data, len);
    arm(n, false, len);
}

void dc_ep_stall(uint8_t ep, bool on) {
    unsigned n = ep & 0x0F;
    if (n >= NUM_EP) {
        return;
    }
    if (n == 0) {
        // Endpoint 0 stalls both ways; the controller drops the arm at the next setup packet.
        usb.in[0].stalled = usb.out[0].stalled = on;
        if (on) {
            RP_REG(USB_EP_STALL_ARM) = USB_STALL_ARM_EP0_IN | USB_STALL_ARM_EP0_OUT;
            usb.in[0].armed = usb.out[0].armed = false;
            RP_REG(dpram_buf_ctrl(0, false)) = BUF_STALL;
            RP_REG(dpram_buf_ctrl(0, true)) = BUF_STALL;
        } else {
            RP_REG(USB_EP_STALL_ARM) = 0;
            if (!usb.in[0].armed) {
                RP_REG(dpram_buf_ctrl(0, false)) = 0;
            }
            if (!usb.out[0].armed) {
                RP_REG(dpram_buf_ctrl(0, true)) = 0;
            }
        }
        return;
    }
    bool out = (ep & 0x80) == 0;
    endpoint &e = ep_of(ep);
    e.stalled = on;
    e.armed = false;
    e.holding = false;
    RP_REG(dpram_buf_ctrl(n, out)) = on ? BUF_STALL : 0u;
    if (!on) {
        // Clearing a halt starts the endpoint's data toggle again at DATA0.
        e.next_pid = 0;
        if (out) {
            arm_out(n);
        }
    }
}

void dc_wake(void) {
    if (usb.work != nullptr) {
        rtos_event_set(usb.work, EVENT_WORK);
    }
}

const usb_dc_ops chip_ops = {dc_attach,   dc_set_address, dc_ep_open, dc_ep_close,
                             dc_ep_write, dc_ep_stall,    dc_wake,    false};

// ---- The USB thread -------------------------------------------------------------------------

void bus_reset(void) {
    for (unsigned n = 0; n < NUM_EP; n++) {
        usb.in[n] = endpoint{};
        usb.out[n] = endpoint{};
        RP_REG(dpram_buf_ctrl(n, false)) = 0;
        RP_REG(dpram_buf_ctrl(n, true)) = 0;
        if (n != 0) {
            RP_REG(dpram_ep_ctrl(n, false)) = 0;
            RP_REG(dpram_ep_ctrl(n, true)) = 0;
        }
    }
    RP_REG(USB_EP_STALL_ARM) = 0;
    usb.ctrl_valid = false;
    usbd_dc_reset();
}

void setup_packet(const uint8_t setup[8]) {
    // A setup packet ends whatever endpoint 0 was doing; both directions start at DATA1.
    if (usb.in[0].armed) {
        disarm(0, false);
    }
    usb.in[0].stalled = usb.out[0].stalled = false;
    usb.in[0].next_pid = 1;
    usb.ctrl_valid = true;
    usb.ctrl_in = (setup[0] & 0x80) != 0;
    usb.ctrl_length = uint16_t(setup[6] | setup[7] << 8);
    usb.ctrl_out_bytes = usb.ctrl_in_packets = 0;
    // OUT is armed afresh for DATA1: the data or status stage of this transfer.
    usb.out[0].next_pid = 1;
    if (usb.out[0].armed) {
        disarm(0, true);
    }
    arm_out(0);
    usbd_dc_setup(setup);
}

// Endpoint 0 OUT: data of an OUT request, or the status stage of an IN request. A packet of
// neither (a status packet of the transfer the setup packet ended) is dropped.
void ep0_out_done(uint16_t len) {
    const uint8_t *data = reinterpret_cast<const uint8_t *>(USB_DPRAM + DPRAM_EP0_BUF);
    bool take;
    if (!usb.ctrl_valid) {
        take = false;
    } else if (usb.ctrl_in) {
        take = len == 0 && (usb.ctrl_in_packets > 0 || usb.ctrl_length == 0);
    } else {
        take = usb.ctrl_length > 0 && (len > 0 || usb.ctrl_out_bytes > 0) &&
               usb.ctrl_out_bytes < usb.ctrl_length;
    }
    if (take) {
        usb.out[0].next_pid ^= 1;
        usb.ctrl_out_bytes = uint16_t(usb.ctrl_out_bytes + len);
        if (usb.ctrl_in) {
            usb.ctrl_valid = false; // the status stage ends the transfer
        }
        usbd_dc_out(0, len > 0 ? data : nullptr, len);
    }
    arm_out(0);
}

void out_done(unsigned n) {
    endpoint &e = usb.out[n];
    uint32_t ctrl = RP_REG(dpram_buf_ctrl(n, true));
    e.armed = false;
    uint16_t len = uint16_t(ctrl & BUF_LEN_MASK);
    if (n == 0) {
        ep0_out_done(len);
        return;
    }
    if (!e.open || e.stalled) {
        return;
    }
    e.next_pid ^= 1;
    e.holding = true;
    e.held_at = 0;
    e.held_len = len;
}

// Offers held OUT packets to the stack; re-arms the endpoints whose packet it took whole.
void offer_held(void) {
    for (unsigned n = 1; n < NUM_EP; n++) {
        endpoint &e = usb.out[n];
        if (!e.holding) {
            continue;
        }
        const uint8_t *data = reinterpret_cast<const uint8_t *>(buffer_of(n, true));
        size_t left = size_t(e.held_len - e.held_at);
        size_t took = left == 0 ? (usbd_dc_out(uint8_t(n), nullptr, 0), 0)
                                : usbd_dc_out(uint8_t(n), data + e.held_at, left);
        if (!e.holding) {
            continue; // halted or closed meanwhile
        }
        if (took >= left) {
            e.holding = false;
            arm_out(n);
        } else {
            e.held_at = uint16_t(e.held_at + took);
        }
    }
}

void in_done(unsigned n) {
    endpoint &e = usb.in[n];
    if (!e.armed) {
        return; // dropped by a setup packet or a reset
    }
    e.armed = false;
    e.next_pid ^= 1;
    if (n == 0) {
        usb.ctrl_in_packets++;
    }
    usbd_dc_in_done(uint8_t(0x80 | n));
}

void service(void) {
    pending_work w;
    uint32_t key = rtos_irq_lock();
    w.reset = usb.pending.reset;
    w.setup = usb.pending.setup;
    for (int i = 0; i < 8; i++) {
        w.setup_packet[i] = usb.pending.setup_packet[i];
    }
    w.buffers = usb.pending.buffers;
    usb.pending.reset = false;
    usb.pending.setup = false;
    usb.pending.buffers = 0;
    rtos_irq_unlock(key);

    if (w.reset) {
        bus_reset();
    }
    // Finished buffers before the setup packet: on the bus they came first.
    for (unsigned n = 0; n < NUM_EP && w.buffers != 0; n++) {
        if ((w.buffers & (1u << (2 * n))) != 0) {
            in_done(n);
        }
        if ((w.buffers & (2u << (2 * n))) != 0) {
            out_done(n);
        }
        w.buffers &= ~(3u << (2 * n));
    }
    if (w.setup) {
        setup_packet(w.setup_packet);
    }
    usbd_dc_poll();
    offer_held();
}

bool holding_any(void) {
    for (unsigned n = 1; n < NUM_EP; n++) {
        if (usb.out[n].holding) {
            return true;
        }
    }
    return false;
}

// While a packet waits for room the thread looks again every millisecond, as a host's retried
// OUT would arrive: a reader that frees room need not tell the stack (the console does not).
void usb_thread_main(void *) {
    for (;;) {
        rtos_timeout_t wait = holding_any() ? RTOS_TICKS_PER_SEC / 1000 : RTOS_FOREVER;
        rtos_event_wait(usb.work, EVENT_WORK, true, wait);
        service();
    }
}

} // namespace

extern "C" void isr_usbctrl(void) {
    uint32_t status = RP_REG(USB_INTS);
    if ((status & USB_INT_BUS_RESET) != 0) {
        RP_REG(USB_SIE_STATUS) = USB_SIE_BUS_RESET;
        RP_REG(USB_ADDR_ENDP) = 0;
        // Everything before the reset is void.
        usb.pending.reset = true;
        usb.pending.setup = false;
        usb.pending.buffers = 0;
        RP_REG(USB_BUFF_STATUS) = RP_REG(USB_BUFF_STATUS);
    }
    if ((status & USB_INT_BUFF_STATUS) != 0) {
        uint32_t done = RP_REG(USB_BUFF_STATUS);
        RP_REG(USB_BUFF_STATUS) = done;
        usb.pending.buffers |= done;
    }
    if ((status & USB_INT_SETUP_REQ) != 0) {
        uint32_t lo = RP_REG(USB_DPRAM), hi = RP_REG(USB_DPRAM + 4);
        for (int i = 0; i < 4; i++) {
            usb.pending.setup_packet[i] = uint8_t(lo >> (8 * i));
            usb.pending.setup_packet[4 + i] = uint8_t(hi >> (8 * i));
        }
        usb.pending.setup = true;
        RP_REG(USB_SIE_STATUS) = USB_SIE_SETUP_REC;
    }
    if ((status & USB_INT_DEV_SUSPEND) != 0) {
        RP_REG(USB_SIE_STATUS) = USB_SIE_SUSPENDED;
        usb.pending.suspended = true;
    }
    if ((status & USB_INT_DEV_RESUME) != 0) {
        RP_REG(USB_SIE_STATUS) = USB_SIE_RESUME;
        usb.pending.suspended = false;
    }
    rtos_event_set(usb.work, EVENT_WORK);
}

void rp_usb_init(void) {
    // clk_usb (48 MHz from PLL_USB) is running: the layer's clock set-up starts it.
    usb.work = rtos_event_create();
    rp_reset_cycle(RESET_USBCTRL);
    for (uintptr_t at = 0; at < DPRAM_SIZE; at += 4) {
        RP_REG(USB_DPRAM + at) = 0;
    }
    // The on-chip PHY, connected by software; no VBUS sense pin, so VBUS is always there.
    RP_REG(USB_MUXING) = USB_MUXING_TO_PHY | USB_MUXING_SOFTCON;
    RP_REG(USB_PWR) = USB_PWR_VBUS_DETECT | USB_PWR_VBUS_DETECT_OVERRIDE_EN;
    RP_REG(USB_SIE_CTRL) = USB_SIE_CTRL_EP0_INT_1BUF;
    RP_REG(USB_INTE) = USB_INT_BUFF_STATUS | USB_INT_BUS_RESET | USB_INT_SETUP_REQ |
                       USB_INT_DEV_SUSPEND | USB_INT_DEV_RESUME;
    usbd_dc_set_ops(&chip_ops);
    rp_thread_start(&usb_thread, "usb", USB_THREAD_PRIORITY, usb_stack, sizeof usb_stack,
                    usb_thread_main, nullptr);
    rp_irq_clear_pending(IRQ_USBCTRL);
    rp_irq_enable(IRQ_USBCTRL);
}

bool rp_usb_suspended(void) {
    return usb.pending.suspended;
}
