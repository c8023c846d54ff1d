#pragma once
// Board and display hooks the supervisor calls at fixed points. On this board without a display
// or extra hardware they do nothing; the display framework replaces the display ones.

#include <cstdint>

void init_rxtx_leds(void);
void stack_init(void);
void reset_board(void);
void board_init(void);
void reset_port_early(void);
void reset_all_pins(void);

// The display slots: at start-up the slot's display becomes primary; after each run the display
// and its bus are reset to show the console; the tick refreshes the display; the collector
// marks what only the slots reach. Each forwards to the display framework's hooks once it has
// installed them (shared-module/displayio/displays.cpp), and does nothing before.
void common_hal_displayio_auto_primary_display(void);
void reset_displays(void);
void displayio_background(void);
void displayio_gc_collect(void);
struct supervisor_display_hooks_t {
    void (*auto_primary_display)(void);
    void (*reset)(void);
    void (*background)(void);
    void (*gc_collect)(void);
};
// hooks stays referenced (static storage); installing it again changes nothing.
void supervisor_set_display_hooks(const supervisor_display_hooks_t *hooks);

// The console terminal on a display: built for a display of that logical size (nothing when it
// exists), its tile storage freed, and whether it exists. Neutral here until the terminal
// arrives.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal(void);
bool supervisor_terminal_started(void);
// The terminal's operations behind the three above (supervisor/terminal.cpp); without them the
// three do nothing.
struct supervisor_terminal_hooks_t {
    void (*start)(uint16_t width_px, uint16_t height_px);
    void (*stop)(void);
    bool (*started)(void);
};
extern const supervisor_terminal_hooks_t supervisor_terminal_hooks;
// displayio.KELPIE_TERMINAL: the static group that shows the console terminal. Outlives every
// run.
struct displayio_group_t;
extern displayio_group_t kelpie_terminal_group;
// Milliseconds until the next e-paper refresh is due; 0 when none is waiting. Forwards to the
// hook the e-paper display installs (epaperdisplay), which refreshes a panel showing the console
// once its interval has passed.
uint32_t maybe_refresh_epaperdisplay(void);
void supervisor_set_epaper_refresh_hook(uint32_t (*hook)(void));

// USB: defaults before the boot file, start of USB and the console after it, per-run hooks.
void usb_set_defaults(void);
void supervisor_workflow_start(void);
void supervisor_workflow_reset(void);
void usb_setup_with_vm(void);
