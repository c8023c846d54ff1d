// Line editor state that outlives a prompt: the history of the last lines entered.

#include "shared/readline/readline.h"

#include <cstddef>

static constexpr size_t READLINE_HIST_SIZE = 8;
static const char *readline_hist[READLINE_HIST_SIZE];

void readline_init0(void) {
    for (const char *&entry : readline_hist) {
        entry = nullptr;
    }
}
