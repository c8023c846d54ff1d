// `--usb usbip:PORT`: the board served over USB/IP on localhost.

#include "rtos/posix/usb_host.h"

#include <cstdio>

bool host_usb_usbip_start(const char *port) {
    fprintf(stderr, "kelpie: --usb usbip:%s: USB/IP is not available yet\n", port);
    return false;
}
