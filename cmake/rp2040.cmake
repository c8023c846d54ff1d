# The board image for the RP2040: the Cortex-M0+ cross build, linked over the bare-metal
# implementation of rtos/ (rtos/rp2040/) into kelpie.elf, kelpie.bin and kelpie.uf2.
include(${CMAKE_CURRENT_LIST_DIR}/m0plus.cmake)
set(KELPIE_RP2040 ON CACHE BOOL "The RP2040 board image" FORCE)
# The link features the firmware's link uses, for this bare-metal platform (GNU ld).
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE
    "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
set(CMAKE_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
set(CMAKE_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)
