// Claiming the display slots, and the supervisor's hooks over them: the reset after each run,
// the tick's refresh step, the collector's marking and the primary display at start-up. The
// hooks are installed with the first slot claimed.

#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-module/displayio/displays.h"
#include "supervisor/board_hooks.h"
#include "supervisor/reload.h"

// Hands out the one display slot and the one bus slot, and gives the supervisor four hooks that
// act on whatever the slots hold. A claim refuses a taken slot, passes the hook table on, then
// returns zeroed storage typed None, which the hooks pass over until the constructor stores its
// own type. The hooks reach the object through its slot protocol; where there is none, the reset
// sets the type back to None and the others skip the slot.
static void slots_reset(void) {
    // The bus first: a display's reset may already draw over it.
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&display_buses.base)) {
        p->reset(NB_OBJ_FROM_PTR(&display_buses));
    } else {
        display_buses.base.type = &nb_type_NoneType;
    }
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&displays.base)) {
        p->reset(NB_OBJ_FROM_PTR(&displays));
    } else {
        displays.base.type = &nb_type_NoneType;
    }
}

static void slots_background(void) {
    // Tested before any drawing, so the tick does no refresh work while an interrupt or a reload
    // is waiting.
    if (nb_keyboard_interrupt_pending() || autoreload_ready()) {
        return;
    }
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&displays.base)) {
        if (p->background != nullptr) {
            p->background(NB_OBJ_FROM_PTR(&displays));
        }
    }
}

static void slots_gc_collect(void) {
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&display_buses.base)) {
        p->collect_ptrs(NB_OBJ_FROM_PTR(&display_buses));
    }
    if (const displayio_slot_protocol_t *p = displayio_slot_protocol_in(&displays.base)) {
        p->collect_ptrs(NB_OBJ_FROM_PTR(&displays));
    }
}

static void slots_auto_primary_display(void) {
    // With a free slot the number keeps its earlier value.
    if (displayio_slot_protocol_in(&displays.base) != nullptr) {
        primary_display_number = 0;
    }
}

static const supervisor_display_hooks_t slot_hooks = {slots_auto_primary_display, slots_reset,
                                                      slots_background, slots_gc_collect};

primary_display_t *allocate_display_or_raise(void) {
    if (!displayio_slot_free(&displays.base)) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Too many displays"));
    }
    supervisor_set_display_hooks(&slot_hooks);
    memset(&displays, 0, sizeof displays);
    // The slot still counts as free here, so the caller must store its type before another claim
    // is made.
    displays.base.type = &nb_type_NoneType;
    return &displays;
}

primary_display_bus_t *allocate_display_bus_or_raise(void) {
    if (!displayio_slot_free(&display_buses.base)) {
        nb_raise_RuntimeError(
            NB_ERROR_TEXT("Too many display busses; forgot displayio.release_displays() ?"));
    }
    supervisor_set_display_hooks(&slot_hooks);
    memset(&display_buses, 0, sizeof display_buses);
    display_buses.base.type = &nb_type_NoneType;
    return &display_buses;
}

// Changes the type word alone; the other fields stay until the next claim zeroes them.
void displayio_free_display_slot(primary_display_t *slot) {
    slot->base.type = &nb_type_NoneType;
}

void displayio_free_display_bus_slot(primary_display_bus_t *slot) {
    slot->base.type = &nb_type_NoneType;
}
