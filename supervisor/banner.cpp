// Banner and board id; version and build date are build settings.

#include "supervisor/banner.h"

#include "kelpie_build.h"

static constexpr char BANNER[] = "Quillon Kelpie " KELPIE_VERSION " on " KELPIE_BUILD_DATE
                                 "; Sprig RP2040 with rp2040";
static constexpr char BOARD_ID[] = "quillon_sprig_rp2040_zephyr";

const char *supervisor_banner_text(void) {
    return BANNER;
}

const char *supervisor_board_id(void) {
    return BOARD_ID;
}
