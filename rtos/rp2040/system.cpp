// The board's system services: printk on UART0 (GPIO 0, 115200 8N1), the warm reboot, the word
// kept across it, the serial functions on the USB device stack, and the host-board hooks, which
// do nothing on the chip.

#include "rtos/rp2040/kernel_internal.h"
#include "rtos/rp2040/rp2040_regs.h"
#include "rtos/usb/usb_cdc_acm.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

// ---- printk on UART0 ----------------------------------------------------------------------------

static constexpr uint32_t CONSOLE_BAUD = 115200;

void rp_uart0_init(void) {
    // Divisor in 1/64ths: clk_peri / (16 * baud).
    uint32_t div64 = (8 * CLK_PERI_HZ / CONSOLE_BAUD + 1) / 2;
    RP_REG(UART0_BASE + UART_IBRD) = div64 >> 6;
    RP_REG(UART0_BASE + UART_FBRD) = div64 & 63;
    RP_REG(UART0_BASE + UART_LCR_H) = (3u << 5) | (1u << 4); // 8 bits, FIFOs on
    RP_REG(UART0_BASE + UART_CR) = (1u << 0) | (1u << 8) | (1u << 9);
    RP_REG(io_bank0_ctrl(0)) = GPIO_FUNC_UART;
    RP_REG(io_bank0_ctrl(1)) = GPIO_FUNC_UART;
}

static void uart0_put(char c) {
    while ((RP_REG(UART0_BASE + UART_FR) & UART_FR_TXFF) != 0) {
    }
    RP_REG(UART0_BASE + UART_DR) = uint8_t(c);
}

void printk(const char *format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > int(sizeof text) - 1) {
        n = int(sizeof text) - 1;
    }
    // Interrupts stay on while the bytes go out at the line's pace; the scheduler lock keeps
    // messages of threads apart (a handler's may still come in between).
    bool thread = !rtos_is_in_isr();
    if (thread) {
        rtos_sched_lock();
    }
    for (int i = 0; i < n; i++) {
        uart0_put(text[i]);
    }
    if (thread) {
        rtos_sched_unlock();
    }
}

// ---- Reboot and the retained word
// -----------------------------------------------------------------

void rtos_reboot(void) {
    printk("rebooting\n");
    while ((RP_REG(UART0_BASE + UART_FR) & UART_FR_BUSY) != 0) {
    }
    asm volatile("cpsid i");
    asm volatile("dsb" ::: "memory");
    RP_REG(SCB_AIRCR) = AIRCR_SYSRESETREQ;
    for (;;) {
    }
}

// Watchdog scratch register 0 survives a warm reset; the boot ROM uses only 4-7.
uint32_t rtos_retained_word_get(void) {
    return RP_REG(WATCHDOG_SCRATCH0);
}

void rtos_retained_word_set(uint32_t word) {
    RP_REG(WATCHDOG_SCRATCH0) = word;
}

void rtos_led_set(uint32_t) {}

// ---- Serial functions: the USB CDC-ACM ports
// ------------------------------------------------------

void rtos_serial_set_rx_handler(int port, rtos_serial_rx_handler_t handler) {
    usbd_cdc_acm_set_rx_handler(port, handler);
}

void rtos_serial_write(int port, const uint8_t *data, size_t len) {
    usbd_cdc_acm_write(port, data, len);
}

bool rtos_serial_connected(int port) {
    return usbd_cdc_acm_connected(port);
}

// ---- Host-board hooks: nothing on the chip
// ----------------------------------------------------------

void rtos_host_program_output(bool) {}
void rtos_host_program_finished(int) {}
bool rtos_host_input_ended(void) {
    return false;
}
void rtos_host_set_input_end_handler(rtos_host_input_end_handler_t) {}
bool rtos_host_unattended(void) {
    return false;
}
bool rtos_host_drive_file(int, const char **, const void **, size_t *) {
    return false;
}
bool rtos_host_board_display(rtos_host_display_t *) {
    return false;
}
const char *rtos_host_program_path(void) {
    return nullptr;
}
void rtos_host_stop(void) {
    for (;;) {
        rtos_cpu_idle();
    }
}

bool rtos_hostfs_available(void) {
    return false;
}
int rtos_hostfs_open(const char *, uint8_t) {
    return -ENOSYS;
}
int rtos_hostfs_read(int, void *, size_t) {
    return -ENOSYS;
}
int rtos_hostfs_write(int, const void *, size_t) {
    return -ENOSYS;
}
int32_t rtos_hostfs_seek(int, int32_t, int) {
    return -ENOSYS;
}
int rtos_hostfs_sync(int) {
    return -ENOSYS;
}
int rtos_hostfs_close(int) {
    return -ENOSYS;
}
int rtos_hostfs_stat(const char *, rtos_hostfs_stat_t *) {
    return -ENOSYS;
}
int rtos_hostfs_mkdir(const char *) {
    return -ENOSYS;
}
int rtos_hostfs_rmdir(const char *) {
    return -ENOSYS;
}
int rtos_hostfs_unlink(const char *) {
    return -ENOSYS;
}
int rtos_hostfs_rename(const char *, const char *) {
    return -ENOSYS;
}
int rtos_hostfs_opendir(const char *) {
    return -ENOSYS;
}
int rtos_hostfs_readdir(int, char *, size_t, rtos_hostfs_kind *) {
    return -ENOSYS;
}
int rtos_hostfs_closedir(int) {
    return -ENOSYS;
}
void rtos_hostfs_set_change_handler(void (*)(void)) {}
