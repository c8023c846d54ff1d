/*
 * Names the RP2040's registers as constants and reaches them through a few stateless inline
 * helpers. Names built on RESETS, CLOCKS, SIO, IO_BANK0 or USB_REGS are complete addresses, while
 * the PLL_, UART_, SPI_ and IC_ register names are offsets that a driver adds to its block's base,
 * as the SPI and I2C drivers do in their own small accessors. The 32-bit masks belong to the
 * register family whose prefix they carry, and nothing checks that the two match. A block has to
 * be out of reset, which running() reports, before its registers are used.
 */
#pragma once
// Register addresses and fields of the RP2040 blocks the drivers use, and the few access helpers
// they share. Only what the drivers touch is named here.

#include <cstdint>

namespace chip {

// A peripheral register. Every access is a 32-bit load or store, as the blocks require.
inline volatile uint32_t &reg(uintptr_t address) {
    // Volatile keeps each access in the program, which matters because some reads act: a FIFO's
    // data register gives up an entry. An |= through this reference is a separate load and store,
    // so an interrupt between them can have its change overwritten.
    return *reinterpret_cast<volatile uint32_t *>(address);
}

// Atomic aliases of an APB/AHB register: XOR, set and clear of the written bits.
constexpr uintptr_t ALIAS_XOR = 0x1000, ALIAS_SET = 0x2000, ALIAS_CLR = 0x3000;
// One store replaces load, change and store, so bits changed meanwhile by an interrupt or the
// other core survive. Zero bits are left alone. SIO has no such aliases; use its own _SET and _CLR
// registers there.
inline void reg_set(uintptr_t address, uint32_t bits) {
    reg(address + ALIAS_SET) = bits;
}
// Pass the bits to clear as ones, not as an inverted mask.
inline void reg_clr(uintptr_t address, uint32_t bits) {
    reg(address + ALIAS_CLR) = bits;
}

// ---- Resets and clocks ----------------------------------------------------------------------
constexpr uintptr_t RESETS = 0x4000C000;
constexpr uintptr_t RESETS_RESET = RESETS + 0x0, RESETS_DONE = RESETS + 0x8;
constexpr uint32_t RESET_I2C0 = 1u << 3;
constexpr uint32_t RESET_I2C1 = 1u << 4;
constexpr uint32_t RESET_IO_BANK0 = 1u << 5;
constexpr uint32_t RESET_PADS_BANK0 = 1u << 8;
constexpr uint32_t RESET_PLL_USB = 1u << 13;
constexpr uint32_t RESET_SPI0 = 1u << 16;
constexpr uint32_t RESET_SPI1 = 1u << 17;
constexpr uint32_t RESET_UART0 = 1u << 22;
constexpr uint32_t RESET_UART1 = 1u << 23;
constexpr uint32_t RESET_USBCTRL = 1u << 24;
// True when every block of `mask` is out of reset.
inline bool running(uint32_t mask) {
    // Releasing a reset takes effect with a delay, so a clear RESET bit alone is not enough; DONE
    // must follow. For mask 0x120 (IO and pads), a DONE of 0x100 gives false. An empty mask gives
    // true.
    return (reg(RESETS_RESET) & mask) == 0 && (reg(RESETS_DONE) & mask) == mask;
}

constexpr uintptr_t CLOCKS = 0x40008000;
constexpr uintptr_t CLK_USB_CTRL = CLOCKS + 0x54, CLK_USB_DIV = CLOCKS + 0x58;
constexpr uint32_t CLK_CTRL_ENABLE = 1u << 11;

constexpr uintptr_t PLL_USB = 0x4002C000;
constexpr uintptr_t PLL_CS = 0x0, PLL_PWR = 0x4, PLL_FBDIV = 0x8, PLL_PRIM = 0xC;
constexpr uint32_t PLL_CS_LOCK = 1u << 31;
// These are power-down bits: setting one turns that part of the PLL off, clearing it turns it on.
constexpr uint32_t PLL_PWR_PD = 1u << 0, PLL_PWR_POSTDIVPD = 1u << 3, PLL_PWR_VCOPD = 1u << 5;

// The peripheral clock the UART, SPI and I2C dividers count: clk_peri from clk_sys.
constexpr uint32_t CLK_PERI_HZ = 125000000;
// The drivers calculate with these fixed rates and measure nothing. At 100 kHz the I2C period is
// 125000000 / 100000 = 1250 cycles, so a different real clock shifts the bus speed in proportion.
constexpr uint32_t CLK_SYS_HZ = 125000000;

// ---- GPIO -------------------------------------------------------------------------------------
constexpr uintptr_t SIO = 0xD0000000;
constexpr uintptr_t SIO_GPIO_IN = SIO + 0x04, SIO_GPIO_OUT = SIO + 0x10,
                    SIO_GPIO_OUT_SET = SIO + 0x14, SIO_GPIO_OUT_CLR = SIO + 0x18,
                    SIO_GPIO_OE = SIO + 0x20, SIO_GPIO_OE_SET = SIO + 0x24,
                    SIO_GPIO_OE_CLR = SIO + 0x28;

constexpr uintptr_t IO_BANK0 = 0x40014000;
// GPIOn_CTRL; FUNCSEL in bits 4:0.
constexpr uintptr_t io_ctrl(unsigned pin) {
    // Each pin has a status word followed by its control word, hence the stride of 8 and the start
    // at 4. Pin 18 gives 0x40014094. The pin is not checked: 30 would land at offset 0x0F4, among
    // the interrupt latches.
    return IO_BANK0 + 0x004 + 8 * pin;
}
constexpr uint32_t FUNC_SPI = 1;
constexpr uint32_t FUNC_UART = 2;
constexpr uint32_t FUNC_I2C = 3;
constexpr uint32_t FUNC_SIO = 5;
constexpr uint32_t FUNC_NULL = 31;
// Raw interrupt latches (write 1 to clear edges) and processor 0's enables and status; four
// event bits per pin: level low, level high, edge low, edge high.
constexpr uintptr_t IO_INTR0 = IO_BANK0 + 0x0F0, IO_PROC0_INTE0 = IO_BANK0 + 0x100,
                    IO_PROC0_INTS0 = IO_BANK0 + 0x120;
// Eight pins share a register, so pin 13 uses the word at offset 4 with these bits shifted left by
// 20.
constexpr uint32_t IO_EDGE_LOW = 0x4, IO_EDGE_HIGH = 0x8;

constexpr uintptr_t PADS_BANK0 = 0x4001C000;
constexpr uintptr_t pad(unsigned pin) {
    // The bank's first word is not a pad, so pin 0 starts at 4 and pin 2 is at 0x4001C00C.
    return PADS_BANK0 + 0x04 + 4 * pin;
}
constexpr uint32_t PAD_SLEWFAST = 1u << 0;
constexpr uint32_t PAD_SCHMITT = 1u << 1;
constexpr uint32_t PAD_PDE = 1u << 2;
constexpr uint32_t PAD_PUE = 1u << 3;
constexpr uint32_t PAD_DRIVE_4MA = 1u << 4;
constexpr uint32_t PAD_IE = 1u << 6;
// Output disable, not open drain: it overrides whatever the selected function drives.
constexpr uint32_t PAD_OD = 1u << 7;

// ---- Interrupts ---------------------------------------------------------------------------------
enum : unsigned {
    IRQ_USBCTRL = 5,
    IRQ_IO_BANK0 = 13,
    IRQ_SPI0 = 18,
    IRQ_UART0 = 20,
    IRQ_I2C1 = 24,
};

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
constexpr uintptr_t dpram_ep_ctrl(unsigned n, bool out) {
    // Valid for n from 1 to 15: endpoint 1 IN is at 0x08 and endpoint 15 OUT at 0x7C. Endpoint 0
    // has no word here, and n = 0 would wrap round to the setup packet.
    return USB_DPRAM + 0x08 + 8 * (n - 1) + (out ? 4 : 0);
}
constexpr uintptr_t dpram_buf_ctrl(unsigned n, bool out) {
    // Endpoint 0 counts here: its IN word is at 0x80, and endpoint 15 OUT ends the table at 0xFC,
    // just below endpoint 0's buffer.
    return USB_DPRAM + 0x80 + 8 * n + (out ? 4 : 0);
}
constexpr uint32_t EP_CTRL_ENABLE = 1u << 31;
constexpr uint32_t EP_CTRL_INT_PER_BUFF = 1u << 29;
constexpr uint32_t EP_CTRL_TYPE_SHIFT = 26;
constexpr uint32_t BUF_LEN_MASK = 0x3FF;
// Hands the buffer to the controller, so the data, length and other control bits must be in place
// first.
constexpr uint32_t BUF_AVAILABLE = 1u << 10;
constexpr uint32_t BUF_STALL = 1u << 11;
constexpr uint32_t BUF_RESET = 1u << 12;
constexpr uint32_t BUF_DATA1 = 1u << 13;
constexpr uint32_t BUF_LAST = 1u << 14;
constexpr uint32_t BUF_FULL = 1u << 15;

// ---- UART (PL011) -------------------------------------------------------------------------------
constexpr uintptr_t UART0 = 0x40034000;
constexpr uintptr_t UART_DR = 0x00, UART_FR = 0x18, UART_IBRD = 0x24, UART_FBRD = 0x28,
                    UART_LCR_H = 0x2C, UART_CR = 0x30, UART_IFLS = 0x34, UART_IMSC = 0x38,
                    UART_MIS = 0x40, UART_ICR = 0x44;
constexpr uint32_t UART_FR_RXFE = 1u << 4, UART_FR_TXFF = 1u << 5;
// The PL011 takes up new baud divisors on a write to LCR_H, so IBRD and FBRD are written before
// it.
constexpr uint32_t UART_LCR_FEN = 1u << 4, UART_LCR_WLEN8 = 3u << 5;
constexpr uint32_t UART_CR_EN = 1u << 0, UART_CR_TXE = 1u << 8, UART_CR_RXE = 1u << 9;
constexpr uint32_t UART_INT_RX = 1u << 4, UART_INT_RT = 1u << 6;

// ---- SPI (PL022) --------------------------------------------------------------------------------
constexpr uintptr_t SPI0 = 0x4003C000;
constexpr uintptr_t SPI_CR0 = 0x00, SPI_CR1 = 0x04, SPI_DR = 0x08, SPI_SR = 0x0C, SPI_CPSR = 0x10,
                    SPI_IMSC = 0x14, SPI_MIS = 0x1C, SPI_ICR = 0x20;
constexpr uint32_t SPI_CR0_SPO = 1u << 6, SPI_CR0_SPH = 1u << 7;
constexpr uint32_t SPI_CR1_SSE = 1u << 1;
constexpr uint32_t SPI_SR_TFE = 1u << 0, SPI_SR_TNF = 1u << 1, SPI_SR_RNE = 1u << 2,
                   SPI_SR_BSY = 1u << 4;
// ROR and RT are cleared through ICR; RX and TX follow the FIFO levels and drop when the FIFO is
// served. RT reports received bytes too few to reach the RX level.
constexpr uint32_t SPI_INT_ROR = 1u << 0, SPI_INT_RT = 1u << 1, SPI_INT_RX = 1u << 2,
                   SPI_INT_TX = 1u << 3;

// ---- I2C (DW_apb_i2c) ---------------------------------------------------------------------------
constexpr uintptr_t I2C1 = 0x40048000;
// The IC_CLR_ registers clear by being read, so a discarded read of one is not redundant.
constexpr uintptr_t IC_CON = 0x00, IC_TAR = 0x04, IC_DATA_CMD = 0x10, IC_SS_SCL_HCNT = 0x14,
                    IC_SS_SCL_LCNT = 0x18, IC_FS_SCL_HCNT = 0x1C, IC_FS_SCL_LCNT = 0x20,
                    IC_INTR_STAT = 0x2C, IC_INTR_MASK = 0x30, IC_RAW_INTR_STAT = 0x34,
                    IC_RX_TL = 0x38, IC_TX_TL = 0x3C, IC_CLR_INTR = 0x40, IC_CLR_TX_ABRT = 0x54,
                    IC_CLR_STOP_DET = 0x60, IC_ENABLE = 0x6C, IC_STATUS = 0x70, IC_TXFLR = 0x74,
                    IC_RXFLR = 0x78, IC_SDA_HOLD = 0x7C, IC_TX_ABRT_SOURCE = 0x80,
                    IC_ENABLE_STATUS = 0x9C, IC_FS_SPKLEN = 0xA0;
// Speed value 2 makes the controller time SCL from the IC_FS_ counts, even when those are set for
// 100 kHz.
constexpr uint32_t IC_CON_MASTER = 1u << 0, IC_CON_SPEED_FAST = 2u << 1,
                   IC_CON_RESTART_EN = 1u << 5, IC_CON_SLAVE_DISABLE = 1u << 6,
                   IC_CON_TX_EMPTY_CTRL = 1u << 8;
// These share a word with the data byte in bits 7:0; a final read with a stop is 0x300.
constexpr uint32_t IC_CMD_READ = 1u << 8, IC_CMD_STOP = 1u << 9, IC_CMD_RESTART = 1u << 10;
constexpr uint32_t IC_INTR_TX_ABRT = 1u << 6, IC_INTR_STOP_DET = 1u << 9;
constexpr uint32_t IC_STATUS_TFNF = 1u << 1, IC_STATUS_RFNE = 1u << 3;
constexpr uint32_t IC_ABRT_7B_ADDR_NOACK = 1u << 0, IC_ABRT_TXDATA_NOACK = 1u << 3;

} // namespace chip
