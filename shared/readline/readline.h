#pragma once
// The prompt's line editor for VT100-style terminals: echo, a cursor inside the line, the usual
// editing keys, a history of 8 lines, automatic indent and Tab completion. UTF-8 characters are
// edited as units. Writes to the console; the history lives in the interpreter heap of the run.

#include <cstddef>

struct vstr_t;
struct nb_print_t;

// Control keys that end a line early (readline's results besides 0 for Enter).
enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
};

// Clears the line history (at the start of every run).
void readline_init0(void);

// Reads one line into `line` (which may already hold earlier lines of the statement) after
// writing `prompt`. Returns 0 after Enter, or the control key 1..5 that ended the line. When
// console input is a stream of lines, they are read as they come: Ctrl-D means its end.
int readline(vstr_t *line, const char *prompt);

// The editor as a state machine: init, then feed bytes until process_char returns other than -1.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);

// Stores `text` as the newest history entry (blank and repeated lines are not stored; nothing is
// stored when the heap is short).
void readline_push_history(const char *text);

// True when the statement in `text` needs another line. A compound statement ends with a line
// that is empty or holds only spaces.
bool nb_repl_continue_with_input(const char *text);

// Completion of the dotted word that ends `text` (`len` bytes). Returns the number of bytes to
// insert (set in *completion), 0 for none, or -1 after printing the candidates to `print`.
int nb_repl_autocomplete(const char *text, size_t len, const nb_print_t *print,
                         const char **completion);
