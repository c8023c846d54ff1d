#pragma once
// The console terminal on a display: the fixed scene displayio.KELPIE_TERMINAL (scroll area,
// logo, status bar) over the built-in font or an LVGL font from the drive. Its objects and tile
// storage live outside the collected heap, so it survives program runs.

#include <cstdint>

#include "shared-module/terminalio/terminal.h"

// The console's terminal: writes reach it while it is started (it ignores them otherwise).
extern terminalio_terminal_obj_t supervisor_terminal;

// The display framework starts and stops it with its displays (supervisor_terminal_hooks).
// Builds the terminal for a display of width_px x height_px logical pixels; does nothing while
// it is started. Chooses the font (SELKIE_TERMINAL_FONT, else "/fonts/terminal.lvfontbin", else
// the built-in one) and the scale (SELKIE_TERMINAL_SCALE, else 1 or 2 by the width). Leaves the
// terminal stopped when the port heap has no room.
void supervisor_terminal_start(uint16_t width_px, uint16_t height_px);
// Frees the tile storage and detaches both grids; the console font stays loaded.
void supervisor_terminal_stop(void);
bool supervisor_terminal_is_started(void);
// The status bar's display channel: clears the status line.
void supervisor_terminal_clear_status_bar(void);
