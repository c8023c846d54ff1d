// The console terminal's scene and set-up: sizing and scale, the font from the settings file or
// the built-in one, tile storage in the port heap. Runs on the main thread, outside any program's
// heap: nothing here allocates from the collected heap or raises.

#include "supervisor/terminal.h"

#include "py/objlist.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/group.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-bindings/displayio/tilegrid.h"
#include "shared-bindings/lvfontio/ondiskfont.h"
#include "shared-module/displayio/palette.h"
#include "shared-module/terminalio/builtin_font.h"
#include "supervisor/board_hooks.h"
#include "supervisor/drive_file.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/settings.h"

#include <array>
#include <cstring>

terminalio_terminal_obj_t supervisor_terminal;

// ---- The scene
// -----------------------------------------------------------------------------------

static constexpr uint16_t LOGO_SIZE = 12;

// The logo: a kelp frond, 4 bits per value, palette entry 0 transparent.
static constexpr const char *LOGO_ROWS[LOGO_SIZE] = {
    "......11....", ".....1221...", ".....1221...", "......131...", ".....1331...", "....13341...",
    "....13441...", ".....14451..", "......14551.", ".......1561.", "........166.", ".........11.",
};

static consteval std::array<uint32_t, 2 * LOGO_SIZE> logo_words() {
    std::array<uint32_t, 2 * LOGO_SIZE> w{};
    for (int y = 0; y < LOGO_SIZE; ++y) {
        for (int x = 0; x < LOGO_SIZE; ++x) {
            char c = LOGO_ROWS[y][x];
            uint32_t v = c == '.' ? 0 : uint32_t(c - '0');
            // Value x lives in byte x / 2 of the row, the first of a byte in its high nibble;
            // bytes fill each word from its low end.
            int byte = x / 2;
            int shift = 8 * (byte % 4) + (x % 2 == 0 ? 4 : 0);
            w[size_t(y * 2 + byte / 4)] |= v << shift;
        }
    }
    return w;
}
static constinit std::array<uint32_t, 2 *LOGO_SIZE> logo_data = logo_words();

static constinit displayio_bitmap_t logo_bitmap = {
    {&displayio_bitmap_type},
    LOGO_SIZE,
    LOGO_SIZE,
    logo_data.data(),
    2,
    4,
    1,
    1,
    {0, 0, 0, 0, nullptr},
    0xF,
    true,
    false,
    false,
};

static constexpr uint32_t LOGO_COLORS[7] = {0x000000, 0x0B3D20, 0x9BE564, 0x2E8B57,
                                            0x3CB371, 0x20B2AA, 0x1E90FF};
static _displayio_color_t logo_colors[7];
static _displayio_color_t terminal_colors[2];
static displayio_palette_t logo_palette = {{&displayio_palette_type}, logo_colors, 7, true, false};
static displayio_palette_t terminal_palette = {
    {&displayio_palette_type}, terminal_colors, 2, true, false};

static displayio_tilegrid_t scroll_area_grid;
static displayio_tilegrid_t logo_grid;
static displayio_tilegrid_t status_bar_grid;

// Bottom to top: the scroll area, the logo, the status bar; the members of
// displayio.KELPIE_TERMINAL once a terminal has started.
static nb_obj_t scene_items[3];
static nb_obj_list_t scene_members = {{&nb_type_list}, 3, 3, scene_items};

// ---- The console font
// ----------------------------------------------------------------------------

static constexpr char DEFAULT_FONT_PATH[] = "/fonts/terminal.lvfontbin";

static int32_t drive_read(uintptr_t file, void *buf, uint32_t len) {
    return drive_file_read(int(file), buf, len);
}

static bool drive_seek(uintptr_t file, uint32_t offset) {
    return drive_file_seek(int(file), offset);
}

static void drive_close(uintptr_t file) {
    drive_file_close(int(file));
}

static void *outer_alloc(size_t size) {
    void *p = port_malloc(size, false);
    if (p != nullptr) {
        memset(p, 0, size);
    }
    return p;
}

static const lvfontio_ops_t console_font_ops = {drive_read,  drive_seek, drive_close,
                                                outer_alloc, port_free,  true};

// Loaded fonts stay until the next start, when they are closed and freed first.
static lvfontio_ondiskfont_t console_font;
static bool console_font_loaded;

static bool open_console_font(const char *path, uint16_t slots) {
    int handle = drive_file_open(path, false);
    if (handle < 0) {
        return false;
    }
    console_font.base.type = &lvfontio_ondiskfont_type;
    console_font.file_path = NB_OBJ_NULL;
    return lvfontio_ondiskfont_load(&console_font, &console_font_ops, uintptr_t(handle), slots,
                                    false) == LVFONTIO_OK;
}

static void close_console_font(void) {
    if (console_font_loaded) {
        lvfontio_ondiskfont_deinit(&console_font);
        console_font_loaded = false;
    }
}

// The path of the console's LVGL font, or false for the built-in one.
static bool choose_font_path(char *path, size_t size) {
    if (!filesystem_present()) {
        return false;
    }
    if (settings_get_str("SELKIE_TERMINAL_FONT", path, size) == SETTINGS_OK &&
        drive_file_stat(path) == DRIVE_FILE_REGULAR) {
        return true;
    }
    if (drive_file_stat(DEFAULT_FONT_PATH) == DRIVE_FILE_REGULAR) {
        memcpy(path, DEFAULT_FONT_PATH, sizeof DEFAULT_FONT_PATH);
        return true;
    }
    return false;
}

// ---- Set-up
// --------------------------------------------------------------------------------------

// One block for both grids' tiles: the status bar's first, the scroll area's one row later.
static uint8_t *tile_storage;

static void setup_grid(displayio_tilegrid_t *g, nb_obj_t bitmap, displayio_palette_t *shader,
                       uint16_t tiles_in_bitmap, uint16_t width, uint16_t height,
                       uint16_t tile_width, uint16_t tile_height, int32_t x, int32_t y,
                       uint8_t *tiles) {
    memset(g, 0, sizeof *g); // empty areas, no flags
    g->base.type = &displayio_tilegrid_type;
    g->bitmap = bitmap;
    g->pixel_shader = NB_OBJ_FROM_PTR(shader);
    g->x = int16_t(x);
    g->y = int16_t(y);
    g->pixel_width = uint16_t(width * tile_width);
    g->pixel_height = uint16_t(height * tile_height);
    g->bitmap_width_in_tiles = tiles_in_bitmap; // glyphs lie in one row
    g->tiles_in_bitmap = tiles_in_bitmap;
    g->width_in_tiles = width;
    g->height_in_tiles = height;
    g->tile_width = tile_width;
    g->tile_height = tile_height;
    if (tiles != nullptr) {
        g->tiles = tiles;
    } else {
        g->inline_tiles = true; // the logo: one tile, index 0
    }
    g->full_change = true;
    g->in_group = true;
    g->parent = NB_OBJ_FROM_PTR(&kelpie_terminal_group);
}

static void setup_palettes(void) {
    for (int i = 0; i < 7; ++i) {
        logo_colors[i] = {LOGO_COLORS[i], nullptr, 0, 0, false, i == 0};
    }
    terminal_colors[0] = {0x000000, nullptr, 0, 0, false, false};
    terminal_colors[1] = {0xFFFFFF, nullptr, 0, 0, false, false};
    logo_palette.needs_refresh = terminal_palette.needs_refresh = true;
}

static void console_write(const uint8_t *text, size_t length) {
    common_hal_terminalio_terminal_write(&supervisor_terminal, text, length);
}

static const serial_display_t console_display = {console_write, supervisor_terminal_is_started,
                                                 supervisor_terminal_clear_status_bar};

void supervisor_terminal_start(uint16_t width_px, uint16_t height_px) {
    if (tile_storage != nullptr || width_px == 0 || height_px == 0) {
        return;
    }
    serial_set_display(&console_display);
    displayio_group_t *group = &kelpie_terminal_group;
    char path[129];
    bool ondisk = choose_font_path(path, sizeof path);
    uint16_t cell_w = supervisor_terminal_font.width, cell_h = supervisor_terminal_font.height;
    if (ondisk) {
        // A probe with one slot gives the cell size; the real cache follows once it is known.
        close_console_font();
        if (open_console_font(path, 1)) {
            common_hal_lvfontio_ondiskfont_get_dimensions(&console_font, &cell_w, &cell_h);
            lvfontio_ondiskfont_deinit(&console_font);
        } else {
            ondisk = false;
        }
    }
    uint32_t scale = width_px / cell_w <= 120 ? 1 : 2;
    int32_t setting;
    // A scale is used only when it leaves at least one status-bar column beside the logo.
    if (settings_get_int("SELKIE_TERMINAL_SCALE", &setting) == SETTINGS_OK && setting >= 1 &&
        uint32_t(setting) <= width_px && width_px / uint32_t(setting) >= LOGO_SIZE + 1u + cell_w) {
        scale = uint32_t(setting);
    }
    uint32_t columns = width_px / (cell_w * scale);
    uint32_t rows = height_px / (cell_h * scale);
    columns = columns < 1 ? 1 : columns;
    rows = rows < 2 ? 2 : rows;
    if (columns * cell_w > 32767 || rows * cell_h > 32767) {
        return; // no grid that large exists
    }
    uint32_t total = columns * rows;
    int32_t logical_width = int32_t(width_px / scale);
    int32_t status_columns = (logical_width - LOGO_SIZE - 1) / int32_t(cell_w);
    if (status_columns < 1) {
        status_columns = 1;
    }
    if (uint32_t(status_columns) > columns) {
        status_columns = int32_t(columns);
    }

    close_console_font();
    nb_obj_t font = NB_OBJ_FROM_PTR(&supervisor_terminal_font);
    const displayio_bitmap_t *bitmap = supervisor_terminal_font.bitmap;
    if (ondisk && total <= UINT16_MAX && open_console_font(path, uint16_t(total))) {
        console_font_loaded = true;
        font = NB_OBJ_FROM_PTR(&console_font);
        bitmap = console_font.bitmap;
    }
    uint16_t tiles_in_bitmap = uint16_t(bitmap->width / cell_w);
    size_t tile_bytes = tiles_in_bitmap > 255 ? 2 : 1;
    tile_storage = static_cast<uint8_t *>(port_malloc(total * tile_bytes, false));
    if (tile_storage == nullptr) {
        close_console_font();
        return;
    }
    nb_obj_t bitmap_obj = NB_OBJ_FROM_PTR(const_cast<displayio_bitmap_t *>(bitmap));
    setup_palettes();
    setup_grid(&status_bar_grid, bitmap_obj, &terminal_palette, tiles_in_bitmap,
               uint16_t(status_columns), 1, cell_w, cell_h,
               logical_width - status_columns * int32_t(cell_w), LOGO_SIZE - int32_t(cell_h),
               tile_storage);
    setup_grid(&scroll_area_grid, bitmap_obj, &terminal_palette, tiles_in_bitmap, uint16_t(columns),
               uint16_t(rows - 1), cell_w, cell_h, logical_width - int32_t(columns * cell_w),
               int32_t(height_px / scale) - int32_t((rows - 1) * cell_h),
               tile_storage + columns * tile_bytes);
    setup_grid(&logo_grid, NB_OBJ_FROM_PTR(&logo_bitmap), &logo_palette, 1, 1, 1, LOGO_SIZE,
               LOGO_SIZE, 0, 0, nullptr);
    scene_items[0] = NB_OBJ_FROM_PTR(&scroll_area_grid);
    scene_items[1] = NB_OBJ_FROM_PTR(&logo_grid);
    scene_items[2] = NB_OBJ_FROM_PTR(&status_bar_grid);
    scene_members.len = 3;
    group->members = NB_OBJ_FROM_PTR(&scene_members);
    common_hal_displayio_group_set_scale(group, scale);
    if (group->in_group) {
        displayio_group_update_transform(group, group->parent_transform);
    }
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &scroll_area_grid, font,
                                             &status_bar_grid);
}

void supervisor_terminal_stop(void) {
    port_free(tile_storage);
    tile_storage = nullptr;
    // Hidden, so that a refresh before the next start draws nothing from the freed tiles.
    scroll_area_grid.tiles = status_bar_grid.tiles = nullptr;
    scroll_area_grid.hidden = status_bar_grid.hidden = true;
    supervisor_terminal.scroll_area = nullptr;
    supervisor_terminal.status_bar = nullptr;
}

bool supervisor_terminal_is_started(void) {
    return tile_storage != nullptr;
}

void supervisor_terminal_clear_status_bar(void) {
    if (tile_storage != nullptr) {
        terminalio_terminal_clear_status_bar(&supervisor_terminal);
    }
}

extern const supervisor_terminal_hooks_t supervisor_terminal_hooks = {
    supervisor_terminal_start, supervisor_terminal_stop, supervisor_terminal_is_started};
