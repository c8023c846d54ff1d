#pragma once
// The firmware's identity as the boot output and the prompt show it.

// "Quillon Kelpie <version> on <date>; Sprig RP2040 with rp2040".
const char *supervisor_banner_text(void);
// "quillon_sprig_rp2040_zephyr".
const char *supervisor_board_id(void);
