/*
 * Turns the chip's memory map into compile-time constants and a few small accessors, so that
 * including it adds no data and touches no hardware. An address is a block's base plus a register
 * offset, and RP_REG makes it a volatile 32-bit access. The set and clear forms change single bits
 * through the aliases. The start-up code takes its reset masks, clock and PLL registers, interrupt
 * count and frequencies from here. The frequencies only state what rp_clocks_init programs; they
 * configure nothing.
 */
#pragma once
// Register addresses and fields of the RP2040 that the bare-metal layer uses, from the chip's
// datasheet. Each peripheral has atomic aliases: +0x1000 XOR, +0x2000 set, +0x3000 clear.

#include <cstdint>

#define RP_REG(addr) (*reinterpret_cast<volatile uint32_t *>(uintptr_t(addr)))
// For writing only: the one bits of the value are set in the register and its zero bits leave the
// rest alone. The bus does this in one write, so an interrupt cannot fall between a read and a
// write back. RP_SET(0x4000C000) writes to 0x4000E000. The SIO block lacks these aliases and has
// set and clear registers of its own.
#define RP_SET(addr) RP_REG(uintptr_t(addr) + 0x2000u)
#define RP_CLR(addr) RP_REG(uintptr_t(addr) + 0x3000u)

// Set and clear bits through the atomic aliases.
inline void rp_set_bits(uintptr_t addr, uint32_t bits) {
    RP_SET(addr) = bits;
}
inline void rp_clr_bits(uintptr_t addr, uint32_t bits) {
    RP_CLR(addr) = bits;
}

// ---- Resets -----------------------------------------------------------------------------------
constexpr uintptr_t RESETS_BASE = 0x4000C000;
// A one bit here holds its block in reset; a one bit in RESETS_DONE reports the block ready.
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
// True when every block of `mask` is out of reset.
inline bool rp_blocks_running(uint32_t mask) {
    // Both registers are checked because DONE follows some time after the reset bit is cleared.
    // With mask 0x10020 (SPI0 and IO_BANK0) and only 0x10000 set in DONE, the result is false.
    return (RP_REG(RESETS_RESET) & mask) == 0 && (RP_REG(RESETS_DONE) & mask) == mask;
}

// ---- Clocks -----------------------------------------------------------------------------------
constexpr uintptr_t CLOCKS_BASE = 0x40008000;
// Each clock: CTRL, DIV, SELECTED.
constexpr uintptr_t CLK_REF = CLOCKS_BASE + 0x30;
constexpr uintptr_t CLK_SYS = CLOCKS_BASE + 0x3C;
constexpr uintptr_t CLK_PERI = CLOCKS_BASE + 0x48;
constexpr uintptr_t CLK_USB = CLOCKS_BASE + 0x54;
constexpr uintptr_t CLK_ADC = CLOCKS_BASE + 0x60;
constexpr uintptr_t CLK_SYS_RESUS_CTRL = CLOCKS_BASE + 0x78;
// Offsets added to a clock's address above. DIV holds its integer part from bit 8, so 1u << 8
// divides by one. For clk_ref and clk_sys SELECTED is one-hot: source 2 reads back as 1u << 2,
// which rp_clocks_init polls after each switch.
constexpr uint32_t CLK_CTRL = 0x0, CLK_DIV = 0x4, CLK_SELECTED = 0x8;
constexpr uint32_t CLK_ENABLE = 1u << 11;

constexpr uintptr_t XOSC_BASE = 0x40024000;
// STARTUP counts in units of 256 crystal cycles: (12000 + 128) / 256 gives 47, about 1 ms at 12
// MHz.
constexpr uintptr_t XOSC_CTRL = XOSC_BASE + 0x0, XOSC_STATUS = XOSC_BASE + 0x4,
                    XOSC_STARTUP = XOSC_BASE + 0xC;

constexpr uintptr_t PLL_SYS_BASE = 0x40028000, PLL_USB_BASE = 0x4002C000;
constexpr uint32_t PLL_CS = 0x0, PLL_PWR = 0x4, PLL_FBDIV = 0x8, PLL_PRIM = 0xC;
constexpr uint32_t PLL_CS_LOCK = 1u << 31;
// A one bit powers the part down. pll_init starts the VCO first, waits for lock, sets the dividers
// in PLL_PRIM and only then powers the post-dividers, so no unlocked output leaves the PLL.
constexpr uint32_t PLL_PWR_PD = 1u << 0, PLL_PWR_POSTDIVPD = 1u << 3, PLL_PWR_VCOPD = 1u << 5;

constexpr uintptr_t WATCHDOG_BASE = 0x40058000;
constexpr uintptr_t WATCHDOG_SCRATCH0 = WATCHDOG_BASE + 0x0C;
// The microsecond timer counts this tick, so time stands still until it is enabled. Start-up
// writes the enable bit 9 and 12 cycles per tick, 0x20C.
constexpr uintptr_t WATCHDOG_TICK = WATCHDOG_BASE + 0x2C;

// ---- GPIO muxing and UART0 -------------------------------------------------------------------
constexpr uintptr_t IO_BANK0_BASE = 0x40014000;
// Each pin has a status word and then a control word, hence the 4 and the stride of 8: pin 5 gives
// 0x4001402C. The pin must be 0 to 29, as pin 30 would land among the interrupt latches at 0x0F0.
constexpr uintptr_t io_bank0_ctrl(unsigned pin) {
    return IO_BANK0_BASE + 0x04 + 8 * pin;
}
constexpr uint32_t GPIO_FUNC_UART = 2;

constexpr uintptr_t UART0_BASE = 0x40034000;
// The PL011 takes new IBRD and FBRD values only when LCR_H is written, so the line format is
// written after the divisors.
constexpr uint32_t UART_DR = 0x00, UART_FR = 0x18, UART_IBRD = 0x24, UART_FBRD = 0x28,
                   UART_LCR_H = 0x2C, UART_CR = 0x30;
constexpr uint32_t UART_FR_TXFF = 1u << 5, UART_FR_BUSY = 1u << 3;

// ---- GPIO -------------------------------------------------------------------------------------
constexpr uintptr_t SIO_BASE = 0xD0000000;
constexpr uintptr_t SIO_GPIO_IN = SIO_BASE + 0x04, SIO_GPIO_OUT = SIO_BASE + 0x10,
                    SIO_GPIO_OUT_SET = SIO_BASE + 0x14, SIO_GPIO_OUT_CLR = SIO_BASE + 0x18,
                    SIO_GPIO_OE = SIO_BASE + 0x20, SIO_GPIO_OE_SET = SIO_BASE + 0x24,
                    SIO_GPIO_OE_CLR = SIO_BASE + 0x28;

// GPIOn_CTRL (io_bank0_ctrl above): FUNCSEL in bits 4:0.
constexpr uint32_t GPIO_FUNC_SPI = 1;
constexpr uint32_t GPIO_FUNC_I2C = 3;
constexpr uint32_t GPIO_FUNC_SIO = 5;
constexpr uint32_t GPIO_FUNC_NULL = 31;
// Raw interrupt latches (write 1 to clear edges) and processor 0's enables and status; four
// event bits per pin: level low, level high, edge low, edge high.
constexpr uintptr_t IO_INTR0 = IO_BANK0_BASE + 0x0F0, IO_PROC0_INTE0 = IO_BANK0_BASE + 0x100,
                    IO_PROC0_INTS0 = IO_BANK0_BASE + 0x120;
// Shifted to the pin's four bits, eight pins to a register: pin 13 uses the second register (+4)
// with a shift of 20, so its rising edge is 0x800000.
constexpr uint32_t IO_EDGE_LOW = 0x4, IO_EDGE_HIGH = 0x8;

constexpr uintptr_t PADS_BANK0 = 0x4001C000;
constexpr uintptr_t pad(unsigned pin) {
    return PADS_BANK0 + 0x04 + 4 * pin;
}
constexpr uint32_t PAD_SLEWFAST = 1u << 0;
constexpr uint32_t PAD_SCHMITT = 1u << 1;
constexpr uint32_t PAD_PDE = 1u << 2;
constexpr uint32_t PAD_PUE = 1u << 3;
constexpr uint32_t PAD_DRIVE_4MA = 1u << 4;
constexpr uint32_t PAD_IE = 1u << 6;
constexpr uint32_t PAD_OD = 1u << 7;

// ---- UART (PL011), beyond what printk needs -------------------------------------------
constexpr uint32_t UART_IFLS = 0x34, UART_IMSC = 0x38, UART_MIS = 0x40, UART_ICR = 0x44;
constexpr uint32_t UART_FR_RXFE = 1u << 4;
constexpr uint32_t UART_LCR_FEN = 1u << 4, UART_LCR_WLEN8 = 3u << 5;
constexpr uint32_t UART_CR_EN = 1u << 0, UART_CR_TXE = 1u << 8, UART_CR_RXE = 1u << 9;
constexpr uint32_t UART_INT_RX = 1u << 4, UART_INT_RT = 1u << 6;

// ---- SPI (PL022) --------------------------------------------------------------------------------
constexpr uintptr_t SPI0 = 0x4003C000;
constexpr uintptr_t SPI_CR0 = 0x00, SPI_CR1 = 0x04, SPI_DR = 0x08, SPI_SR = 0x0C, SPI_CPSR = 0x10,
                    SPI_IMSC = 0x14, SPI_MIS = 0x1C, SPI_ICR = 0x20;
constexpr uint32_t SPI_CR0_SPO = 1u << 6, SPI_CR0_SPH = 1u << 7;
constexpr uint32_t SPI_CR1_SSE = 1u << 1;
// TFE only says that the FIFO is empty; the last frame may still be shifting out. BSY must be
// clear before the chip select is released.
constexpr uint32_t SPI_SR_TFE = 1u << 0, SPI_SR_TNF = 1u << 1, SPI_SR_RNE = 1u << 2,
                   SPI_SR_BSY = 1u << 4;
constexpr uint32_t SPI_INT_ROR = 1u << 0, SPI_INT_RT = 1u << 1, SPI_INT_RX = 1u << 2,
                   SPI_INT_TX = 1u << 3;

// ---- I2C (DW_apb_i2c) ---------------------------------------------------------------------------
constexpr uintptr_t I2C1 = 0x40048000;
constexpr uintptr_t IC_CON = 0x00, IC_TAR = 0x04, IC_DATA_CMD = 0x10, IC_SS_SCL_HCNT = 0x14,
                    IC_SS_SCL_LCNT = 0x18, IC_FS_SCL_HCNT = 0x1C, IC_FS_SCL_LCNT = 0x20,
                    IC_INTR_STAT = 0x2C, IC_INTR_MASK = 0x30, IC_RAW_INTR_STAT = 0x34,
                    IC_RX_TL = 0x38, IC_TX_TL = 0x3C, IC_CLR_INTR = 0x40, IC_CLR_TX_ABRT = 0x54,
                    IC_CLR_STOP_DET = 0x60, IC_ENABLE = 0x6C, IC_STATUS = 0x70, IC_TXFLR = 0x74,
                    IC_RXFLR = 0x78, IC_SDA_HOLD = 0x7C, IC_TX_ABRT_SOURCE = 0x80,
                    IC_ENABLE_STATUS = 0x9C, IC_FS_SPKLEN = 0xA0;
constexpr uint32_t IC_CON_MASTER = 1u << 0, IC_CON_SPEED_FAST = 2u << 1,
                   IC_CON_RESTART_EN = 1u << 5, IC_CON_SLAVE_DISABLE = 1u << 6,
                   IC_CON_TX_EMPTY_CTRL = 1u << 8;
// Written together with the data byte in IC_DATA_CMD. A read is also a write, one per byte wanted,
// and the last byte carries the stop: 0x300 for a final read.
constexpr uint32_t IC_CMD_READ = 1u << 8, IC_CMD_STOP = 1u << 9, IC_CMD_RESTART = 1u << 10;
// After an abort the controller keeps its transmit FIFO flushed until IC_CLR_TX_ABRT is read.
constexpr uint32_t IC_INTR_TX_ABRT = 1u << 6, IC_INTR_STOP_DET = 1u << 9;
constexpr uint32_t IC_STATUS_TFNF = 1u << 1, IC_STATUS_RFNE = 1u << 3;
constexpr uint32_t IC_ABRT_7B_ADDR_NOACK = 1u << 0, IC_ABRT_TXDATA_NOACK = 1u << 3;

// ---- USB controller -----------------------------------------------------------------------------
constexpr uintptr_t USB_DPRAM = 0x50100000;
constexpr uintptr_t USB_REGS = 0x50110000;
constexpr uintptr_t USB_ADDR_ENDP = USB_REGS + 0x00, USB_MAIN_CTRL = USB_REGS + 0x40,
                    USB_SIE_CTRL = USB_REGS + 0x4C, USB_SIE_STATUS = USB_REGS + 0x50,
                    USB_BUFF_STATUS = USB_REGS + 0x58, USB_EP_STALL_ARM = USB_REGS + 0x68,
                    USB_MUXING = USB_REGS + 0x74, USB_PWR = USB_REGS + 0x78,
                    USB_INTE = USB_REGS + 0x90, USB_INTS = USB_REGS + 0x98;
constexpr uint32_t USB_MAIN_CONTROLLER_EN = 1u << 0;
constexpr uint32_t USB_SIE_CTRL_PULLUP_EN = 1u << 16, USB_SIE_CTRL_EP0_INT_1BUF = 1u << 29;
constexpr uint32_t USB_SIE_SUSPENDED = 1u << 4;
constexpr uint32_t USB_SIE_RESUME = 1u << 11;
constexpr uint32_t USB_SIE_SETUP_REC = 1u << 17;
constexpr uint32_t USB_SIE_BUS_RESET = 1u << 19;
constexpr uint32_t USB_MUXING_TO_PHY = 1u << 0, USB_MUXING_SOFTCON = 1u << 3;
constexpr uint32_t USB_PWR_VBUS_DETECT = 1u << 2, USB_PWR_VBUS_DETECT_OVERRIDE_EN = 1u << 3;
constexpr uint32_t USB_INT_BUFF_STATUS = 1u << 4;
constexpr uint32_t USB_INT_BUS_RESET = 1u << 12;
constexpr uint32_t USB_INT_DEV_SUSPEND = 1u << 14;
constexpr uint32_t USB_INT_DEV_RESUME = 1u << 15;
constexpr uint32_t USB_INT_SETUP_REQ = 1u << 16;
constexpr uint32_t USB_STALL_ARM_EP0_IN = 1u << 0, USB_STALL_ARM_EP0_OUT = 1u << 1;

// DPRAM: the setup packet at 0, endpoint controls of endpoints 1-15 from 0x08, buffer controls
// of every endpoint from 0x80, endpoint 0's shared buffer at 0x100, free buffer space from 0x180.
constexpr uintptr_t DPRAM_EP0_BUF = 0x100, DPRAM_BUF_BASE = 0x180, DPRAM_SIZE = 0x1000;
// Valid for n from 1 to 15, as endpoint 0 has no such register; n = 0 would give the setup
// packet's address. IN comes first, OUT four bytes later: endpoint 2 OUT is at 0x50100014.
constexpr uintptr_t dpram_ep_ctrl(unsigned n, bool out) {
    return USB_DPRAM + 0x08 + 8 * (n - 1) + (out ? 4 : 0);
}
constexpr uintptr_t dpram_buf_ctrl(unsigned n, bool out) {
    return USB_DPRAM + 0x80 + 8 * n + (out ? 4 : 0);
}
constexpr uint32_t EP_CTRL_ENABLE = 1u << 31;
constexpr uint32_t EP_CTRL_INT_PER_BUFF = 1u << 29;
constexpr uint32_t EP_CTRL_TYPE_SHIFT = 26;
constexpr uint32_t BUF_LEN_MASK = 0x3FF;
// Hands the buffer to the controller, which runs on the 48 MHz clock. The other fields are written
// first and this bit a few clk_sys cycles later, or the controller may see it with stale fields.
constexpr uint32_t BUF_AVAILABLE = 1u << 10;
constexpr uint32_t BUF_STALL = 1u << 11;
constexpr uint32_t BUF_RESET = 1u << 12;
constexpr uint32_t BUF_DATA1 = 1u << 13;
constexpr uint32_t BUF_LAST = 1u << 14;
constexpr uint32_t BUF_FULL = 1u << 15;

// ---- Timer ------------------------------------------------------------------------------------
constexpr uintptr_t TIMER_BASE = 0x40054000;
// Writing the alarm arms it, and it matches only the low 32 bits of the time. It reaches about 71
// minutes ahead, so a later deadline needs re-arming.
constexpr uintptr_t TIMER_ALARM0 = TIMER_BASE + 0x10;
constexpr uintptr_t TIMER_ARMED = TIMER_BASE + 0x20;
// These halves are not latched. A 64-bit reading takes the high word, the low word and the high
// word again, and repeats if the high word changed; otherwise a wrap in between puts the time off
// by 2^32 microseconds.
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
// The cache still serves old contents after flash is erased or programmed, until it is flushed.
constexpr uintptr_t XIP_FLUSH = XIP_CTRL_BASE + 0x04, XIP_STAT = XIP_CTRL_BASE + 0x08;
constexpr uint32_t XIP_STAT_FLUSH_READY = 1u << 0;
constexpr uintptr_t XIP_BASE = 0x10000000;

// ---- Cortex-M0+ system control ------------------------------------------------------------------
constexpr uintptr_t NVIC_ISER = 0xE000E100, NVIC_ICER = 0xE000E180, NVIC_ISPR = 0xE000E200,
                    NVIC_ICPR = 0xE000E280, NVIC_IPR0 = 0xE000E400;
constexpr uintptr_t SCB_ICSR = 0xE000ED04, SCB_VTOR = 0xE000ED08, SCB_AIRCR = 0xE000ED0C,
                    SCB_SHPR3 = 0xE000ED20;
constexpr uint32_t ICSR_PENDSVSET = 1u << 28;
// The upper half is the key 0x05FA, without which the processor ignores the write; bit 2 requests
// the reset.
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
// Must agree with the literal PLL dividers in rp_clocks_init: changing this number alone leaves
// the clock at its old speed.
constexpr uint32_t CLK_SYS_HZ = 125000000;
constexpr uint32_t CLK_PERI_HZ = 125000000;
constexpr uint32_t CLK_USB_HZ = 48000000;
