// The registry of simulated display panels and the PNG pictures taken of them.

#include "rtos/posix/parts/panel_registry.h"

#include <cstdio>

// Never destroyed: parts and the control thread may use panels until the process ends.
static std::vector<host_panel *> &panels = *new std::vector<host_panel *>;
// Guards the list of panels only; a panel's picture has its own lock.
static std::mutex registry_lock;

host_panel *host_panel_add(const std::string &name, uint16_t width, uint16_t height,
                           const std::string &png_path) {
    std::lock_guard<std::mutex> hold(registry_lock);
    // Search and insertion happen under one hold of the lock, so two callers cannot both add the
    // same name.
    for (host_panel *p : panels) {
        if (p->name == name) {
            return nullptr;
        }
    }
    host_panel *p = new host_panel;
    p->name = name;
    p->width = width;
    p->height = height;
    // Three bytes a pixel: 128 x 64 takes 24,576. The cast makes the product size_t, as two
    // uint16_t values would multiply as int.
    p->rgb.assign(size_t(width) * height * 3, 0);
    p->pixels = 0;
    p->writes = 0;
    p->brightness = -1;
    p->png_path = png_path;
    panels.push_back(p);
    return p;
}

host_panel *host_panel_find(const std::string &name) {
    std::lock_guard<std::mutex> hold(registry_lock);
    if (name.empty()) {
        return panels.size() == 1 ? panels[0] : nullptr;
    }
    for (host_panel *p : panels) {
        if (p->name == name) {
            return p;
        }
    }
    return nullptr;
}

std::vector<std::string> host_panel_names(void) {
    std::lock_guard<std::mutex> hold(registry_lock);
    std::vector<std::string> names;
    for (host_panel *p : panels) {
        names.push_back(p->name);
    }
    return names;
}

// Copies the picture under the panel's lock and writes the file after releasing it, so a part
// drawing on its bus thread does not wait for the disk.
bool host_panel_write_png(host_panel *panel, const std::string &path, std::string *error) {
    std::vector<uint8_t> copy;
    {
        std::lock_guard<std::mutex> hold(panel->lock);
        copy = panel->rgb;
    }
    return host_png_write(path, panel->width, panel->height, copy.data(), error);
}

void host_panels_write_exit_pngs(void) {
    std::vector<host_panel *> all;
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        // Copies the pointers so that registry_lock is not held during file writing; they stay
        // valid because panels are never deleted. A panel that fails is reported and the rest are
        // still written.
        all = panels;
    }
    for (host_panel *p : all) {
        std::string error;
        if (!p->png_path.empty() && !host_panel_write_png(p, p->png_path, &error)) {
            fprintf(stderr, "kelpie: panel %s: %s\n", p->name.c_str(), error.c_str());
        }
    }
}
