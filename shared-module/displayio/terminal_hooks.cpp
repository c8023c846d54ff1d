// The console terminal as the display slots see it: the supervisor's terminal where the firmware
// has one (supervisor/terminal.cpp), else no terminal at all. Its group is read-only and empty
// until the terminal fills it.

#include "py/objlist.h"
#include "shared-bindings/displayio/group.h"
#include "supervisor/board_hooks.h"

// A weak reference: programs linked without the supervisor's terminal (the display framework's
// unit tests) see null here instead of failing to link. The firmware links it through the
// supervisor module, whose reset_terminal calls it.
extern const supervisor_terminal_hooks_t supervisor_terminal_hooks [[gnu::weak]];
static const supervisor_terminal_hooks_t *const terminal_hooks = &supervisor_terminal_hooks;

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    if (terminal_hooks != nullptr) {
        terminal_hooks->start(width_px, height_px);
    }
}

void supervisor_stop_terminal(void) {
    if (terminal_hooks != nullptr) {
        terminal_hooks->stop();
    }
}

bool supervisor_terminal_started(void) {
    return terminal_hooks != nullptr && terminal_hooks->started();
}

// Empty and read-only until the terminal fills it.
static nb_obj_list_t terminal_members = {{&nb_type_list}, 0, 0, nullptr};
displayio_group_t kelpie_terminal_group = {
    {&displayio_group_type},
    NB_OBJ_FROM_PTR(&terminal_members),
    {0, 0, 2, 2, 2, 0, 0, false, false, false},
    {0, 0, 0, 0, nullptr},
    0,
    0,
    2,
    false,
    false,
    false,
    false,
    true,
    nullptr,
    NB_OBJ_NULL,
};
