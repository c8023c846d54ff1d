#pragma once
// What a USB function (class instance) offers the device core, and the core's services for it.
// Everything here runs on the controller's USB context, except usbd_wake.

#include <cstddef>
#include <cstdint>

struct usb_setup {
    uint8_t request_type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// Request-type fields.
constexpr uint8_t USB_DIR_IN = 0x80;
constexpr uint8_t USB_TYPE_MASK = 0x60, USB_TYPE_STANDARD = 0x00, USB_TYPE_CLASS = 0x20;
constexpr uint8_t USB_RECIP_MASK = 0x1F, USB_RECIP_DEVICE = 0, USB_RECIP_INTERFACE = 1,
                  USB_RECIP_ENDPOINT = 2;

struct usbd_class;

struct usbd_class_api {
    // Writes the function's descriptors (interface association, interfaces, endpoints) for its
    // first interface and endpoint numbers into `out`; returns their length (<= `room`).
    size_t (*descriptors)(const usbd_class *c, uint8_t *out, size_t room);
    // A class request for one of its interfaces or endpoints. For IN requests fill `data` (room
    // for `*len` bytes) and set `*len`; for OUT requests `data` holds `*len` bytes. Returns false
    // to stall the request.
    bool (*request)(usbd_class *c, const usb_setup *setup, uint8_t *data, size_t *len);
    // The configuration was set (true) or left by reset or SET_CONFIGURATION 0 (false).
    void (*enable)(usbd_class *c, bool on);
    // OUT data on one of its endpoints; returns the bytes taken (the rest is NAKed).
    size_t (*out)(usbd_class *c, uint8_t ep, const uint8_t *data, size_t len);
    // The packet armed on IN endpoint `ep` was taken.
    void (*in_done)(usbd_class *c, uint8_t ep);
    // Queued work may move (see usbd_wake).
    void (*poll)(usbd_class *c);
    // The host set (true) or cleared (false) the halt of `ep`.
    void (*halt)(usbd_class *c, uint8_t ep, bool on);
};

struct usbd_class {
    const char *name;
    const usbd_class_api *api;
    uint8_t interfaces, endpoints; // how many numbers it needs of each
    uint8_t first_interface;       // assigned at registration
    uint8_t first_endpoint;        // endpoint numbers first .. first + endpoints - 1
    uint8_t string_index;          // of its label, 0 for none
    const char *label;
    bool registered;
};

// The instances the stack knows (usb_cdc_acm.cpp, usb_msc.cpp).
extern usbd_class usbd_cdc_acm_class[2];
extern usbd_class usbd_msc_class;

// Arms one IN packet on `ep`; false while the endpoint is busy, halted or closed.
bool usbd_ep_write(uint8_t ep, const uint8_t *data, size_t len);
bool usbd_ep_busy(uint8_t ep);
// Halts an endpoint from the function's side (protocol errors) or lifts it.
void usbd_ep_set_halt(uint8_t ep, bool on);
bool usbd_ep_halted(uint8_t ep);
// Maximum packet size of the device's bulk endpoints at full speed.
constexpr uint16_t USBD_BULK_MPS = 64;
// Asks the USB context to poll the functions soon; callable from any thread.
void usbd_wake(void);
