// Control command for the board's UART: `uart send HEX` puts bytes on its receive line.

#include "rtos/posix/control/control.h"
#include "rtos/posix/host_devices.h"

// Decodes pairs of hex digits, high digit first, and hands the bytes to the board's UART in one
// call, only once the whole text has proved valid.
static int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool host_control_uart(const std::vector<std::string> &words, std::string *reply) {
    if (words.size() != 3 || words[1] != "send") {
        *reply = "usage: uart send HEX";
        return false;
    }
    const std::string &hex = words[2];
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            break;
        }
        bytes.push_back(uint8_t(hi << 4 | lo));
    }
    // A bad digit ends the loop early and an odd last digit is never read: "4azz" gives one byte,
    // and 1 * 2 is not 4.
    if (hex.size() % 2 != 0 || bytes.size() * 2 != hex.size()) {
        *reply = "uart send needs pairs of hex digits, not " + hex;
        return false;
    }
    host_uart_receive(bytes.data(), bytes.size());
    *reply = std::to_string(bytes.size()) + " bytes";
    return true;
}
