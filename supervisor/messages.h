#pragma once
// User-facing supervisor messages: written once each as NB_ERROR_TEXT("..."), stored compressed,
// expanded when written.

#include "py/message.h"

// Writes a message to the console, bypassing the boot capture.
void serial_write_compressed(nb_rom_error_text_t message);
// Writes a message through the console output path (kept by the boot capture).
void console_write_message(nb_rom_error_text_t message);
