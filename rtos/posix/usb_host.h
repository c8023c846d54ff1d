#pragma once
// The host board's USB controller: transfers from a real USB host (through usb-redir or USB/IP)
// are turned into the packets a device controller sees, on one USB thread per transport. Each
// transport owns its connection and calls these from that thread only. Host-only.

#include <cstddef>
#include <cstdint>

enum host_usb_status : uint8_t {
    HOST_USB_OK,
    HOST_USB_STALL,
    HOST_USB_CANCELLED,
    HOST_USB_BABBLE,
};

// How a transport hears that a transfer it submitted has ended. `data` is valid for the call.
struct host_usb_link {
    void (*in_done)(uint64_t id, uint8_t ep, host_usb_status status, const uint8_t *data,
                    size_t len);
    void (*out_done)(uint64_t id, uint8_t ep, host_usb_status status, size_t len);
    // The firmware attached or detached the device (from any thread); the transport announces
    // it from its own thread once it sees host_usb_attached() change.
    void (*attach_changed)(void);
};

// Installs the board's USB controller with no host attached (a board on a charger); before the
// firmware starts. False after printing a one-line error.
bool host_usb_init(void);
// Starts `--usb KIND:ARG` ("redir:PATH", "usbip:PORT"); false after printing a one-line error.
bool host_usb_start(const char *transport);
// True when a host transport carries the console (the terminal then carries nothing).
bool host_usb_active(void);

// For the transports:
void host_usb_set_link(const host_usb_link *link);
// File descriptor that becomes readable when the firmware has work for the USB thread; drain
// it with host_usb_drain_wake().
int host_usb_wake_fd(void);
void host_usb_drain_wake(void);
bool host_usb_attached(void);
// A control transfer, answered at once: the reply (IN, at most `room` bytes) and its length.
host_usb_status host_usb_control(const uint8_t setup[8], const uint8_t *out, uint8_t *reply,
                                 size_t room, size_t *len);
void host_usb_submit_in(uint64_t id, uint8_t ep, size_t len);
void host_usb_submit_out(uint64_t id, uint8_t ep, const uint8_t *data, size_t len);
// Removes a pending transfer; true (and its endpoint) when it was still pending.
bool host_usb_cancel(uint64_t id, uint8_t *ep);
// Bus reset, and the end of a connection: pending transfers are dropped unanswered.
void host_usb_bus_reset(void);
// Moves data between pending transfers and the stack; returns the poll time-out (ms) the loop
// should use: short while OUT data waits for room.
int host_usb_service(void);
