#pragma once
// User-facing supervisor messages. Every message text appears once, inside SV_MSG, so that the
// build can gather them; serial_write_compressed writes one to the console.

#define SV_MSG(text) (text)

// Writes a message through the console output path.
void serial_write_compressed(const char *message);
// Writes a message through the console output path (kept by the boot capture).
void console_write_message(const char *message);
