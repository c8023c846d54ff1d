// The device core: descriptors, the standard requests of endpoint 0, configuration and endpoint
// halts; class and interface requests go to the function that owns the interface or endpoint.

#include "rtos/usb/usb_class.h"
#include "rtos/usb/usb_dc.h"
#include "rtos/usb/usb_device.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t EP0_MPS = 64;
constexpr size_t MAX_ENDPOINTS = 16;
constexpr size_t CONFIG_ROOM = 256;
// GET_DESCRIPTOR copies config_desc here without a length check, so this must stay at least
// CONFIG_ROOM. The longest string descriptor, 254 bytes, also fits.
constexpr size_t EP0_ROOM = 256; // the largest reply: the configuration descriptor
// Index 0 answers the language list, 1 to 4 are the fixed strings and 5 to 7 the labels of up to
// three functions.
constexpr uint8_t MAX_STRINGS = 8;

enum : uint8_t {
    REQ_GET_STATUS = 0,
    REQ_CLEAR_FEATURE = 1,
    REQ_SET_FEATURE = 3,
    REQ_SET_ADDRESS = 5,
    REQ_GET_DESCRIPTOR = 6,
    REQ_GET_CONFIGURATION = 8,
    REQ_SET_CONFIGURATION = 9,
    REQ_GET_INTERFACE = 10,
    REQ_SET_INTERFACE = 11,
};
enum : uint8_t { DESC_DEVICE = 1, DESC_CONFIG = 2, DESC_STRING = 3 };
constexpr uint16_t FEATURE_ENDPOINT_HALT = 0;

// An IN request goes DATA_IN, STATUS_OUT, IDLE. An OUT request with data goes DATA_OUT, STATUS_IN,
// IDLE, and one without data starts at STATUS_IN. A new setup packet restarts the sequence from
// any stage.
enum ctrl_stage : uint8_t {
    CTRL_IDLE,
    CTRL_DATA_IN,
    CTRL_DATA_OUT,
    CTRL_STATUS_IN,
    CTRL_STATUS_OUT
};

// busy spans the time from arming an IN packet to usbd_dc_in_done; setting or clearing a halt ends
// it early.
struct ep_state {
    bool open, halted, busy;
    usb_ep_type type;
};

struct device {
    const usb_dc_ops *ops;
    uint16_t vid, pid, bcd_device, langid;
    uint8_t device_class, subclass, protocol;
    bool self_powered, has_config, initialised, enabled;
    uint8_t config_attributes, max_power;
    const char *strings[MAX_STRINGS]; // index 1 manufacturer, 2 product, 3 serial, 4 config
    uint8_t string_count;
    usbd_class *classes[3];
    // next_interface and next_endpoint are the first numbers still free, handed out in the order
    // of registration.
    uint8_t class_count, next_interface, next_endpoint;
    usbd_msg_cb_t msg_cb;
    uint8_t device_desc[18];
    uint8_t config_desc[CONFIG_ROOM];
    size_t config_len;
    // bus state
    uint8_t configuration, pending_address;
    ep_state in[MAX_ENDPOINTS], out[MAX_ENDPOINTS];
    // control transfer in progress
    ctrl_stage stage;
    usb_setup setup;
    uint8_t ep0[EP0_ROOM];
    // For an OUT request ep0_len counts the bytes received so far; for an IN request it is the
    // reply's length and ep0_pos how much of it was handed to the driver.
    size_t ep0_len, ep0_pos;
    bool ep0_zlp;
};

device dev;

usbd_class *const known_classes[] = {&usbd_cdc_acm_class[0], &usbd_cdc_acm_class[1],
                                     &usbd_msc_class};

// USB descriptors carry 16-bit values low byte first, whatever the processor's order.
void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The two directions of a number are separate endpoints: 0x82 is in[2] and 0x02 is out[2].
ep_state *ep_of(uint8_t ep) {
    uint8_t n = ep & 0x0F;
    return (ep & USB_DIR_IN) != 0 ? &dev.in[n] : &dev.out[n];
}

void notify(usbd_msg_type type, int status) {
    if (dev.msg_cb != nullptr) {
        dev.msg_cb(type, status);
    }
}

usbd_class *class_of_interface(uint8_t number) {
    for (uint8_t i = 0; i < dev.class_count; i++) {
        usbd_class *c = dev.classes[i];
        if (number >= c->first_interface && number < c->first_interface + c->interfaces) {
            return c;
        }
    }
    return nullptr;
}

// The direction bit is ignored, since a function owns both directions of its numbers: 0x82 and
// 0x02 lead to the same one.
usbd_class *class_of_endpoint(uint8_t ep) {
    uint8_t n = ep & 0x0F;
    for (uint8_t i = 0; i < dev.class_count; i++) {
        usbd_class *c = dev.classes[i];
        if (n >= c->first_endpoint && n < c->first_endpoint + c->endpoints) {
            return c;
        }
    }
    return nullptr;
}

// Walks the configuration descriptor's endpoint descriptors.
template <typename F> void each_endpoint(F f) {
    for (size_t i = 0; i + 1 < dev.config_len; i += dev.config_desc[i]) {
        const uint8_t *d = &dev.config_desc[i];
        // A zero length would keep the walk at the same place for ever.
        if (d[0] == 0) {
            return;
        }
        // Type 5 is an endpoint descriptor: address in byte 2, transfer type in the low bits of
        // byte 3, packet size in bytes 4 and 5. A bulk IN endpoint 2 gives f(0x82, USB_EP_BULK,
        // 64).
        if (d[1] == 5 && d[0] >= 7) {
            f(d[2], usb_ep_type(d[3] & 3), uint16_t(d[4] | d[5] << 8));
        }
    }
}

// Leaves the old configuration, if there is one, and enters the new one. Functions are disabled
// before their endpoints close and enabled after they open, so they can use their endpoints in
// either call. The callback hears of value 0 as well.
void set_configuration(uint8_t value) {
    if (dev.configuration != 0) {
        for (uint8_t i = 0; i < dev.class_count; i++) {
            dev.classes[i]->api->enable(dev.classes[i], false);
        }
        each_endpoint([](uint8_t ep, usb_ep_type, uint16_t) {
            *ep_of(ep) = ep_state{};
            dev.ops->ep_close(ep);
        });
    }
    dev.configuration = value;
    if (value != 0) {
        each_endpoint([](uint8_t ep, usb_ep_type type, uint16_t mps) {
            *ep_of(ep) = ep_state{true, false, false, type};
            dev.ops->ep_open(ep, type, mps);
        });
        for (uint8_t i = 0; i < dev.class_count; i++) {
            dev.classes[i]->api->enable(dev.classes[i], true);
        }
    }
    notify(USBD_MSG_CONFIGURATION, value);
}

size_t string_descriptor(uint8_t index, uint8_t *out) {
    if (index == 0) {
        out[0] = 4;
        out[1] = DESC_STRING;
        put16(out + 2, dev.langid);
        return 4;
    }
    // string_count stays 0 until usbd_init, so no string is answered earlier. A return of 0 makes
    // the request stall.
    if (index >= dev.string_count || dev.strings[index] == nullptr) {
        return 0;
    }
    const char *text = dev.strings[index];
    size_t n = strlen(text);
    // The length fits one byte because text_ok limits text to 126 characters: 2 + 2 * 126 = 254.
    out[0] = uint8_t(2 + 2 * n);
    out[1] = DESC_STRING;
    for (size_t i = 0; i < n; i++) {
        // Each ASCII byte becomes one UTF-16 unit with a zero high byte, which is why text_ok
        // refuses bytes from 0x80 up.
        put16(out + 2 + 2 * i, uint8_t(text[i]));
    }
    return 2 + 2 * n;
}

// Standard requests. Returns false to stall; IN replies go to dev.ep0.
bool standard_request(const usb_setup &s, size_t *len) {
    uint8_t recipient = s.request_type & USB_RECIP_MASK;
    bool in = (s.request_type & USB_DIR_IN) != 0;
    uint8_t ep = uint8_t(s.index);
    // Bits 4 to 6 of an endpoint address are reserved and must be zero. Endpoint 0 is valid in
    // every state, the others only while configured and open.
    bool ep_valid =
        (ep & 0x70) == 0 && ((ep & 0x0F) == 0 || (dev.configuration != 0 && ep_of(ep)->open));
    bool if_valid = dev.configuration != 0 && class_of_interface(uint8_t(s.index)) != nullptr;
    *len = 0;
    switch (s.request) {
    case REQ_GET_STATUS:
        if (!in || s.value != 0 || s.length != 2) {
            return false;
        }
        // Both bytes start at zero, so an interface, which has no status bits, needs no more than
        // the validity check.
        dev.ep0[0] = dev.ep0[1] = 0;
        if (recipient == USB_RECIP_DEVICE) {
            dev.ep0[0] = dev.self_powered ? 1 : 0;
        } else if (recipient == USB_RECIP_INTERFACE) {
            if (!if_valid) {
                return false;
            }
        } else if (recipient == USB_RECIP_ENDPOINT && ep_valid) {
            dev.ep0[0] = (ep & 0x0F) != 0 && ep_of(ep)->halted ? 1 : 0;
        } else {
            return false;
        }
        *len = 2;
        return true;
    case REQ_CLEAR_FEATURE:
    case REQ_SET_FEATURE: {
        // Only the endpoint halt is a feature here (no remote wake-up, no test modes at
        // full speed).
        if (in || s.length != 0 || recipient != USB_RECIP_ENDPOINT ||
            s.value != FEATURE_ENDPOINT_HALT || !ep_valid) {
            return false;
        }
        bool on = s.request == REQ_SET_FEATURE;
        // Clearing the halt of endpoint 0 succeeds with nothing to do; setting it is refused.
        if ((ep & 0x0F) == 0) {
            return !on; // endpoint 0 halts only for one request
        }
        // The state changes before the function's halt callback runs, because the callback may
        // send at once: acm_halt calls pump, which gives up while the endpoint is halted or busy.
        ep_of(ep)->halted = on;
        ep_of(ep)->busy = false;
        dev.ops->ep_stall(ep, on);
        usbd_class *c = class_of_endpoint(ep);
        if (c != nullptr) {
            c->api->halt(c, ep, on);
        }
        return true;
    }
    case REQ_SET_ADDRESS:
        if (in || recipient != USB_RECIP_DEVICE || s.length != 0 || s.value > 127 || s.index != 0) {
            return false;
        }
        // Bit 7 marks an address as waiting, so that address 0 differs from none: 5 is kept as
        // 0x85 and usbd_dc_in_done passes 5 on. Switching sooner would send the status packet from
        // an address the host does not use yet.
        dev.pending_address = uint8_t(s.value) | 0x80; // taken after the status stage
        return true;
    case REQ_GET_DESCRIPTOR: {
        if (!in || recipient != USB_RECIP_DEVICE) {
            return false;
        }
        // The high byte of the value is the descriptor type and the low byte its index. An unknown
        // type or index leaves the length at 0, which stalls.
        uint8_t type = uint8_t(s.value >> 8), index = uint8_t(s.value);
        if (type == DESC_DEVICE && index == 0) {
            memcpy(dev.ep0, dev.device_desc, sizeof dev.device_desc);
            *len = sizeof dev.device_desc;
        } else if (type == DESC_CONFIG && index == 0) {
            memcpy(dev.ep0, dev.config_desc, dev.config_len);
            *len = dev.config_len;
        } else if (type == DESC_STRING) {
            *len = string_descriptor(index, dev.ep0);
        }
        // A full-speed-only device has no qualifier, other-speed or debug descriptor.
        return *len != 0;
    }
    case REQ_GET_CONFIGURATION:
        if (!in || recipient != USB_RECIP_DEVICE || s.length != 1 || s.value != 0) {
            return false;
        }
        dev.ep0[0] = dev.configuration;
        *len = 1;
        return true;
    case REQ_SET_CONFIGURATION:
        // The values are 0, to leave the configuration, and 1, the number written into the
        // configuration descriptor by usbd_init.
        if (in || recipient != USB_RECIP_DEVICE || s.length != 0 || s.value > 1) {
            return false;
        }
        // Setting the same configuration again resets its endpoints, as a fresh one.
        set_configuration(uint8_t(s.value));
        return true;
    case REQ_GET_INTERFACE:
        if (!in || recipient != USB_RECIP_INTERFACE || s.length != 1 || !if_valid) {
            return false;
        }
        dev.ep0[0] = 0;
        *len = 1;
        return true;
    case REQ_SET_INTERFACE:
        // One alternate setting per interface; selecting it again is allowed.
        return !in && recipient == USB_RECIP_INTERFACE && s.length == 0 && if_valid && s.value == 0;
    default:
        return false; // SET_DESCRIPTOR, SYNCH_FRAME and anything unknown
    }
}

// Runs the request in dev.setup once all its OUT data, if it has some, is in dev.ep0. False makes
// ep0_finish stall. Vendor requests are refused, and class requests need a configuration.
bool dispatch(size_t *len) {
    const usb_setup &s = dev.setup;
    if ((s.request_type & USB_TYPE_MASK) == USB_TYPE_STANDARD) {
        return standard_request(s, len);
    }
    if ((s.request_type & USB_TYPE_MASK) != USB_TYPE_CLASS || dev.configuration == 0) {
        return false;
    }
    usbd_class *c = nullptr;
    uint8_t recipient = s.request_type & USB_RECIP_MASK;
    if (recipient == USB_RECIP_INTERFACE) {
        c = class_of_interface(uint8_t(s.index));
    } else if (recipient == USB_RECIP_ENDPOINT) {
        c = class_of_endpoint(uint8_t(s.index));
    }
    if (c == nullptr) {
        return false;
    }
    // An IN request is told the room it may fill, the smaller of wLength and the buffer; an OUT
    // request is told how many bytes arrived.
    bool in = (s.request_type & USB_DIR_IN) != 0;
    *len = in ? (s.length < EP0_ROOM ? s.length : EP0_ROOM) : dev.ep0_len;
    return c->api->request(c, &s, dev.ep0, len);
}

void ep0_stall(void) {
    dev.stage = CTRL_IDLE;
    dev.ops->ep_stall(0x80, true);
}

// Sends the next packet of an IN reply; ep0_finish starts it and each completion calls it again. A
// 141-byte reply goes out as 64, 64 and 13 bytes, and the call after that finds nothing left and
// waits for the host's status stage.
void ep0_send_next(void) {
    size_t left = dev.ep0_len - dev.ep0_pos;
    size_t n = left < EP0_MPS ? left : EP0_MPS;
    if (n == 0 && !dev.ep0_zlp) {
        dev.stage = CTRL_STATUS_OUT;
        return;
    }
    // A packet shorter than 64 bytes ends the data stage by itself, so no empty one is owed. This
    // also clears the flag when the empty packet is the one being sent.
    if (n == 0 || n < EP0_MPS) {
        dev.ep0_zlp = false;
    }
    dev.in[0].busy = true;
    dev.ops->ep_write(0x80, dev.ep0 + dev.ep0_pos, uint16_t(n));
    dev.ep0_pos += n;
}

void ep0_finish(bool ok, size_t len) {
    if (!ok) {
        ep0_stall();
        return;
    }
    if ((dev.setup.request_type & USB_DIR_IN) != 0) {
        // The host may ask for less than there is, such as the first 9 bytes of the configuration
        // descriptor to learn its total length; it must not get more.
        if (len > dev.setup.length) {
            len = dev.setup.length;
        }
        dev.ep0_len = len;
        dev.ep0_pos = 0;
        // A reply shorter than asked that ends on a full packet needs a zero-length packet.
        dev.ep0_zlp = len < dev.setup.length && len % EP0_MPS == 0;
        dev.stage = CTRL_DATA_IN;
        ep0_send_next();
    } else {
        // A request without IN data is acknowledged by an empty IN packet. It is sent after the
        // request has run, so success is reported only for work that was done.
        dev.stage = CTRL_STATUS_IN;
        dev.in[0].busy = true;
        dev.ops->ep_write(0x80, nullptr, 0);
    }
}

} // namespace

// ---- Configuration ---------------------------------------------------------------------------

void usbd_dc_set_ops(const usb_dc_ops *ops) {
    dev.ops = ops;
}

void usbd_device_set_ids(uint16_t vid, uint16_t pid, uint16_t bcd_device) {
    dev.vid = vid;
    dev.pid = pid;
    dev.bcd_device = bcd_device;
}

int usbd_add_descriptor_lang(uint16_t langid) {
    dev.langid = langid;
    return 0;
}

// Accepts ASCII text of up to 126 characters. The terminator is tested first, so 126 characters
// pass and a 127th is refused.
static bool text_ok(const char *text) {
    if (text == nullptr) {
        return false;
    }
    size_t n = 0;
    for (; text[n] != '\0'; n++) {
        if (uint8_t(text[n]) >= 0x80 || n >= 126) {
            return false;
        }
    }
    return true;
}

int usbd_add_descriptor_string(usbd_string_kind kind, const char *text) {
    if (kind < USBD_STRING_MANUFACTURER || kind > USBD_STRING_SERIAL || !text_ok(text) ||
        dev.initialised) {
        return -EINVAL;
    }
    // The pointer is kept, not the text, so the string must live as long as the device uses it.
    // The kind serves directly as the string index.
    dev.strings[kind] = text;
    return 0;
}

int usbd_add_configuration(uint8_t attributes, uint8_t max_power, const char *text) {
    if (dev.has_config) {
        return -EALREADY;
    }
    // Bit 7 of the attributes is reserved and must be one in a USB 2.0 configuration descriptor.
    if ((text != nullptr && !text_ok(text)) || (attributes & 0x80) == 0) {
        return -EINVAL;
    }
    dev.has_config = true;
    dev.config_attributes = attributes;
    dev.max_power = max_power;
    dev.strings[4] = text;
    return 0;
}

// Looks the name up among the known functions and gives it the next free interface and endpoint
// numbers. The order of calls therefore decides the layout the host sees, and it is fixed once
// usbd_init has run.
int usbd_register_class(const char *name, const char *label) {
    if (dev.initialised) {
        return -EBUSY;
    }
    for (usbd_class *c : known_classes) {
        if (strcmp(c->name, name) != 0) {
            continue;
        }
        if (c->registered) {
            return -EALREADY;
        }
        // The limits are checked before anything is changed, so a refused function leaves the
        // numbering as it was.
        if (dev.next_endpoint + c->endpoints > MAX_ENDPOINTS ||
            dev.class_count >= sizeof dev.classes / sizeof dev.classes[0] ||
            (label != nullptr && (!text_ok(label) || 5 + dev.class_count >= MAX_STRINGS))) {
            return -ENOSPC;
        }
        // Endpoint 0 belongs to the core, so functions start at 1. With both serial functions the
        // first gets interfaces 0 and 1 with endpoints 1 and 2, the second interfaces 2 and 3 with
        // endpoints 3 and 4.
        if (dev.next_endpoint == 0) {
            dev.next_endpoint = 1;
        }
        c->first_interface = dev.next_interface;
        c->first_endpoint = dev.next_endpoint;
        c->label = label;
        c->string_index = 0;
        if (label != nullptr) {
            c->string_index = uint8_t(5 + dev.class_count);
            dev.strings[c->string_index] = label;
        }
        dev.next_interface = uint8_t(dev.next_interface + c->interfaces);
        dev.next_endpoint = uint8_t(dev.next_endpoint + c->endpoints);
        c->registered = true;
        dev.classes[dev.class_count++] = c;
        return 0;
    }
    return -ENOENT;
}

void usbd_device_set_code_triple(uint8_t device_class, uint8_t subclass, uint8_t protocol) {
    dev.device_class = device_class;
    dev.subclass = subclass;
    dev.protocol = protocol;
}

void usbd_self_powered(bool self_powered) {
    // GET_STATUS reads this flag at each request, but the configuration descriptor copies it once
    // in usbd_init, so set it before then to keep the two in agreement.
    dev.self_powered = self_powered;
}

int usbd_msg_register_cb(usbd_msg_cb_t cb) {
    dev.msg_cb = cb;
    return 0;
}

// Builds the device and configuration descriptors once from what was set before; later requests
// copy them as they are. It needs the controller driver and a configuration, and a failed call
// changes nothing.
int usbd_init(void) {
    if (dev.ops == nullptr) {
        return -ENODEV;
    }
    if (!dev.has_config) {
        return -EINVAL;
    }
    if (dev.initialised) {
        return -EALREADY;
    }
    dev.string_count = MAX_STRINGS;
    // A descriptor refers to a string by its index, and 0 means there is none.
    const uint8_t string_or_none[3] = {uint8_t(dev.strings[1] != nullptr ? 1 : 0),
                                       uint8_t(dev.strings[2] != nullptr ? 2 : 0),
                                       uint8_t(dev.strings[3] != nullptr ? 3 : 0)};
    uint8_t *d = dev.device_desc;
    d[0] = 18;
    d[1] = DESC_DEVICE;
    put16(d + 2, 0x0200);
    d[4] = dev.device_class;
    d[5] = dev.subclass;
    d[6] = dev.protocol;
    d[7] = EP0_MPS;
    put16(d + 8, dev.vid);
    put16(d + 10, dev.pid);
    put16(d + 12, dev.bcd_device);
    d[14] = string_or_none[0];
    d[15] = string_or_none[1];
    d[16] = string_or_none[2];
    d[17] = 1;

    uint8_t *c = dev.config_desc;
    // The first 9 bytes are left for the configuration header, which is filled in last because it
    // holds the total length. One serial function gives 9 + 66 = 75 bytes, two give 141.
    size_t len = 9;
    for (uint8_t i = 0; i < dev.class_count; i++) {
        len += dev.classes[i]->api->descriptors(dev.classes[i], c + len, CONFIG_ROOM - len);
    }
    c[0] = 9;
    c[1] = DESC_CONFIG;
    put16(c + 2, uint16_t(len));
    c[4] = dev.next_interface;
    c[5] = 1;
    c[6] = dev.strings[4] != nullptr ? 4 : 0;
    // Bit 6 tells the host that the device is self-powered.
    c[7] = uint8_t(dev.config_attributes | (dev.self_powered ? 0x40 : 0));
    // The unit is 2 mA, so 50 stands for 100 mA.
    c[8] = dev.max_power;
    dev.config_len = len;
    dev.initialised = true;
    return 0;
}

bool usbd_can_detect_vbus(void) {
    return dev.ops != nullptr && dev.ops->vbus_detect;
}

int usbd_enable(void) {
    if (!dev.initialised) {
        return -EPERM;
    }
    if (dev.enabled) {
        return -EALREADY;
    }
    dev.enabled = true;
    dev.ops->attach(true);
    return 0;
}

int usbd_disable(void) {
    if (!dev.initialised) {
        return -EPERM;
    }
    if (!dev.enabled) {
        return -EALREADY;
    }
    dev.enabled = false;
    dev.ops->attach(false);
    return 0;
}

bool usbd_is_configured(void) {
    return dev.configuration != 0;
}

const uint8_t *usbd_device_descriptor(size_t *len) {
    *len = dev.initialised ? sizeof dev.device_desc : 0;
    return dev.device_desc;
}

const uint8_t *usbd_config_descriptor(size_t *len) {
    *len = dev.initialised ? dev.config_len : 0;
    return dev.config_desc;
}

void usbd_reset_all(void) {
    // The configuration is left while the function table still exists, so that each function is
    // disabled and its endpoints are closed before the state is wiped.
    if (dev.initialised && dev.configuration != 0 && dev.ops != nullptr) {
        set_configuration(0);
    }
    // The registered flags live in the functions, not in dev, and must be cleared separately or
    // usbd_register_class would answer -EALREADY.
    for (usbd_class *c : known_classes) {
        c->registered = false;
    }
    // The driver table outlives the reset, so the device can be set up again without installing
    // the driver anew.
    const usb_dc_ops *ops = dev.ops;
    dev = device{};
    dev.ops = ops;
}

// ---- Services for the functions ----------------------------------------------------------------

bool usbd_ep_write(uint8_t ep, const uint8_t *data, size_t len) {
    ep_state *e = ep_of(ep);
    if ((ep & USB_DIR_IN) == 0 || !e->open || e->halted || e->busy || len > USBD_BULK_MPS) {
        return false;
    }
    // Set before the driver is called, because usbd_dc_in_done clears it and must find it set.
    e->busy = true;
    dev.ops->ep_write(ep, data, uint16_t(len));
    return true;
}

bool usbd_ep_busy(uint8_t ep) {
    return ep_of(ep)->busy;
}

// Unlike the host's SET_FEATURE, this does not call the function's halt callback, since the
// function itself asked. Endpoint 0 and closed endpoints are ignored.
void usbd_ep_set_halt(uint8_t ep, bool on) {
    ep_state *e = ep_of(ep);
    if ((ep & 0x0F) == 0 || !e->open) {
        return;
    }
    e->halted = on;
    e->busy = false;
    dev.ops->ep_stall(ep, on);
}

bool usbd_ep_halted(uint8_t ep) {
    return ep_of(ep)->halted;
}

void usbd_wake(void) {
    if (dev.ops != nullptr) {
        dev.ops->wake();
    }
}

// ---- Controller entry points --------------------------------------------------------------------

void usbd_dc_vbus(bool present) {
    notify(present ? USBD_MSG_VBUS_READY : USBD_MSG_VBUS_REMOVED, 0);
}

void usbd_dc_reset(void) {
    if (dev.configuration != 0) {
        set_configuration(0);
    }
    dev.stage = CTRL_IDLE;
    dev.pending_address = 0;
    // Endpoint 0 has no descriptor, so set_configuration does not open it; it becomes open here at
    // each bus reset.
    dev.in[0] = dev.out[0] = ep_state{true, false, false, USB_EP_CONTROL};
    notify(USBD_MSG_RESET, 0);
}

void usbd_dc_setup(const uint8_t setup[8]) {
    usb_setup &s = dev.setup;
    s.request_type = setup[0];
    s.request = setup[1];
    s.value = uint16_t(setup[2] | setup[3] << 8);
    s.index = uint16_t(setup[4] | setup[5] << 8);
    s.length = uint16_t(setup[6] | setup[7] << 8);
    // The new setup packet abandons the old transfer, so no completion may come to clear the flag.
    // The stall of a refused request is lifted as well.
    dev.in[0].busy = false;
    dev.ops->ep_stall(0x80, false);
    dev.ep0_len = dev.ep0_pos = 0;
    // A request with OUT data has to wait until usbd_dc_out has collected it; the others run at
    // once.
    if ((s.request_type & USB_DIR_IN) == 0 && s.length > 0) {
        if (s.length > EP0_ROOM) {
            ep0_stall(); // no request of ours carries that much
            return;
        }
        dev.stage = CTRL_DATA_OUT;
        return;
    }
    size_t len = 0;
    bool ok = dispatch(&len);
    ep0_finish(ok, len);
}

size_t usbd_dc_out(uint8_t ep, const uint8_t *data, size_t len) {
    if ((ep & 0x0F) != 0) {
        ep_state *e = ep_of(ep);
        usbd_class *c = class_of_endpoint(ep);
        // Taking 0 bytes leaves the data with the driver, which offers it again after a later
        // poll.
        if (!e->open || e->halted || c == nullptr) {
            return 0;
        }
        return c->api->out(c, ep, data, len);
    }
    if (dev.stage == CTRL_DATA_OUT) {
        // Bytes beyond wLength are not copied, and usbd_dc_setup refused a wLength above EP0_ROOM,
        // so the copy stays inside dev.ep0.
        size_t room = dev.setup.length - dev.ep0_len;
        size_t n = len < room ? len : room;
        memcpy(dev.ep0 + dev.ep0_len, data, n);
        dev.ep0_len += n;
        // The data stage ends when wLength is reached or a short packet arrives. For 100 bytes, 64
        // and then 36 run the request; 64 and then 10 stop at 74 and stall without running it.
        if (dev.ep0_len == dev.setup.length || n < EP0_MPS) {
            size_t reply = 0;
            bool ok = dev.ep0_len == dev.setup.length && dispatch(&reply);
            ep0_finish(ok, 0);
        }
        return len; // anything past wLength is the host's error; it is dropped
    }
    // The status stage of an IN request, or the host ending its data stage early.
    dev.stage = CTRL_IDLE;
    return len;
}

void usbd_dc_in_done(uint8_t ep) {
    ep_state *e = ep_of(ep);
    // Cleared before the function is told, so that its in_done can arm the next packet straight
    // away.
    e->busy = false;
    if ((ep & 0x0F) != 0) {
        usbd_class *c = class_of_endpoint(ep);
        // A completion that arrives after the endpoint was closed is not passed on.
        if (c != nullptr && e->open) {
            c->api->in_done(c, ep);
        }
        return;
    }
    if (dev.stage == CTRL_DATA_IN) {
        ep0_send_next();
    } else if (dev.stage == CTRL_STATUS_IN) {
        dev.stage = CTRL_IDLE;
        // The status packet has now gone out under the old address, so the new one can take
        // effect.
        if (dev.pending_address != 0) {
            dev.ops->set_address(dev.pending_address & 0x7F);
            dev.pending_address = 0;
        }
    }
}

void usbd_dc_poll(void) {
    // Without a configuration the functions' endpoints are closed, so there is nothing to move.
    if (dev.configuration == 0) {
        return;
    }
    for (uint8_t i = 0; i < dev.class_count; i++) {
        dev.classes[i]->api->poll(dev.classes[i]);
    }
}
