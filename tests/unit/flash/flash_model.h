#pragma once
// A model of the board's flash under the drive area: 4096-byte pages erased to 0xFF, programming
// that may only clear bits of erased bytes, counters, and failure injection.

#include <cstdint>
#include <string>
#include <vector>

struct FlashModel {
    std::vector<uint8_t> bytes;   // the drive area
    int erases = 0, programs = 0; // operations done
    int flushes = 0;              // write barriers (rtos_flash_area_flush)
    int overprograms = 0;         // programs of a byte that was not erased: a fault of the layer
    int fail_erase_at = -1;       // the erase with this number (counting from 0) fails
    int fail_program_at = -1;     // likewise for programs
    int mutex_depth = 0;
    std::string log; // printk output
};

// The model behind the rtos flash-area functions, fresh (all erased) after reset.
FlashModel &flash_model();
void flash_model_reset();
