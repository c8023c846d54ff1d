// The "memory-lcd" SPI part: the line-write stream of a memory-in-pixel LCD, monochrome or the
// 4-bit colour variant.
//
//   [[spi]] kind = "memory-lcd"  cs = "P_09"  width = 400  height = 240  color = 0
//           name = "memory-lcd"  png = "lcd.png"
//
// Each frame is a line of the trace: "NAME frame N lines L vcom V bad B", B counting address
// bytes outside the panel, non-zero trailers and VCOM levels that did not alternate so far.

#include "rtos/posix/parts/spi_memory_lcd.h"

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/panel_registry.h"
#include "rtos/posix/parts/parts.h"

enum : uint8_t { MODE_WRITE = 0x80, MODE_VCOM = 0x40, MODE_CLEAR = 0x20 };

static uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void host_memory_lcd_init(host_memory_lcd *panel, uint16_t width, uint16_t height, bool color,
                          host_panel *shown) {
    panel->shown = shown;
    panel->width = width;
    panel->height = height;
    panel->color = color;
    panel->stride = uint16_t(color ? (width + 1) / 2 : (width + 7) / 8);
    {
        std::lock_guard<std::mutex> hold(shown->lock);
        shown->rgb.assign(size_t(width) * height * 3, 0xFF);
    }
    panel->pixels.assign(panel->stride, 0);
    panel->state = host_memory_lcd::IDLE;
    panel->frames = panel->lines = panel->stale_vcom = panel->bad_addresses = 0;
    panel->bad_trailers = 0;
    panel->last_vcom = -1;
}

static uint32_t color_of(const host_memory_lcd *panel, unsigned x) {
    if (panel->color) {
        unsigned v = panel->pixels[x / 2] >> (x % 2 == 0 ? 4 : 0);
        return ((v & 8) ? 0xFF0000u : 0) | ((v & 4) ? 0x00FF00u : 0) | ((v & 2) ? 0x0000FFu : 0);
    }
    return (panel->pixels[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFu : 0x000000u;
}

static void show_line(host_memory_lcd *panel) {
    std::lock_guard<std::mutex> hold(panel->shown->lock);
    uint8_t *row = &panel->shown->rgb[size_t(panel->line) * panel->width * 3];
    for (unsigned x = 0; x < panel->width; x++) {
        uint32_t c = color_of(panel, x);
        *row++ = uint8_t(c >> 16);
        *row++ = uint8_t(c >> 8);
        *row++ = uint8_t(c);
    }
    panel->shown->pixels += panel->width;
    panel->lines++;
}

static void end_frame(host_memory_lcd *panel) {
    host_trace("%s frame %u lines %u vcom %d bad %u", panel->shown->name.c_str(),
               unsigned(panel->frames), unsigned(panel->lines), panel->last_vcom,
               unsigned(panel->bad_addresses + panel->bad_trailers + panel->stale_vcom));
}

void host_memory_lcd_select(host_memory_lcd *panel, bool selected) {
    if (selected) {
        panel->state = host_memory_lcd::MODE;
        return;
    }
    if (panel->state != host_memory_lcd::IDLE && panel->state != host_memory_lcd::MODE) {
        end_frame(panel);
    }
    panel->state = host_memory_lcd::IDLE;
}

void host_memory_lcd_byte(host_memory_lcd *panel, uint8_t byte) {
    switch (panel->state) {
    case host_memory_lcd::IDLE:
        return;
    case host_memory_lcd::MODE: {
        int vcom = (byte & MODE_VCOM) != 0;
        if (vcom == panel->last_vcom) {
            panel->stale_vcom++;
        }
        panel->last_vcom = vcom;
        panel->frames++;
        {
            std::lock_guard<std::mutex> hold(panel->shown->lock);
            panel->shown->writes++;
        }
        panel->lines = 0;
        if (byte & MODE_CLEAR) {
            std::lock_guard<std::mutex> hold(panel->shown->lock);
            panel->shown->rgb.assign(panel->shown->rgb.size(), 0xFF);
        }
        // Without the write bit the frame only carries VCOM; what follows is padding.
        panel->state = (byte & MODE_WRITE) ? host_memory_lcd::ADDRESS : host_memory_lcd::IDLE;
        return;
    }
    case host_memory_lcd::ADDRESS: {
        unsigned line = panel->color ? byte : reverse_bits(byte);
        if (line == 0) {
            panel->state = host_memory_lcd::IDLE; // the closing dummy: the frame is over
            end_frame(panel);
            return;
        }
        if (line > panel->height) {
            panel->bad_addresses++;
            panel->state = host_memory_lcd::IDLE;
            return;
        }
        panel->line = uint16_t(line - 1);
        panel->count = 0;
        panel->state = host_memory_lcd::PIXELS;
        return;
    }
    case host_memory_lcd::PIXELS:
        panel->pixels[panel->count++] = byte;
        if (panel->count == panel->stride) {
            panel->state = host_memory_lcd::TRAILER;
        }
        return;
    case host_memory_lcd::TRAILER:
        // The line latches with its trailer, which the panel clocks in and ignores; a stream
        // built right has zeros there.
        if (byte != 0) {
            panel->bad_trailers++;
        }
        show_line(panel);
        panel->state = host_memory_lcd::ADDRESS;
        return;
    }
}

// ---- The description-file entry --------------------------------------------------------------

namespace {
struct memory_lcd_part {
    host_memory_lcd panel;
    int cs;
};
} // namespace

static uint8_t memory_lcd_exchange(void *self, uint8_t mosi) {
    memory_lcd_part *part = static_cast<memory_lcd_part *>(self);
    // The chip select is active high, so the part watches its pin itself.
    if (host_gpio_level(part->cs) != 0) {
        std::lock_guard<std::mutex> hold(part->panel.lock);
        host_memory_lcd_byte(&part->panel, mosi);
    }
    return 0xFF; // the panel has no output
}

static void memory_lcd_cs(void *context, int pin, int level) {
    (void)pin;
    memory_lcd_part *part = static_cast<memory_lcd_part *>(context);
    std::lock_guard<std::mutex> hold(part->panel.lock);
    host_memory_lcd_select(&part->panel, level != 0);
}

bool host_part_spi_memory_lcd(host_part_args *args) {
    int cs;
    int64_t width, height, color;
    std::string name, png;
    if (!host_args_pin(args, "cs", true, &cs) || !host_args_int(args, "width", 1, 1024, &width) ||
        !host_args_int(args, "height", 1, 255, &height) ||
        !host_args_int_or(args, "color", 0, 1, 0, &color) ||
        !host_args_string(args, "name", false, &name) ||
        !host_args_string(args, "png", false, &png)) {
        return false;
    }
    if (name.empty()) {
        name = "memory-lcd";
    }
    host_panel *shown = host_panel_add(name, uint16_t(width), uint16_t(height), png);
    if (shown == nullptr) {
        return host_args_fail(args, "a panel named %s is already wired", name.c_str());
    }
    // The part lives as long as the simulator: the bus and the pin refer to it.
    memory_lcd_part *part = new memory_lcd_part;
    host_memory_lcd_init(&part->panel, uint16_t(width), uint16_t(height), color != 0, shown);
    part->cs = cs;
    host_gpio_watch(cs, memory_lcd_cs, part);
    host_spi_attach(host_spi_device{part, -1, memory_lcd_exchange, nullptr});
    return true;
}
