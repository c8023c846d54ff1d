// Differential test: thousands of expressions whose results CPython computed
// (gen_mpz_cases.py writes tests/data/mpz_cases.txt), replayed through the mpz API. Binary
// operations are also replayed with the destination aliasing each operand.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "num_test.h"

namespace {

// Replays arithmetic cases from a text file and compares each result with the expected text stored
// beside it. load_cases splits a line into operation, operands and expected words, and run
// executes it, returning an empty string on agreement or else what it got. The test at the end
// reports the first failures and counts the rest. Numbers stay text outside the mpz calls, so
// their size is not limited by a machine type.
struct Case {
    int line;
    std::string op;
    std::vector<std::string> args;
    std::vector<std::string> want;
};

std::vector<Case> load_cases() {
    // A file that cannot be opened makes the first getline fail, so the list comes back empty and
    // the size check in the test catches it.
    std::ifstream in(KELPIE_TEST_DATA_DIR "/mpz_cases.txt");
    std::vector<Case> cases;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Counted before blank and comment lines are skipped, so the number reported matches the
        // file.
        ++line;
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::istringstream words(text);
        Case c{line, {}, {}, {}};
        words >> c.op;
        std::string w;
        bool after = false;
        while (words >> w) {
            // The equals sign must stand as a separate word: "divmod -7 2 = -4 1" gives the
            // operands -7 and 2 and the results -4 and 1.
            if (w == "=") {
                after = true;
            } else {
                (after ? c.want : c.args).push_back(w);
            }
        }
        cases.push_back(c);
    }
    return cases;
}

typedef void (*binop_t)(mpz_t *, const mpz_t *, const mpz_t *);

// Null means that the operation is not a plain two-operand one, and run then tries its other
// branches.
binop_t binop_for(const std::string &op) {
    if (op == "add") return mpz_add_inpl;
    if (op == "sub") return mpz_sub_inpl;
    if (op == "mul") return mpz_mul_inpl;
    if (op == "and") return mpz_and_inpl;
    if (op == "or") return mpz_or_inpl;
    if (op == "xor") return mpz_xor_inpl;
    if (op == "pow") return mpz_pow_inpl;
    if (op == "floordiv")
        return [](mpz_t *d, const mpz_t *a, const mpz_t *b) { mpz_divmod_inpl(d, nullptr, a, b); };
    if (op == "mod")
        return [](mpz_t *d, const mpz_t *a, const mpz_t *b) { mpz_divmod_inpl(nullptr, d, a, b); };
    return nullptr;
}

// Runs one case; returns an empty string when it agrees, else what was got.
std::string run(const Case &c) {
    const auto &a = c.args;
    if (binop_t f = binop_for(c.op)) {
        Z x(a[0]), y(a[1]), r;
        f(&r.z, &x.z, &y.z);
        std::string got = r.str();
        if (got != c.want[0]) return got;
        // dest aliasing lhs, then rhs; the other operand must stay intact.
        Z x2(a[0]), y2(a[1]);
        // The destination is overwritten while it still serves as input, so each aliased call
        // starts from freshly built operands.
        f(&x2.z, &x2.z, &y2.z);
        if (x2.str() != c.want[0] || y2.str() != a[1]) return "aliased lhs: " + x2.str();
        Z x3(a[0]), y3(a[1]);
        f(&y3.z, &x3.z, &y3.z);
        if (y3.str() != c.want[0] || x3.str() != a[0]) return "aliased rhs: " + y3.str();
        return "";
    }
    if (c.op == "divmod") {
        Z x(a[0]), y(a[1]);
        // quotient into the lhs and remainder into the rhs: both operands aliased.
        mpz_divmod_inpl(&x.z, &y.z, &x.z, &y.z);
        std::string got = x.str() + " " + y.str();
        return got == c.want[0] + " " + c.want[1] ? "" : got;
    }
    if (c.op == "cmp") {
        Z x(a[0]), y(a[1]);
        // The number itself is compared, so a result with the right sign but another magnitude
        // fails.
        int got = mpz_cmp(&x.z, &y.z);
        return std::to_string(got) == c.want[0] ? "" : std::to_string(got);
    }
    if (c.op == "invert") {
        Z x(a[0]), r;
        // The separate destination goes first, because the in-place call destroys x. The shift
        // branch keeps the same order.
        mpz_not_inpl(&r.z, &x.z);
        mpz_not_inpl(&x.z, &x.z);
        if (x.str() != r.str()) return "aliased: " + x.str();
        return r.str() == c.want[0] ? "" : r.str();
    }
    if (c.op == "lshift" || c.op == "rshift") {
        Z x(a[0]), r;
        size_t n = std::stoul(a[1]);
        auto f = c.op == "lshift" ? mpz_shl_inpl : mpz_shr_inpl;
        f(&r.z, &x.z, n);
        f(&x.z, &x.z, n);
        if (x.str() != r.str()) return "aliased: " + x.str();
        return r.str() == c.want[0] ? "" : r.str();
    }
    if (c.op == "powmod") {
        Z x(a[0]), e(a[1]), m(a[2]), r;
        mpz_pow3_inpl(&r.z, &x.z, &e.z, &m.z);
        // Here the modulus is the aliased operand, needed for reduction until the end of the
        // calculation.
        mpz_pow3_inpl(&m.z, &x.z, &e.z, &m.z);
        if (m.str() != r.str()) return "aliased: " + m.str();
        return r.str() == c.want[0] ? "" : r.str();
    }
    if (c.op == "float") {
        Z x(a[0]);
        float f = mpz_as_float(&x.z);
        // Comparing the bits as hex avoids decimal rounding and tells the two zeros apart.
        uint32_t bits;
        memcpy(&bits, &f, 4);
        char got[16];
        snprintf(got, sizeof got, "0x%08x", bits);
        return c.want[0] == got ? "" : got;
    }
    if (c.op == "tobytes") {
        Z x(a[0]);
        size_t n = std::stoul(a[1]);
        bool big = a[2] == "1", sign = a[3] == "1";
        std::vector<uint8_t> buf(n);
        bool fits = mpz_as_bytes(&x.z, big, sign, n, buf.data());
        if (fits != (c.want[0] == "1")) return fits ? "fits" : "does not fit";
        // A value that does not fit ends here, so such a line needs no expected bytes.
        if (!fits) return "";
        std::string hex;
        // Bytes are printed in buffer order, so the expected hex depends on the byte order of the
        // case.
        for (uint8_t b : buf) {
            char h[3];
            snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        if (hex != c.want[1]) return hex;
        // And back, as unsigned or two's complement bytes.
        Z back;
        if (sign) {
            mpz_set_from_bytes_signed(&back.z, big, n, buf.data());
        } else {
            mpz_set_from_bytes(&back.z, big, n, buf.data());
        }
        if (back.str() != a[0]) return "from bytes: " + back.str();
        return "";
    }
    if (c.op == "str") {
        Z x(a[0]);
        unsigned base = (unsigned)std::stoul(a[1]);
        std::string got = x.str(base);
        if (got != c.want[0]) return got;
        Z back;
        bool neg = got[0] == '-';
        // The parser takes the sign as a separate flag, so neg also serves as the offset past it:
        // -ff is passed as ff with length 2 and neg true.
        size_t used = mpz_set_from_str(&back.z, got.data() + neg, got.size() - neg, neg, base);
        if (used != got.size() - neg || back.str() != a[0]) return "read back: " + back.str();
        return "";
    }
    // An unrecognised name counts as a failure, so a misspelt line in the data cannot pass
    // silently.
    return "unknown op";
}

TEST(MpzDifferential, AgreesWithPython) {
    std::vector<Case> cases = load_cases();
    ASSERT_GT(cases.size(), 5000u) << "data file missing or short";
    int failures = 0;
    for (const Case &c : cases) {
        std::string err = run(c);
        if (!err.empty()) {
            ++failures;
            // Printing stops after ten failures to keep the output readable, while the total still
            // goes into the final check.
            if (failures <= 10) {
                ADD_FAILURE() << "mpz_cases.txt line " << c.line << " (" << c.op << "): got "
                              << err.substr(0, 200);
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size() << " cases";
}

} // namespace
