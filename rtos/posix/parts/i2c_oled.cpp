// The "oled" I2C part: a monochrome OLED controller with page-addressed memory (8 pages of 128
// columns, one byte a column of 8 rows, the top row in bit 0). Every write starts with control
// bytes: 0x80 or 0xC0 put one command or data byte before the next control byte, 0x00 or 0x40
// make the rest of the write commands or data. It takes the addressing modes (0x20: horizontal,
// vertical, page), column and page windows (0x21, 0x22), the page-mode pointers (0xB0-0xB7,
// 0x00-0x0F, 0x10-0x1F), start line, contrast, inversion, entire-on, segment remap (0xA0/0xA1)
// and scan direction (0xC0/0xC8), and skips the arguments of the timing, scrolling and supply
// commands. The glass is mounted as the usual modules are: with 0xA1 column 0 is at the left,
// with 0xC8 memory row 0 is at the top. Only with the display on (0xAF) does it light. `stats`
// counts the data bits as pixels and the column windows (0x21) as writes.
//
//   [[i2c]] kind = "oled"  name = "oled"  address = 0x3C  width = 128  height = 64
//           png = "oled.png"

#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/panel_registry.h"
#include "rtos/posix/parts/parts.h"

namespace {
struct oled {
    host_panel *panel;
    uint8_t ram[8][128];
    // The write in progress.
    bool expect_control;
    bool single; // the control byte's continuation bit: one byte, then a control byte again
    bool data;
    // A command waiting for its arguments.
    uint8_t command;
    uint8_t args[6];
    uint8_t arg_count, args_needed;
    // Addressing.
    uint8_t mode; // 0 horizontal, 1 vertical, 2 page
    uint8_t col, page, col_start, col_end, page_start, page_end;
    uint8_t start_line;
    bool on, inverse, entire_on, remap, scan_reversed;
};
} // namespace

// Recomputes the glass from memory and settings; the panel's lock is held.
static void show(oled *o) {
    host_panel *panel = o->panel;
    for (uint32_t gy = 0; gy < panel->height; gy++) {
        uint32_t com = o->scan_reversed ? gy : panel->height - 1 - gy;
        uint32_t row = (com + o->start_line) % 64;
        for (uint32_t gx = 0; gx < panel->width; gx++) {
            uint32_t seg = o->remap ? gx : 127 - gx;
            bool lit = (o->ram[row / 8][seg] >> (row % 8) & 1) != 0;
            lit = o->entire_on || (lit != o->inverse);
            uint8_t v = o->on && lit ? 255 : 0;
            uint8_t *px = &panel->rgb[(size_t(gy) * panel->width + gx) * 3];
            px[0] = px[1] = px[2] = v;
        }
    }
}

static void power_on_state(oled *o) {
    o->expect_control = true;
    o->command = 0;
    o->arg_count = o->args_needed = 0;
    o->mode = 2;
    o->col = o->page = 0;
    o->col_start = 0;
    o->col_end = 127;
    o->page_start = 0;
    o->page_end = 7;
    o->start_line = 0;
    o->on = o->inverse = o->entire_on = o->remap = o->scan_reversed = false;
}

// Arguments each command takes (those not listed take none).
static uint8_t argument_count(uint8_t command) {
    switch (command) {
    case 0x81: // contrast
    case 0x20: // addressing mode
    case 0x8D: // charge pump
    case 0xA8: // multiplex ratio
    case 0xD3: // display offset
    case 0xD5: // clock
    case 0xD9: // pre-charge
    case 0xDA: // COM pins
    case 0xDB: // VCOMH level
        return 1;
    case 0x21: // column window
    case 0x22: // page window
    case 0xA3: // vertical scroll area
        return 2;
    case 0x29: // vertical and horizontal scroll
    case 0x2A:
        return 5;
    case 0x26: // horizontal scroll
    case 0x27:
        return 6;
    default:
        return 0;
    }
}

static void run_command(oled *o) {
    uint8_t c = o->command;
    const uint8_t *a = o->args;
    switch (c) {
    case 0x20:
        o->mode = a[0] & 3;
        break;
    case 0x21:
        o->col_start = o->col = a[0] & 0x7F;
        o->col_end = a[1] & 0x7F;
        o->panel->writes++; // windows are what `stats` counts here
        break;
    case 0x22:
        o->page_start = o->page = a[0] & 7;
        o->page_end = a[1] & 7;
        break;
    case 0xA0:
    case 0xA1:
        o->remap = c == 0xA1;
        break;
    case 0xA4:
    case 0xA5:
        o->entire_on = c == 0xA5;
        break;
    case 0xA6:
    case 0xA7:
        o->inverse = c == 0xA7;
        break;
    case 0xAE:
    case 0xAF:
        o->on = c == 0xAF;
        break;
    case 0xC0:
    case 0xC8:
        o->scan_reversed = c == 0xC8;
        break;
    default:
        if (c >= 0x40 && c <= 0x7F) {
            o->start_line = c & 0x3F;
        } else if (c >= 0xB0 && c <= 0xB7) {
            o->page = c & 7;
        } else if (c <= 0x0F) {
            o->col = uint8_t((o->col & 0xF0) | c);
        } else if (c >= 0x10 && c <= 0x1F) {
            o->col = uint8_t(((c & 0x07) << 4) | (o->col & 0x0F));
        }
        return; // nothing shown changes
    }
    show(o);
}

static void command_byte(oled *o, uint8_t byte) {
    if (o->arg_count < o->args_needed) {
        o->args[o->arg_count++] = byte;
    } else {
        o->command = byte;
        o->arg_count = 0;
        o->args_needed = argument_count(byte);
    }
    if (o->arg_count == o->args_needed) {
        run_command(o);
    }
}

static void data_byte(oled *o, uint8_t byte) {
    o->panel->pixels += 8;
    if (o->col < 128) {
        o->ram[o->page][o->col] = byte;
    }
    switch (o->mode) {
    case 0: // horizontal: along the page, then to the next page of the window
        if (o->col >= o->col_end) {
            o->col = o->col_start;
            o->page = o->page >= o->page_end ? o->page_start : uint8_t(o->page + 1);
        } else {
            o->col++;
        }
        break;
    case 1: // vertical: down the pages, then the next column
        if (o->page >= o->page_end) {
            o->page = o->page_start;
            o->col = o->col >= o->col_end ? o->col_start : uint8_t(o->col + 1);
        } else {
            o->page++;
        }
        break;
    default: // page: along the page only, wrapping at its end
        o->col = o->col >= 127 ? o->col_start : uint8_t(o->col + 1);
        break;
    }
}

static bool oled_start(void *self, bool read) {
    oled *o = static_cast<oled *>(self);
    std::lock_guard<std::mutex> hold(o->panel->lock);
    o->expect_control = true;
    return !read; // this controller cannot be read over I2C
}

static bool oled_write(void *self, uint8_t byte) {
    oled *o = static_cast<oled *>(self);
    std::lock_guard<std::mutex> hold(o->panel->lock);
    if (o->expect_control) {
        o->single = (byte & 0x80) != 0;
        o->data = (byte & 0x40) != 0;
        o->expect_control = false;
        return true;
    }
    if (o->data) {
        data_byte(o, byte);
    } else {
        command_byte(o, byte);
    }
    o->expect_control = o->single;
    return true;
}

static uint8_t oled_read(void *self) {
    (void)self;
    return 0xFF;
}

static void oled_stop(void *self) {
    oled *o = static_cast<oled *>(self);
    std::lock_guard<std::mutex> hold(o->panel->lock);
    show(o); // what the write drew appears once it ends
    o->expect_control = true;
}

bool host_part_i2c_oled(host_part_args *args) {
    int64_t address, width, height;
    std::string name, png;
    if (!host_args_int_or(args, "address", 0x08, 0x77, 0x3C, &address) ||
        !host_args_int_or(args, "width", 1, 128, 128, &width) ||
        !host_args_int_or(args, "height", 8, 64, 64, &height) ||
        !host_args_string(args, "name", false, &name) ||
        !host_args_string(args, "png", false, &png)) {
        return false;
    }
    if (height != 32 && height != 64) {
        return host_args_fail(args, "height %d is not 32 or 64", int(height));
    }
    if (name.empty()) {
        name = "oled";
    }
    host_panel *panel = host_panel_add(name, uint16_t(width), uint16_t(height), png);
    if (panel == nullptr) {
        return host_args_fail(args, "a panel named %s is already wired", name.c_str());
    }
    oled *o = new oled{};
    o->panel = panel;
    power_on_state(o);
    if (!host_i2c_attach(uint16_t(address),
                         host_i2c_target{o, oled_start, oled_write, oled_read, oled_stop})) {
        delete o;
        return host_args_fail(args, "address 0x%02x is taken by another part", unsigned(address));
    }
    return true;
}
