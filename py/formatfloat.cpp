// Single-precision floats to text and back; see formatfloat.h for the contracts.

#include "py/formatfloat.h"

#include <cmath>
#include <cstring>

// ---- Bits -------------------------------------------------------------------------------------

static inline uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

static inline float float_from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// Stops on a calling error or a broken internal invariant.
static inline void formatfloat_check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// ---- Scaling by powers of ten -----------------------------------------------------------------
//
// A decimal scaling m * 2**b * 5**k is formed in integer arithmetic on a 64-bit significand and
// rounded to a float once, at the end, so no intermediate float rounds, overflows or underflows.
// Powers 5**0 .. 5**27 fit 64 bits exactly and 5**1 .. 5**13 divide exactly with a remainder,
// which makes every scaling by 10**-13 .. 10**27 correctly rounded; other powers come from
// products of normalised 64-bit constants, accurate to a few parts in 2**64.

// Significand in [2**63, 2**64) and power of two: value = sig * 2**exp.
struct pow5_t {
    uint64_t sig;
    int exp;
};

// 5**k for k in 0..27, exact.
static constexpr uint64_t pow5_exact(int k) {
    uint64_t v = 1;
    while (k-- > 0) {
        v *= 5;
    }
    return v;
}

// 5**-k as a normalised significand: the top 64 bits of 2**n / 5**k by long division, rounded.
static constexpr pow5_t pow5_recip(int k) {
    uint64_t d = pow5_exact(k);
    uint64_t rem = 1;
    uint64_t q = 0;
    int exp = 0;
    // Skip the leading zero quotient bits, then collect 64 bits.
    while (rem < d) {
        rem <<= 1;
        --exp;
    }
    for (int i = 0; i < 64; ++i) {
        q <<= 1;
        if (rem >= d) {
            q |= 1;
            rem -= d;
        }
        rem <<= 1;
        --exp;
    }
    if (rem >= d && q != UINT64_MAX) {
        ++q; // round to nearest
    }
    return pow5_t{q, exp + 1};
}

struct pow5_table_t {
    uint64_t v[28];
};
static constexpr pow5_table_t pow5_table() {
    pow5_table_t t{};
    for (int k = 0; k < 28; ++k) {
        t.v[k] = pow5_exact(k);
    }
    return t;
}
// 5**0 .. 5**27 for run time (the loop above is for building tables at compile time).
static constexpr pow5_table_t POW5 = pow5_table();
static constexpr pow5_t POW5_RECIP[14] = {
    {1ull << 63, -63}, pow5_recip(1),  pow5_recip(2),  pow5_recip(3), pow5_recip(4),
    pow5_recip(5),     pow5_recip(6),  pow5_recip(7),  pow5_recip(8), pow5_recip(9),
    pow5_recip(10),    pow5_recip(11), pow5_recip(12), pow5_recip(13)};
static_assert(POW5_RECIP[1].sig == 0xcccccccccccccccdull && POW5_RECIP[1].exp == -66, "1/5");

// 128-bit product of a and b.
static void mul_64x64(uint64_t a, uint64_t b, uint64_t *hi, uint64_t *lo) {
    uint64_t a0 = (uint32_t)a, a1 = a >> 32, b0 = (uint32_t)b, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (uint32_t)p01 + (uint32_t)p10;
    *lo = (mid << 32) | (uint32_t)p00;
    *hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// a * b for normalised operands, normalised again; *inexact collects dropped non-zero bits.
static pow5_t mul_norm(pow5_t a, pow5_t b, bool *inexact) {
    uint64_t hi, lo;
    mul_64x64(a.sig, b.sig, &hi, &lo);
    int exp = a.exp + b.exp + 64;
    if ((hi >> 63) == 0) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --exp;
    }
    *inexact = *inexact || lo != 0;
    return pow5_t{hi, exp};
}

static int clz64(uint64_t v) {
    return __builtin_clzll(v);
}

// The float nearest to +-mant * 2**b2 * 5**k (mant > 0, |k| <= 100), ties to even, with gradual
// underflow and infinity beyond the range.
static float scale_to_float(uint64_t mant, int b2, int k, bool neg) {
    int s = clz64(mant);
    pow5_t v{mant << s, b2 - s};
    bool sticky = false;
    if (k > 0) {
        // 5**27 chunks, exact up to the first one.
        while (k > 0) {
            int step = k > 27 ? 27 : k;
            uint64_t p = POW5.v[step];
            int ps = clz64(p);
            v = mul_norm(v, pow5_t{p << ps, -ps}, &sticky);
            k -= step;
        }
    } else if (k >= -13) {
        if (k < 0) {
            // Exact division: the quotient keeps at least 33 bits, the remainder is the sticky.
            uint64_t d = POW5.v[-k];
            uint64_t q = v.sig / d;
            sticky = v.sig % d != 0;
            int qs = clz64(q);
            v = pow5_t{q << qs, v.exp - qs};
        }
    } else {
        while (k < -13) {
            v = mul_norm(v, POW5_RECIP[13], &sticky);
            k += 13;
        }
        v = mul_norm(v, POW5_RECIP[-k], &sticky);
        sticky = true; // the reciprocals are never exact
    }
    // v.sig * 2**v.exp with the leading bit at 2**top; keep 24 bits (fewer when subnormal).
    int top = v.exp + 63;
    uint32_t sign = neg ? 0x80000000u : 0;
    if (top > 127) {
        return float_from_bits(sign | 0x7f800000u);
    }
    int shift = 40; // 64 - 24
    if (top < -126) {
        shift += -126 - top;
    }
    if (shift > 64) {
        return float_from_bits(sign); // below half the smallest subnormal
    }
    uint64_t kept = shift == 64 ? 0 : v.sig >> shift;
    bool guard = ((v.sig >> (shift - 1)) & 1) != 0;
    bool rest = sticky || (v.sig & ((1ull << (shift - 1)) - 1)) != 0;
    if (guard && (rest || (kept & 1) != 0)) {
        ++kept;
    }
    uint32_t bits;
    if (top < -126) {
        // A subnormal, or the smallest normal when rounding carried into bit 23.
        bits = (uint32_t)kept;
    } else {
        if (kept == (1u << 24)) {
            kept >>= 1;
            if (++top > 127) {
                return float_from_bits(sign | 0x7f800000u);
            }
        }
        bits = ((uint32_t)(top + 127) << 23) | ((uint32_t)kept & 0x7fffffu);
    }
    return float_from_bits(sign | bits);
}

float nb_decimal_exp(float x, int e) {
    uint32_t b = float_bits(x);
    int field = (int)((b >> 23) & 0xff);
    if (e == 0 || (b & 0x7fffffffu) == 0 || field == 0xff) {
        return x;
    }
    bool neg = (b >> 31) != 0;
    // Any finite non-zero float times 10**84 overflows and times 10**-84 rounds to zero.
    if (e > 84) {
        return float_from_bits((b & 0x80000000u) | 0x7f800000u);
    }
    if (e < -84) {
        return float_from_bits(b & 0x80000000u);
    }
    uint32_t m = b & 0x7fffff;
    int bx;
    if (field == 0) {
        bx = -149; // subnormal: no implicit bit
    } else {
        m |= 0x800000;
        bx = field - 150;
    }
    return scale_to_float(m, bx + e, e, neg);
}

// ---- Text to float ----------------------------------------------------------------------------

// Largest mantissa to which one more digit can be appended without overflow.
constexpr uint32_t SCAN_MANTISSA_MAX = 429496727; // 0x19999997: * 10 + 9 < 2**32
// Exponent digits stop accumulating here (the value is long past inf or 0 by then).
constexpr int SCAN_EXPONENT_MAX = 107374180;
static_assert(SCAN_MANTISSA_MAX * 10ull + 9 < (1ull << 32), "mantissa head room");

const char *nb_parse_float_internal(const char *str, size_t len, float *out) {
    enum : uint8_t { PART_INT, PART_FRAC, PART_EXP } part = PART_INT;
    const char *s = str;
    const char *top = str + len;
    uint32_t mant = 0;
    int dec_exp = 0;   // from fraction digits taken in and integer digits dropped
    int pend_int = 0;  // integer-part zeros not yet multiplied in
    int pend_frac = 0; // fraction-part zeros not yet multiplied in
    int exp_val = 0;
    bool exp_neg = false;
    bool mant_digit = false;
    bool exp_digit = false;
    for (; s < top; ++s) {
        char c = *s;
        if (c >= '0' && c <= '9') {
            unsigned d = (unsigned)(c - '0');
            if (part == PART_EXP) {
                exp_digit = true;
                if (exp_val <= SCAN_EXPONENT_MAX) {
                    exp_val = exp_val * 10 + (int)d;
                }
                continue;
            }
            mant_digit = true;
            // Zeros wait until a non-zero digit shows they are not trailing.
            if (d == 0 || mant > SCAN_MANTISSA_MAX) {
                if (part == PART_INT) {
                    ++pend_int;
                } else {
                    ++pend_frac;
                }
                continue;
            }
            for (; pend_int > 0; --pend_int) {
                if (mant <= SCAN_MANTISSA_MAX) {
                    mant *= 10;
                } else {
                    ++dec_exp; // no room: the place still counts
                }
            }
            for (; pend_frac > 0; --pend_frac) {
                if (mant <= SCAN_MANTISSA_MAX) {
                    mant *= 10;
                    --dec_exp;
                } // no room: a fraction zero is simply dropped
            }
            if (mant <= SCAN_MANTISSA_MAX) {
                mant = mant * 10 + d;
                if (part == PART_FRAC) {
                    --dec_exp;
                }
            } else if (part == PART_INT) {
                ++dec_exp;
            }
        } else if (c == '.' && part == PART_INT) {
            part = PART_FRAC;
        } else if ((c | 0x20) == 'e' && part != PART_EXP) {
            part = PART_EXP;
            if (s + 1 < top && (s[1] == '+' || s[1] == '-')) {
                exp_neg = s[1] == '-';
                ++s;
            }
        } else if (c != '_') {
            break;
        }
    }
    if (!mant_digit || (part == PART_EXP && !exp_digit)) {
        return nullptr;
    }
    int e = dec_exp + pend_int + (exp_neg ? -exp_val : exp_val);
    // Scaled from the integer mantissa itself: converting it to a float first would round twice.
    if (mant == 0) {
        *out = 0.0f;
    } else if (e > 38) {
        *out = INFINITY; // at least 1e39
    } else if (e < -56) {
        *out = 0.0f; // below 4.3e9 * 1e-57, under half the smallest subnormal
    } else {
        *out = scale_to_float(mant, e, e, false);
    }
    return s;
}

static bool scan_is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when str[0..len) starts with the lower-case word w in any case.
static bool scan_word(const char *str, size_t len, const char *w) {
    size_t n = strlen(w);
    if (len < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((str[i] | 0x20) != w[i]) {
            return false;
        }
    }
    return true;
}

bool nb_parse_float_text(const char *str, size_t len, float *out) {
    const char *s = str;
    const char *top = str + len;
    while (s < top && scan_is_space(*s)) {
        ++s;
    }
    bool neg = false;
    if (s < top && (*s == '+' || *s == '-')) {
        neg = *s == '-';
        ++s;
    }
    float v;
    size_t left = (size_t)(top - s);
    if (scan_word(s, left, "inf")) {
        v = INFINITY;
        s += scan_word(s, left, "infinity") ? 8 : 3;
    } else if (scan_word(s, left, "nan")) {
        v = NAN;
        s += 3;
    } else {
        s = nb_parse_float_internal(s, left, &v);
        if (s == nullptr) {
            return false;
        }
    }
    while (s < top && scan_is_space(*s)) {
        ++s;
    }
    if (s != top) {
        return false;
    }
    *out = neg ? -v : v;
    return true;
}

// ---- Float to text ----------------------------------------------------------------------------

// 10**n for 0 <= n <= 9.
static uint32_t pow10_u32(int n) {
    uint32_t v = 1;
    while (n-- > 0) {
        v *= 10;
    }
    return v;
}

size_t nb_format_mantissa(uint32_t mantissa, uint32_t cap, char *buf, char *s, int num_digits,
                          int exp_threshold, int trailing_zeros, int point, int e,
                          nb_format_mode_t mode, char e_char) {
    bool point_written = point < 0;
    // Rounding carried into a new leading digit (9.96 to two digits).
    if (mantissa != 0 && mantissa >= cap) {
        if (mode == NB_FORMAT_MODE_F) {
            ++num_digits;
            if (!point_written) {
                ++point;
            }
        } else {
            mantissa /= 10;
            ++e;
        }
    }
    if (mode == NB_FORMAT_MODE_G && e != 0) {
        if (e > 0 && e < exp_threshold) {
            // Fixed notation: the point moves right, zeros fill up to the units digit.
            point += e;
            e = 0;
            if (num_digits <= point) {
                trailing_zeros = point - num_digits + 1;
            }
        } else if (e >= -4 && e < 0) {
            // Fixed notation below 1: leading "0.00", without the mantissa's trailing zeros.
            for (int dropped = 0; dropped < -e && num_digits > 1 && mantissa % 10 == 0; ++dropped) {
                mantissa /= 10;
                --num_digits;
            }
            *s++ = '0';
            *s++ = '.';
            for (int i = 0; i < -e - 1; ++i) {
                *s++ = '0';
            }
            e = 0;
            point_written = true;
        }
    }
    // The digits, most significant first (leading zeros included), with the point.
    bool has_point = point_written;
    uint32_t div = pow10_u32(num_digits - 1);
    for (int i = 0; i < num_digits; ++i) {
        uint32_t d = mantissa / div;
        mantissa -= d * div;
        div /= 10;
        *s++ = (char)('0' + (d % 10));
        if (!point_written && i == point && i + 1 < num_digits) {
            *s++ = '.';
            has_point = true;
        }
    }
    // Trailing zeros complete the integer part first, then go after the point.
    if (trailing_zeros > 0) {
        int int_fill = point_written ? 0 : point + 1 - num_digits;
        for (; int_fill > 0 && trailing_zeros > 0; --int_fill, --trailing_zeros) {
            *s++ = '0';
        }
        if (trailing_zeros > 0) {
            if (!has_point) {
                *s++ = '.';
                has_point = true;
            }
            for (; trailing_zeros > 0; --trailing_zeros) {
                *s++ = '0';
            }
        }
    }
    if (mode == NB_FORMAT_MODE_G && has_point) {
        while (s[-1] == '0') {
            --s;
        }
        if (s[-1] == '.') {
            --s;
        }
    }
    if (mode != NB_FORMAT_MODE_F && (e != 0 || mode == NB_FORMAT_MODE_E)) {
        *s++ = e_char;
        *s++ = e < 0 ? '-' : '+';
        unsigned ae = (unsigned)(e < 0 ? -e : e);
        if (ae > 99) {
            *s++ = (char)('0' + ae / 100);
            ae %= 100;
        }
        *s++ = (char)('0' + ae / 10);
        *s++ = (char)('0' + ae % 10);
    }
    *s = '\0';
    return (size_t)(s - buf);
}

// The float as an object keeps it: the two lowest mantissa bits cleared.
static inline float float_object_precision(float f) {
    return float_from_bits(float_bits(f) & ~3u);
}

// Reads back the text at s and returns (parsed - f) at object precision; 0 means it reads back.
static float format_check(const char *s, size_t len, float f) {
    float parsed = 0.0f;
    nb_parse_float_internal(s, len, &parsed);
    return float_object_precision(parsed) - float_object_precision(f);
}

int nb_format_float(float f, char *buf, size_t size, char fmt, int prec, char sign) {
    formatfloat_check(size > 18);
    char *s = buf;
    if ((float_bits(f) >> 31) != 0 && !std::isnan(f)) {
        *s++ = '-';
        f = -f;
    } else if (sign != 0) {
        *s++ = sign;
    }
    char *num = s; // the number without its sign
    size_t room = size - (size_t)(s - buf);
    const char case_bit = (char)(fmt & 0x20);
    if (std::isinf(f) || std::isnan(f)) {
        const char *w = std::isinf(f) ? "INF" : "NAN";
        for (int i = 0; i < 3; ++i) {
            *s++ = (char)(w[i] | case_bit);
        }
        *s = '\0';
        return (int)(s - buf);
    }
    const char e_char = (char)('E' | case_bit);
    nb_format_mode_t mode;
    switch (fmt | 0x20) {
    case 'f':
        mode = NB_FORMAT_MODE_F;
        break;
    case 'g':
        mode = NB_FORMAT_MODE_G;
        break;
    default:
        mode = NB_FORMAT_MODE_E;
        break;
    }
    if (prec < 0) {
        prec = 6;
    }
    int exp_threshold;
    if (prec == 99) {
        prec = 9; // round-trip mode
        exp_threshold = 16;
    } else {
        exp_threshold = prec < (int)room - 3 ? prec : (int)room - 3;
    }

    // Decimal exponent of the leading digit, from a binary estimate.
    int e = 0;
    if (f != 0.0f) {
        int biased = (int)((float_bits(f) >> 23) & 0xff);
        e = (int)((float)(biased - 127) * 0.30103f);
        if (f >= 1.0f) {
            while (nb_decimal_exp(1.0f, e + 1) <= f) {
                ++e;
            }
        } else {
            while (nb_decimal_exp(1.0f, e) > f) {
                --e;
            }
        }
    }

    // How many significant digits to make, and the zeros around them.
    int max_digits;
    int lead_zeros = 0;
    int trail_zeros = 0;
    if (mode == NB_FORMAT_MODE_F && e > 0 && (int)room < e + prec + 2) {
        mode = NB_FORMAT_MODE_G; // does not fit: '%f' % 1e30 is 1e+30
        max_digits = prec + 1;
    } else if (mode == NB_FORMAT_MODE_F) {
        int p = prec < (int)room - 3 ? prec : (int)room - 3;
        if (e >= 0) {
            max_digits = e + 1 + p;
        } else if (p <= 2 || e >= -2) {
            max_digits = p + 1;
        } else {
            lead_zeros = (-e < p ? -e : p) - 2;
            max_digits = p - lead_zeros;
        }
    } else if (mode == NB_FORMAT_MODE_E) {
        max_digits = prec + 1;
    } else {
        max_digits = prec == 0 ? 1 : prec;
    }
    if (max_digits > 9) {
        trail_zeros = max_digits - 9;
        max_digits = 9;
    }
    int overhead = mode == NB_FORMAT_MODE_F ? 3 : 7;
    int trail_room = (int)room - max_digits - overhead;
    if (trail_zeros > trail_room) {
        trail_zeros = trail_room > 0 ? trail_room : 0;
    }

    int num_digits = max_digits < 6 ? max_digits : 6;
    int k = num_digits - e - 1;
    size_t len = 0;
    for (;;) {
        // One generation pass with num_digits digits.
        int extra_zeros = max_digits + trail_zeros - num_digits;
        char *digits = num;
        int scale;
        int point;
        if (f == 0.0f) {
            scale = 0;
            point = 0;
        } else if (mode == NB_FORMAT_MODE_F && e < 0 && lead_zeros > 0) {
            *digits++ = '0';
            *digits++ = '.';
            for (int i = 0; i < lead_zeros; ++i) {
                *digits++ = '0';
            }
            scale = num_digits + lead_zeros;
            point = -1; // already written
        } else if (mode == NB_FORMAT_MODE_F && e < 0) {
            scale = num_digits - 1; // the first digit is the units digit 0
            point = 0;
        } else {
            scale = k;
            point = mode == NB_FORMAT_MODE_F ? e : 0;
        }
        uint32_t cap = pow10_u32(num_digits);
        // Past 6 digits the scaled float loses integer precision: scale less and multiply up;
        // the search below finds the low digits.
        uint32_t multiplier = 1;
        if (num_digits > 6 && scale > 1) {
            if (num_digits == 7 || scale == 2) {
                scale -= 1;
                multiplier = 10;
            } else {
                scale -= 2;
                multiplier = 100;
            }
        }
        uint32_t mantissa = (uint32_t)(nb_decimal_exp(f, scale) + 0.5f) * multiplier;
        len = nb_format_mantissa(mantissa, cap, buf, digits, num_digits, exp_threshold, extra_zeros,
                                 point, e, mode, e_char);
        formatfloat_check(len < size);
        float diff = format_check(num, len - (size_t)(num - buf), f);
        if (diff == 0.0f) {
            break;
        }

        // Search around the first candidate for one that reads back, else the closest.
        uint32_t step = num_digits > 6 ? 1u << (3 * (num_digits - 6)) : 1;
        uint32_t best = mantissa;
        float best_diff = diff;
        bool more_digits = false;
        for (int attempt = 0; attempt < 12; ++attempt) {
            if (diff < 0.0f) {
                mantissa += step;
            } else {
                if (mantissa < step) {
                    break; // cannot happen for a positive f; keep what stands
                }
                mantissa -= step;
            }
            len = nb_format_mantissa(mantissa, cap, buf, digits, num_digits, exp_threshold,
                                     extra_zeros, point, e, mode, e_char);
            diff = format_check(num, len - (size_t)(num - buf), f);
            if (diff == 0.0f) {
                best = mantissa;
                break;
            }
            float ad = fabsf(diff);
            float abest = fabsf(best_diff);
            if (ad < abest || (ad == abest && mantissa % 10 == 0)) {
                best = mantissa;
                best_diff = diff;
            }
            if (step == 1) {
                ++k;
                if (num_digits < max_digits) {
                    ++num_digits;
                    more_digits = true;
                } else if (mantissa != best) {
                    len = nb_format_mantissa(best, cap, buf, digits, num_digits, exp_threshold,
                                             extra_zeros, point, e, mode, e_char);
                }
                break;
            }
            step >>= 1;
        }
        if (!more_digits) {
            break;
        }
    }
    return (int)len;
}

int nb_format_float_text(float f, char *buf, char fmt, int prec, char sign, bool always_decimal,
                         bool add_percent) {
    int len = nb_format_float(f, buf, NB_FLOAT_BUF_SIZE - 3, fmt, prec, sign);
    if (always_decimal && strpbrk(buf, ".eEnN") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (add_percent) {
        buf[len++] = '%';
    }
    buf[len] = '\0';
    return len;
}

int nb_format_float_repr(float f, char *buf) {
    return nb_format_float_text(f, buf, 'g', 99, 0, true, false);
}
