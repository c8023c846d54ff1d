// Control commands for pins: `pin NAME [0|1|float]` drives a pin from outside or reads its level;
// `encoder A B [+|-]N` turns a quadrature encoder wired to pins A and B by N detents.

#include "rtos/posix/control/control.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/quadrature.h"

#include <cstdlib>
#include <ctime>

// Edges of a hand turning an encoder briskly: 2 ms apart, 8 ms per detent.
static constexpr uint32_t ENCODER_EDGE_SPACING_US = 2000;
static constexpr long MAX_DETENTS = 1000;

static bool pin_named(const std::string &name, int *pin, std::string *reply) {
    *pin = host_gpio_pin_from_name(name.c_str());
    if (*pin < 0) {
        *reply = "unknown pin " + name + " (pins are P_00 to P_29)";
        return false;
    }
    return true;
}

bool host_control_pin(const std::vector<std::string> &words, std::string *reply) {
    int pin;
    if (words.size() < 2 || words.size() > 3) {
        *reply = "usage: pin NAME [0|1|float]";
        return false;
    }
    if (!pin_named(words[1], &pin, reply)) {
        return false;
    }
    if (words.size() == 3) {
        const std::string &v = words[2];
        host_pin_drive drive;
        if (v == "0") {
            drive = HOST_PIN_LOW;
        } else if (v == "1") {
            drive = HOST_PIN_HIGH;
        } else if (v == "float") {
            drive = HOST_PIN_FLOAT;
        } else {
            *reply = "pin level must be 0, 1 or float, not " + v;
            return false;
        }
        host_gpio_drive(pin, drive);
    }
    *reply = words[1] + " " + std::to_string(host_gpio_level(pin));
    return true;
}

static void sleep_until(const timespec &start, uint32_t at_us) {
    timespec t = start;
    t.tv_sec += time_t(at_us / 1000000);
    t.tv_nsec += long(at_us % 1000000) * 1000;
    if (t.tv_nsec >= 1000000000) {
        t.tv_sec++;
        t.tv_nsec -= 1000000000;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

bool host_control_encoder(const std::vector<std::string> &words, std::string *reply) {
    int pins[2];
    if (words.size() != 4) {
        *reply = "usage: encoder PIN_A PIN_B [+|-]DETENTS";
        return false;
    }
    if (!pin_named(words[1], &pins[0], reply) || !pin_named(words[2], &pins[1], reply)) {
        return false;
    }
    if (pins[0] == pins[1]) {
        *reply = "encoder needs two different pins";
        return false;
    }
    const char *text = words[3].c_str();
    char *end;
    long detents = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || detents < -MAX_DETENTS || detents > MAX_DETENTS) {
        *reply = "detents must be a whole number from -1000 to +1000, not " + words[3];
        return false;
    }
    // The contacts close to ground; open, the board's pull-ups hold the pins high.
    std::vector<quadrature_edge> edges = quadrature_turn(
        host_gpio_level(pins[0]), host_gpio_level(pins[1]), int(detents), ENCODER_EDGE_SPACING_US);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (const quadrature_edge &e : edges) {
        sleep_until(start, e.at_us);
        host_gpio_drive(pins[e.pin], e.level ? HOST_PIN_FLOAT : HOST_PIN_LOW);
    }
    *reply = words[1] + " " + words[2] + " " + (detents >= 0 ? "+" : "") + std::to_string(detents);
    return true;
}
