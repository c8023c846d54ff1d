// The "panel" SPI part: a colour display controller with its own frame memory, driven with a
// data/command pin, or without one (no `dc` key) in the 3-wire form: every byte is preceded by
// its data/command bit, nine bits a word, and a partial word is dropped when chip select goes
// high. It follows the column-address, row-address and memory-write commands
// (0x2A/0x2B/0x2C unless the entry names others) with big-endian two-byte addresses (or one
// byte with address_bytes = 1), takes pixels into the window and wraps within it, and shows its
// memory only once it is out of sleep (0x11) and the display is on (0x29). Software reset
// (0x01), sleep in (0x10), display off (0x28) and the reset pin go back to the power-on state.
// The display brightness (0x51, one byte) is kept for `stats`.
// The frame memory may be larger than the visible glass, which then sits at col_offset,
// row_offset in it.
//
// With board_display = true the panel is the board's own display, which the firmware drives
// from start-up (rtos_host_board_display); one panel at most.
//
//   [[spi]] kind = "panel"  name = "tft"  cs = "P_17"  dc = "P_16"  reset = "P_20"
//           width = 240  height = 135  color_depth = 16  png = "tft.png"
//           ram_width = 240  ram_height = 320  col_offset = 40  row_offset = 53

#include "rtos/posix/host_devices.h"
#include "rtos/rtos.h"
#include "rtos/posix/parts/panel_registry.h"
#include "rtos/posix/parts/parts.h"

namespace {
struct spi_panel {
    host_panel *panel;
    int dc_pin;         // -1: the 3-wire form
    uint32_t word_bits; // 3-wire: bits of the word being shifted in, and their count
    uint8_t word_count;
    uint8_t depth; // 16: RGB565 high byte first; 24: RGB888; 8: grey levels; 4: two grey
                   // pixels per byte, the first in the high nibble
    uint8_t address_bytes;
    uint8_t column_command, row_command, write_command;
    uint16_t ram_width, ram_height;
    uint16_t col_offset, row_offset;
    std::vector<uint8_t> ram; // RGB per memory cell
    // Controller state.
    bool sleeping, display_on;
    uint8_t command;
    uint8_t params[4];
    uint8_t param_count;
    uint16_t x_start, x_end, y_start, y_end; // the window, inclusive
    uint16_t x, y;                           // the memory-write cursor
    uint8_t partial[3];
    uint8_t partial_count;
};
} // namespace

static bool shown(const spi_panel *p) {
    return !p->sleeping && p->display_on;
}

// Copies memory cell (mx, my) to the glass when it is visible; the panel's lock is held.
static void show_cell(spi_panel *p, uint32_t mx, uint32_t my) {
    host_panel *panel = p->panel;
    if (mx < p->col_offset || my < p->row_offset) {
        return;
    }
    uint32_t gx = mx - p->col_offset, gy = my - p->row_offset;
    if (gx >= panel->width || gy >= panel->height) {
        return;
    }
    uint8_t *dst = &panel->rgb[(size_t(gy) * panel->width + gx) * 3];
    if (shown(p)) {
        const uint8_t *src = &p->ram[(size_t(my) * p->ram_width + mx) * 3];
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    } else {
        dst[0] = dst[1] = dst[2] = 0;
    }
}

static void show_all(spi_panel *p) {
    for (uint32_t my = 0; my < p->ram_height; my++) {
        for (uint32_t mx = 0; mx < p->ram_width; mx++) {
            show_cell(p, mx, my);
        }
    }
}

static void power_on_state(spi_panel *p) {
    p->sleeping = true;
    p->display_on = false;
    p->command = 0;
    p->param_count = 0;
    p->partial_count = 0;
    p->x_start = p->y_start = 0;
    p->x_end = uint16_t(p->ram_width - 1);
    p->y_end = uint16_t(p->ram_height - 1);
    p->x = p->y = 0;
    p->panel->brightness = -1;
    show_all(p);
}

static void put_pixel(spi_panel *p, uint8_t r, uint8_t g, uint8_t b) {
    p->panel->pixels++;
    if (p->x < p->ram_width && p->y < p->ram_height) {
        uint8_t *cell = &p->ram[(size_t(p->y) * p->ram_width + p->x) * 3];
        cell[0] = r;
        cell[1] = g;
        cell[2] = b;
        show_cell(p, p->x, p->y);
    }
    // Along the row, then down; past the window's end back to its start.
    if (p->x >= p->x_end) {
        p->x = p->x_start;
        p->y = p->y >= p->y_end ? p->y_start : uint16_t(p->y + 1);
    } else {
        p->x++;
    }
}

static void pixel_byte(spi_panel *p, uint8_t byte) {
    switch (p->depth) {
    case 16:
        p->partial[p->partial_count++] = byte;
        if (p->partial_count == 2) {
            uint16_t v = uint16_t(p->partial[0] << 8 | p->partial[1]);
            uint8_t r = uint8_t((v >> 11) & 0x1F), g = uint8_t((v >> 5) & 0x3F),
                    b = uint8_t(v & 0x1F);
            put_pixel(p, uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                      uint8_t(b << 3 | b >> 2));
            p->partial_count = 0;
        }
        return;
    case 24:
        p->partial[p->partial_count++] = byte;
        if (p->partial_count == 3) {
            put_pixel(p, p->partial[0], p->partial[1], p->partial[2]);
            p->partial_count = 0;
        }
        return;
    case 8:
        put_pixel(p, byte, byte, byte);
        return;
    default: { // 4
        uint8_t hi = uint8_t((byte >> 4) * 17), lo = uint8_t((byte & 0x0F) * 17);
        put_pixel(p, hi, hi, hi);
        put_pixel(p, lo, lo, lo);
        return;
    }
    }
}

static void window_param(spi_panel *p, uint8_t byte, bool columns) {
    if (p->param_count >= 2 * p->address_bytes) {
        return; // extra bytes are ignored
    }
    p->params[p->param_count++] = byte;
    if (p->param_count < 2 * p->address_bytes) {
        return;
    }
    uint16_t start, end;
    if (p->address_bytes == 2) {
        start = uint16_t(p->params[0] << 8 | p->params[1]);
        end = uint16_t(p->params[2] << 8 | p->params[3]);
    } else {
        start = p->params[0];
        end = p->params[1];
    }
    if (columns) {
        p->x_start = start;
        p->x_end = end;
    } else {
        p->y_start = start;
        p->y_end = end;
    }
}

static void command_byte(spi_panel *p, uint8_t byte) {
    p->command = byte;
    p->param_count = 0;
    p->partial_count = 0;
    if (byte == p->write_command) {
        p->x = p->x_start;
        p->y = p->y_start;
        p->panel->writes++;
        return;
    }
    if (byte == p->column_command || byte == p->row_command || byte == 0x51) {
        return;
    }
    bool was_shown = shown(p);
    switch (byte) {
    case 0x01: // software reset
        power_on_state(p);
        return;
    case 0x10:
        p->sleeping = true;
        break;
    case 0x11:
        p->sleeping = false;
        break;
    case 0x28:
        p->display_on = false;
        break;
    case 0x29:
        p->display_on = true;
        break;
    default: // other settings (pixel format, memory access, porches, gamma) change nothing here
        return;
    }
    if (was_shown != shown(p)) {
        show_all(p);
    }
}

static void panel_byte(spi_panel *p, bool data, uint8_t mosi) {
    if (!data) {
        command_byte(p, mosi);
    } else if (p->command == p->write_command) {
        pixel_byte(p, mosi);
    } else if (p->command == p->column_command) {
        window_param(p, mosi, true);
    } else if (p->command == p->row_command) {
        window_param(p, mosi, false);
    } else if (p->command == 0x51 && p->param_count++ == 0) {
        p->panel->brightness = mosi;
    }
}

static uint8_t panel_exchange(void *self, uint8_t mosi) {
    spi_panel *p = static_cast<spi_panel *>(self);
    if (p->dc_pin >= 0) {
        bool data = host_gpio_level(p->dc_pin) != 0;
        std::lock_guard<std::mutex> hold(p->panel->lock);
        panel_byte(p, data, mosi);
        return 0xFF; // the controller never drives MISO
    }
    std::lock_guard<std::mutex> hold(p->panel->lock);
    for (int bit = 7; bit >= 0; bit--) {
        p->word_bits = p->word_bits << 1 | uint32_t(mosi >> bit & 1);
        if (++p->word_count == 9) {
            panel_byte(p, (p->word_bits & 0x100) != 0, uint8_t(p->word_bits));
            p->word_bits = 0;
            p->word_count = 0;
        }
    }
    return 0xFF;
}

// Chip select going high ends a 3-wire word half shifted in.
static void panel_select(void *self, bool selected) {
    spi_panel *p = static_cast<spi_panel *>(self);
    if (!selected) {
        std::lock_guard<std::mutex> hold(p->panel->lock);
        p->word_bits = 0;
        p->word_count = 0;
    }
}

static void panel_reset_pin(void *context, int pin, int level) {
    (void)pin;
    spi_panel *p = static_cast<spi_panel *>(context);
    if (level == 0) {
        std::lock_guard<std::mutex> hold(p->panel->lock);
        power_on_state(p);
    }
}

// The board's own display, when a panel is marked as it (set while the description file loads).
static bool has_board_display;
static rtos_host_display_t board_display;

bool rtos_host_board_display(rtos_host_display_t *out) {
    if (has_board_display) {
        *out = board_display;
    }
    return has_board_display;
}

bool host_part_spi_panel(host_part_args *args) {
    int cs, dc, reset;
    int64_t width, height, depth, ram_width, ram_height, col_offset, row_offset, address_bytes;
    int64_t column_command, row_command, write_command;
    std::string name, png;
    bool is_board_display;
    if (!host_args_bool_or(args, "board_display", false, &is_board_display) ||
        !host_args_pin(args, "cs", true, &cs) || !host_args_pin(args, "dc", false, &dc) ||
        !host_args_pin(args, "reset", false, &reset) ||
        !host_args_int(args, "width", 1, 4096, &width) ||
        !host_args_int(args, "height", 1, 4096, &height) ||
        !host_args_int_or(args, "color_depth", 4, 24, 16, &depth) ||
        !host_args_int_or(args, "ram_width", 1, 4096, width, &ram_width) ||
        !host_args_int_or(args, "ram_height", 1, 4096, height, &ram_height) ||
        !host_args_int_or(args, "col_offset", 0, 4095, 0, &col_offset) ||
        !host_args_int_or(args, "row_offset", 0, 4095, 0, &row_offset) ||
        !host_args_int_or(args, "address_bytes", 1, 2, 2, &address_bytes) ||
        !host_args_int_or(args, "column_command", 0, 255, 0x2A, &column_command) ||
        !host_args_int_or(args, "row_command", 0, 255, 0x2B, &row_command) ||
        !host_args_int_or(args, "write_command", 0, 255, 0x2C, &write_command) ||
        !host_args_string(args, "name", false, &name) ||
        !host_args_string(args, "png", false, &png)) {
        return false;
    }
    if (depth != 4 && depth != 8 && depth != 16 && depth != 24) {
        return host_args_fail(args, "color_depth %d is not 4, 8, 16 or 24", int(depth));
    }
    if (col_offset + width > ram_width || row_offset + height > ram_height) {
        return host_args_fail(args, "the glass (offset plus size) does not fit the panel's memory");
    }
    if (is_board_display && has_board_display) {
        return host_args_fail(args, "the board has one display; another panel is marked as it");
    }
    if (is_board_display && (depth != 16 || dc < 0)) {
        return host_args_fail(args, "the board's display is a 16-bit panel with a dc pin");
    }
    if (name.empty()) {
        name = "panel";
    }
    host_panel *panel = host_panel_add(name, uint16_t(width), uint16_t(height), png);
    if (panel == nullptr) {
        return host_args_fail(args, "a panel named %s is already wired", name.c_str());
    }
    spi_panel *p = new spi_panel{};
    p->panel = panel;
    p->dc_pin = dc;
    p->depth = uint8_t(depth);
    p->address_bytes = uint8_t(address_bytes);
    p->column_command = uint8_t(column_command);
    p->row_command = uint8_t(row_command);
    p->write_command = uint8_t(write_command);
    p->ram_width = uint16_t(ram_width);
    p->ram_height = uint16_t(ram_height);
    p->col_offset = uint16_t(col_offset);
    p->row_offset = uint16_t(row_offset);
    p->ram.assign(size_t(ram_width) * size_t(ram_height) * 3, 0);
    power_on_state(p);
    if (reset >= 0) {
        host_gpio_watch(reset, panel_reset_pin, p);
    }
    host_spi_attach(host_spi_device{p, cs, panel_exchange, panel_select});
    if (is_board_display) {
        has_board_display = true;
        board_display = {cs,
                         dc,
                         reset,
                         uint16_t(width),
                         uint16_t(height),
                         int16_t(col_offset),
                         int16_t(row_offset)};
    }
    return true;
}
