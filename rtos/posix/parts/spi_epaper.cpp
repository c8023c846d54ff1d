// The "epaper" SPI part: command decoding, the address window and cursor, the RAM planes, the
// refresh that turns the planes into the shown picture, and the busy pin.
//
//   [[spi]] kind = "epaper"  cs = "P_09"  dc = "P_10"  busy = "P_11"  reset = "P_12"
//           width = 200  height = 200  colors = "mono"  ink = 0xFF0000  ink2 = 0xFFFF00
//           black_ram = 0x24  color_ram = 0x26  refresh = 0x20
//           column_window = 0x44  row_window = 0x45  column_cursor = 0x4E  row_cursor = 0x4F
//           address_little_endian = 1  black_inverted = 0  color_inverted = 0
//           busy_ms = 100  busy_level = 1  busy_after = [0x12]  command_busy_ms = 10
//           name = "epaper"  png = "epaper.png"
//
// Every command, every refresh and every command ignored while busy is a line of the trace,
// headed by the panel's name.

#include "rtos/posix/parts/spi_epaper.h"

#include "rtos/posix/host_board.h"
#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/panel_registry.h"
#include "rtos/posix/parts/parts.h"

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <thread>

// Simulates an e-paper controller on the SPI bus: bytes become commands, window and cursor moves
// or RAM writes, and a refresh paints the RAM planes into the shared picture. A bus byte enters
// through epaper_exchange, which reads the data/command pin and runs host_epaper_byte under the
// panel's lock. When that returns true, the busy pin is driven and the busy_timer thread is woken
// to release it at the deadline, measured on the monotonic clock. Locks nest one way: the panel's
// first, then the shown picture's. host_part_spi_epaper initialises the panel before the timer
// thread and the bus can reach it.
static uint64_t now_ns(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

bool host_epaper_init(host_epaper *panel, const host_epaper_config &config, host_panel *shown,
                      const char **problem) {
    panel->config = config;
    panel->shown = shown;
    switch (config.colors) {
    case EPAPER_FOURCOLOR:
        panel->depth = 2;
        break;
    case EPAPER_SEVENCOLOR:
    case EPAPER_SIXCOLOR:
        panel->depth = 4;
        break;
    default:
        panel->depth = 1;
        break;
    }
    // Depth stays 1 for these two kinds: their second bit per pixel comes from planes[1], not from
    // a wider pixel.
    bool two_planes = config.colors == EPAPER_GRAY || config.colors == EPAPER_TRICOLOR;
    if (two_planes && config.color_ram == EPAPER_NO_COMMAND) {
        *problem = "this kind of colors needs color_ram";
        return false;
    }
    // pixel_color reads planes[1] only for the two-plane kinds, so data sent to a colour RAM would
    // never show in the others.
    if (!two_planes && config.color_ram != EPAPER_NO_COMMAND) {
        *problem = "color_ram is only for colors = \"gray\" or \"tricolor\"";
        return false;
    }
    // Rows are padded to whole bytes: a width of 122 at depth 1 gives (122 + 7) / 8 = 16 bytes,
    // the last 6 bits unused.
    unsigned ppb = 8u / panel->depth;
    panel->stride = uint16_t((config.width + ppb - 1) / ppb);
    for (int p = 0; p < 2; p++) {
        panel->planes[p].assign(size_t(panel->stride) * config.height, 0);
    }
    {
        std::lock_guard<std::mutex> hold(shown->lock);
        shown->rgb.assign(size_t(config.width) * config.height * 3, 0xFF);
    }
    panel->busy_until_ns = 0;
    panel->refreshes = 0;
    panel->ignored_commands = 0;
    // The reset derives the full window from stride and config.height, so both must be set before
    // it runs.
    host_epaper_reset(panel);
    return true;
}

// The caller holds the panel's lock once the part is wired. The window opens to the whole RAM,
// with both ends inclusive and x counted in bytes, not pixels.
void host_epaper_reset(host_epaper *panel) {
    panel->command = EPAPER_NO_COMMAND;
    panel->arg_count = 0;
    panel->writing = -1;
    panel->window_x1 = 0;
    panel->window_x2 = uint16_t(panel->stride - 1);
    panel->window_y1 = 0;
    panel->window_y2 = uint16_t(panel->config.height - 1);
    panel->cursor_x = 0;
    panel->cursor_y = 0;
}

// The value of pixel `x` of row `y` in `plane`: `depth` bits, the leftmost pixel in the top bits.
static unsigned plane_pixel(const host_epaper *panel, int plane, unsigned x, unsigned y) {
    unsigned ppb = 8u / panel->depth;
    uint8_t byte = panel->planes[plane][size_t(y) * panel->stride + x / ppb];
    // At depth 2, pixel 5 is in byte 1 of its row; the shift is (4 - 1 - 1) * 2 = 4, so bits 5 and
    // 4 hold it.
    unsigned shift = (ppb - 1 - x % ppb) * panel->depth;
    return (byte >> shift) & ((1u << panel->depth) - 1);
}

static constexpr uint32_t SEVEN_INKS[8] = {0x000000, 0xFFFFFF, 0x00FF00, 0x0000FF,
                                           0xFF0000, 0xFFFF00, 0xFF8000, 0xFFFFFF};
static constexpr uint32_t SIX_INKS[8] = {0x000000, 0xFFFFFF, 0xFFFF00, 0xFF0000,
                                         0xFFFFFF, 0x0000FF, 0x00FF00, 0xFFFFFF};

// Kinds with one multi-bit plane look their value up in a palette; the others combine one bit of
// each plane they use, after undoing any configured inversion.
static uint32_t pixel_color(const host_epaper *panel, unsigned x, unsigned y) {
    const host_epaper_config &c = panel->config;
    unsigned v = plane_pixel(panel, 0, x, y);
    switch (c.colors) {
    case EPAPER_FOURCOLOR: {
        const uint32_t inks[4] = {0x000000, 0xFFFFFF, c.ink, c.ink2};
        return inks[v];
    }
    case EPAPER_SEVENCOLOR:
        // A 4-bit value can reach 15 but the table has 8 entries; the mask drops the top bit, so 9
        // reads entry 1.
        return SEVEN_INKS[v & 7];
    case EPAPER_SIXCOLOR:
        return SIX_INKS[v & 7];
    default:
        break;
    }
    unsigned black = c.black_inverted ? v ^ 1 : v;
    if (c.colors == EPAPER_MONO) {
        return black ? 0xFFFFFF : 0x000000;
    }
    unsigned colour = plane_pixel(panel, 1, x, y);
    colour = c.color_inverted ? colour ^ 1 : colour;
    if (c.colors == EPAPER_TRICOLOR) {
        // The ink wins over the black plane: a set colour bit hides whatever the black plane holds
        // for that pixel.
        return colour ? c.ink : black ? 0xFFFFFF : 0x000000;
    }
    // Spreads the 2-bit level over 0 to 255, then copies it to all three channels: black 1 and
    // colour 0 give 2 * 0x55 = 0xAA, so 0xAAAAAA.
    uint32_t level = (black << 1 | colour) * 0x55u;
    return level * 0x010101u;
}

// Repaints the whole picture, whatever the window is. The picture's lock is held throughout, so
// other holders of that lock never see a half-painted one.
static void refresh(host_epaper *panel) {
    std::lock_guard<std::mutex> hold(panel->shown->lock);
    uint8_t *rgb = panel->shown->rgb.data();
    for (unsigned y = 0; y < panel->config.height; y++) {
        for (unsigned x = 0; x < panel->config.width; x++) {
            uint32_t c = pixel_color(panel, x, y);
            *rgb++ = uint8_t(c >> 16);
            *rgb++ = uint8_t(c >> 8);
            *rgb++ = uint8_t(c);
        }
    }
    panel->shown->writes++;
    panel->refreshes++;
    host_trace("%s refresh %u", panel->shown->name.c_str(), unsigned(panel->refreshes));
}

// An address of one byte, or two when the RAM's extent in that direction needs them.
static unsigned address_bytes(unsigned extent) {
    return extent >= 256 ? 2 : 1;
}

static uint16_t address(const host_epaper *panel, const uint8_t *b, unsigned bytes) {
    if (bytes == 1) {
        return b[0];
    }
    // With the low byte first, 0x2B 0x01 is row 299; with the high byte first the same row is sent
    // as 0x01 0x2B.
    return panel->config.little_endian ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
}

// A window or cursor command whose arguments are complete.
static void position_argument(host_epaper *panel) {
    const host_epaper_config &c = panel->config;
    unsigned xb = address_bytes(c.width), yb = address_bytes(c.height);
    uint16_t cmd = panel->command;
    if (cmd == c.column_window && panel->arg_count == 2 * xb) {
        panel->window_x1 = address(panel, panel->args, xb);
        panel->window_x2 = address(panel, panel->args + xb, xb);
        // Setting a window also moves the cursor to its start, so a cursor command sent before the
        // window command loses its effect in that direction.
        panel->cursor_x = panel->window_x1;
    } else if (cmd == c.row_window && panel->arg_count == 2 * yb) {
        panel->window_y1 = address(panel, panel->args, yb);
        panel->window_y2 = address(panel, panel->args + yb, yb);
        panel->cursor_y = panel->window_y1;
    } else if (cmd == c.column_cursor && panel->arg_count == xb) {
        panel->cursor_x = address(panel, panel->args, xb);
    } else if (cmd == c.row_cursor && panel->arg_count == yb) {
        panel->cursor_y = address(panel, panel->args, yb);
    }
}

// RAM data: stored at the cursor, which moves along the window's row and then down a row,
// wrapping inside the window. Bytes outside the RAM are lost, as on the controller.
static void ram_byte(host_epaper *panel, uint8_t byte) {
    // The cursor still advances when the byte is dropped, so later bytes keep their places even if
    // the window reaches past the RAM.
    if (panel->cursor_x < panel->stride && panel->cursor_y < panel->config.height) {
        panel->planes[panel->writing][size_t(panel->cursor_y) * panel->stride + panel->cursor_x] =
            byte;
    }
    // Only the first plane counts, or a picture sent to two planes would count its pixels twice.
    // One byte is 8 pixels at depth 1 and 2 at depth 4.
    if (panel->writing == 0) {
        std::lock_guard<std::mutex> hold(panel->shown->lock);
        panel->shown->pixels += 8u / panel->depth;
    }
    // A row ends at the window's edge or the RAM's, whichever comes first. With a stride of 25 and
    // a full window, the byte at column 24 sends the cursor to column 0 of the next row, and from
    // the last row back to the first.
    if (panel->cursor_x >= panel->window_x2 || panel->cursor_x >= panel->stride - 1) {
        panel->cursor_x = panel->window_x1;
        panel->cursor_y =
            panel->cursor_y >= panel->window_y2 ? panel->window_y1 : uint16_t(panel->cursor_y + 1);
    } else {
        panel->cursor_x++;
    }
}

// Must be called with the panel's lock held when the timer thread is running; it takes no panel
// lock itself.
bool host_epaper_byte(host_epaper *panel, uint8_t byte, bool data, uint64_t now) {
    const host_epaper_config &c = panel->config;
    if (panel->busy_until_ns != 0 && now < panel->busy_until_ns) {
        if (!data) {
            panel->ignored_commands++;
            host_trace("%s busy: command 0x%02x ignored", panel->shown->name.c_str(),
                       unsigned(byte));
        }
        // Forgetting the current command also drops the data that follows an ignored one, even if
        // the busy period ends before that data arrives.
        panel->command = EPAPER_NO_COMMAND;
        panel->writing = -1;
        return false;
    }
    panel->busy_until_ns = 0;
    if (data) {
        if (panel->writing >= 0) {
            // The bound keeps surplus data inside args: once all 8 bytes are used, further ones
            // are discarded.
            ram_byte(panel, byte);
        } else if (panel->command != EPAPER_NO_COMMAND && panel->arg_count < sizeof panel->args) {
            panel->args[panel->arg_count++] = byte;
            position_argument(panel);
        }
        return false;
    }
    host_trace("%s cmd 0x%02x", panel->shown->name.c_str(), unsigned(byte));
    panel->command = byte;
    panel->arg_count = 0;
    panel->writing = -1;
    // An absent color_ram is 256, which no byte equals, so it needs no test of its own.
    if (byte == c.black_ram || byte == c.color_ram) {
        // Each RAM write starts at the cursor, which the window commands set; a controller
        // without them starts every write at the first byte of its RAM.
        panel->writing = byte == c.black_ram ? 0 : 1;
        if (c.column_window == EPAPER_NO_COMMAND && c.row_window == EPAPER_NO_COMMAND &&
            c.column_cursor == EPAPER_NO_COMMAND && c.row_cursor == EPAPER_NO_COMMAND) {
            panel->cursor_x = panel->window_x1;
            panel->cursor_y = panel->window_y1;
        }
        return false;
    }
    uint32_t busy_ms = 0;
    if (byte == c.refresh) {
        refresh(panel);
        busy_ms = c.busy_ms;
    } else {
        // The refresh command never gets here, so listing it in busy_after does not replace its
        // busy_ms.
        for (uint8_t b : c.busy_after) {
            if (b == byte) {
                busy_ms = c.command_busy_ms;
            }
        }
    }
    // A configured time of 0 means no busy period at all: the pin does not move and the next
    // command is accepted at once.
    if (busy_ms == 0) {
        return false;
    }
    panel->busy_until_ns = now + uint64_t(busy_ms) * 1000000ull;
    return true;
}

// ---- The description-file entry --------------------------------------------------------------

namespace {
// panel.lock guards the panel and is the mutex that wake waits with. The pins and busy_level are
// set before the timer thread starts and do not change afterwards, so they are read without it.
struct epaper_part {
    host_epaper panel;
    int dc, busy, reset;
    bool busy_level;
    std::condition_variable wake; // a new busy period began
};
} // namespace

static void drive_busy(const epaper_part *part, bool busy) {
    // A negative pin means none is wired; commands are still ignored while busy, but nothing
    // signals it.
    if (part->busy >= 0) {
        bool level = busy ? part->busy_level : !part->busy_level;
        host_gpio_drive(part->busy, level ? HOST_PIN_HIGH : HOST_PIN_LOW);
    }
}

// Ends each busy period at its time.
static void busy_timer(epaper_part *part) {
    std::unique_lock<std::mutex> hold(part->panel.lock);
    for (;;) {
        // Testing the deadline in a loop covers both spurious wakeups and a busy period that began
        // before the thread started waiting.
        while (part->panel.busy_until_ns == 0) {
            part->wake.wait(hold);
        }
        uint64_t until = part->panel.busy_until_ns, now = now_ns();
        if (now < until) {
            // The wait may end early, so the loop goes round and reads the deadline and the clock
            // again before releasing the pin.
            part->wake.wait_for(hold, std::chrono::nanoseconds(until - now));
            continue;
        }
        part->panel.busy_until_ns = 0;
        // The pin is driven with the lock released, since the reset pin's callback takes this same
        // non-recursive lock.
        hold.unlock();
        drive_busy(part, false);
        hold.lock();
    }
}

static uint8_t epaper_exchange(void *self, uint8_t mosi) {
    epaper_part *part = static_cast<epaper_part *>(self);
    bool data = part->dc < 0 || host_gpio_level(part->dc) != 0;
    bool busy;
    {
        std::lock_guard<std::mutex> hold(part->panel.lock);
        busy = host_epaper_byte(&part->panel, mosi, data, now_ns());
    }
    if (busy) {
        drive_busy(part, true);
        part->wake.notify_one();
    }
    return 0xFF; // the controller's output is not wired
}

static void epaper_reset_pin(void *context, int pin, int level) {
    (void)pin;
    epaper_part *part = static_cast<epaper_part *>(context);
    // Only the low level resets; the return to high does nothing.
    if (level == 0) {
        std::lock_guard<std::mutex> hold(part->panel.lock);
        host_epaper_reset(&part->panel);
    }
}

// Accepts 0 to 256 because 256 is EPAPER_NO_COMMAND, one more than a byte can hold; a description
// file can thus also switch a command off explicitly.
static bool command_key(host_part_args *args, const char *key, int64_t fallback, uint16_t *out) {
    int64_t v;
    if (!host_args_int_or(args, key, 0, 256, fallback, &v)) {
        return false;
    }
    *out = uint16_t(v);
    return true;
}

static bool colors_key(host_part_args *args, host_epaper_colors *out) {
    static const struct {
        const char *name;
        host_epaper_colors colors;
    } names[] = {{"mono", EPAPER_MONO},
                 {"gray", EPAPER_GRAY},
                 {"tricolor", EPAPER_TRICOLOR},
                 {"fourcolor", EPAPER_FOURCOLOR},
                 {"sevencolor", EPAPER_SEVENCOLOR},
                 {"sixcolor", EPAPER_SIXCOLOR}};
    std::string name;
    if (!host_args_string(args, "colors", false, &name)) {
        return false;
    }
    if (name.empty()) {
        name = "mono";
    }
    for (const auto &n : names) {
        if (name == n.name) {
            *out = n.colors;
            return true;
        }
    }
    return host_args_fail(args,
                          "colors must be mono, gray, tricolor, fourcolor, sevencolor or "
                          "sixcolor, not \"%s\"",
                          name.c_str());
}

bool host_part_spi_epaper(host_part_args *args) {
    int cs, dc, busy, reset;
    int64_t width, height, ink, ink2, little, black_inv, color_inv, busy_ms, busy_level,
        command_busy_ms;
    host_epaper_config config{};
    std::vector<uint8_t> busy_after;
    std::string name, png;
    // The first key that fails ends the chain. The ranges checked here are what make the narrowing
    // casts below lossless, such as 2048 into 16 bits.
    if (!host_args_pin(args, "cs", true, &cs) || !host_args_pin(args, "dc", true, &dc) ||
        !host_args_pin(args, "busy", false, &busy) ||
        !host_args_pin(args, "reset", false, &reset) ||
        !host_args_int(args, "width", 1, 2048, &width) ||
        !host_args_int(args, "height", 1, 2048, &height) || !colors_key(args, &config.colors) ||
        !host_args_int_or(args, "ink", 0, 0xFFFFFF, 0xFF0000, &ink) ||
        !host_args_int_or(args, "ink2", 0, 0xFFFFFF, 0xFFFF00, &ink2) ||
        !command_key(args, "black_ram", 0x24, &config.black_ram) ||
        !command_key(args, "color_ram", 256, &config.color_ram) ||
        !command_key(args, "refresh", 0x20, &config.refresh) ||
        !command_key(args, "column_window", 256, &config.column_window) ||
        !command_key(args, "row_window", 256, &config.row_window) ||
        !command_key(args, "column_cursor", 256, &config.column_cursor) ||
        !command_key(args, "row_cursor", 256, &config.row_cursor) ||
        !host_args_int_or(args, "address_little_endian", 0, 1, 0, &little) ||
        !host_args_int_or(args, "black_inverted", 0, 1, 0, &black_inv) ||
        !host_args_int_or(args, "color_inverted", 0, 1, 0, &color_inv) ||
        !host_args_int_or(args, "busy_ms", 0, 60000, 100, &busy_ms) ||
        !host_args_int_or(args, "busy_level", 0, 1, 1, &busy_level) ||
        !host_args_bytes(args, "busy_after", &busy_after) ||
        !host_args_int_or(args, "command_busy_ms", 0, 60000, 10, &command_busy_ms) ||
        !host_args_string(args, "name", false, &name) ||
        !host_args_string(args, "png", false, &png)) {
        return false;
    }
    config.width = uint16_t(width);
    config.height = uint16_t(height);
    config.ink = uint32_t(ink);
    config.ink2 = uint32_t(ink2);
    config.little_endian = little != 0;
    config.black_inverted = black_inv != 0;
    config.color_inverted = color_inv != 0;
    config.busy_ms = uint32_t(busy_ms);
    config.command_busy_ms = uint32_t(command_busy_ms);
    config.busy_after = busy_after;
    // The part lives as long as the simulator: the bus and the pins refer to it.
    if (name.empty()) {
        name = "epaper";
    }
    host_panel *shown = host_panel_add(name, config.width, config.height, png);
    if (shown == nullptr) {
        return host_args_fail(args, "a panel named %s is already wired", name.c_str());
    }
    epaper_part *part = new epaper_part;
    const char *problem = nullptr;
    if (!host_epaper_init(&part->panel, config, shown, &problem)) {
        // Nothing refers to the part yet, neither pin, thread nor bus, so it can still be deleted
        // here.
        delete part;
        return host_args_fail(args, "%s", problem);
    }
    part->dc = dc;
    part->busy = busy;
    part->reset = reset;
    part->busy_level = busy_level != 0;
    // Puts the pin at its idle level before traffic starts: low when busy_level is 1, high when it
    // is 0.
    drive_busy(part, false);
    if (reset >= 0) {
        host_gpio_watch(reset, epaper_reset_pin, part);
    }
    // The thread loops forever and is never joined, so from here on the part must not be freed.
    std::thread(busy_timer, part).detach();
    host_spi_attach(host_spi_device{part, cs, epaper_exchange, nullptr});
    return true;
}
