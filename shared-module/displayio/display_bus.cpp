// The bus adapter: transactions over a display bus, the window commands, and streaming a clipped
// area to the panel in sub-rectangles that fit the refresh buffer.

#include "shared-module/displayio/display_bus.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/displayio/displays.h"

// Carries window commands and pixels to a panel through a table of operations looked up from the
// bus object. A refresh asks the planner how to cut the clipped area, then for each sub-rectangle
// renders it into a stack buffer, sends its window and last its pixels. Window and pixels go out
// in separate transactions, so the bus is released in between. The adapter struct carries the bus,
// its operations and the panel's addressing through all of this, and construct has to fill it
// first.
const displayio_display_bus_ops_t *displayio_display_bus_ops_of(nb_obj_t bus) {
    const displayio_slot_protocol_t *p = displayio_slot_protocol_of(bus);
    return p != nullptr ? p->bus_ops : nullptr;
}

void displayio_display_bus_construct(displayio_display_bus_t *self, nb_obj_t bus,
                                     uint16_t ram_width, uint16_t ram_height, int16_t colstart,
                                     int16_t rowstart, uint16_t set_column_command,
                                     uint16_t set_row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian) {
    const displayio_display_bus_ops_t *ops = displayio_display_bus_ops_of(bus);
    // The table is null both for an object without the slot protocol and for a slot type that
    // offers no bus operations. Raising before the first assignment leaves self as it was.
    if (ops == nullptr) {
        nb_raise_ValueError(NB_ERROR_TEXT("Unsupported display bus type"));
    }
    self->bus = bus;
    self->ops = ops;
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = set_column_command;
    self->row_command = set_row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
}

// A bus released by release_displays keeps its slot with the None type.
static bool bus_alive(const displayio_display_bus_t *self) {
    return self->bus != NB_OBJ_NULL && self->bus != nb_const_none &&
           !nb_obj_is_exact_type(self->bus, &nb_type_NoneType);
}

bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    return bus_alive(self) && self->ops->begin_transaction(self->bus);
}

// Call it only after a begin_transaction that returned true: the operation runs without another
// look at whether the bus is alive.
void displayio_display_bus_end_transaction(displayio_display_bus_t *self) {
    self->ops->end_transaction(self->bus);
}

// A missing or released bus counts as free, so a caller that waits for this does not wait forever;
// begin_transaction is what reports such a bus, by returning false.
bool displayio_display_bus_is_free(displayio_display_bus_t *self) {
    return !bus_alive(self) || self->ops->bus_free(self->bus);
}

void displayio_display_bus_flush(displayio_display_bus_t *self) {
    if (bus_alive(self) && self->ops->flush != nullptr) {
        self->ops->flush(self->bus);
    }
}

void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self) {
    if (bus_alive(self)) {
        self->ops->collect_ptrs(self->bus);
    }
}

// The bytes of one window axis: [command,] start, end (inclusive), one or two bytes each.
static uint32_t window_bytes(const displayio_display_bus_t *self, uint8_t *out, uint16_t command,
                             uint16_t start, uint16_t end, uint16_t ram_size) {
    uint32_t n = 0;
    if (self->data_as_commands) {
        out[n++] = uint8_t(command);
    }
    // The size of the panel's RAM on this axis picks the width, not the coordinate. With a RAM of
    // 128, columns 2 to 127 take two bytes, 02 7F; with 320, columns 0 to 319 take four, 00 00 01
    // 3F in big-endian order.
    if (ram_size < 256) {
        out[n++] = uint8_t(start);
        out[n++] = uint8_t(end);
    } else if (self->address_little_endian) {
        out[n++] = uint8_t(start);
        out[n++] = uint8_t(start >> 8);
        out[n++] = uint8_t(end);
        out[n++] = uint8_t(end >> 8);
    } else {
        out[n++] = uint8_t(start >> 8);
        out[n++] = uint8_t(start);
        out[n++] = uint8_t(end >> 8);
        out[n++] = uint8_t(end);
    }
    return n;
}

// One axis of the window in its own transaction, then its set-current command if there is one.
static void send_axis(displayio_display_bus_t *self, uint16_t command, const uint8_t *data,
                      uint32_t len, uint16_t set_current_command,
                      display_chip_select_behavior_t cs) {
    // A bus that cannot be taken drops this axis without a report; refresh_area learns of a busy
    // bus from its own begin_transaction.
    if (!displayio_display_bus_begin_transaction(self)) {
        return;
    }
    if (self->data_as_commands) {
        self->ops->send(self->bus, DISPLAY_COMMAND, cs, data, len);
    } else {
        uint8_t c = uint8_t(command);
        self->ops->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
        self->ops->send(self->bus, DISPLAY_DATA, cs, data, len);
    }
    self->ops->end_transaction(self->bus);
    if (set_current_command != DISPLAY_NO_COMMAND &&
        displayio_display_bus_begin_transaction(self)) {
        uint8_t c = uint8_t(set_current_command);
        self->ops->send(self->bus, DISPLAY_COMMAND, cs, &c, 1);
        // The start coordinate: the first half of the window bytes, past a leading command.
        uint32_t skip = self->data_as_commands ? 1 : 0;
        self->ops->send(self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, data + skip,
                        (len - skip) / 2);
        self->ops->end_transaction(self->bus);
    }
}

void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self,
                                                displayio_display_core_t *core,
                                                const displayio_area_t *area) {
    // The offsets are added before the division into cells below, so they count pixels. x2 and y2
    // are still exclusive here.
    uint16_t x1 = uint16_t(self->colstart + area->x1);
    uint16_t x2 = uint16_t(self->colstart + area->x2);
    uint16_t y1 = uint16_t(self->rowstart + area->y1);
    uint16_t y2 = uint16_t(self->rowstart + area->y2);
    // Below 8 bits the panel is addressed in cells, not pixels, along the packed axis. With depth
    // 1, one byte per cell and bytes that span rows, rows 16 to 32 become 2 to 4, sent as 2 to 3.
    if (core->colorspace.depth < 8) {
        uint16_t ppc = uint16_t(displayio_display_core_pixels_per_cell(core));
        if (core->colorspace.pixels_in_byte_share_row) {
            x1 = uint16_t(x1 / ppc);
            x2 = uint16_t(x2 / ppc);
        } else {
            y1 = uint16_t(y1 / ppc);
            y2 = uint16_t(y2 / ppc);
        }
    }
    display_chip_select_behavior_t cs = self->data_as_commands || self->always_toggle_chip_select
                                            ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                            : CHIP_SELECT_UNTOUCHED;
    uint8_t data[5];
    uint32_t len;
    if (self->SH1107_addressing) {
        // The column as two nibble commands (in place of the column command when data goes as
        // commands).
        data[0] = uint8_t(0x10 | ((x1 >> 4) & 0x0F));
        // An x1 of 0x25 gives 0x12 for the high nibble and 0x05 for the low one; no end column is
        // sent.
        data[1] = uint8_t(x1 & 0x0F);
        len = 2;
    } else {
        // window_bytes wants an inclusive end, hence the minus 1. The area must not be empty, or
        // the end would lie before the start.
        len = window_bytes(self, data, self->column_command, x1, uint16_t(x2 - 1), self->ram_width);
    }
    send_axis(self, self->column_command, data, len, self->set_current_column_command, cs);
    if (self->SH1107_addressing) {
        // Only a start page is sent, which is why the planner cuts SH1107 areas into strips of 8
        // rows. At depth 1 with one byte per cell and bytes that span rows, row 24 has become 3
        // above and gives 0xB3; pages up to 15 fit the low nibble.
        data[0] = uint8_t(0xB0 | y1);
        len = 1;
    } else {
        len = window_bytes(self, data, self->row_command, y1, uint16_t(y2 - 1), self->ram_height);
    }
    send_axis(self, self->row_command, data, len, self->set_current_row_command, cs);
}

void displayio_display_bus_plan_chunks(const displayio_display_core_t *core,
                                       const displayio_area_t *area, bool SH1107_addressing,
                                       displayio_area_chunks_t *out) {
    const _displayio_colorspace_t &cs = core->colorspace;
    uint32_t width = displayio_area_width(area);
    uint32_t height = displayio_area_height(area);
    uint32_t pixels_per_word = 32u / cs.depth;
    uint32_t pixels_per_buffer = DISPLAYIO_BUFFER_WORDS * pixels_per_word;
    // Below 8 bits, a byte holds pixels of several rows unless they share a row: sub-rectangles
    // then start and end on whole bytes of rows.
    uint32_t row_unit = cs.depth < 8 && !cs.pixels_in_byte_share_row ? 8u / cs.depth : 1u;
    uint32_t rows;
    uint32_t columns = width;
    if (SH1107_addressing) {
        rows = 8;
    } else if (width * height <= pixels_per_buffer) {
        rows = height;
    } else if (width * row_unit <= pixels_per_buffer) {
        // At depth 1 with bytes that span rows, the buffer holds 128 * 32 = 4096 pixels and
        // row_unit is 8. A 128 x 64 area does not fit whole, so rows = 4096 / 128 = 32, already a
        // multiple of 8, and two row chunks cover it.
        rows = pixels_per_buffer / width;
        rows -= rows % row_unit;
    } else {
        // Rows wider than the buffer: column chunks of whole cells, each with its own window.
        rows = row_unit;
        uint32_t ppc = displayio_display_core_pixels_per_cell(core);
        // At depth 16 the buffer holds 256 pixels, so a row of 320 is cut at 256 columns into two
        // chunks, the second 64 wide.
        columns = pixels_per_buffer / rows;
        columns -= columns % ppc;
    }
    if (rows == 0) {
        rows = 1;
    }
    if (columns == 0) {
        columns = 1;
    }
    // An SH1107 page is 8 rows by the width; a narrow buffer cuts it into columns as well.
    if (SH1107_addressing && columns * rows > pixels_per_buffer) {
        columns = pixels_per_buffer / rows;
    }
    out->rows = uint16_t(rows);
    out->columns = uint16_t(columns);
    // Rounds up so that a shorter last strip is counted: 50 rows in strips of 16 give (50 + 15) /
    // 16 = 4. An empty area has no chunks.
    out->row_chunks = uint16_t(height == 0 ? 0 : (height + rows - 1) / rows);
    out->column_chunks = uint16_t(width == 0 ? 0 : (width + columns - 1) / columns);
}

static uint32_t bytes_of_pixels(const _displayio_colorspace_t &cs, uint32_t pixels) {
    // Depth 24 takes three bytes per pixel, depth 1 packs eight pixels into a byte. Below 8 bits
    // the division drops a remainder, so the area must cover whole bytes, which the widening in
    // clip_area provides for.
    return cs.depth >= 8 ? pixels * (cs.depth / 8u) : pixels / (8u / cs.depth);
}

bool displayio_display_bus_refresh_area(displayio_display_bus_t *self,
                                        displayio_display_core_t *core,
                                        const displayio_area_t *area, uint16_t write_command) {
    uint32_t buffer[DISPLAYIO_BUFFER_WORDS];
    uint32_t mask[DISPLAYIO_MASK_WORDS];
    displayio_area_chunks_t plan;
    displayio_display_bus_plan_chunks(core, area, self->SH1107_addressing, &plan);
    for (uint32_t j = 0; j < plan.row_chunks; j++) {
        for (uint32_t k = 0; k < plan.column_chunks; k++) {
            displayio_area_t sub;
            int32_t x1 = area->x1 + int32_t(k * plan.columns);
            int32_t y1 = area->y1 + int32_t(j * plan.rows);
            int32_t x2 = x1 + plan.columns < area->x2 ? x1 + plan.columns : area->x2;
            int32_t y2 = y1 + plan.rows < area->y2 ? y1 + plan.rows : area->y2;
            displayio_area_set(&sub, x1, y1, x2, y2);
            sub.next = nullptr;
            uint32_t pixels = displayio_area_size(&sub);
            uint32_t length = bytes_of_pixels(core->colorspace, pixels);
            // Clears just the mask words this sub-rectangle uses. The most is 4096 pixels at depth
            // 1: 4096 / 32 + 1 = 129 words, the full array. A stale bit would pass for a pixel
            // already drawn.
            memset(mask, 0, (pixels / 32 + 1) * sizeof mask[0]);
            memset(buffer, 0, sizeof buffer);
            // Rendering comes before the transaction for the pixels, so the bus is not held while
            // the scene draws.
            displayio_display_core_fill_area(core, &sub, mask, buffer);
            displayio_display_bus_set_region_to_update(self, core, &sub);
            if (!displayio_display_bus_begin_transaction(self)) {
                return false;
            }
            if (!self->data_as_commands && write_command != DISPLAY_NO_COMMAND) {
                uint8_t c = uint8_t(write_command);
                self->ops->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &c, 1);
            }
            self->ops->send(self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED,
                            reinterpret_cast<const uint8_t *>(buffer), length);
            self->ops->end_transaction(self->bus);
            // Other background work (USB, the file system) goes on during a long refresh.
            nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_ONLY);
        }
    }
    displayio_display_bus_flush(self);
    return true;
}
