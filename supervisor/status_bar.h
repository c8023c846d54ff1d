#pragma once
// The status bar: one line (what runs or how the last run ended, and the firmware version) sent
// to the console as a terminal-title escape sequence. State is static: it outlives every run.

// Clears the suspension; both channels on.
void supervisor_status_bar_init(void);
// Writes the bar now; while suspended, only asks for a forced update later.
void supervisor_status_bar_update(void);
// Queues a deferred update; with `force` it is written even if nothing asked for it since.
void supervisor_status_bar_request_update(bool force);
// While suspended (boot capture, raw prompt) nothing is written.
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
// Writes an empty title on the console, unless suspended.
void supervisor_status_bar_clear(void);

// The channels the bar goes to. Switching a channel off removes the bar written there.
bool supervisor_status_bar_get_console(void);
void supervisor_status_bar_set_console(bool enabled);
bool supervisor_status_bar_get_display(void);
void supervisor_status_bar_set_display(bool enabled);

// The status text of the run loop: the running file, "REPL", "LINE@FILE TYPE" after an
// exception, or "Done". Written with serial_write.
void supervisor_execution_status(void);
