// The neutral board, display and USB hooks of this board.

#include "supervisor/board_hooks.h"

void init_rxtx_leds(void) {}
void stack_init(void) {}
void reset_board(void) {}
void board_init(void) {}
void reset_port_early(void) {}
void reset_all_pins(void) {}

void common_hal_displayio_auto_primary_display(void) {}
void reset_displays(void) {}
void displayio_background(void) {}
void displayio_gc_collect(void) {}

uint32_t maybe_refresh_epaperdisplay(void) {
    return 0;
}

void supervisor_workflow_reset(void) {}
void usb_setup_with_vm(void) {}
