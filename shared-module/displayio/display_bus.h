#pragma once
// The bus adapter: how a display kind drives a command/data display bus (FourWire,
// I2CDisplayBus) without knowing its type. A bus type offers its operations through the display
// slot protocol (displays.h); the adapter keeps them with the panel's addressing: RAM size,
// offsets, the window commands and their byte layout.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_display_core_t;

enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t {
    CHIP_SELECT_UNTOUCHED = 0,
    CHIP_SELECT_TOGGLE_EVERY_BYTE = 1,
};

// "No command" for the 16-bit command fields.
constexpr uint16_t DISPLAY_NO_COMMAND = 256;

// The operations of one bus type. All run on the interpreter's thread; none raises.
struct displayio_display_bus_ops_t {
    // Pulses the bus's reset pin; false without one.
    bool (*bus_reset)(nb_obj_t bus);
    // Whether a transaction could start now (nobody holds the bus).
    bool (*bus_free)(nb_obj_t bus);
    // Takes the bus for a transaction; false when it is busy.
    bool (*begin_transaction)(nb_obj_t bus);
    // Sends length bytes of one type inside a transaction (a zero length sends nothing).
    void (*send)(nb_obj_t bus, display_byte_type_t byte_type,
                 display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length);
    void (*end_transaction)(nb_obj_t bus);
    // Pushes out buffered bytes; null when the bus buffers nothing.
    void (*flush)(nb_obj_t bus);
    // Marks the heap objects the bus holds.
    void (*collect_ptrs)(nb_obj_t bus);
};

struct displayio_display_bus_t {
    nb_obj_t bus;                           // the bus object in its slot
    const displayio_display_bus_ops_t *ops; // its type's operations
    uint16_t ram_width;                     // 256 or more: two-byte window coordinates
    uint16_t ram_height;
    int16_t colstart; // added to every column and row address
    int16_t rowstart;
    uint16_t column_command; // DISPLAY_NO_COMMAND: none
    uint16_t row_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    bool data_as_commands; // every byte goes out as a command byte
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// The operations of bus if it is a display bus (FourWire, I2CDisplayBus), else null.
const displayio_display_bus_ops_t *displayio_display_bus_ops_of(nb_obj_t bus);

// Sets up the adapter over bus; raises ValueError "Unsupported display bus type" for an object
// that is not a display bus.
void displayio_display_bus_construct(displayio_display_bus_t *self, nb_obj_t bus,
                                     uint16_t ram_width, uint16_t ram_height, int16_t colstart,
                                     int16_t rowstart, uint16_t set_column_command,
                                     uint16_t set_row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian);
// Takes the bus; false without a bus, after it was released, or while it is busy.
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
// True when a transaction could start now, and when there is no bus at all.
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
// Sends the window commands for area (native pixels, already clipped) in transactions of their
// own; sends nothing when the bus cannot be taken.
void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self,
                                                displayio_display_core_t *core,
                                                const displayio_area_t *area);
void displayio_display_bus_flush(displayio_display_bus_t *self);
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self);

// How one clipped area is cut to fit the refresh buffer: sub-rectangles of `rows` rows (the last
// may be shorter) and `columns` columns (the last may be narrower). Rows wider than the buffer
// are cut into column chunks of whole cells.
struct displayio_area_chunks_t {
    uint16_t rows;
    uint16_t columns;
    uint16_t row_chunks;
    uint16_t column_chunks;
};
void displayio_display_bus_plan_chunks(const displayio_display_core_t *core,
                                       const displayio_area_t *area, bool SH1107_addressing,
                                       displayio_area_chunks_t *out);
// Renders the clipped area through the scene and streams it to the panel, one sub-rectangle at
// a time: window, then write_command (unless data_as_commands or DISPLAY_NO_COMMAND), then the
// pixels. Runs background work between sub-rectangles. False when the bus was busy and the rest
// of the area was abandoned.
bool displayio_display_bus_refresh_area(displayio_display_bus_t *self,
                                        displayio_display_core_t *core,
                                        const displayio_area_t *area, uint16_t write_command);
