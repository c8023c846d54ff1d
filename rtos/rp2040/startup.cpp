// Start-up of the board image: the vector table, the reset handler (static data, clocks, UART0,
// heap, flash, then the kernel), and the few C-library hooks the image links.

#include "rtos/rp2040/kernel_internal.h"
#include "rtos/rp2040/rp2040_regs.h"

#include <cerrno>
#include <cstring>

extern "C" {
extern uint8_t __data_start[], __data_end[], __data_load[], __bss_start[], __bss_end[];
extern uint8_t __irq_stack_bottom[], __irq_stack_top[];
extern void (*__init_array_start[])(void), (*__init_array_end[])(void);

[[noreturn]] void rp2040_reset(void);
void isr_pendsv(void);
[[gnu::used]] void rp_default_handler(void) {}
[[gnu::used]] void rp_fault_handler(void) {
    for (;;) {
        asm volatile("bkpt #0xfd");
    }
}
}

// Every line without a handler of its own lands in the default handler.
#define RP_WEAK_HANDLER(name)                                                                      \
    extern "C" void name(void) noexcept __attribute__((weak, alias("rp_default_handler")))
RP_WEAK_HANDLER(isr_svcall);
RP_WEAK_HANDLER(isr_systick);
RP_WEAK_HANDLER(isr_timer0);
RP_WEAK_HANDLER(isr_timer1);
RP_WEAK_HANDLER(isr_timer2);
RP_WEAK_HANDLER(isr_timer3);
RP_WEAK_HANDLER(isr_pwm_wrap);
RP_WEAK_HANDLER(isr_usbctrl);
RP_WEAK_HANDLER(isr_xip);
RP_WEAK_HANDLER(isr_pio0_0);
RP_WEAK_HANDLER(isr_pio0_1);
RP_WEAK_HANDLER(isr_pio1_0);
RP_WEAK_HANDLER(isr_pio1_1);
RP_WEAK_HANDLER(isr_dma0);
RP_WEAK_HANDLER(isr_dma1);
RP_WEAK_HANDLER(isr_io_bank0);
RP_WEAK_HANDLER(isr_io_qspi);
RP_WEAK_HANDLER(isr_sio_proc0);
RP_WEAK_HANDLER(isr_sio_proc1);
RP_WEAK_HANDLER(isr_clocks);
RP_WEAK_HANDLER(isr_spi0);
RP_WEAK_HANDLER(isr_spi1);
RP_WEAK_HANDLER(isr_uart0);
RP_WEAK_HANDLER(isr_uart1);
RP_WEAK_HANDLER(isr_adc_fifo);
RP_WEAK_HANDLER(isr_i2c0);
RP_WEAK_HANDLER(isr_i2c1);
RP_WEAK_HANDLER(isr_rtc);

typedef void (*rp_vector_t)(void);

// At the start of the code partition; the second-stage bootloader points VTOR here.
[[gnu::section(".vectors"), gnu::used]] const rp_vector_t rp_vectors[16 + IRQ_COUNT] = {
    reinterpret_cast<rp_vector_t>(__irq_stack_top),
    rp2040_reset,
    rp_fault_handler, // NMI
    rp_fault_handler, // HardFault
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    isr_svcall,
    nullptr,
    nullptr,
    isr_pendsv,
    isr_systick,
    isr_timer0,
    isr_timer1,
    isr_timer2,
    isr_timer3,
    isr_pwm_wrap,
    isr_usbctrl,
    isr_xip,
    isr_pio0_0,
    isr_pio0_1,
    isr_pio1_0,
    isr_pio1_1,
    isr_dma0,
    isr_dma1,
    isr_io_bank0,
    isr_io_qspi,
    isr_sio_proc0,
    isr_sio_proc1,
    isr_clocks,
    isr_spi0,
    isr_spi1,
    isr_uart0,
    isr_uart1,
    isr_adc_fifo,
    isr_i2c0,
    isr_i2c1,
    isr_rtc,
};

// ---- Clocks -------------------------------------------------------------------------------------

static void pll_init(uintptr_t pll, uint32_t fbdiv, uint32_t postdiv1, uint32_t postdiv2) {
    // 12 MHz reference, divided by 1: VCO = 12 MHz * fbdiv; out = VCO / postdiv1 / postdiv2.
    RP_REG(pll + PLL_PWR) = PLL_PWR_PD | PLL_PWR_POSTDIVPD | PLL_PWR_VCOPD | (1u << 2);
    RP_REG(pll + PLL_CS) = 1;
    RP_REG(pll + PLL_FBDIV) = fbdiv;
    RP_CLR(pll + PLL_PWR) = PLL_PWR_PD | PLL_PWR_VCOPD;
    while ((RP_REG(pll + PLL_CS) & PLL_CS_LOCK) == 0) {
    }
    RP_REG(pll + PLL_PRIM) = (postdiv1 << 16) | (postdiv2 << 12);
    RP_CLR(pll + PLL_PWR) = PLL_PWR_POSTDIVPD;
}

// XOSC 12 MHz; PLL_SYS 1500 MHz / 6 / 2 = 125 MHz for clk_sys and clk_peri; PLL_USB 1440 MHz /
// 6 / 5 = 48 MHz for clk_usb and clk_adc (both VCOs inside their 750-1600 MHz range); clk_ref
// from the crystal. A warm reset arrives with the tree already running, so each glitchless clock
// is first moved to a safe source.
void rp_clocks_init(void) {
    RP_REG(CLK_SYS_RESUS_CTRL) = 0;
    RP_REG(XOSC_CTRL) = 0xAA0; // 1-15 MHz range
    RP_REG(XOSC_STARTUP) = ((XOSC_HZ / 1000) + 128) / 256;
    RP_SET(XOSC_CTRL) = 0xFABu << 12; // enable
    while ((RP_REG(XOSC_STATUS) & (1u << 31)) == 0) {
    }
    RP_CLR(CLK_SYS + CLK_CTRL) = 1; // clk_sys from clk_ref
    while (RP_REG(CLK_SYS + CLK_SELECTED) != 1) {
    }
    RP_CLR(CLK_REF + CLK_CTRL) = 3; // clk_ref from the ring oscillator
    while (RP_REG(CLK_REF + CLK_SELECTED) != 1) {
    }
    rp_reset_cycle(RESET_PLL_SYS | RESET_PLL_USB);
    pll_init(PLL_SYS_BASE, 125, 6, 2);
    pll_init(PLL_USB_BASE, 120, 6, 5);

    RP_REG(CLK_REF + CLK_DIV) = 1u << 8;
    RP_REG(CLK_REF + CLK_CTRL) = 2; // the crystal
    while (RP_REG(CLK_REF + CLK_SELECTED) != (1u << 2)) {
    }
    RP_REG(CLK_SYS + CLK_DIV) = 1u << 8;
    RP_REG(CLK_SYS + CLK_CTRL) = 0 << 5; // auxiliary source PLL_SYS, still on clk_ref
    RP_REG(CLK_SYS + CLK_CTRL) = (0 << 5) | 1;
    while (RP_REG(CLK_SYS + CLK_SELECTED) != (1u << 1)) {
    }
    RP_REG(CLK_USB + CLK_DIV) = 1u << 8;
    RP_REG(CLK_USB + CLK_CTRL) = CLK_ENABLE | (0 << 5); // PLL_USB
    RP_REG(CLK_ADC + CLK_DIV) = 1u << 8;
    RP_REG(CLK_ADC + CLK_CTRL) = CLK_ENABLE | (0 << 5);  // PLL_USB
    RP_REG(CLK_PERI + CLK_CTRL) = CLK_ENABLE | (0 << 5); // clk_sys
    // The timer counts microseconds of clk_ref.
    RP_REG(WATCHDOG_TICK) = (1u << 9) | (XOSC_HZ / 1000000);
}

// ---- Reset ------------------------------------------------------------------------------------

// Everything but the flash's pads and pins (the code runs from it) and the PLLs (the clock set-up
// resets those) starts from reset, also after a warm reset.
static constexpr uint32_t RESET_ALL = 0x01FFFFFF;
static constexpr uint32_t RESET_KEEP =
    RESET_IO_QSPI | RESET_PADS_QSPI | RESET_PLL_SYS | RESET_PLL_USB | RESET_SYSCFG;

extern "C" [[noreturn]] void rp2040_reset(void) {
    asm volatile("cpsid i");
    RP_REG(NVIC_ICER) = 0xFFFFFFFF;
    RP_REG(NVIC_ICPR) = 0xFFFFFFFF;
    RP_REG(SCB_VTOR) = uint32_t(uintptr_t(rp_vectors));
    memcpy(__data_start, __data_load, size_t(__data_end - __data_start));
    memset(__bss_start, 0, size_t(__bss_end - __bss_start));
    // The handlers' stack is painted below this frame, so that its deepest use shows.
    uint8_t *sp = static_cast<uint8_t *>(__builtin_frame_address(0));
    memset(__irq_stack_bottom, 0xA5, size_t(sp - 64 - __irq_stack_bottom));
    RP_SET(RESETS_RESET) = RESET_ALL & ~RESET_KEEP;
    rp_clocks_init();
    rp_unreset(RESET_ALL & ~RESET_KEEP);
    rp_uart0_init();
    for (void (**init)(void) = __init_array_start; init < __init_array_end; init++) {
        (*init)();
    }
    rp_heap_init();
    rp_flash_init();
    rp_kernel_start();
}

// ---- C library hooks ----------------------------------------------------------------------------

// The image has no files; the C library's own heap is not used (the platform heap is TLSF).
extern "C" {
int _write(int, const char *, int len) {
    return len;
}
int _read(int, char *, int) {
    return 0;
}
int _close(int) {
    return -1;
}
int _lseek(int, int, int) {
    return 0;
}
int _isatty(int) {
    return 0;
}
int _fstat(int, void *) {
    return -1;
}
void *_sbrk(int) {
    errno = ENOMEM;
    return reinterpret_cast<void *>(-1);
}
int _getpid(void) {
    return 1;
}
int _kill(int, int) {
    return -1;
}
[[noreturn]] void _exit(int) {
    rtos_reboot();
}
}
