// The board's flash through the SSI: reads go through the execute-in-place window; erasing and
// programming leave XIP for command mode, send the SPI NOR commands with the chip select driven
// by hand, and restore XIP and flush its cache before anything reads flash again. That code and
// everything it touches runs from SRAM with interrupts off (the vector table is in flash too).

#include "rtos/rp2040/kernel_internal.h"
#include "rtos/rp2040/rp2040_regs.h"
#include "rtos/rtos_flash_map.h"

#include <cerrno>
#include <cstring>

#define RAMFUNC [[gnu::section(".ramfunc"), gnu::noinline]]
#define RAMINLINE [[gnu::always_inline]] static inline

static constexpr uint8_t CMD_WRITE_ENABLE = 0x06, CMD_READ_STATUS = 0x05, CMD_PAGE_PROGRAM = 0x02,
                         CMD_SECTOR_ERASE = 0x20, CMD_READ_UNIQUE_ID = 0x4B;
static constexpr uint32_t PROGRAM_PAGE = 256;

static uint8_t unique_id[8];
// A page of data to program, in SRAM: the caller's data may itself lie in flash.
static uint8_t program_buffer[PROGRAM_PAGE];

RAMINLINE void chip_select(bool on) {
    uint32_t v = RP_REG(IO_QSPI_SS_CTRL) & ~QSPI_OUTOVER_MASK;
    RP_REG(IO_QSPI_SS_CTRL) =
        v | ((on ? QSPI_OUTOVER_LOW : QSPI_OUTOVER_HIGH) << QSPI_OUTOVER_SHIFT);
}

RAMINLINE uint8_t transfer(uint8_t byte) {
    RP_REG(SSI_DR0) = byte;
    while ((RP_REG(SSI_SR) & SSI_SR_RFNE) == 0) {
    }
    return uint8_t(RP_REG(SSI_DR0));
}

RAMINLINE void command_mode(void) {
    RP_REG(SSI_SSIENR) = 0;
    RP_REG(SSI_CTRLR0) = SSI_CTRLR0_CMD;
    RP_REG(SSI_SSIENR) = 1;
}

// Back to reads through XIP, with the cache emptied of what the commands changed.
RAMINLINE void xip_mode(void) {
    uint32_t v = RP_REG(IO_QSPI_SS_CTRL) & ~QSPI_OUTOVER_MASK;
    RP_REG(IO_QSPI_SS_CTRL) = v | (QSPI_OUTOVER_NORMAL << QSPI_OUTOVER_SHIFT);
    RP_REG(SSI_SSIENR) = 0;
    RP_REG(SSI_BAUDR) = SSI_BAUD_DIV;
    RP_REG(SSI_CTRLR0) = SSI_CTRLR0_XIP;
    RP_REG(SSI_CTRLR1) = 0;
    RP_REG(SSI_SPI_CTRLR0) = SSI_SPI_CTRLR0_XIP;
    RP_REG(SSI_SSIENR) = 1;
    RP_REG(XIP_FLUSH) = 1;
    while ((RP_REG(XIP_STAT) & XIP_STAT_FLUSH_READY) == 0) {
    }
}

RAMINLINE void simple_command(uint8_t cmd) {
    chip_select(true);
    transfer(cmd);
    chip_select(false);
}

RAMINLINE void address_command(uint8_t cmd, uint32_t address) {
    chip_select(true);
    transfer(cmd);
    transfer(uint8_t(address >> 16));
    transfer(uint8_t(address >> 8));
    transfer(uint8_t(address));
}

RAMINLINE void wait_ready(void) {
    chip_select(true);
    transfer(CMD_READ_STATUS);
    while ((transfer(0) & 1) != 0) {
    }
    chip_select(false);
}

RAMFUNC static void flash_erase_sector_ram(uint32_t address) {
    command_mode();
    simple_command(CMD_WRITE_ENABLE);
    address_command(CMD_SECTOR_ERASE, address);
    chip_select(false);
    wait_ready();
    xip_mode();
}

// Programs `len` bytes (within one 256-byte page) from program_buffer.
RAMFUNC static void flash_program_ram(uint32_t address, uint32_t len) {
    command_mode();
    simple_command(CMD_WRITE_ENABLE);
    address_command(CMD_PAGE_PROGRAM, address);
    for (uint32_t i = 0; i < len; i++) {
        transfer(program_buffer[i]);
    }
    chip_select(false);
    wait_ready();
    xip_mode();
}

RAMFUNC static void flash_read_unique_id_ram(uint8_t *out) {
    command_mode();
    chip_select(true);
    transfer(CMD_READ_UNIQUE_ID);
    for (int i = 0; i < 4; i++) {
        transfer(0); // dummy bytes
    }
    for (int i = 0; i < 8; i++) {
        out[i] = transfer(0);
    }
    chip_select(false);
    xip_mode();
}

void rp_flash_init(void) {
    uint32_t key = rtos_irq_lock();
    flash_read_unique_id_ram(unique_id);
    rtos_irq_unlock(key);
}

const rtos_flash_area *rtos_flash_area_open(uint8_t id) {
    for (const rtos_flash_area &area : rtos_flash_map) {
        if (area.id == id) {
            return &area;
        }
    }
    return nullptr;
}

static bool in_area(const rtos_flash_area *area, uint32_t offset, size_t len) {
    return rtos_flash_area_spans(area, offset, len, false);
}

int rtos_flash_area_read(const rtos_flash_area *area, uint32_t offset, void *data, size_t len) {
    if (!in_area(area, offset, len)) {
        return -EINVAL;
    }
    memcpy(data, reinterpret_cast<const void *>(XIP_BASE + area->offset + offset), len);
    return 0;
}

int rtos_flash_area_write(const rtos_flash_area *area, uint32_t offset, const void *data,
                          size_t len) {
    if (!in_area(area, offset, len)) {
        return -EINVAL;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    uint32_t at = area->offset + offset;
    while (len > 0) {
        uint32_t n = PROGRAM_PAGE - at % PROGRAM_PAGE; // a program command wraps inside its page
        n = n < len ? n : uint32_t(len);
        uint32_t key = rtos_irq_lock();
        memcpy(program_buffer, src, n);
        flash_program_ram(at, n);
        rtos_irq_unlock(key);
        src += n;
        at += n;
        len -= n;
    }
    return 0;
}

int rtos_flash_area_erase(const rtos_flash_area *area, uint32_t offset, size_t len) {
    if (!rtos_flash_area_spans(area, offset, len, true)) {
        return -EINVAL;
    }
    for (size_t done = 0; done < len; done += RTOS_FLASH_PAGE_SIZE) {
        uint32_t key = rtos_irq_lock();
        flash_erase_sector_ram(area->offset + offset + uint32_t(done));
        rtos_irq_unlock(key);
    }
    return 0;
}

int rtos_flash_area_flush(const rtos_flash_area *area) {
    return area != nullptr ? 0 : -EINVAL; // each write is in the flash when it returns
}

int rtos_hwinfo_get_device_id(uint8_t *buffer, size_t len) {
    size_t n = len < sizeof unique_id ? len : sizeof unique_id;
    memcpy(buffer, unique_id, n);
    return int(n);
}
