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

void common_hal_displayio_auto_primary_display(void);
void reset_displays(void);
void displayio_background(void);
void displayio_gc_collect(void);
// Milliseconds until the next e-paper refresh is due; 0 when none is waiting.
uint32_t maybe_refresh_epaperdisplay(void);

// USB: defaults before the boot file, start of USB and the console after it, per-run hooks.
void usb_set_defaults(void);
void supervisor_workflow_start(void);
void supervisor_workflow_reset(void);
void usb_setup_with_vm(void);
