#pragma once
// The prompt's line editor.

// Clears the line history (at the start of every run).
void readline_init0(void);
