// Banner and board id; version and build date are build settings.

#include "supervisor/banner.h"

#ifndef KELPIE_VERSION
#define KELPIE_VERSION "0.0.0"
#endif
#ifndef KELPIE_BUILD_DATE
#define KELPIE_BUILD_DATE "2026-01-01"
#endif

static constexpr char BANNER[] = "Quillon Kelpie " KELPIE_VERSION " on " KELPIE_BUILD_DATE
                                 "; Sprig RP2040 with rp2040";
static constexpr char BOARD_ID[] = "quillon_sprig_rp2040_zephyr";

const char *supervisor_banner_text(void) {
    return BANNER;
}

const char *supervisor_board_id(void) {
    return BOARD_ID;
}
