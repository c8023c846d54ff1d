#pragma once
// The USB serial port records: which serial function, its receive queue and its time-outs.
// Two static records live for the whole boot (they outlive every run).

#include "py/obj.h"
#include "rtos/rtos.h"

struct usb_cdc_serial_obj_t {
    nb_obj_base_t base;
    int port;              // serial function: 0 the console, 1 the data port
    rtos_msgq_t msgq;      // receive queue, filled by the port's receive handler
    int64_t timeout;       // RTOS ticks, -1 for no limit
    int64_t write_timeout; // stored and reported; writes do not time out
};

// The console and data port records; USB start fills them for the ports it built.
extern usb_cdc_serial_obj_t usb_cdc_console_obj, usb_cdc_data_obj;

// Builds the serial records of the ports USB starts with (after the boot file). The data port's
// receive queue of `data_capacity` bytes comes from the port's heap; false when it cannot.
bool usb_cdc_serial_start(bool console, bool data, size_t data_capacity);
