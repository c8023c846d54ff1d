#pragma once
// The line between the USB device stack and a device controller driver. The driver fills a
// table of functions (the chip's controller, or a host-board transport that carries the bus to
// a real host) and calls the usbd_dc_* entry points from its one USB context (interrupt or
// thread); the stack never calls them itself. Packets are at most the endpoint's maximum packet
// size; a transport that sees whole transfers hands them over in any size and the stack takes
// what it can.

#include <cstddef>
#include <cstdint>

enum usb_ep_type : uint8_t { USB_EP_CONTROL = 0, USB_EP_ISO = 1, USB_EP_BULK = 2, USB_EP_INT = 3 };

struct usb_dc_ops {
    // The device appears on the bus (pull-up on) or leaves it.
    void (*attach)(bool on);
    // Takes the address the host assigned; called after the request's status stage.
    void (*set_address)(uint8_t address);
    // Opens or closes a non-control endpoint (address with direction bit) when the
    // configuration changes; a closed endpoint answers nothing.
    void (*ep_open)(uint8_t ep, usb_ep_type type, uint16_t max_packet);
    void (*ep_close)(uint8_t ep);
    // Arms IN endpoint `ep` with one packet (copied; `len` <= max packet, 0 for a zero-length
    // packet). usbd_dc_in_done(ep) follows once the host has taken it; never called re-entrantly.
    void (*ep_write)(uint8_t ep, const uint8_t *data, uint16_t len);
    // Stalls or un-stalls an endpoint; a stall of endpoint 0 ends at the next setup packet.
    void (*ep_stall)(uint8_t ep, bool on);
    // Asks the USB context to call usbd_dc_poll() soon: data waits to be sent, or room freed
    // for data the stack refused. Callable from any thread.
    void (*wake)(void);
    // True when the controller sees VBUS and reports it with usbd_dc_vbus().
    bool vbus_detect;
};

// Installs the controller driver; before usbd_init.
void usbd_dc_set_ops(const usb_dc_ops *ops);

// ---- Entry points for the controller driver (its USB context only) -----------------------------

// VBUS appeared or went away (drivers with vbus_detect only).
void usbd_dc_vbus(bool present);
// Bus reset: back to the default state, address 0, unconfigured.
void usbd_dc_reset(void);
// A setup packet arrived on endpoint 0 (8 bytes); it ends any control transfer in progress. The
// driver drops a packet still armed on endpoint 0 before it calls this, as controllers do.
void usbd_dc_setup(const uint8_t setup[8]);
// OUT data arrived on `ep` (0 for endpoint 0's data and status stages). Returns how many bytes
// the stack took; the driver NAKs and offers the rest again after a later usbd_dc_poll().
size_t usbd_dc_out(uint8_t ep, const uint8_t *data, size_t len);
// The host took the packet armed on IN endpoint `ep`.
void usbd_dc_in_done(uint8_t ep);
// Lets the functions move queued data (see usb_dc_ops::wake).
void usbd_dc_poll(void);
