#pragma once
// The display slot and the display-bus slot: static storage outside the collected heap, so a
// display and its bus outlive every program until displayio.release_displays(). The objects the
// constructors return are these slots themselves.
//
// Each kind of object that can live in a slot offers the slot protocol through its type's
// protocol slot; the functions here reach every kind through it. A new display or bus kind adds
// its record to the union below and a protocol record to its type.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/busdisplay/busdisplay.h"
#include "shared-module/displayio/display_bus.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/fourwire/fourwire.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/framebufferio/framebuffer_protocol.h"
#include "shared-module/i2cdisplaybus/i2cdisplaybus.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

struct displayio_slot_protocol_t {
    uint16_t name; // NB_QSTR_protocol_display_slot
    // After every run: the object stops referring to the program's heap and shows the console.
    void (*reset)(nb_obj_t self);
    // displayio.release_displays(): stops and releases pins and buses the object took.
    void (*release)(nb_obj_t self);
    // Marks the heap objects the object holds.
    void (*collect_ptrs)(nb_obj_t self);
    // Displays: the tick's refresh step (null for buses).
    void (*background)(nb_obj_t self);
    // Display buses: the operations a display drives them with (null otherwise).
    const displayio_display_bus_ops_t *bus_ops;
    // Frame buffers in the bus slot: their frame-buffer protocol (null otherwise). A type has one
    // protocol slot, which for them holds this record.
    const framebuffer_p_t *framebuffer;
};

// A slot is free while its type word is null or the None type.
union primary_display_t {
    nb_obj_base_t base;
    busdisplay_busdisplay_obj_t busdisplay;
    epaperdisplay_epaperdisplay_obj_t epaperdisplay;
    framebufferio_framebufferdisplay_obj_t framebufferdisplay;
};
union primary_display_bus_t {
    nb_obj_base_t base;
    fourwire_fourwire_obj_t fourwire;
    i2cdisplaybus_i2cdisplaybus_obj_t i2cdisplaybus;
    sharpdisplay_framebuffer_obj_t sharpdisplay;
};

extern primary_display_t displays;
extern primary_display_bus_t display_buses;
// -1: no primary display; 0: the display in the slot.
extern int8_t primary_display_number;

// True while the slot whose type word is at base is free.
bool displayio_slot_free(const nb_obj_base_t *base);
// The slot protocol of the object in a taken slot; null for a free slot.
const displayio_slot_protocol_t *displayio_slot_protocol_in(const nb_obj_base_t *base);
// The slot protocol of obj, or null when obj is of no slot kind.
const displayio_slot_protocol_t *displayio_slot_protocol_of(nb_obj_t obj);

// Claims the slot: zeroed, its type None (the caller sets the type once constructed). Raise
// RuntimeError "Too many displays" / "Too many display busses; forgot
// displayio.release_displays() ?" when it is taken.
primary_display_t *allocate_display_or_raise(void);
primary_display_bus_t *allocate_display_bus_or_raise(void);
// Marks a claimed slot free again (a constructor that failed after claiming it).
void displayio_free_display_slot(primary_display_t *slot);
void displayio_free_display_bus_slot(primary_display_bus_t *slot);

// Releases the display, then the bus, then stops the console terminal; no primary display.
void common_hal_displayio_release_displays(void);
// The display in the primary slot, or None.
nb_obj_t common_hal_displayio_get_primary_display(void);
// None: no primary display; the slot's display: primary. Raises TypeError "%q must be of type
// %q or %q, not %q" for anything else.
void common_hal_displayio_set_primary_display(nb_obj_t display);
