#pragma once
// The host board's display panels as the control socket and the simulator's end see them: each
// simulated panel kind (SPI panel, I2C OLED, e-paper, memory LCD) registers the picture it shows
// and its counters here. The control commands `snapshot` and `stats` and each panel's
// `png = "PATH"` at exit work over this registry alone. Host-only.
//
// Threads: a part updates its panel on the bus's thread (SPI transfers run on the controller's
// own thread, I2C on the caller's), the control socket reads it on its own; both hold the
// panel's lock.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct host_panel {
    std::string name;
    uint16_t width;
    uint16_t height;
    std::vector<uint8_t> rgb; // the picture shown: width x height pixels, R, G, B per pixel
    uint64_t pixels;          // pixels received from the firmware since start
    uint64_t writes;          // memory-write commands (or windows, or frames) received
    int brightness;           // the last brightness level the panel took; -1: none
    std::string png_path;     // written when the simulator ends; empty: none
    std::mutex lock;
};

// Registers a panel of that size, all black; null when the name is taken (the caller reports
// it). The panel lives until the process ends.
host_panel *host_panel_add(const std::string &name, uint16_t width, uint16_t height,
                           const std::string &png_path);
// The panel called name; with an empty name the only panel (null when there are none or
// several).
host_panel *host_panel_find(const std::string &name);
// Names of all panels, in the order they were added.
std::vector<std::string> host_panel_names(void);

// Writes the panel's picture as an 8-bit RGB PNG at path (through a temporary file renamed into
// place, so a reader never sees half a file). False with a reason in error.
bool host_panel_write_png(host_panel *panel, const std::string &path, std::string *error);
// At the simulator's end: every panel with a png path writes it (problems go to standard error).
void host_panels_write_exit_pngs(void);

// Writes an RGB picture (3 bytes per pixel, rows top first) as a PNG file. False with a reason.
bool host_png_write(const std::string &path, uint32_t width, uint32_t height, const uint8_t *rgb,
                    std::string *error);
