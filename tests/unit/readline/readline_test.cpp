// The line editor against a model of a VT100-style terminal: after every key the screen must
// show the prompt and the line wrapped at the terminal's width, with the cursor on the editor's
// cursor, and the editor must never move the cursor while the terminal holds it at the end of a
// full row (where terminals disagree about what a move does).

#include "shared/readline/readline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "py/runtime.h"
#include "py/vstr.h"
#include "tests/support/test_fixture.h"

namespace {

// A terminal of w × h cells: printable bytes, BS, CR, LF, and ESC [ with the cursor moves, the
// erases, save and restore, and the cursor-position report. Writing the last cell of a row
// leaves the cursor there with a wrap pending, as VT100-style terminals do.
struct Terminal {
    int w, h;
    std::vector<std::string> cells; // w × h cells of one character (UTF-8) each
    int x = 0, y = 0;
    bool pending = false;
    int saved_x = 0, saved_y = 0;
    bool answers = true;
    std::string replies;  // what the terminal sends back
    std::string problems; // moves made while a wrap was pending
    int scrolled = 0;     // rows scrolled off the top
    std::string seq;      // an escape sequence being received
    std::string written;  // every byte the editor wrote

    Terminal(int width, int height) : w(width), h(height), cells(size_t(width * height), " ") {}

    std::string &cell(int cx, int cy) { return cells[size_t(cy * w + cx)]; }

    void line_feed() {
        if (y + 1 < h) {
            ++y;
            return;
        }
        cells.erase(cells.begin(), cells.begin() + w);
        cells.insert(cells.end(), size_t(w), " ");
        ++scrolled;
    }

    void check_not_pending(const char *what) {
        if (pending) {
            problems += std::string(what) + " with a wrap pending; ";
        }
        pending = false;
    }

    void csi(const std::string &params, char final) {
        int n = params.empty() ? 1 : std::atoi(params.c_str());
        switch (final) {
        case 'A':
            check_not_pending("up");
            y = std::max(0, y - n);
            break;
        case 'B':
            check_not_pending("down");
            y = std::min(h - 1, y + n);
            break;
        case 'C':
            // A move to the far right ends on the row's last column whatever the wrap state.
            if (n < w) {
                check_not_pending("right");
            }
            pending = false;
            x = std::min(w - 1, x + n);
            break;
        case 'D':
            check_not_pending("left");
            x = std::max(0, x - n);
            break;
        case 'K':
            check_not_pending("erase of the row");
            for (int i = x; i < w; ++i) {
                cell(i, y) = " ";
            }
            break;
        case 'J':
            check_not_pending("erase of the screen");
            for (size_t i = size_t(y * w + x); i < cells.size(); ++i) {
                cells[i] = " ";
            }
            break;
        case 's':
            saved_x = x, saved_y = y;
            break;
        case 'u':
            x = saved_x, y = saved_y, pending = false;
            break;
        case 'n':
            if (params == "6" && answers) {
                replies += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "R";
            }
            break;
        default:
            problems += std::string("unexpected sequence ") + final + "; ";
        }
    }

    void put(char c) {
        written += c;
        if (!seq.empty()) {
            seq += c;
            if (seq.size() >= 3 && c >= 0x40 && c <= 0x7E) {
                csi(seq.substr(2, seq.size() - 3), c);
                seq.clear();
            }
            return;
        }
        uint8_t b = uint8_t(c);
        if (c == 0x1B) {
            seq = "\x1b";
        } else if (c == '\b') {
            check_not_pending("backspace");
            x = std::max(0, x - 1);
        } else if (c == '\r') {
            x = 0, pending = false;
        } else if (c == '\n') {
            pending = false;
            line_feed();
        } else if ((b & 0xC0) == 0x80) {
            // A continuation byte joins the character before it.
            int px = pending ? x : x - 1;
            cell(std::max(px, 0), y) += c;
        } else if (b >= 0x20) {
            if (pending) {
                x = 0, pending = false;
                line_feed();
            }
            cell(x, y) = std::string(1, c);
            if (x == w - 1) {
                pending = true;
            } else {
                ++x;
            }
        }
    }

    // Row r as text, trailing blanks removed.
    std::string row(int r) const {
        std::string s;
        for (int i = 0; i < w; ++i) {
            s += cells[size_t(r * w + i)];
        }
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

Terminal *term = nullptr;

// Console input not yet read: bytes already waiting, and bytes that arrive once the editor waits.
size_t waiting = 0, arriving = 0;

} // namespace

// The console the editor writes to and reads from.
void nb_hal_stdout_tx_strn(const char *text, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        term->put(text[i]);
    }
}
uint32_t serial_bytes_available(void) {
    return uint32_t(waiting);
}
void nb_hal_delay_ms(uint32_t) {
    waiting += arriving;
    arriving = 0;
}
int nb_hal_stdin_rx_chr(void) {
    ADD_FAILURE() << "the tests feed the editor themselves";
    return CHAR_CTRL_D;
}
bool serial_input_is_lines(void) {
    return false;
}
bool serial_input_ended(void) {
    return false;
}

namespace {

// Characters of s (UTF-8 sequences count once).
size_t chars(const std::string &s) {
    size_t n = 0;
    for (char c : s) {
        n += (uint8_t(c) & 0xC0) != 0x80;
    }
    return n;
}

class Editor : public VmSession {
  protected:
    Editor() : VmSession({64 * 1024, 0, 512 * 1024, nb_init}) {}

    void TearDown() override {
        term = nullptr;
        VmSession::TearDown();
    }

    // A fresh line at the prompt, on a terminal of the width given (the prompt written where
    // the cursor stands after `before`).
    void start(int width, bool answers = true, const std::string &before = "") {
        terminal_ = std::make_unique<Terminal>(width, 12);
        terminal_->answers = answers;
        term = terminal_.get();
        before_ = before;
        nb_hal_stdout_tx_strn(before.data(), before.size());
        start_row_ = term->y;
        vstr_init(&line_, 16);
        readline_init(&line_, ">>> ");
        deliver_replies();
    }

    // The terminal's answers reach the editor at once, as from a terminal close by.
    void deliver_replies() {
        while (!hold_replies_ && !term->replies.empty()) {
            std::string r = term->replies;
            term->replies.clear();
            for (char c : r) {
                ASSERT_EQ(readline_process_char(uint8_t(c)), -1);
            }
        }
    }

    // How the bytes of key() come: typed (each read before the next is sent), sent at once (the
    // rest already waiting), or over a slow line (the rest arrives while the editor waits).
    enum Sent { TYPED, AT_ONCE, TRICKLING };

    // Feeds keys one byte at a time; after each whole key the screen is checked.
    int key(const std::string &bytes, Sent sent = TYPED) {
        int r = -1;
        for (size_t i = 0; i < bytes.size(); ++i) {
            size_t rest = bytes.size() - i - 1;
            waiting = sent == AT_ONCE ? rest : 0;
            arriving = sent == TRICKLING ? rest : 0;
            r = readline_process_char(uint8_t(bytes[i]));
            deliver_replies();
        }
        waiting = arriving = 0;
        return r;
    }

    // The questions the editor has asked the terminal so far.
    size_t questions() const {
        size_t n = 0;
        for (size_t at = 0; (at = term->written.find("\x1b[6n", at)) != std::string::npos; ++at) {
            ++n;
        }
        return n;
    }

    std::string text() const { return std::string(line_.buf, line_.len); }

    // The screen from the prompt's row on holds what was there before, the prompt and the line,
    // wrapped at the width, and nothing more; the cursor stands on character `cursor` of the line.
    void expect_shown(size_t cursor) {
        const Terminal &t = *term;
        std::vector<std::string> shown; // as characters
        std::string all = before_ + ">>> " + text();
        for (char c : all) {
            if ((uint8_t(c) & 0xC0) == 0x80) {
                shown.back() += c;
            } else {
                shown.push_back(std::string(1, c));
            }
        }
        int row0 = start_row_ - t.scrolled;
        ASSERT_GE(row0, 0) << "the line scrolled off the screen";
        for (int r = row0; r < t.h; ++r) {
            std::string want;
            for (size_t i = size_t((r - row0) * t.w);
                 i < shown.size() && i < size_t((r - row0 + 1) * t.w); ++i) {
                want += shown[i];
            }
            EXPECT_EQ(t.row(r), want.substr(0, want.find_last_not_of(' ') + 1)) << "row " << r;
        }
        size_t at = chars(before_) + 4 + cursor;
        EXPECT_FALSE(t.pending) << "the cursor waits at the end of a full row";
        EXPECT_EQ(t.y, row0 + int(at / size_t(t.w)));
        EXPECT_EQ(t.x, int(at % size_t(t.w)));
        EXPECT_EQ(t.problems, "");
    }

    std::unique_ptr<Terminal> terminal_;
    vstr_t line_;
    std::string before_;
    bool hold_replies_ = false; // the terminal's answers are late
    int start_row_ = 0;
};

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", UP = "\x1b[A", DOWN = "\x1b[B",
                  HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~", BS = "\x7f";

// A long walk of edits at several widths: every key is checked against the model of the line.
TEST_F(Editor, EveryEditShowsTheWrappedLine) {
    for (int width : {9, 16, 23}) {
        SCOPED_TRACE(width);
        start(width);
        std::string model;
        size_t cur = 0; // in characters
        auto byte_at = [&](size_t c) {
            size_t i = 0;
            for (size_t k = 0; k < c; ++k) {
                ++i;
                while (i < model.size() && (uint8_t(model[i]) & 0xC0) == 0x80) {
                    ++i;
                }
            }
            return i;
        };
        uint32_t rnd = 12345;
        const std::string inserts[] = {"a", "b", "é", "x", "7", "日"};
        for (int step = 0; step < 400; ++step) {
            rnd = rnd * 1103515245u + 12345u;
            unsigned pick = (rnd >> 16) % 10;
            if (pick < 4 && chars(model) < size_t(width) * 4) {
                const std::string &s = inserts[(rnd >> 8) % 6];
                key(s);
                model.insert(byte_at(cur), s);
                ++cur;
            } else if (pick == 4) {
                key(LEFT);
                cur -= cur > 0;
            } else if (pick == 5) {
                key(RIGHT);
                cur += cur < chars(model);
            } else if (pick == 6 && cur > 0) {
                key(BS);
                size_t b = byte_at(cur - 1);
                model.erase(b, byte_at(cur) - b);
                --cur;
            } else if (pick == 7 && cur < chars(model)) {
                key(DEL);
                size_t b = byte_at(cur);
                model.erase(b, byte_at(cur + 1) - b);
            } else if (pick == 8) {
                key(HOME);
                cur = 0;
            } else if (pick == 9) {
                key(END);
                cur = chars(model);
            }
            ASSERT_EQ(text(), model) << "step " << step;
            expect_shown(cur);
            if (HasFailure()) {
                FAIL() << "step " << step << " width " << width;
            }
        }
        key("\x03"); // Ctrl-C ends the line
    }
}

TEST_F(Editor, HistoryRecallsLinesOfAnyLength) {
    const std::string long_line = "print('" + std::string(40, 'q') + "')";
    start(15);
    key(long_line);
    ASSERT_EQ(key("\r"), 0);
    start(15);
    key("x = 1");
    ASSERT_EQ(key("\r"), 0);
    start(15);
    key(UP);
    expect_shown(5);
    key(UP); // three rows over one
    EXPECT_EQ(text(), long_line);
    expect_shown(long_line.size());
    key(DOWN); // one row over four: the others are erased
    EXPECT_EQ(text(), "x = 1");
    expect_shown(5);
    key(DOWN);
    expect_shown(0);
}

TEST_F(Editor, EnterLeavesBelowTheWholeLine) {
    start(12);
    key("abcdefghijklmnopqrstuvwxyz");
    key(HOME);
    key(RIGHT);
    ASSERT_EQ(key("\r"), 0);
    // The prompt and 26 characters take three rows; Enter goes on below them.
    EXPECT_EQ(term->y, start_row_ + 3);
    EXPECT_EQ(term->x, 0);
    EXPECT_EQ(term->problems, "");
}

TEST_F(Editor, TheLineStartsWhereTheTerminalSaysAndLateOrMissingAnswersKeepTheWidth) {
    // A program's prompt before the editor's own (input("name: ") passes none).
    start(14, true, "name: ");
    key("abcdefghijklmnopqrstu");
    for (int i = 0; i < 12; ++i) {
        key(LEFT);
    }
    key("XY");
    expect_shown(11);
    key(BS);
    key(BS);
    key(BS);
    expect_shown(8);
    // Keys that come before the answer, and a terminal that does not answer, keep the width
    // last learned (80 before any answer) and the line after the prompt.
    hold_replies_ = true;
    start(14);
    key("abcdefghijklmnopqrstu");
    key(HOME);
    key("Z");
    expect_shown(1);
    hold_replies_ = false;
    deliver_replies();
    key(END);
    expect_shown(22);
    start(14, false);
    key(std::string(30, 'z'));
    key(HOME);
    key("a");
    expect_shown(1);
}

// The terminal is asked after the first key of a line, once, and only when nothing follows
// that key: lines sent at once, over a slow line or ended by their first key are never asked
// about, and the prompt is followed by nothing but the line.
TEST_F(Editor, OnlyAKeyTypedAloneIsFollowedByTheQuestions) {
    struct Case {
        const char *what;
        std::string keys;
        Sent sent;
        size_t asked;
    };
    const Case cases[] = {
        {"typed", "print(1)\r", TYPED, 2},
        {"cursor key typed first", UP + "ab\r", TYPED, 2},
        {"sent at once", "print(1)\r", AT_ONCE, 0},
        {"over a slow line", "print(1)\r", TRICKLING, 0},
        {"Enter alone", "\r", TYPED, 0},
        {"a LF after the last line's CR, then a line at once", "\nx = 1\r", AT_ONCE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(20);
        EXPECT_EQ(term->written, ">>> ");
        EXPECT_EQ(key(c.keys, c.sent), 0);
        EXPECT_EQ(questions(), c.asked);
        EXPECT_EQ(term->problems, "");
    }
}

// The start column comes from where the cursor is after the first key, also when that key put
// a whole row of text before it, and when the key's character filled the row's last column
// (the terminal then reports that column with the wrap still pending).
TEST_F(Editor, TheFirstKeyTeachesTheStartColumn) {
    struct Case {
        const char *what;
        int width;
        std::string before;
    };
    const Case cases[] = {
        {"the prompt's row", 14, ""},
        {"after a program's prompt", 14, "name: "},
        {"the key is one short of the row's end", 6, ""},
        {"the key fills the row", 5, ""},
        {"a program's prompt and the key fill the row", 7, "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.width, true, c.before);
        key("a");
        EXPECT_EQ(questions(), 2u);
        key("bcdefghijklmnopqrstu");
        for (int i = 0; i < 9; ++i) {
            key(LEFT);
        }
        key("XY");
        expect_shown(14);
        key(HOME);
        key(DEL);
        expect_shown(0);
        key("\x03");
    }
    // A program's prompt and the editor's fill the row and the first key writes nothing: the
    // prompt's last character is what waits to wrap.
    start(10, true, "abcdef");
    key(HOME);
    EXPECT_EQ(questions(), 2u);
    key("xyz");
    key(LEFT);
    key(LEFT);
    key("Q");
    expect_shown(2);
    key("\x03");
    // A recalled line of three rows as the first key.
    const std::string long_line = "print('" + std::string(30, 'q') + "')";
    start(80);
    key(long_line, AT_ONCE);
    ASSERT_EQ(key("\r", AT_ONCE), 0);
    start(13, true, "name: ");
    key(UP);
    EXPECT_EQ(questions(), 2u);
    for (int i = 0; i < 15; ++i) {
        key(LEFT);
    }
    key("Z");
    expect_shown(long_line.size() - 14);
}

} // namespace
