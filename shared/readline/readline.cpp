// The line editor. The terminal always shows the builder's text from the prompt on; every
// operation changes the builder and then redraws from the cursor. The cursor moves by whole
// characters and stays within the editable line [orig_line_len, len].
//
// A line may be longer than the terminal is wide: the terminal wraps it onto further rows, and
// the editor moves the terminal cursor between columns counted on from the start of the line's
// first row, going up and down rows where a move crosses a wrap. It learns where the line starts
// and how wide the terminal is from two cursor-position reports. They are asked for once a line,
// after its first key and only when no more input follows it: a person types a key at a time,
// while a program or a paste sends the line at once and so never sees the questions. A terminal
// that never answers is taken as 80 columns wide with the line starting after the prompt.

#include "shared/readline/readline.h"

#include "py/misc.h"
#include "py/state.h"
#include "py/vstr.h"
#include "supervisor/serial.h"
#include "supervisor/tick.h"

#include <cstdio>
#include <cstring>

enum : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
    ESEQ_CSI_REST = 5, // inside a longer control sequence: dropped up to its final byte
};

// Bytes of a control sequence after ESC "[": parameters and intermediates, then a final byte.
static bool is_csi_middle(int c) {
    return c >= 0x20 && c <= 0x3F;
}

// ENABLED lasts over the lines of one statement. JUST_ADDED marks a fresh indent, so that a Tab or
// space right after it can be taken as the user's own.
enum : uint8_t {
    AUTO_INDENT_ENABLED = 0x01,
    AUTO_INDENT_JUST_ADDED = 0x02,
};

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;
    char escape_seq_buf[1]; // the digit of ESC "[" digit, 0 once the sequence is longer
    uint8_t auto_indent_state;
    const char *prompt;
    bool first_key_seen;   // the questions are asked after the first key or not at all
    size_t start_col;      // terminal column of the line's first editable character
    uint8_t csi_field;     // the parameter of ESC "[" being read (0 or 1; 2: too many)
    uint16_t csi_param[2]; // the first two parameters, for cursor-position reports
};

static readline_t rl;

// The terminal outlives a line: its width as last reported (80 until a terminal answers; kept
// for keys that come before the answer and for lines sent at once, which are not asked about).
static size_t term_width = 80;

// The questions of the current line: the reports still to come (2: the cursor's column, then the
// width), the characters of the line before the cursor when asked, the first report's column
// (from 0), and whether the line's text was the last thing written then (the terminal may be
// holding a wrap at the row's last column).
static uint8_t reports_due;
static size_t asked_chars;
static size_t asked_column;
static bool asked_after_text;
static bool text_last; // the last bytes written were the line's (or the prompt's) text

// How long after the first key more input counts as sent with it (a UART delivers a line a byte
// at a time; a person's next key comes tens of milliseconds later).
static const uint32_t FOLLOWING_INPUT_MS = 15;

// Text of the line or the prompt.
static void out_strn(const char *s, size_t n) {
    nb_hal_stdout_tx_strn(s, n);
    text_last = text_last || n > 0;
}

static void out_str(const char *s) {
    out_strn(s, strlen(s));
}

// Control bytes and sequences: cursor moves and erases.
static void out_ctl(const char *s, size_t n) {
    nb_hal_stdout_tx_strn(s, n);
    text_last = false;
}

static void out_ctl(const char *s) {
    out_ctl(s, strlen(s));
}

static bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Characters (not bytes) in [from, to) of the builder.
static size_t char_count(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        n += !is_continuation(uint8_t(rl.line->buf[i]));
    }
    return n;
}

// Byte length of the character that starts at `pos` (at least 1, at most to the end).
static size_t char_len_at(size_t pos) {
    size_t end = pos + 1;
    while (end < rl.line->len && is_continuation(uint8_t(rl.line->buf[end]))) {
        end++;
    }
    return end - pos;
}

static void out_csi(size_t n, char final) {
    char seq[16];
    int len = snprintf(seq, sizeof seq, "\x1b[%u%c", unsigned(n), final);
    out_ctl(seq, size_t(len));
}

static void move_cursor_back(size_t columns) {
    if (columns <= 4) {
        static const char backspaces[] = "\b\b\b\b";
        out_ctl(backspaces, columns);
    } else {
        out_csi(columns, 'D');
    }
}

// Terminal columns taken by `prompt` after its last line break.
static size_t prompt_width(const char *prompt) {
    const char *p = strrchr(prompt, '\n');
    p = p != nullptr ? p + 1 : prompt;
    size_t n = 0;
    for (; *p != '\0'; p++) {
        n += !is_continuation(uint8_t(*p)) && *p != '\r';
    }
    return n;
}

// Column of byte `pos` of the line, counted from the start of the line's first terminal row.
static size_t column_at(size_t pos) {
    return rl.start_col + char_count(rl.orig_line_len, pos);
}

// Moves the terminal cursor from column `from` to column `to` of the line (both as column_at
// counts them): rows first, then within the row.
static void move_cursor(size_t from, size_t to) {
    size_t from_row = from / term_width, to_row = to / term_width;
    size_t from_x = from - from_row * term_width, to_x = to - to_row * term_width;
    if (from_row > to_row) {
        out_csi(from_row - to_row, 'A');
    } else if (to_row > from_row) {
        out_csi(to_row - from_row, 'B');
    }
    if (to_x < from_x) {
        move_cursor_back(from_x - to_x);
    } else if (to_x > from_x) {
        out_csi(to_x - from_x, 'C');
    }
}

// Writes bytes [from, to) of the line with the terminal cursor at `from`. When `to` starts a
// row, a terminal keeps the cursor on the full row's last cell until the next character, where a
// cursor move would start from the wrong place: that next character (or a space after the end)
// is written too and stepped back over, so the cursor really stands at `to`.
static void write_text(size_t from, size_t to) {
    out_strn(rl.line->buf + from, to - from);
    if (to > from && column_at(to) % term_width == 0) {
        if (to < rl.line->len) {
            out_strn(rl.line->buf + to, char_len_at(to));
        } else {
            out_str(" ");
        }
        out_ctl("\b");
    }
}

// Erases from the terminal cursor (at the cursor) to where text ending at column `old_end`
// was: to the end of the row when that text ended on the cursor's row, else to the end of the
// screen.
static void erase_to(size_t old_end) {
    size_t last_row = (old_end > 0 ? old_end - 1 : 0) / term_width;
    out_ctl(last_row <= column_at(rl.cursor_pos) / term_width ? "\x1b[K" : "\x1b[J");
}

// Start of the character before `pos` (pos > orig_line_len).
static size_t char_start_before(size_t pos) {
    size_t p = pos - 1;
    // The bound keeps malformed text, such as a line of continuation bytes alone, from leading
    // back into the earlier lines.
    while (p > rl.orig_line_len && is_continuation(uint8_t(rl.line->buf[p]))) {
        p--;
    }
    return p;
}

// Redraws from the cursor: the rest of the line, then back to cursor + forward bytes.
static void redraw(size_t chars_before, size_t forward) {
    if (char_count(rl.orig_line_len, rl.line->len) < chars_before) {
        erase_to(rl.start_col + chars_before);
    }
    write_text(rl.cursor_pos, rl.line->len);
    size_t new_cursor = rl.cursor_pos + forward;
    move_cursor(column_at(rl.line->len), column_at(new_cursor));
    rl.cursor_pos = new_cursor;
}

static void go_to_line_start(void) {
    move_cursor(column_at(rl.cursor_pos), rl.start_col);
    rl.cursor_pos = rl.orig_line_len;
}

static void go_to_line_end(void) {
    write_text(rl.cursor_pos, rl.line->len);
    rl.cursor_pos = rl.line->len;
}

// Before the line is left (Enter, Ctrl-C): the terminal cursor goes to the row of the line's
// last character, so what follows starts below the whole line.
static void go_to_last_row(void) {
    size_t end = column_at(rl.line->len);
    size_t last_row = (end > rl.start_col ? end - 1 : end) / term_width;
    size_t row = column_at(rl.cursor_pos) / term_width;
    if (row > last_row) {
        out_csi(row - last_row, 'A');
    } else if (last_row > row) {
        out_csi(last_row - row, 'B');
    }
}

static void replace_line_with(const char *text) {
    size_t before = char_count(rl.orig_line_len, rl.line->len);
    // The cursor has to move while the old text is still in the builder, because the distance is
    // counted from it.
    go_to_line_start();
    rl.line->len = rl.orig_line_len;
    size_t n = text != nullptr ? strlen(text) : 0;
    vstr_add_strn(rl.line, text, n);
    redraw(before, n);
}

static void insert_bytes(const char *bytes, size_t n) {
    size_t before = char_count(rl.orig_line_len, rl.line->len);
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, uint8_t(bytes[i]));
    }
    redraw(before, n);
}

static void delete_left(void) {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t before = char_count(rl.orig_line_len, rl.line->len);
    size_t spaces = 0;
    while (rl.orig_line_len + spaces < rl.cursor_pos &&
           rl.line->buf[rl.orig_line_len + spaces] == ' ') {
        spaces++;
    }
    size_t start = spaces == rl.cursor_pos - rl.orig_line_len && spaces > 3
                       ? rl.cursor_pos - 4
                       : char_start_before(rl.cursor_pos);
    move_cursor(column_at(rl.cursor_pos), column_at(start));
    vstr_cut_out_bytes(rl.line, start, rl.cursor_pos - start);
    rl.cursor_pos = start;
    redraw(before, 0);
}

static void delete_under_cursor(void) {
    if (rl.cursor_pos >= rl.line->len) {
        return;
    }
    size_t before = char_count(rl.orig_line_len, rl.line->len);
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, char_len_at(rl.cursor_pos));
    redraw(before, 0);
}

static void cursor_left(void) {
    if (rl.cursor_pos > rl.orig_line_len) {
        size_t from = column_at(rl.cursor_pos);
        rl.cursor_pos = char_start_before(rl.cursor_pos);
        move_cursor(from, column_at(rl.cursor_pos));
    }
}

static void cursor_right(void) {
    if (rl.cursor_pos < rl.line->len) {
        size_t n = char_len_at(rl.cursor_pos);
        write_text(rl.cursor_pos, rl.cursor_pos + n);
        rl.cursor_pos += n;
    }
}

static const char *hist_entry(int i) {
    return NB_STATE_VM(readline_hist)[i];
}

// Steps back until the last slot or an empty one. The replaced text is not saved, so a half-typed
// line is lost.
static void history_older(void) {
    if (rl.hist_cur < int(NB_READLINE_HIST_SIZE) - 1 && hist_entry(rl.hist_cur + 1) != nullptr) {
        rl.hist_cur++;
        replace_line_with(hist_entry(rl.hist_cur));
    }
}

static void history_newer(void) {
    // Going down from entry 0 passes null, which leaves an empty line; at -1 the typed text stays.
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_line_with(rl.hist_cur >= 0 ? hist_entry(rl.hist_cur) : nullptr);
    }
}

static void tab_key(void) {
    bool at_line_start = rl.cursor_pos == rl.orig_line_len;
    char before = rl.cursor_pos > 0 ? rl.line->buf[rl.cursor_pos - 1] : '\0';
    if (at_line_start || before == ' ' || before == '\t' || before == '\n') {
        insert_bytes("    ", 4);
        return;
    }
    const char *completion = nullptr;
    int n = nb_repl_autocomplete(rl.line->buf + rl.orig_line_len,
                                 rl.cursor_pos - rl.orig_line_len, nullptr, &completion);
    if (n < 0) {
        // The candidates were listed: show the prompt and the line again.
        out_str(rl.prompt);
        rl.start_col = prompt_width(rl.prompt);
        write_text(rl.orig_line_len, rl.cursor_pos);
        redraw(0, 0);
    } else if (n > 0) {
        insert_bytes(completion, size_t(n));
    }
}

static void insert_char_byte(uint8_t b) {
    if (is_continuation(b) && rl.utf8_cont_chars > 0) {
        // Part of a character whose lead byte sits at the cursor.
        size_t received = char_len_at(rl.cursor_pos);
        // received covers the lead byte and what followed it, so the new byte goes behind them.
        // For C3 A9 it is 1, and A9 lands at cursor_pos + 1.
        vstr_ins_byte(rl.line, rl.cursor_pos + received, b);
        if (--rl.utf8_cont_chars == 0) {
            size_t n = char_len_at(rl.cursor_pos);
            // The count already includes the new character, so nothing is erased; the cursor moves
            // on by the whole character, 2 bytes for C3 A9.
            redraw(char_count(rl.orig_line_len, rl.line->len), n);
        }
        return;
    }
    rl.utf8_cont_chars = b >= 0xF0 && b <= 0xF7 ? 3 : b >= 0xE0 && b <= 0xEF ? 2
                       : b >= 0xC0 && b <= 0xDF ? 1 : 0;
    if (rl.utf8_cont_chars > 0) {
        vstr_ins_byte(rl.line, rl.cursor_pos, b); // shown once complete
        return;
    }
    char c = char(b);
    insert_bytes(&c, 1);
}

// Earlier lines of the statement do not count as text here, but an automatic indent does.
static bool line_is_empty(void) {
    return rl.line->len == rl.orig_line_len;
}

static void auto_indent(void) {
    if ((rl.auto_indent_state & AUTO_INDENT_ENABLED) == 0) {
        return;
    }
    vstr_t *line = rl.line;
    if (line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    size_t end = line->len - 1; // the final LF
    size_t start = end;
    while (start > 0 && line->buf[start - 1] != '\n') {
        start--;
    }
    size_t n = 0;
    while (start + n < end && line->buf[start + n] == ' ') {
        n++;
    }
    if (start > 0 && start + n == end) {
        // A blank line: after a second one the indent stops.
        size_t prev_end = start - 1;
        size_t prev = prev_end;
        while (prev > 0 && line->buf[prev - 1] != '\n') {
            prev--;
        }
        bool prev_blank = true;
        for (size_t i = prev; i < prev_end; i++) {
            prev_blank = prev_blank && line->buf[i] == ' ';
        }
        if (prev_blank) {
            return;
        }
    }
    size_t levels = n / 4 + (end > 0 && line->buf[end - 1] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(line, "    ", 4);
        write_text(rl.cursor_pos, rl.cursor_pos + 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = rl.cursor_pos = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    rl.start_col = prompt_width(prompt);
    rl.first_key_seen = false;
    // Answers still due belong to an earlier line: they are ignored.
    reports_due = 0;
    out_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

static int process_plain(int c) {
    if ((rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0) {
        if (c == '\t') {
            rl.auto_indent_state = 0;
            return -1;
        }
        if (c == ' ') {
            // Pasted code brings its own indent: keep only the typed space.
            rl.auto_indent_state = 0;
            size_t cut = rl.cursor_pos - rl.orig_line_len < 3 ? rl.cursor_pos - rl.orig_line_len
                                                              : 3;
            size_t old_end = column_at(rl.line->len);
            vstr_cut_out_bytes(rl.line, rl.cursor_pos - cut, cut);
            rl.cursor_pos -= cut;
            move_cursor(old_end, column_at(rl.cursor_pos));
            erase_to(old_end);
            redraw(0, 0);
            return -1;
        }
    }
    switch (c) {
        case CHAR_CTRL_A:
            if (line_is_empty()) {
                return CHAR_CTRL_A;
            }
            go_to_line_start();
            break;
        case CHAR_CTRL_B:
            if (line_is_empty()) {
                return CHAR_CTRL_B;
            }
            break;
        case CHAR_CTRL_C:
        go_to_last_row();
            return CHAR_CTRL_C;
        case CHAR_CTRL_D:
            if (line_is_empty()) {
                return CHAR_CTRL_D;
            }
            break;
        case CHAR_CTRL_E:
            if (line_is_empty()) {
                return CHAR_CTRL_E;
            }
            go_to_line_end();
            break;
        case 0x08:
        case 0x7F:
            delete_left();
            break;
        case '\t':
            tab_key();
            break;
        case 0x0C: {
            out_ctl("\x1b[;H\x1b[2J");
            out_str(rl.prompt);
        rl.start_col = prompt_width(rl.prompt);
        write_text(rl.orig_line_len, rl.cursor_pos);
            redraw(0, 0);
            break;
        }
        case '\r': {
        go_to_last_row();
            out_ctl("\r\n");
            vstr_null_terminated_str(rl.line);
            readline_push_history(rl.line->buf + rl.orig_line_len);
            return 0;
        }
        case 0x1B:
            rl.escape_seq = ESEQ_ESC;
            break;
        default:
            if (c >= 0x20) {
                insert_char_byte(uint8_t(c));
            }
            break;
    }
    return -1;
}

// Where the cursor is, then (from the far right, the cursor put back) how wide the terminal is.
static void ask_terminal(void) {
    asked_chars = char_count(rl.orig_line_len, rl.cursor_pos);
    asked_after_text = text_last;
    out_ctl("\x1b[6n\x1b[s\x1b[999C\x1b[6n\x1b[u");
    reports_due = 2;
}

// Once the first key of the line is handled: the questions, unless more input comes with it,
// where the answers would arrive after that input (perhaps to a program reading the console).
static void after_first_key(void) {
    rl.first_key_seen = true;
    for (uint32_t ms = 0; ms < FOLLOWING_INPUT_MS; ms++) {
        if (serial_bytes_available() != 0) {
            return;
        }
        nb_hal_delay_ms(1);
    }
    if (serial_bytes_available() == 0) {
        ask_terminal();
    }
}

// The line's first column from the cursor's (`column`, from 0) on a terminal `width` wide, with
// `before` characters of the line before the cursor. At the last column a terminal that has just
// written there holds the wrap pending and reports that column although the cursor belongs to the
// next row: then the start that agrees with the prompt's width is taken, else the pending one
// (*pending tells).
static size_t start_from_report(size_t column, size_t width, size_t before, bool *pending) {
    column = column < width ? column : width - 1;
    size_t shift = before % width;
    size_t here = (column + width - shift) % width;
    *pending = column + 1 == width && asked_after_text && here != prompt_width(rl.prompt) % width;
    return *pending ? (column + 1 + width - shift) % width : here;
}

// The questions moved a cursor that was waiting to wrap back onto the row's last character,
// where the next one would overwrite it: that character is written again from a known place,
// then the one under the cursor (a space at the end), and the cursor steps back onto it.
static void rewrite_before_wrap(void) {
    out_ctl("\r");
    if (term_width > 1) {
        out_csi(term_width - 1, 'C');
    }
    if (rl.cursor_pos > rl.orig_line_len) {
        write_text(char_start_before(rl.cursor_pos), rl.cursor_pos);
        return;
    }
    const char *last = rl.prompt + strlen(rl.prompt);
    while (last > rl.prompt && is_continuation(uint8_t(last[-1]))) {
        last--;
    }
    if (last > rl.prompt) {
        last--;
    }
    out_str(last);
    if (rl.cursor_pos < rl.line->len) {
        out_strn(rl.line->buf + rl.cursor_pos, char_len_at(rl.cursor_pos));
    } else {
        out_str(" ");
    }
    out_ctl("\b");
}

// A cursor-position report for the current line's questions, `column` counted from 1: first the
// cursor's column, then the terminal's width. Reports nobody asked for are ignored.
static void cursor_report(size_t column) {
    if (column == 0 || reports_due == 0) {
        return;
    }
    if (reports_due == 2) {
        asked_column = column - 1;
    } else if (column >= 2) {
        term_width = column;
        bool pending = false;
        rl.start_col = start_from_report(asked_column, column, asked_chars, &pending);
        // Only right after the questions is the cursor still where they left it.
        if (pending && char_count(rl.orig_line_len, rl.cursor_pos) == asked_chars) {
            rewrite_before_wrap();
        }
    }
    reports_due--;
}

// Takes the next byte of an escape sequence. Returns true when it completed a cursor-position
// report, which is the terminal's answer, not a key.
static bool process_escape(int c) {
    int state = rl.escape_seq;
    rl.escape_seq = ESEQ_NONE;
    switch (state) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            break;
        case ESEQ_ESC_BRACKET:
            if (c >= '0' && c <= '9') {
                rl.escape_seq_buf[0] = char(c);
            rl.csi_field = 0;
            rl.csi_param[0] = uint16_t(c - '0');
            rl.csi_param[1] = 0;
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            } else if (is_csi_middle(c)) {
                rl.escape_seq = ESEQ_CSI_REST;
            } else if (c == 'A') {
                history_older();
            } else if (c == 'B') {
                history_newer();
            } else if (c == 'C') {
                cursor_right();
            } else if (c == 'D') {
                cursor_left();
            } else if (c == 'H') {
                go_to_line_start();
            } else if (c == 'F') {
                go_to_line_end();
            }
            break;
        case ESEQ_ESC_BRACKET_DIGIT:
            // Parameters are kept for the cursor-position report (ESC [ row ; column R); other
            // longer sequences (Ctrl-Left sends ESC [1;5D) are dropped whole.
            if ((c >= '0' && c <= '9') || c == ';') {
                rl.escape_seq_buf[0] = 0;
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                if (c == ';') {
                    rl.csi_field = rl.csi_field < 2 ? uint8_t(rl.csi_field + 1) : 2;
                } else if (rl.csi_field < 2 && rl.csi_param[rl.csi_field] < 1000) {
                    uint16_t &p = rl.csi_param[rl.csi_field];
                    p = uint16_t(p * 10 + (c - '0'));
                }
            } else if (is_csi_middle(c)) {
                rl.escape_seq = ESEQ_CSI_REST;
            } else if (c == 'R' && rl.csi_field == 1) {
                cursor_report(rl.csi_param[1]);
                return true;
            } else if (c == '~') {
                char d = rl.escape_seq_buf[0];
                if (d == '1' || d == '7') {
                    go_to_line_start();
                } else if (d == '4' || d == '8') {
                    go_to_line_end();
                } else if (d == '3') {
                    delete_under_cursor();
                }
            }
            break;
        case ESEQ_CSI_REST:
            if (is_csi_middle(c)) {
                rl.escape_seq = ESEQ_CSI_REST;
            }
            break;
        case ESEQ_ESC_O:
            if (c == 'H') {
                go_to_line_start();
            } else if (c == 'F') {
                go_to_line_end();
            }
            break;
        default:
            break;
    }
    return false;
}

// Bytes that are no key: a LF (after a CR that was Enter) and other unused control bytes.
static bool is_ignored_byte(int c) {
    return c < 0x20 && c != 0x08 && c != '\t' && c != 0x0C && c != 0x1B && c != CHAR_CTRL_A &&
           c != CHAR_CTRL_E;
}

int readline_process_char(int c) {
    int result = -1;
    bool key_done = false; // a whole key was handled (not the terminal's answer)
    if (rl.escape_seq == ESEQ_NONE) {
        bool just_indented = (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0;
        result = process_plain(c);
        // An escape sequence counts as a key once it is complete.
        if (result == -1 && just_indented && rl.escape_seq == ESEQ_NONE) {
            rl.auto_indent_state &= uint8_t(~AUTO_INDENT_JUST_ADDED);
        }
        key_done = rl.escape_seq == ESEQ_NONE && rl.utf8_cont_chars == 0 && !is_ignored_byte(c);
    } else if (!process_escape(c) && rl.escape_seq == ESEQ_NONE) {
        rl.auto_indent_state &= uint8_t(~AUTO_INDENT_JUST_ADDED);
        key_done = true;
    }
    if (result == -1 && key_done && !rl.first_key_seen) {
        after_first_key();
    }
    return result;
}

// Console input that is a stream of lines, not a terminal: taken as it comes, neither echoed nor
// edited. A line ends at LF, CR or CR LF; at the end of input a partial line is the last one.
static int read_stream_line(vstr_t *line, const char *prompt) {
    static bool after_cr; // a LF right after CR belongs to that line end
    out_str(prompt);
    size_t start = line->len;
    for (;;) {
        int c = nb_hal_stdin_rx_chr();
        bool lf_of_crlf = c == '\n' && after_cr;
        after_cr = c == '\r';
        if (lf_of_crlf) {
            continue;
        }
        if (c == '\r' || c == '\n') {
            return 0;
        }
        if (c == CHAR_CTRL_C) {
            return CHAR_CTRL_C;
        }
        if (c == CHAR_CTRL_D && serial_input_ended()) {
            return line->len == start ? CHAR_CTRL_D : 0;
        }
        vstr_add_byte(line, uint8_t(c));
    }
}

int readline(vstr_t *line, const char *prompt) {
    if (serial_input_is_lines()) {
        return read_stream_line(line, prompt);
    }
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(nb_hal_stdin_rx_chr());
        if (r != -1) {
            return r;
        }
    }
}

void readline_init0(void) {
    for (const char *&entry : NB_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

void readline_push_history(const char *text) {
    size_t n = strlen(text);
    const char **hist = NB_STATE_VM(readline_hist);
    // A blank line (the one that ends a block) is nothing to recall.
    if (strspn(text, " \t") == n || (hist[0] != nullptr && strcmp(hist[0], text) == 0)) {
        return;
    }
    char *copy = static_cast<char *>(m_malloc_maybe_without_collect(n + 1));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, text, n + 1);
    for (size_t i = NB_READLINE_HIST_SIZE - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

// Compound statements continue until an empty line ends them.
static bool starts_compound(const char *text) {
    if (text[0] == '@') {
        return true;
    }
    static const char *const words[] = {"if",   "while", "for",   "try",
                                        "with", "def",   "class", "async"};
    for (const char *w : words) {
        size_t n = strlen(w);
        if (strncmp(text, w, n) == 0) {
            char next = text[n];
            bool ident = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                         (next >= '0' && next <= '9') || next == '_' || uint8_t(next) >= 0x80;
            if (!ident) {
                return true;
            }
        }
    }
    return false;
}

bool nb_repl_continue_with_input(const char *text) {
    if (text[0] == '\0') {
        return false;
    }
    bool compound = starts_compound(text);
    enum { Q_NONE, Q_1, Q_2, Q_3_1, Q_3_2 } quote = Q_NONE;
    int paren = 0, bracket = 0, brace = 0;
    const char *i = text;
    for (; *i != '\0'; i++) {
        char c = *i;
        if (quote == Q_NONE) {
            if (c == '\'' || c == '"') {
                bool triple = i[1] == c && i[2] == c;
                quote = c == '\'' ? (triple ? Q_3_1 : Q_1) : (triple ? Q_3_2 : Q_2);
                if (triple) {
                    i += 2;
                }
            } else if (c == '(') {
                paren++;
            } else if (c == ')') {
                paren--;
            } else if (c == '[') {
                bracket++;
            } else if (c == ']') {
                bracket--;
            } else if (c == '{') {
                brace++;
            } else if (c == '}') {
                brace--;
            }
        } else if (c == '\\' && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            i++;
        } else if ((quote == Q_1 && c == '\'') || (quote == Q_2 && c == '"')) {
            quote = Q_NONE;
        } else if ((quote == Q_3_1 && c == '\'' && i[1] == '\'' && i[2] == '\'') ||
                   (quote == Q_3_2 && c == '"' && i[1] == '"' && i[2] == '"')) {
            quote = Q_NONE;
            i += 2;
        }
    }
    if (quote == Q_3_1 || quote == Q_3_2) {
        return true;
    }
    if (quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    char last = i[-1];
    if (last == '\\') {
        return true;
    }
    // A compound statement ends with an empty line; one that holds only the automatic indent
    // counts as empty, so one Enter on it ends the block.
    const char *last_line = strrchr(text, '\n');
    return compound &&
           (last_line == nullptr || strspn(last_line + 1, " ") != strlen(last_line + 1));
}
