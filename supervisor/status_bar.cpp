// The status bar. Updates from interrupts and other threads are deferred to a background record;
// the bar itself is written on the main thread only.

#include "supervisor/status_bar.h"

#include "kelpie_build.h"

#include "supervisor/background_callback.h"
#include "supervisor/serial.h"
#include "supervisor/serial_port.h"

// Builds a terminal title from a fixed prefix, the run loop's status text and the firmware
// version, and writes it piece by piece with serial_write, so it stays out of the boot capture.
// Deferred requests set a flag and queue one shared background record, whose callback then does
// the normal update. Suspension holds the writing back but keeps the flag, and resuming queues the
// record again so that a held request is carried out.
static bool console_enabled = true;
static bool display_enabled = true;
// Set by the first update that is not suspended and not cleared again, even by init.
static bool updated;
static bool suspended;
static bool forced_dirty;
static background_callback_t status_bar_background_cb;

static constexpr char TITLE_START[] = "\x1b]0;";
static constexpr char TITLE_END[] = "\x1b\\";
static constexpr char SNAKE[] = "\xf0\x9f\x90\x8d";

void supervisor_status_bar_init(void) {
    suspended = false;
    forced_dirty = false;
    console_enabled = true;
    display_enabled = true;
}

void supervisor_status_bar_update(void) {
    if (suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    forced_dirty = false;
    updated = true;
    // The serial channel is the host's terminal: only worth writing while one is attached (the
    // display terminal counting as "connected" must not send titles into a `run`'s output). The
    // display terminal shows the bar on its own top line.
    bool to_console = console_enabled && port_serial_connected();
    bool to_display = display_enabled && serial_display_started();
    if (!to_console && !to_display) {
        return;
    }
    bool console_was_disabled = serial_console_write_disable(!to_console);
    bool display_was_disabled = serial_display_write_disable(!to_display);
    serial_write(TITLE_START);
    serial_write(SNAKE);
    supervisor_execution_status();
    serial_write(" | " KELPIE_VERSION);
    serial_write(TITLE_END);
    serial_console_write_disable(console_was_disabled);
    serial_display_write_disable(display_was_disabled);
}

static void status_bar_background(void *data) {
    (void)data;
    // Only a forced request is written here; an unforced one with no forced request outstanding
    // ends without output.
    if (!suspended && forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_request_update(bool force) {
    if (force) {
        forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_suspend(void) {
    suspended = true;
}

void supervisor_status_bar_resume(void) {
    suspended = false;
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_clear(void) {
    if (!suspended && port_serial_connected()) {
        // The empty title is for the host's terminal only: the display's status line is
        // cleared by its own terminal.
        bool display_was_disabled = serial_display_write_disable(true);
        serial_write(TITLE_START);
        serial_write(TITLE_END);
        serial_display_write_disable(display_was_disabled);
    }
}

bool supervisor_status_bar_get_console(void) {
    return console_enabled;
}

void supervisor_status_bar_set_console(bool enabled) {
    // Tests the old setting, so it must come before the assignment. When switching off, this
    // removes the title, and the update below returns before writing a new one.
    if (updated && console_enabled) {
        supervisor_status_bar_clear();
    }
    console_enabled = enabled;
    supervisor_status_bar_update();
}

bool supervisor_status_bar_get_display(void) {
    return display_enabled;
}

void supervisor_status_bar_set_display(bool enabled) {
    if (updated && display_enabled) {
        serial_display_clear_status_bar();
    }
    display_enabled = enabled;
    supervisor_status_bar_update();
}
