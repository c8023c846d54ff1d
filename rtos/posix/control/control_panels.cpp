// Control commands for the display panels: `snapshot [NAME] PATH` writes a panel's picture as a
// PNG file, `stats [NAME]` reports what it has received ("pixels N writes M", and
// "brightness B" once the panel took a brightness level). NAME may be left out when there is one
// panel.

#include "rtos/posix/control/control.h"
#include "rtos/posix/parts/panel_registry.h"

// The panel a command names (words[1] when there are `with_name` words), or an error.
static host_panel *named_panel(const std::vector<std::string> &words, size_t with_name,
                               std::string *reply) {
    std::string name = words.size() == with_name ? words[1] : "";
    host_panel *p = host_panel_find(name);
    if (p == nullptr) {
        std::vector<std::string> names = host_panel_names();
        if (names.empty()) {
            *reply = "no panel is wired";
        } else if (name.empty()) {
            *reply = "several panels: name one of";
            for (const std::string &n : names) {
                *reply += " " + n;
            }
        } else {
            *reply = "no panel named " + name;
        }
    }
    return p;
}

bool host_control_snapshot(const std::vector<std::string> &words, std::string *reply) {
    if (words.size() != 2 && words.size() != 3) {
        *reply = "usage: snapshot [NAME] PATH";
        return false;
    }
    host_panel *p = named_panel(words, 3, reply);
    if (p == nullptr) {
        return false;
    }
    const std::string &path = words.back();
    if (!host_panel_write_png(p, path, reply)) {
        return false;
    }
    *reply = p->name + " " + std::to_string(p->width) + "x" + std::to_string(p->height);
    return true;
}

bool host_control_stats(const std::vector<std::string> &words, std::string *reply) {
    if (words.size() != 1 && words.size() != 2) {
        *reply = "usage: stats [NAME]";
        return false;
    }
    host_panel *p = named_panel(words, 2, reply);
    if (p == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> hold(p->lock);
    *reply = "pixels " + std::to_string(p->pixels) + " writes " + std::to_string(p->writes);
    if (p->brightness >= 0) {
        *reply += " brightness " + std::to_string(p->brightness);
    }
    return true;
}
