@ The padded second-stage bootloader with its CRC, at the start of the flash.
    .section .boot2, "a"
    .incbin BOOT2_BIN
