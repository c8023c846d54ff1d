#pragma once
// The USB device stack: one full-speed device with one configuration, built from the functions
// registered before usbd_init (serial ports and a mass-storage function). The port configures it
// once; a controller driver (usb_dc.h) carries it to the host. Portable code: no host headers.

#include <cstddef>
#include <cstdint>

enum usbd_string_kind : uint8_t {
    USBD_STRING_MANUFACTURER = 1,
    USBD_STRING_PRODUCT = 2,
    USBD_STRING_SERIAL = 3,
};

// The stack's device notifications, passed to the message callback on the USB context.
enum usbd_msg_type : uint8_t {
    USBD_MSG_VBUS_READY,
    USBD_MSG_VBUS_REMOVED,
    USBD_MSG_RESET,
    USBD_MSG_CONFIGURATION, // the host set a configuration (value in `status`)
};
typedef void (*usbd_msg_cb_t)(usbd_msg_type type, int status);

// Sets the vendor and product id and the device release (BCD).
void usbd_device_set_ids(uint16_t vid, uint16_t pid, uint16_t bcd_device);
// Sets the language of the string descriptors (0x0409: English, United States). 0 or -errno.
int usbd_add_descriptor_lang(uint16_t langid);
// Sets a device string (ASCII, at most 126 characters; the text must outlive the stack).
// 0, or -EINVAL for a bad kind or text.
int usbd_add_descriptor_string(usbd_string_kind kind, const char *text);
// Adds the full-speed configuration: attributes (0x80 bus powered), maximum power in 2 mA
// units, and its string. 0, or -EALREADY when added before.
int usbd_add_configuration(uint8_t attributes, uint8_t max_power, const char *text);
// Adds the class instance `name` ("cdc_acm_0", "cdc_acm_1", "msc_0") to the configuration
// after those added before; `label` names its interface (null: none). 0, -ENOENT for an
// unknown instance, -EALREADY, -ENOSPC past the endpoint or descriptor budget, -EBUSY after
// usbd_init.
int usbd_register_class(const char *name, const char *label);
// Device class, subclass and protocol of the device descriptor.
void usbd_device_set_code_triple(uint8_t device_class, uint8_t subclass, uint8_t protocol);
void usbd_self_powered(bool self_powered);
// The callback for usbd_msg_type notifications; 0.
int usbd_msg_register_cb(usbd_msg_cb_t cb);
// Builds the descriptors and hands the device to the controller driver. 0, or -ENODEV without a
// driver, -EINVAL without a configuration.
int usbd_init(void);
// True when the controller reports VBUS (then enable on USBD_MSG_VBUS_READY).
bool usbd_can_detect_vbus(void);
// Attaches the device to the bus, or detaches it. 0, or -EPERM before usbd_init.
int usbd_enable(void);
int usbd_disable(void);
// True while the host has the device configured.
bool usbd_is_configured(void);

// The built descriptors (after usbd_init), for drivers that announce the device's layout and
// for tests. Lengths in bytes.
const uint8_t *usbd_device_descriptor(size_t *len);
const uint8_t *usbd_config_descriptor(size_t *len);

// Back to the state before any configuration (tests; a board does this only at reset).
void usbd_reset_all(void);
