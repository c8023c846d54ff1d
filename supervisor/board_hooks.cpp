// The neutral board, display and USB hooks of this board.

#include "supervisor/board_hooks.h"

void init_rxtx_leds(void) {}
void stack_init(void) {}
void reset_board(void) {}
// A board that makes devices at start-up (its display) replaces this.
[[gnu::weak]] void board_init(void) {}
void reset_port_early(void) {}
void reset_all_pins(void) {}

// Installed by the display framework when it first fills a display slot; until then there is
// nothing to reset, refresh or mark.
static const supervisor_display_hooks_t *display_hooks;

void supervisor_set_display_hooks(const supervisor_display_hooks_t *hooks) {
    display_hooks = hooks;
}

void common_hal_displayio_auto_primary_display(void) {
    if (display_hooks != nullptr) {
        display_hooks->auto_primary_display();
    }
}

void reset_displays(void) {
    if (display_hooks != nullptr) {
        display_hooks->reset();
    }
}

void displayio_background(void) {
    if (display_hooks != nullptr) {
        display_hooks->background();
    }
}

void displayio_gc_collect(void) {
    if (display_hooks != nullptr) {
        display_hooks->gc_collect();
    }
}

// Installed by the first e-paper display; until then no refresh is ever waiting.
static uint32_t (*epaper_refresh_hook)(void);

void supervisor_set_epaper_refresh_hook(uint32_t (*hook)(void)) {
    epaper_refresh_hook = hook;
}

uint32_t maybe_refresh_epaperdisplay(void) {
    return epaper_refresh_hook != nullptr ? epaper_refresh_hook() : 0;
}

void supervisor_workflow_reset(void) {}
void usb_setup_with_vm(void) {}
