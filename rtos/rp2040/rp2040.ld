/* The board image: the second-stage bootloader in the first 256 bytes of flash, the code
   partition after it (the vector table first), static data and stacks in the 264 KiB of SRAM,
   and the rest of SRAM, from _end to __kernel_ram_end, for the heap. */
MEMORY
{
    BOOT2 (rx)  : ORIGIN = 0x10000000, LENGTH = 0x100
    FLASH (rx)  : ORIGIN = 0x10000100, LENGTH = 0x17FF00
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 264K
}
ENTRY(rp2040_reset)

SECTIONS
{
    .boot2 : { KEEP(*(.boot2)) } > BOOT2

    .text : {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

    .init_array : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    /* Flash commands run from SRAM: they live with the initialised data. */
    .data : {
        . = ALIGN(4);
        __data_start = .;
        *(.ramfunc .ramfunc.*)
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : {
        . = ALIGN(8);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } > RAM

    /* The interrupt handlers' stack (the main stack); threads have their own. */
    .irq_stack (NOLOAD) : {
        . = ALIGN(8);
        __irq_stack_bottom = .;
        . += 2048;
        __irq_stack_top = .;
    } > RAM

    _end = .;
    end = .;
    __kernel_ram_end = ORIGIN(RAM) + LENGTH(RAM);
    __code_partition_end = ORIGIN(FLASH) + LENGTH(FLASH);
}
