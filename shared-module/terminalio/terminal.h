#pragma once
// Terminal: a character-cell terminal drawn by a tile grid whose tiles are font glyphs. Text is
// placed by changing tile indices, and the grid scrolls by moving its top-left cell, never by
// copying rows. A second, one-line grid shows the status line set through the title escape
// (ESC ] 0 ; text ESC \).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/tilegrid.h"

struct terminalio_terminal_obj_t {
    nb_obj_base_t base;
    nb_obj_t font;     // a BuiltinFont or OnDiskFont
    uint16_t cursor_x; // a cell of the scroll area's grid, not a screen line
    uint16_t cursor_y;
    displayio_tilegrid_t *scroll_area; // null: the terminal is stopped
    displayio_tilegrid_t *status_bar;  // or null
    uint16_t status_x;                 // write position in the status bar
    uint16_t status_y;
    uint16_t vt_scroll_top; // the scroll region: 0 and height_in_tiles - 1
    uint16_t vt_scroll_end;
    uint16_t osc_command; // the number of the title-mode command being received
    bool in_osc_command;
};

// Fills both grids with spaces (nothing released) and shows cell row 0, where the cursor starts,
// as the bottom line. font must be a BuiltinFont or OnDiskFont; the grids show its bitmap.
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self,
                                              displayio_tilegrid_t *scroll_area, nb_obj_t font,
                                              displayio_tilegrid_t *status_bar);
// Interprets len bytes of UTF-8 text with the terminal's control characters and escapes. Returns
// len: every byte is consumed (a sequence cut off at the end is dropped), also when stopped.
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data,
                                            size_t len);
// Fills the status bar with spaces, releasing the glyphs it showed.
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
// True while the terminal has a scroll area to draw on.
bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
