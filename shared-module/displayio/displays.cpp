// The display and display-bus slots, their release and the primary display.

#include "shared-module/displayio/displays.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/board_hooks.h"

// Static: the slots outlive every run (they are not in the interpreter heap).
primary_display_t displays;
primary_display_bus_t display_buses;
int8_t primary_display_number = -1;

// Null covers the time before the first claim, as static storage starts out zeroed; None is what a
// claim or a release leaves.
bool displayio_slot_free(const nb_obj_base_t *base) {
    return base->type == nullptr || base->type == &nb_type_NoneType;
}

const displayio_slot_protocol_t *displayio_slot_protocol_of(nb_obj_t obj) {
    return static_cast<const displayio_slot_protocol_t *>(
        nb_proto_get(NB_QSTR_protocol_display_slot, obj));
}

const displayio_slot_protocol_t *displayio_slot_protocol_in(const nb_obj_base_t *base) {
    if (displayio_slot_free(base)) {
        return nullptr;
    }
    return displayio_slot_protocol_of(NB_OBJ_FROM_PTR(base));
}

void common_hal_displayio_release_displays(void) {
    // Cleared first, so the primary display already reads as None while the display is being
    // released.
    primary_display_number = -1;
    // The display's release runs while the bus slot is still taken; in the other order its bus
    // would already be gone.
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&displays.base)) {
        p->release(NB_OBJ_FROM_PTR(&displays));
    }
    displays.base.type = &nb_type_NoneType;
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&display_buses.base)) {
        p->release(NB_OBJ_FROM_PTR(&display_buses));
    }
    display_buses.base.type = &nb_type_NoneType;
    supervisor_stop_terminal();
}

nb_obj_t common_hal_displayio_get_primary_display(void) {
    // Number 0 alone is not enough: displayio_free_display_slot empties the slot without touching
    // the number, and an object without a refresh step does not count as a display.
    if (primary_display_number == 0 && displayio_slot_protocol_in(&displays.base) != nullptr &&
        displayio_slot_protocol_in(&displays.base)->background != nullptr) {
        return NB_OBJ_FROM_PTR(&displays);
    }
    return nb_const_none;
}

void common_hal_displayio_set_primary_display(nb_obj_t display) {
    if (display == nb_const_none) {
        primary_display_number = -1;
        return;
    }
    // An identity test: the slot's own address passes, and only while the slot is taken; other
    // objects end at the TypeError.
    if (display == NB_OBJ_FROM_PTR(&displays) &&
        displayio_slot_protocol_in(&displays.base) != nullptr) {
        primary_display_number = 0;
        return;
    }
    nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                            unsigned(NB_QSTR_Display), unsigned(NB_QSTR_AnyDisplay),
                            unsigned(NB_QSTR_None), unsigned(nb_obj_get_type_qstr(display)));
}
