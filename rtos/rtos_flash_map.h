#pragma once
// The board's flash map: the second-stage bootloader, the code partition, nvm and the drive, as
// both the chip and the host board lay out their 8 MiB flash.

#include "rtos/rtos.h"

constexpr rtos_flash_area rtos_flash_map[] = {
    {0, "second_stage_bootloader", 0x0, 0x100},
    {1, "code-partition", 0x100, 0x17FF00},
    {2, "nvm", 0x180000, 0x1000},
    {3, "selkie", 0x181000, 0x67F000},
};
static_assert(0x181000 + 0x67F000 == RTOS_FLASH_SIZE, "the drive area ends the flash");
