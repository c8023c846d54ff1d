#pragma once
// Register addresses and fields of the RP2040 that the bare-metal layer uses, from the chip's
// datasheet. Each peripheral has atomic aliases: +0x1000 XOR, +0x2000 set, +0x3000 clear.

#include <cstdint>

#define RP_REG(addr) (*reinterpret_cast<volatile uint32_t *>(uintptr_t(addr)))
#define RP_SET(addr) RP_REG(uintptr_t(addr) + 0x2000u)
#define RP_CLR(addr) RP_REG(uintptr_t(addr) + 0x3000u)

// ---- Resets -----------------------------------------------------------------------------------
constexpr uintptr_t RESETS_BASE = 0x4000C000;
constexpr uintptr_t RESETS_RESET = RESETS_BASE + 0x0;
constexpr uintptr_t RESETS_DONE = RESETS_BASE + 0x8;
enum : uint32_t {
    RESET_ADC = 1u << 0,
    RESET_DMA = 1u << 2,
    RESET_I2C0 = 1u << 3,
    RESET_I2C1 = 1u << 4,
    RESET_IO_BANK0 = 1u << 5,
    RESET_IO_QSPI = 1u << 6,
    RESET_PADS_BANK0 = 1u << 8,
    RESET_PADS_QSPI = 1u << 9,
    RESET_PIO0 = 1u << 10,
    RESET_PIO1 = 1u << 11,
    RESET_PLL_SYS = 1u << 12,
    RESET_PLL_USB = 1u << 13,
    RESET_PWM = 1u << 14,
    RESET_RTC = 1u << 15,
    RESET_SPI0 = 1u << 16,
    RESET_SPI1 = 1u << 17,
    RESET_SYSCFG = 1u << 18,
    RESET_TIMER = 1u << 21,
    RESET_UART0 = 1u << 22,
    RESET_UART1 = 1u << 23,
    RESET_USBCTRL = 1u << 24,
};

// ---- Clocks -----------------------------------------------------------------------------------
constexpr uintptr_t CLOCKS_BASE = 0x40008000;
// Each clock: CTRL, DIV, SELECTED.
constexpr uintptr_t CLK_REF = CLOCKS_BASE + 0x30;
constexpr uintptr_t CLK_SYS = CLOCKS_BASE + 0x3C;
constexpr uintptr_t CLK_PERI = CLOCKS_BASE + 0x48;
constexpr uintptr_t CLK_USB = CLOCKS_BASE + 0x54;
constexpr uintptr_t CLK_ADC = CLOCKS_BASE + 0x60;
constexpr uintptr_t CLK_SYS_RESUS_CTRL = CLOCKS_BASE + 0x78;
constexpr uint32_t CLK_CTRL = 0x0, CLK_DIV = 0x4, CLK_SELECTED = 0x8;
constexpr uint32_t CLK_ENABLE = 1u << 11;

constexpr uintptr_t XOSC_BASE = 0x40024000;
constexpr uintptr_t XOSC_CTRL = XOSC_BASE + 0x0, XOSC_STATUS = XOSC_BASE + 0x4,
                    XOSC_STARTUP = XOSC_BASE + 0xC;

constexpr uintptr_t PLL_SYS_BASE = 0x40028000, PLL_USB_BASE = 0x4002C000;
constexpr uint32_t PLL_CS = 0x0, PLL_PWR = 0x4, PLL_FBDIV = 0x8, PLL_PRIM = 0xC;
constexpr uint32_t PLL_CS_LOCK = 1u << 31;
constexpr uint32_t PLL_PWR_PD = 1u << 0, PLL_PWR_POSTDIVPD = 1u << 3, PLL_PWR_VCOPD = 1u << 5;

constexpr uintptr_t WATCHDOG_BASE = 0x40058000;
constexpr uintptr_t WATCHDOG_SCRATCH0 = WATCHDOG_BASE + 0x0C;
constexpr uintptr_t WATCHDOG_TICK = WATCHDOG_BASE + 0x2C;

// ---- GPIO muxing and UART0 -------------------------------------------------------------------
constexpr uintptr_t IO_BANK0_BASE = 0x40014000;
constexpr uintptr_t io_bank0_ctrl(unsigned pin) {
    return IO_BANK0_BASE + 0x04 + 8 * pin;
}
constexpr uint32_t GPIO_FUNC_UART = 2;

constexpr uintptr_t UART0_BASE = 0x40034000;
constexpr uint32_t UART_DR = 0x00, UART_FR = 0x18, UART_IBRD = 0x24, UART_FBRD = 0x28,
                   UART_LCR_H = 0x2C, UART_CR = 0x30;
constexpr uint32_t UART_FR_TXFF = 1u << 5, UART_FR_BUSY = 1u << 3;

// ---- Timer ------------------------------------------------------------------------------------
constexpr uintptr_t TIMER_BASE = 0x40054000;
constexpr uintptr_t TIMER_ALARM0 = TIMER_BASE + 0x10;
constexpr uintptr_t TIMER_ARMED = TIMER_BASE + 0x20;
constexpr uintptr_t TIMER_RAWH = TIMER_BASE + 0x24, TIMER_RAWL = TIMER_BASE + 0x28;
constexpr uintptr_t TIMER_INTR = TIMER_BASE + 0x34, TIMER_INTE = TIMER_BASE + 0x38;

// ---- Flash: SSI, the QSPI chip-select pad, the XIP cache ----------------------------------------
constexpr uintptr_t SSI_BASE = 0x18000000;
constexpr uintptr_t SSI_CTRLR0 = SSI_BASE + 0x00, SSI_CTRLR1 = SSI_BASE + 0x04,
                    SSI_SSIENR = SSI_BASE + 0x08, SSI_SER = SSI_BASE + 0x10,
                    SSI_BAUDR = SSI_BASE + 0x14, SSI_SR = SSI_BASE + 0x28,
                    SSI_DR0 = SSI_BASE + 0x60, SSI_SPI_CTRLR0 = SSI_BASE + 0xF4;
constexpr uint32_t SSI_SR_RFNE = 1u << 3;
// XIP with the standard 0x03 read: 32-bit frames in EEPROM-read mode, an 8-bit instruction and
// a 24-bit address. The second-stage bootloader writes the same values.
constexpr uint32_t SSI_CTRLR0_XIP = (31u << 16) | (3u << 8);
constexpr uint32_t SSI_SPI_CTRLR0_XIP = (0x03u << 24) | (2u << 8) | (6u << 2);
// Command mode: 8-bit frames, transmit and receive.
constexpr uint32_t SSI_CTRLR0_CMD = 7u << 16;
constexpr uint32_t SSI_BAUD_DIV = 4;

constexpr uintptr_t IO_QSPI_SS_CTRL = 0x40018000 + 0x0C;
constexpr uint32_t QSPI_OUTOVER_SHIFT = 8, QSPI_OUTOVER_MASK = 3u << 8;
constexpr uint32_t QSPI_OUTOVER_NORMAL = 0, QSPI_OUTOVER_LOW = 2, QSPI_OUTOVER_HIGH = 3;

constexpr uintptr_t XIP_CTRL_BASE = 0x14000000;
constexpr uintptr_t XIP_FLUSH = XIP_CTRL_BASE + 0x04, XIP_STAT = XIP_CTRL_BASE + 0x08;
constexpr uint32_t XIP_STAT_FLUSH_READY = 1u << 0;
constexpr uintptr_t XIP_BASE = 0x10000000;

// ---- Cortex-M0+ system control ------------------------------------------------------------------
constexpr uintptr_t NVIC_ISER = 0xE000E100, NVIC_ICER = 0xE000E180, NVIC_ISPR = 0xE000E200,
                    NVIC_ICPR = 0xE000E280, NVIC_IPR0 = 0xE000E400;
constexpr uintptr_t SCB_ICSR = 0xE000ED04, SCB_VTOR = 0xE000ED08, SCB_AIRCR = 0xE000ED0C,
                    SCB_SHPR3 = 0xE000ED20;
constexpr uint32_t ICSR_PENDSVSET = 1u << 28;
constexpr uint32_t AIRCR_SYSRESETREQ = 0x05FA0004;

// Interrupt numbers.
enum : unsigned {
    IRQ_TIMER0 = 0,
    IRQ_USBCTRL = 5,
    IRQ_IO_BANK0 = 13,
    IRQ_SPI0 = 18,
    IRQ_SPI1 = 19,
    IRQ_UART0 = 20,
    IRQ_UART1 = 21,
    IRQ_I2C0 = 23,
    IRQ_I2C1 = 24,
    IRQ_COUNT = 26,
};

// Clock frequencies this layer sets up.
constexpr uint32_t XOSC_HZ = 12000000;
constexpr uint32_t CLK_SYS_HZ = 125000000;
constexpr uint32_t CLK_PERI_HZ = 125000000;
constexpr uint32_t CLK_USB_HZ = 48000000;
