@ The second-stage bootloader: the boot ROM copies these 256 bytes (with their CRC in the last
@ word) to SRAM at 0x20041f00 and runs them. It puts the SSI into execute-in-place mode with the
@ standard 0x03 read command (any SPI NOR flash answers it), points VTOR at the image's vector
@ table at 0x10000100, and enters its reset handler on the table's stack.
    .syntax unified
    .cpu cortex-m0plus
    .thumb
    .section .text.boot2, "ax"
    .global boot2_entry
    .type boot2_entry, %function
    .thumb_func
boot2_entry:
    ldr  r3, =0x18000000        @ SSI
    movs r1, #0
    str  r1, [r3, #0x08]        @ SSIENR = 0: configurable
    movs r1, #4
    str  r1, [r3, #0x14]        @ BAUDR: clk_sys / 4
    ldr  r1, =0x001f0300        @ CTRLR0: 32-bit frames, EEPROM read
    str  r1, [r3, #0x00]
    movs r1, #0
    str  r1, [r3, #0x04]        @ CTRLR1: one frame per read
    ldr  r1, =0x03000218        @ SPI_CTRLR0: command 0x03, 8-bit instruction, 24-bit address
    movs r2, #0xf4
    str  r1, [r3, r2]
    movs r1, #1
    str  r1, [r3, #0x10]        @ SER: the flash
    str  r1, [r3, #0x08]        @ SSIENR = 1
    ldr  r0, =0x10000100        @ the image's vector table
    ldr  r1, =0xe000ed08        @ VTOR
    str  r0, [r1]
    ldmia r0, {r0, r1}
    msr  msp, r0
    bx   r1
    .ltorg
