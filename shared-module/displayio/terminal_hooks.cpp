// The console terminal's hooks as the display slots see them, neutral until the terminal itself
// is built: no terminal starts, and its group is empty and read-only.

#include "py/objlist.h"
#include "shared-bindings/displayio/group.h"
#include "supervisor/board_hooks.h"

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    (void)width_px;
    (void)height_px;
}
void supervisor_stop_terminal(void) {}
bool supervisor_terminal_started(void) {
    return false;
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
