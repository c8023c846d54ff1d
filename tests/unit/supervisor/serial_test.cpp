// Console output routing: the boot capture and its truncation rule.

#include "supervisor/serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads back the boot capture so that the tests can compare it with what they sent through the
// console writers. The capture is one buffer shared by the whole process: a test starts it,
// writes, and then inspects the text, which stays readable after the stop. Starting again discards
// the earlier text, so the tests do not depend on each other's output.
std::string captured() {
    return std::string(serial_boot_capture_data(), serial_boot_capture_len());
}

TEST(BootCapture, KeepsOutputWhileActiveOnly) {
    nb_hal_stdout_tx_str("before ");
    serial_boot_capture_start();
    nb_hal_stdout_tx_str("kept ");
    // serial_write leaves no trace even though the capture is active; the nb_hal_stdout calls
    // around it are recorded.
    serial_write("not kept ");
    nb_hal_stdout_tx_strn_cooked("a\nb\n", 4);
    serial_boot_capture_stop();
    nb_hal_stdout_tx_str("after");
    EXPECT_EQ(captured(), "kept a\r\nb\r\n");
}

TEST(BootCapture, TruncatesAt486BytesWithANote) {
    // Pieces of various sizes, one of them straddling the limit.
    const size_t pieces[] = {100, 300, 80, 20, 100};
    serial_boot_capture_start();
    size_t total = 0;
    for (size_t n : pieces) {
        // The letter depends on the offset at which the piece starts: 0, 100, 400, 480 and 500.
        // The fourth piece begins at 480, so only its first six bytes fit below 486.
        std::string piece(n, char('a' + total % 26));
        nb_hal_stdout_tx_strn(piece.data(), piece.size());
        total += n;
    }
    EXPECT_FALSE(serial_boot_capture_active());
    std::string text = captured();
    // 486 bytes of output plus the 26-byte note.
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.substr(486), "[truncated due to length]\n");
    EXPECT_EQ(text[485], char('a' + 480 % 26)); // from the fourth piece
}

TEST(BootCapture, ExactlyAtTheLimitIsNotTruncated) {
    serial_boot_capture_start();
    std::string piece(486, 'x');
    nb_hal_stdout_tx_strn(piece.data(), piece.size());
    EXPECT_TRUE(serial_boot_capture_active());
    EXPECT_EQ(captured(), piece);
    // The 487th byte sets off the note and ends the capture, and is itself dropped.
    nb_hal_stdout_tx_strn("y", 1);
    EXPECT_FALSE(serial_boot_capture_active());
    EXPECT_EQ(captured(), piece + "[truncated due to length]\n");
    serial_boot_capture_stop();
}

} // namespace

namespace {

TEST(CookedOutput, LineFeedsBecomeCrLfUnlessAlreadyThere) {
    struct Case {
        const char *in, *out;
    };
    // A line feed gains a carriage return unless one stands right before it; a lone carriage
    // return passes unchanged.
    const Case cases[] = {
        {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"x\r", "x\r"}, {"", ""},
    };
    for (const Case &c : cases) {
        serial_boot_capture_start();
        nb_hal_stdout_tx_strn_cooked(c.in, strlen(c.in));
        EXPECT_EQ(captured(), c.out) << c.in;
        serial_boot_capture_stop();
    }
}

} // namespace
