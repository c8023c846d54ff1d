// USB bring-up: the identity strings, the serial functions the boot file switched on, the drive,
// and the device itself, each step reported on the RTOS console.

#include "ports/rtos/usb.h"

#include "rtos/rtos.h"
#include "rtos/usb/usb_device.h"
#include "rtos/usb/usb_msc.h"
#include "ports/rtos/common-hal/usb_cdc/Serial.h"
#include "supervisor/board_hooks.h"

// Runs USB bring-up as one straight pass: strings and ids first, then the serial queues and the
// disk, then the configuration with its classes, and the device last. A failing step prints its
// reason and ends the pass, except that a failed serial start just drops the data port. Who
// enables the device depends on the controller: usb_init does it where VBUS cannot be detected,
// otherwise usb_message does when VBUS appears. The flag below makes repeated calls return at
// once.
static bool started;
static constexpr size_t DATA_RX_QUEUE = 128;

// VBUS comes and goes on a controller that sees it: the device follows.
static void usb_message(usbd_msg_type type, int status) {
    (void)status;
    // A successful enable also falls through to the second test, which its message type then
    // fails, so nothing is printed.
    if (type == USBD_MSG_VBUS_READY && usbd_enable() != 0) {
        printk("Failed to enable device support\n");
    } else if (type == USBD_MSG_VBUS_REMOVED && usbd_disable() != 0) {
        printk("Failed to disable device support\n");
    }
}

void usb_init(void) {
    if (started) {
        return;
    }
    // Set before the first step, so a pass that stops at an error is not tried again by a later
    // call.
    started = true;
    printk("Initializing USB\n");
    printk("Adding language descriptor\n");
    usbd_device_set_ids(0x1209, 0x000C, 0x0100);
    int err = usbd_add_descriptor_lang(0x0409);
    if (err != 0) {
        printk("Failed to initialize language descriptor (%d)\n", err);
        return;
    }
    err = usbd_add_descriptor_string(USBD_STRING_MANUFACTURER, "Quillon Industries LLC");
    if (err != 0) {
        printk("Failed to initialize manufacturer descriptor (%d)\n", err);
        return;
    }
    err = usbd_add_descriptor_string(USBD_STRING_PRODUCT, "Sprig RP2040");
    if (err != 0) {
        printk("Failed to initialize product descriptor (%d)\n", err);
        return;
    }
    // The serial ports the boot file chose, each with its receive queue.
    bool console_enabled = usb_cdc_console_is_enabled();
    bool data_enabled = usb_cdc_data_is_enabled();
    if (!usb_cdc_serial_start(console_enabled, data_enabled, DATA_RX_QUEUE)) {
        data_enabled = false; // no memory for its queue: the data port stays away
    }
    // Gives the drive its lock and registers the disk under the name the mass-storage setup below
    // uses; a disk registered earlier counts as success.
    err = usb_disk_register();
    if (err != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
    printk("Adding Full-Speed configuration\n");
    if (usbd_add_configuration(0x80, 100, "FS Configuration") != 0) {
        printk("Failed to add Full-Speed configuration\n");
        return;
    }
    if (console_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class("cdc_acm_0", "Kelpie Console") != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    // The instance stays cdc_acm_1 even when the console is off and this is the sole serial port.
    if (data_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class("cdc_acm_1", "Kelpie Data") != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    usbd_msc_configure("SELKIE", "Zephyr", "FlashDisk", "0.00");
    err = usbd_register_class("msc_0", nullptr);
    if (err != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return;
    }
    usbd_device_set_code_triple(0xEF, 0x02, 0x01);
    printk("Setting self powered\n");
    usbd_self_powered(false);
    printk("Registering callback\n");
    // Registered before usbd_init, so VBUS messages that follow it find their handler.
    if (usbd_msg_register_cb(usb_message) != 0) {
        printk("Failed to register message callback\n");
        return;
    }
    printk("usbd_init\n");
    if (usbd_init() != 0) {
        printk("Failed to initialize device support\n");
        return;
    }
    printk("USB initialized\n");
    // Here usb_message enables the device once VBUS is ready.
    if (usbd_can_detect_vbus()) {
        return;
    }
    if (usbd_enable() != 0) {
        printk("Failed to enable device support\n");
        return;
    }
    printk("usbd enabled\n");
}

void supervisor_workflow_start(void) {
    usb_init();
}
