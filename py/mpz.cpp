// Arbitrary-precision integers over 16-bit digits; see mpz.h for the contracts.
//
// The low-level routines (mpn_*) work on bare magnitudes: arrays of digits, least significant
// first, with an explicit length. They never allocate. The mpz_* layer handles signs, sizes and
// aliasing: a destination grows before any operand digit is read through it, and an operand that
// is also the destination of an operation that cannot run in place is cloned first.

#include "py/mpz.h"

#include <cstring>

#include "py/misc.h"

// ---- Magnitudes -------------------------------------------------------------------------------

// Length of d[0..len) without its leading zero digits.
static size_t mpn_norm(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        --len;
    }
    return len;
}

// Sign of |a| - |b|.
static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    while (alen-- > 0) {
        if (a[alen] != b[alen]) {
            return a[alen] < b[alen] ? -1 : 1;
        }
    }
    return 0;
}

// r = a + b with alen >= blen; r has room for alen + 1 digits and may alias a or b.
static size_t mpn_add(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b,
                      size_t blen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < blen; ++i) {
        carry += (mpz_dbl_dig_t)a[i] + b[i];
        r[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < alen; ++i) {
        carry += a[i];
        r[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        r[i++] = (mpz_dig_t)carry;
    }
    return i;
}

// r = a - b with |a| >= |b|; r has room for alen digits and may alias a or b. Returns the
// normalised length.
static size_t mpn_sub(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b,
                      size_t blen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < blen; ++i) {
        borrow += (mpz_dbl_dig_signed_t)a[i] - (mpz_dbl_dig_signed_t)b[i];
        r[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE; // arithmetic: 0 or -1
    }
    for (; i < alen; ++i) {
        borrow += a[i];
        r[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_norm(r, alen);
}

// d[0..len) += 1; d has room for len + 1 digits. Returns the new length.
static size_t mpn_add_one(mpz_dig_t *d, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (++d[i] != 0) {
            return len;
        }
    }
    d[len] = 1;
    return len + 1;
}

// d[0..len) -= 1 with d non-zero. Returns the normalised length.
static size_t mpn_sub_one(mpz_dig_t *d, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (d[i]-- != 0) {
            break;
        }
    }
    return mpn_norm(d, len);
}

// The supervisor's background work. Weak, so that py links nothing above it: programs without a
// supervisor (unit tests, host tools) leave it undefined and the call is skipped.
void background_callback_run_all(void) __attribute__((weak));

// r[0..alen + blen) = a * b, schoolbook, one row per digit of b. r must not alias a or b.
// Returns the normalised length.
static size_t mpn_mul(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b,
                      size_t blen) {
    memset(r, 0, (alen + blen) * sizeof(mpz_dig_t));
    for (size_t j = 0; j < blen; ++j) {
        mpz_dbl_dig_t bj = b[j];
        if (bj != 0) {
            mpz_dbl_dig_t carry = 0;
            mpz_dig_t *row = r + j;
            // (2^16 - 1)^2 + 2 (2^16 - 1) = 2^32 - 1: the sum never overflows.
            for (size_t i = 0; i < alen; ++i) {
                carry += (mpz_dbl_dig_t)a[i] * bj + row[i];
                row[i] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
            row[alen] = (mpz_dig_t)carry;
        }
        // Keep the display and USB serviced through long products.
        if (alen > 32 && background_callback_run_all != nullptr) {
            background_callback_run_all();
        }
    }
    return mpn_norm(r, alen + blen);
}

// d[0..len) = d * m + add, in place; d has room for len + 1 digits. Returns the new length.
static size_t mpn_mul_add_small(mpz_dig_t *d, size_t len, mpz_dbl_dig_t m, mpz_dbl_dig_t add) {
    mpz_dbl_dig_t carry = add;
    for (size_t i = 0; i < len; ++i) {
        carry += (mpz_dbl_dig_t)d[i] * m;
        d[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        d[len++] = (mpz_dig_t)carry;
    }
    return len;
}

// d[0..len) /= m (1 <= m <= 0xffff), in place. Returns the remainder; *len is normalised.
static mpz_dbl_dig_t mpn_div_small(mpz_dig_t *d, size_t *len, mpz_dbl_dig_t m) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = *len; i-- > 0;) {
        mpz_dbl_dig_t cur = (rem << MPZ_DIG_SIZE) | d[i];
        mpz_dbl_dig_t q = cur / m;
        rem = cur - q * m;
        d[i] = (mpz_dig_t)q;
    }
    *len = mpn_norm(d, *len);
    return rem;
}

// Division by an invariant divisor through a multiply by its reciprocal (Granlund and
// Montgomery): text conversion divides every digit by the same power of the base, and a multiply
// is far cheaper than the board's software division.
struct mpz_recip_t {
    uint32_t mul;
    uint32_t shift;
};

// The reciprocal of d (2 <= d <= 0xffff); the one 64-bit division is paid once per conversion.
static mpz_recip_t mpz_recip_make(uint32_t d) {
    uint32_t l = 0; // ceil(log2(d))
    while ((1u << l) < d) {
        ++l;
    }
    uint64_t m = (((uint64_t)((1u << l) - d)) << 32) / d + 1;
    return mpz_recip_t{(uint32_t)m, l - 1};
}

// floor(n / d) for any 32-bit n.
static inline uint32_t mpz_recip_div(uint32_t n, mpz_recip_t r) {
    uint32_t t = (uint32_t)(((uint64_t)r.mul * n) >> 32);
    return (t + ((n - t) >> 1)) >> r.shift;
}

// r[0..len + 1) = d << bits (bits < 16); r may alias d. Returns the unnormalised length len + 1.
static size_t mpn_shl_bits(mpz_dig_t *r, const mpz_dig_t *d, size_t len, unsigned bits) {
    mpz_dbl_dig_t carry = 0;
    for (size_t i = 0; i < len; ++i) {
        mpz_dbl_dig_t v = ((mpz_dbl_dig_t)d[i] << bits) | carry;
        r[i] = (mpz_dig_t)v;
        carry = v >> MPZ_DIG_SIZE;
    }
    r[len] = (mpz_dig_t)carry;
    return len + 1;
}

// Number of leading zero bits of a non-zero digit.
static unsigned mpz_dig_clz(mpz_dig_t d) {
    unsigned n = 0;
    while ((d & 0x8000) == 0) {
        d = (mpz_dig_t)(d << 1);
        ++n;
    }
    return n;
}

// Long division of magnitudes, alen > blen >= 2 digits and b normalised so that its top digit has
// the high bit set: on entry a[0..alen + 1) holds the dividend shifted the same way (a[alen] the
// extra top digit); on return q[0..alen - blen + 1) holds the quotient and a[0..blen) the
// (shifted) remainder.
static void mpn_divmod_norm(mpz_dig_t *q, mpz_dig_t *a, size_t alen, const mpz_dig_t *b,
                            size_t blen) {
    const mpz_dbl_dig_t btop = b[blen - 1];
    const mpz_dbl_dig_t bnext = b[blen - 2];
    for (size_t j = alen - blen + 1; j-- > 0;) {
        mpz_dig_t *aj = a + j;
        // Estimate from the top two remainder digits and correct with the divisor's second digit;
        // the estimate is then at most one too large.
        mpz_dbl_dig_t num = ((mpz_dbl_dig_t)aj[blen] << MPZ_DIG_SIZE) | aj[blen - 1];
        mpz_dbl_dig_t qhat = num / btop;
        mpz_dbl_dig_t rhat = num - qhat * btop;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
            rhat = num - qhat * btop;
        }
        while (rhat <= MPZ_DIG_MASK && qhat * bnext > ((rhat << MPZ_DIG_SIZE) | aj[blen - 2])) {
            --qhat;
            rhat += btop;
        }
        // aj -= qhat * b.
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < blen; ++i) {
            mpz_dbl_dig_t p = qhat * b[i] + carry;
            carry = p >> MPZ_DIG_SIZE;
            borrow += (mpz_dbl_dig_signed_t)aj[i] - (mpz_dbl_dig_signed_t)(p & MPZ_DIG_MASK);
            aj[i] = (mpz_dig_t)borrow;
            borrow >>= MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_signed_t top =
            borrow + (mpz_dbl_dig_signed_t)aj[blen] - (mpz_dbl_dig_signed_t)carry;
        aj[blen] = (mpz_dig_t)top;
        // Went negative: the digit was too large; add the divisor back.
        while (top < 0) {
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < blen; ++i) {
                c += (mpz_dbl_dig_t)aj[i] + b[i];
                aj[i] = (mpz_dig_t)c;
                c >>= MPZ_DIG_SIZE;
            }
            top += (mpz_dbl_dig_signed_t)c;
            aj[blen] = (mpz_dig_t)(aj[blen] + c);
        }
        q[j] = (mpz_dig_t)qhat;
    }
}

// ---- Digit storage ----------------------------------------------------------------------------

// Stops on a broken internal invariant or a calling error (growing a fixed number).
static inline void mpz_check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Largest digit count the 30-bit `alloc` field records.
constexpr size_t MPZ_MAX_ALLOC = (size_t(1) << 30) - 1;

// Digits are raw data: the collector need not scan them for pointers.
static mpz_dig_t *mpz_dig_alloc(size_t n) {
    if (n > MPZ_MAX_ALLOC) {
        m_malloc_fail(SIZE_MAX);
    }
    return static_cast<mpz_dig_t *>(m_malloc_without_collect(m_size_mul(n, sizeof(mpz_dig_t))));
}

static mpz_dig_t *mpz_dig_realloc(mpz_dig_t *d, size_t old_n, size_t new_n) {
    if (d == nullptr || old_n == 0) {
        return mpz_dig_alloc(new_n);
    }
    if (new_n > MPZ_MAX_ALLOC) {
        m_malloc_fail(SIZE_MAX);
    }
    return static_cast<mpz_dig_t *>(m_realloc(d, m_size_mul(new_n, sizeof(mpz_dig_t))));
}

static void mpz_dig_free(mpz_dig_t *d, size_t n) {
    (void)n;
    m_free(d);
}

// Makes room for `need` digits, keeping the current ones. Grows to exactly `need` (at least 2).
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (need <= z->alloc) {
        return;
    }
    mpz_check(!z->fixed_dig);
    z->dig = mpz_dig_realloc(z->dig, z->alloc, need);
    z->alloc = (uint32_t)need;
}

// Makes room for `need` digits whose current contents do not matter.
static void mpz_need_dig_fresh(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (need <= z->alloc) {
        return;
    }
    mpz_check(!z->fixed_dig);
    if (z->dig != nullptr) {
        mpz_dig_free(z->dig, z->alloc);
        z->dig = nullptr;
        z->alloc = 0;
    }
    z->dig = mpz_dig_alloc(need);
    z->alloc = (uint32_t)need;
}

// Gives dest the value of tmp, taking tmp's digits when dest may change its array; tmp is left
// zero (and must then be deinitialised by its owner as usual).
static void mpz_move(mpz_t *dest, mpz_t *tmp) {
    if (dest->fixed_dig) {
        mpz_set(dest, tmp);
        return;
    }
    if (dest->dig != nullptr) {
        mpz_dig_free(dest->dig, dest->alloc);
    }
    dest->dig = tmp->dig;
    dest->alloc = tmp->alloc;
    dest->len = tmp->len;
    dest->neg = tmp->neg;
    mpz_init_zero(tmp);
}

// ---- Life cycle -------------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, int32_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, int32_t val) {
    mpz_check(dig_alloc >= MPZ_NUM_DIG_FOR_INT);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = (uint32_t)dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (!z->fixed_dig && z->dig != nullptr) {
        mpz_dig_free(z->dig, z->alloc);
    }
    mpz_init_zero(z);
}

// ---- Setters ----------------------------------------------------------------------------------

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig_fresh(dest, src->len);
    if (src->len > 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_ull(mpz_t *z, uint64_t val) {
    size_t n = 0;
    for (uint64_t v = val; v != 0; v >>= MPZ_DIG_SIZE) {
        ++n;
    }
    mpz_need_dig_fresh(z, n);
    for (size_t i = 0; i < n; ++i, val >>= MPZ_DIG_SIZE) {
        z->dig[i] = (mpz_dig_t)val;
    }
    z->len = n;
    z->neg = 0;
}

void mpz_set_from_uint(mpz_t *z, uint32_t val) {
    mpz_need_dig_fresh(z, MPZ_NUM_DIG_FOR_INT);
    z->dig[0] = (mpz_dig_t)val;
    z->dig[1] = (mpz_dig_t)(val >> MPZ_DIG_SIZE);
    z->len = mpn_norm(z->dig, 2);
    z->neg = 0;
}

void mpz_set_from_int(mpz_t *z, int32_t val) {
    // The magnitude of INT32_MIN is computed in unsigned arithmetic.
    mpz_set_from_uint(z, val < 0 ? 0u - (uint32_t)val : (uint32_t)val);
    z->neg = val < 0;
}

void mpz_set_from_ll(mpz_t *z, int64_t val) {
    mpz_set_from_ull(z, val < 0 ? 0ull - (uint64_t)val : (uint64_t)val);
    z->neg = val < 0;
}

void mpz_set_from_float(mpz_t *z, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    int exp = (int)((bits >> 23) & 0xff) - 127;
    if (exp < 0) {
        mpz_set_from_uint(z, 0); // |f| < 1, subnormals included
        return;
    }
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    if (exp < 23) {
        mpz_set_from_uint(z, mant >> (23 - exp));
    } else {
        mpz_set_from_uint(z, mant);
        mpz_shl_inpl(z, z, (size_t)(exp - 23));
    }
    z->neg = (bits >> 31) != 0 && z->len != 0;
}

// Value of character c as a digit, or 36 and above when it is none.
static unsigned mpz_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    c = (char)(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return (unsigned)(c - 'a') + 10;
    }
    return 255;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    mpz_check(base >= 2 && base <= 36);
    // First pass: the extent of the number and its digit count, to size the array once.
    size_t end = 0;
    size_t n_digits = 0;
    for (; end < len; ++end) {
        if (str[end] == '_') {
            continue;
        }
        if (mpz_digit_value(str[end]) >= base) {
            break;
        }
        ++n_digits;
    }
    // ceil(log2(base)) bits per character bounds the size from above.
    unsigned bits_per_char = 1;
    while ((1u << bits_per_char) < base) {
        ++bits_per_char;
    }
    mpz_need_dig_fresh(z, (n_digits * bits_per_char) / MPZ_DIG_SIZE + 1);
    // Second pass: several characters per multiply-add, with base^k kept below 2^16.
    size_t zlen = 0;
    mpz_dbl_dig_t chunk = 0;
    mpz_dbl_dig_t scale = 1;
    for (size_t i = 0; i < end; ++i) {
        if (str[i] == '_') {
            continue;
        }
        chunk = chunk * base + mpz_digit_value(str[i]);
        scale *= base;
        if (scale * base > MPZ_DIG_MASK) {
            zlen = mpn_mul_add_small(z->dig, zlen, scale, chunk);
            chunk = 0;
            scale = 1;
        }
    }
    if (scale > 1) {
        zlen = mpn_mul_add_small(z->dig, zlen, scale, chunk);
    }
    z->len = mpn_norm(z->dig, zlen);
    z->neg = neg && z->len != 0;
    return end;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig_fresh(z, (len + 1) / 2);
    size_t n = (len + 1) / 2;
    memset(z->dig, 0, n * sizeof(mpz_dig_t));
    for (size_t i = 0; i < len; ++i) {
        // i counts bytes from the least significant one.
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] |= (mpz_dig_t)(b << ((i & 1) * 8));
    }
    z->len = mpn_norm(z->dig, n);
    z->neg = 0;
}

void mpz_set_from_bytes_signed(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_set_from_bytes(z, big_endian, len, buf);
    if (len == 0 || (buf[big_endian ? 0 : len - 1] & 0x80) == 0) {
        return;
    }
    // v - 2**(8 len) = -(2**(8 len) - v): the magnitude is the two's complement of the bytes.
    size_t n = (len + 1) / 2;
    mpz_dig_t *d = z->dig;
    for (size_t i = z->len; i < n; ++i) {
        d[i] = 0;
    }
    mpz_dbl_dig_t carry = 1;
    for (size_t i = 0; i < n; ++i) {
        carry += (~(mpz_dbl_dig_t)d[i]) & MPZ_DIG_MASK;
        d[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if ((len & 1) != 0) {
        d[n - 1] &= 0xff; // the top digit holds one byte only
    }
    z->len = mpn_norm(d, n);
    z->neg = z->len != 0;
}

// ---- Queries ----------------------------------------------------------------------------------

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return z->len * MPZ_DIG_SIZE - mpz_dig_clz(z->dig[z->len - 1]);
}

// ---- Sign operations --------------------------------------------------------------------------

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -z - 1: for z >= 0 the magnitude grows by one and turns negative; for z < 0 it
    // shrinks by one and turns non-negative.
    bool was_neg = z->neg;
    size_t len = z->len;
    mpz_need_dig(dest, len + 1);
    mpz_set(dest, z);
    if (was_neg) {
        dest->len = mpn_sub_one(dest->dig, len);
        dest->neg = 0;
    } else {
        dest->len = mpn_add_one(dest->dig, len);
        dest->neg = 1;
    }
}

// ---- Shifts -----------------------------------------------------------------------------------

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t n) {
    size_t len = lhs->len;
    bool neg = lhs->neg;
    if (len == 0) {
        mpz_set_from_uint(dest, 0);
        return;
    }
    size_t dshift = n / MPZ_DIG_SIZE;
    unsigned bshift = (unsigned)(n % MPZ_DIG_SIZE);
    mpz_need_dig(dest, len + dshift + 1);
    if (dest != lhs) {
        memcpy(dest->dig, lhs->dig, len * sizeof(mpz_dig_t));
    }
    mpz_dig_t *d = dest->dig;
    // Move up by whole digits from the top (the areas overlap), then shift the bits.
    if (dshift > 0) {
        memmove(d + dshift, d, len * sizeof(mpz_dig_t));
        memset(d, 0, dshift * sizeof(mpz_dig_t));
    }
    size_t total = len + dshift;
    if (bshift != 0) {
        total = dshift + mpn_shl_bits(d + dshift, d + dshift, len, bshift);
    }
    dest->len = mpn_norm(d, total);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t n) {
    size_t len = lhs->len;
    bool neg = lhs->neg;
    size_t dshift = n / MPZ_DIG_SIZE;
    unsigned bshift = (unsigned)(n % MPZ_DIG_SIZE);
    if (dshift >= len) {
        // Everything shifted out: 0, or -1 for a negative value.
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    // A negative value rounds toward minus infinity: note whether any 1 bit falls off.
    bool lost = false;
    if (neg) {
        for (size_t i = 0; i < dshift && !lost; ++i) {
            lost = lhs->dig[i] != 0;
        }
        lost = lost || (lhs->dig[dshift] & ((1u << bshift) - 1)) != 0;
    }
    size_t rlen = len - dshift;
    mpz_need_dig(dest, rlen + 1);
    const mpz_dig_t *s = lhs->dig + dshift; // read again: dest may have moved lhs's array
    mpz_dig_t *d = dest->dig;
    for (size_t i = 0; i < rlen; ++i) {
        mpz_dbl_dig_t v = s[i];
        if (i + 1 < rlen) {
            v |= (mpz_dbl_dig_t)s[i + 1] << MPZ_DIG_SIZE;
        }
        d[i] = (mpz_dig_t)(v >> bshift);
    }
    rlen = mpn_norm(d, rlen);
    if (lost) {
        rlen = mpn_add_one(d, rlen);
    }
    dest->len = rlen;
    dest->neg = neg && rlen != 0;
}

// ---- Addition and subtraction -----------------------------------------------------------------

// dest = lhs + rhs, with rhs's sign flipped when `negate_rhs`.
static void mpz_add_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool negate_rhs) {
    bool lneg = lhs->neg;
    bool rneg = (rhs->neg != 0) != negate_rhs;
    // Order so that |a| >= |b|; the result takes a's sign.
    const mpz_t *a = lhs;
    const mpz_t *b = rhs;
    bool aneg = lneg;
    bool bneg = rneg;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        a = rhs;
        b = lhs;
        aneg = rneg;
        bneg = lneg;
    }
    size_t alen = a->len;
    size_t blen = b->len;
    mpz_need_dig(dest, alen + 1);
    size_t len;
    if (aneg == bneg) {
        len = mpn_add(dest->dig, a->dig, alen, b->dig, blen);
    } else {
        len = mpn_sub(dest->dig, a->dig, alen, b->dig, blen);
    }
    dest->len = len;
    dest->neg = aneg && len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_sub(dest, lhs, rhs, false);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_sub(dest, lhs, rhs, true);
}

// ---- Multiplication ---------------------------------------------------------------------------

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_uint(dest, 0);
        return;
    }
    bool neg = (lhs->neg != 0) != (rhs->neg != 0);
    // Rows over the shorter operand: fewer passes for the same work.
    const mpz_t *a = lhs->len >= rhs->len ? lhs : rhs;
    const mpz_t *b = a == lhs ? rhs : lhs;
    if (b->len == 1) {
        // One row: done in place, without a scratch number (the common n * small case).
        mpz_dbl_dig_t m = b->dig[0];
        size_t alen = a->len;
        mpz_need_dig(dest, alen + 1);
        if (dest != a) {
            memcpy(dest->dig, a->dig, alen * sizeof(mpz_dig_t));
        }
        dest->len = mpn_mul_add_small(dest->dig, alen, m, 0);
        dest->neg = neg;
        return;
    }
    // The product cannot be formed in place: write it into a fresh number and move it over.
    mpz_t tmp;
    mpz_init_zero(&tmp);
    mpz_need_dig_fresh(&tmp, lhs->len + rhs->len);
    tmp.len = mpn_mul(tmp.dig, a->dig, a->len, b->dig, b->len);
    tmp.neg = neg;
    mpz_move(dest, &tmp);
    mpz_deinit(&tmp);
}

// ---- Division ---------------------------------------------------------------------------------

// Magnitude division: quo = |lhs| / |rhs|, rem = |lhs| mod |rhs|, both non-negative; quo and rem
// are fresh numbers (initialised zero) distinct from the operands.
static void mpz_divmod_mag(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    size_t alen = lhs->len;
    size_t blen = rhs->len;
    int c = mpn_cmp(lhs->dig, alen, rhs->dig, blen);
    if (c < 0) {
        mpz_set_from_uint(quo, 0);
        mpz_set(rem, lhs);
        rem->neg = 0;
        return;
    }
    if (c == 0) {
        mpz_set_from_uint(quo, 1);
        mpz_set_from_uint(rem, 0);
        return;
    }
    if (blen == 1) {
        mpz_set(quo, lhs);
        quo->neg = 0;
        mpz_dbl_dig_t r = mpn_div_small(quo->dig, &quo->len, rhs->dig[0]);
        mpz_set_from_uint(rem, r);
        return;
    }
    // Normalise so that the divisor's top digit has its high bit set; the dividend gets one
    // extra top digit for the shifted-out bits.
    unsigned s = mpz_dig_clz(rhs->dig[blen - 1]);
    mpz_t bn;
    mpz_init_zero(&bn);
    mpz_need_dig_fresh(&bn, blen + 1);
    mpn_shl_bits(bn.dig, rhs->dig, blen, s);
    mpz_need_dig_fresh(rem, alen + 1);
    mpn_shl_bits(rem->dig, lhs->dig, alen, s);
    mpz_need_dig_fresh(quo, alen - blen + 1);
    mpn_divmod_norm(quo->dig, rem->dig, alen, bn.dig, blen);
    quo->len = mpn_norm(quo->dig, alen - blen + 1);
    quo->neg = 0;
    // Un-normalise the remainder (its digits above blen are zero after the division).
    mpz_dig_t *r = rem->dig;
    for (size_t i = 0; i < blen; ++i) {
        mpz_dbl_dig_t v = r[i];
        if (i + 1 < blen) {
            v |= (mpz_dbl_dig_t)r[i + 1] << MPZ_DIG_SIZE;
        }
        r[i] = (mpz_dig_t)(v >> s);
    }
    rem->len = mpn_norm(r, blen);
    rem->neg = 0;
    mpz_deinit(&bn);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_check(rhs->len != 0 && (quo == nullptr || quo != rem));
    bool lneg = lhs->neg;
    bool rneg = rhs->neg;
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_divmod_mag(&q, &r, lhs, rhs);
    // Truncated division first: the remainder takes lhs's sign ...
    r.neg = lneg && r.len != 0;
    if (lneg != rneg) {
        // ... then floor: with differing signs the quotient is negative and, when something
        // remains, one further from zero, the remainder moving to rhs's sign.
        if (r.len != 0) {
            mpz_need_dig(&q, q.len + 1);
            q.len = mpn_add_one(q.dig, q.len);
            mpz_add_inpl(&r, &r, rhs);
        }
        q.neg = q.len != 0;
    }
    if (quo != nullptr) {
        mpz_move(quo, &q);
    }
    if (rem != nullptr) {
        mpz_move(rem, &r);
    }
    mpz_deinit(&q);
    mpz_deinit(&r);
}

// ---- Powers -----------------------------------------------------------------------------------

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->neg) {
        mpz_set_from_uint(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        mpz_set_from_uint(dest, 1);
        return;
    }
    if (lhs->len == 0) {
        mpz_set_from_uint(dest, 0);
        return;
    }
    // Right-to-left square and multiply on private copies, so dest may alias either operand.
    mpz_t x, e, res;
    mpz_init_zero(&x);
    mpz_init_zero(&e);
    mpz_init_from_int(&res, 1);
    mpz_set(&x, lhs);
    mpz_set(&e, rhs);
    size_t nbits = mpz_bit_length(&e);
    for (size_t i = 0; i < nbits; ++i) {
        if ((e.dig[i / MPZ_DIG_SIZE] >> (i % MPZ_DIG_SIZE)) & 1) {
            mpz_mul_inpl(&res, &res, &x);
        }
        if (i + 1 < nbits) {
            mpz_mul_inpl(&x, &x, &x);
        }
    }
    mpz_move(dest, &res);
    mpz_deinit(&x);
    mpz_deinit(&e);
    mpz_deinit(&res);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp, const mpz_t *mod) {
    mpz_check(mod->len != 0);
    // Work with residues in [0, |m|), then move the result to m's sign.
    mpz_t m, x, e, res;
    mpz_init_zero(&m);
    mpz_init_zero(&x);
    mpz_init_zero(&e);
    mpz_init_from_int(&res, 1);
    mpz_abs_inpl(&m, mod);
    mpz_set(&e, exp);
    mpz_divmod_inpl(nullptr, &x, base, &m);
    bool mod_neg = mod->neg;
    size_t nbits = e.neg ? 0 : mpz_bit_length(&e);
    for (size_t i = 0; i < nbits; ++i) {
        if ((e.dig[i / MPZ_DIG_SIZE] >> (i % MPZ_DIG_SIZE)) & 1) {
            mpz_mul_inpl(&res, &res, &x);
            mpz_divmod_inpl(nullptr, &res, &res, &m);
        }
        if (i + 1 < nbits) {
            mpz_mul_inpl(&x, &x, &x);
            mpz_divmod_inpl(nullptr, &x, &x, &m);
        }
    }
    // Also covers exp = 0 with |m| = 1, where 1 must become 0.
    mpz_divmod_inpl(nullptr, &res, &res, &m);
    if (mod_neg && res.len != 0) {
        mpz_sub_inpl(&res, &res, &m);
    }
    mpz_move(dest, &res);
    mpz_deinit(&m);
    mpz_deinit(&x);
    mpz_deinit(&e);
    mpz_deinit(&res);
}

// ---- Bitwise operations -----------------------------------------------------------------------

enum mpz_bitop_t : uint8_t { MPZ_BITOP_AND, MPZ_BITOP_OR, MPZ_BITOP_XOR };

// The digits of the operands are turned into two's complement on the fly (invert and add one,
// carrying), combined, and the result turned back when negative. One digit more than the longer
// operand holds pure sign extension, which makes the result exact.
static void mpz_bitop(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, mpz_bitop_t op) {
    bool aneg = lhs->neg;
    bool bneg = rhs->neg;
    size_t alen = lhs->len;
    size_t blen = rhs->len;
    bool rneg;
    switch (op) {
    case MPZ_BITOP_AND:
        rneg = aneg && bneg;
        break;
    case MPZ_BITOP_OR:
        rneg = aneg || bneg;
        break;
    default:
        rneg = aneg != bneg;
        break;
    }
    size_t n = (alen > blen ? alen : blen) + 1;
    mpz_need_dig(dest, n);
    const mpz_dig_t *a = lhs->dig; // read after growing: dest may be an operand
    const mpz_dig_t *b = rhs->dig;
    mpz_dig_t *r = dest->dig;
    mpz_dbl_dig_t ca = 1, cb = 1, cr = 1;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t da = i < alen ? a[i] : 0;
        mpz_dbl_dig_t db = i < blen ? b[i] : 0;
        if (aneg) {
            da = (~da & MPZ_DIG_MASK) + ca;
            ca = da >> MPZ_DIG_SIZE;
            da &= MPZ_DIG_MASK;
        }
        if (bneg) {
            db = (~db & MPZ_DIG_MASK) + cb;
            cb = db >> MPZ_DIG_SIZE;
            db &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t dr;
        switch (op) {
        case MPZ_BITOP_AND:
            dr = da & db;
            break;
        case MPZ_BITOP_OR:
            dr = da | db;
            break;
        default:
            dr = da ^ db;
            break;
        }
        if (rneg) {
            dr = (~dr & MPZ_DIG_MASK) + cr;
            cr = dr >> MPZ_DIG_SIZE;
            dr &= MPZ_DIG_MASK;
        }
        r[i] = (mpz_dig_t)dr;
    }
    dest->len = mpn_norm(r, n);
    dest->neg = rneg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(dest, lhs, rhs, MPZ_BITOP_AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(dest, lhs, rhs, MPZ_BITOP_OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(dest, lhs, rhs, MPZ_BITOP_XOR);
}

// ---- Machine words and hashing ----------------------------------------------------------------

// The low 32 bits of |z|.
static uint32_t mpz_low_word(const mpz_t *z) {
    uint32_t v = 0;
    if (z->len > 0) {
        v = z->dig[0];
    }
    if (z->len > 1) {
        v |= (uint32_t)z->dig[1] << MPZ_DIG_SIZE;
    }
    return v;
}

int32_t mpz_hash(const mpz_t *z) {
    uint32_t v = mpz_low_word(z);
    return (int32_t)(z->neg ? 0u - v : v);
}

int32_t mpz_hash_float(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int exp = (int)((bits >> 23) & 0xff) - 127;
    if (exp == 128) {
        // Infinities and NaN (always the positive quiet NaN as an object).
        bool is_nan = (bits & 0x7fffff) != 0;
        return neg && !is_nan ? INT32_MIN : INT32_MAX;
    }
    if (exp < 0) {
        return 0;
    }
    // The low 32 bits of the integral part, as mpz_set_from_float would build it.
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    uint32_t low;
    if (exp < 23) {
        low = mant >> (23 - exp);
    } else if (exp - 23 < 32) {
        low = mant << (exp - 23);
    } else {
        low = 0;
    }
    return (int32_t)(neg ? 0u - low : low);
}

bool mpz_as_int_checked(const mpz_t *z, int32_t *value) {
    if (z->len > 2) {
        return false;
    }
    uint32_t v = mpz_low_word(z);
    if (v > 0x7fffffff) {
        return false;
    }
    *value = z->neg ? -(int32_t)v : (int32_t)v;
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, uint32_t *value) {
    if (z->neg || z->len > 2) {
        return false;
    }
    *value = mpz_low_word(z);
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, int64_t *value) {
    if (z->len > 4) {
        return false;
    }
    uint64_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    uint64_t limit = z->neg ? (1ull << 63) : (1ull << 63) - 1;
    if (v > limit) {
        return false;
    }
    *value = z->neg ? (int64_t)(0ull - v) : (int64_t)v;
    return true;
}

// Up to 32 bits of |z| starting at bit `pos` (bits beyond the number read as 0).
static uint32_t mpz_bits_at(const mpz_t *z, size_t pos, unsigned count) {
    uint32_t v = 0;
    for (unsigned k = 0; k < count; ++k) {
        size_t bit = pos + k;
        size_t di = bit / MPZ_DIG_SIZE;
        if (di < z->len && ((z->dig[di] >> (bit % MPZ_DIG_SIZE)) & 1) != 0) {
            v |= 1u << k;
        }
    }
    return v;
}

float mpz_as_float(const mpz_t *z) {
    size_t nbits = mpz_bit_length(z);
    if (nbits == 0) {
        return 0.0f;
    }
    uint32_t mant;
    size_t top = nbits - 1; // power of two of the leading bit
    if (nbits <= 24) {
        mant = mpz_bits_at(z, 0, (unsigned)nbits) << (24 - nbits);
    } else {
        // Round the top 24 bits to nearest, ties to even, from a guard bit and a sticky bit.
        mant = mpz_bits_at(z, nbits - 24, 24);
        bool guard = mpz_bits_at(z, nbits - 25, 1) != 0;
        bool sticky = false;
        size_t below = nbits - 25;
        for (size_t i = 0; i < below / MPZ_DIG_SIZE && !sticky; ++i) {
            sticky = z->dig[i] != 0;
        }
        sticky = sticky || mpz_bits_at(z, below & ~(size_t)(MPZ_DIG_SIZE - 1),
                                       (unsigned)(below % MPZ_DIG_SIZE)) != 0;
        if (guard && (sticky || (mant & 1) != 0)) {
            if (++mant == (1u << 24)) {
                mant >>= 1;
                ++top;
            }
        }
    }
    uint32_t bits;
    if (top > 127) {
        bits = 0x7f800000;
    } else {
        bits = ((uint32_t)(top + 127) << 23) | (mant & 0x7fffff);
    }
    if (z->neg) {
        bits |= 0x80000000u;
    }
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// ---- Bytes ------------------------------------------------------------------------------------

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    size_t nbits = mpz_bit_length(z);
    size_t room = len * 8;
    bool fits;
    if (nbits == 0) {
        fits = true;
    } else if (!as_signed) {
        fits = !z->neg && nbits <= room;
    } else if (!z->neg) {
        fits = nbits < room;
    } else {
        // -2**(room - 1) is the one negative value whose magnitude needs all the bits.
        mpz_dig_t top = z->dig[z->len - 1];
        bool pow2 = mpn_norm(z->dig, z->len - 1) == 0 && (top & (top - 1)) == 0;
        fits = nbits < room || (nbits == room && pow2);
    }
    bool neg = z->neg;
    mpz_dbl_dig_t carry = 1;
    mpz_dbl_dig_t d = 0;
    for (size_t i = 0; i < len; ++i) {
        if ((i & 1) == 0) {
            size_t di = i / 2;
            d = di < z->len ? z->dig[di] : 0;
            if (neg) {
                d = (~d & MPZ_DIG_MASK) + carry;
                carry = d >> MPZ_DIG_SIZE;
                d &= MPZ_DIG_MASK;
            }
        }
        uint8_t b = (uint8_t)(d >> ((i & 1) * 8));
        buf[big_endian ? len - 1 - i : i] = b;
    }
    return fits;
}

// ---- Text -------------------------------------------------------------------------------------

// floor(log2(base)) for bases 2..36: a lower bound of the bits each character carries.
static unsigned mpz_log2_floor(unsigned base) {
    unsigned n = 0;
    while ((2u << n) <= base) {
        ++n;
    }
    return n;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma) {
    mpz_check(base >= 2 && base <= 36);
    size_t n_digits = mpz_bit_length(z) / mpz_log2_floor(base) + 1;
    size_t size = n_digits;
    if (comma != 0) {
        size += n_digits / (base == 10 ? 3 : 4);
    }
    if (prefix != nullptr) {
        size += strlen(prefix);
    }
    return size + 2; // sign and NUL
}

// Where the characters of a conversion go, least significant first, with grouping.
struct mpz_out_t {
    char *s;
    char base_char;
    char comma;
    unsigned group;
    unsigned in_group;
};

static inline void mpz_out_digit(mpz_out_t *o, unsigned digit) {
    if (o->comma != 0 && o->in_group == o->group) {
        *o->s++ = o->comma;
        o->in_group = 0;
    }
    *o->s++ = (char)(digit < 10 ? '0' + digit : o->base_char + (digit - 10));
    ++o->in_group;
}

// A 32-bit divisor shifted until its top bit is set, with its reciprocal
// floor((2**64 - 1) / d) - 2**32: each 64-by-32 division then costs two multiplications.
struct mpz_recip32_t {
    uint32_t d;
    uint32_t v;
    unsigned shift;
};

static mpz_recip32_t mpz_recip32_make(uint32_t divisor) {
    unsigned shift = 0;
    while ((divisor << shift) < 0x80000000u) {
        ++shift;
    }
    uint32_t d = divisor << shift;
    uint32_t v = (uint32_t)(~(uint64_t)0 / d - ((uint64_t)1 << 32));
    return mpz_recip32_t{d, v, shift};
}

// (u1:u0) / r.d for u1 < r.d; the remainder goes to *rem.
static inline uint32_t mpz_recip32_div(uint32_t u1, uint32_t u0, const mpz_recip32_t *r,
                                       uint32_t *rem) {
    uint64_t q = (uint64_t)r->v * u1 + (((uint64_t)u1 << 32) | u0);
    uint32_t q1 = (uint32_t)(q >> 32) + 1;
    uint32_t left = u0 - q1 * r->d;
    if (left > (uint32_t)q) {
        --q1;
        left += r->d;
    }
    if (left >= r->d) {
        ++q1;
        left -= r->d;
    }
    *rem = left;
    return q1;
}

// w[0..*len) /= the divisor of r, in 32-bit limbs; shrinks *len past leading zeros and returns
// the remainder.
static uint32_t mpz_limbs_div(uint32_t *w, size_t *len, const mpz_recip32_t *r) {
    const unsigned shift = r->shift;
    uint32_t rem = 0; // the remainder, shifted as the divisor is
    for (size_t i = *len; i-- > 0;) {
        uint32_t limb = w[i];
        uint32_t u1 = shift == 0 ? rem : rem | (limb >> (32 - shift));
        w[i] = mpz_recip32_div(u1, limb << shift, r, &rem);
    }
    size_t n = *len;
    while (n > 0 && w[n - 1] == 0) {
        --n;
    }
    *len = n;
    return rem >> shift;
}

// A power-of-two base reads its characters straight from the bits.
static void mpz_out_pow2(mpz_out_t *o, const mpz_t *z, unsigned bits) {
    const size_t nbits = mpz_bit_length(z);
    const uint32_t mask = (1u << bits) - 1;
    for (size_t pos = 0; pos < nbits; pos += bits) {
        size_t i = pos / MPZ_DIG_SIZE;
        unsigned off = (unsigned)(pos % MPZ_DIG_SIZE);
        uint32_t v = (uint32_t)z->dig[i] >> off;
        if (off + bits > MPZ_DIG_SIZE && i + 1 < z->len) {
            v |= (uint32_t)z->dig[i + 1] << (MPZ_DIG_SIZE - off);
        }
        mpz_out_digit(o, v & mask);
    }
}

// Other bases divide a 32-bit-limb copy by the largest power of the base below 2**32 per pass,
// then split each remainder into its characters with single-word reciprocal divisions.
static void mpz_out_divided(mpz_out_t *o, const mpz_t *z, unsigned base) {
    uint32_t small[4];
    uint32_t *w = small;
    const size_t nl = (z->len + 1) / 2;
    if (nl > 4) {
        w = reinterpret_cast<uint32_t *>(mpz_dig_alloc(2 * nl));
    }
    for (size_t i = 0; i < nl; ++i) {
        uint32_t hi = 2 * i + 1 < z->len ? z->dig[2 * i + 1] : 0;
        w[i] = (uint32_t)z->dig[2 * i] | (hi << MPZ_DIG_SIZE);
    }
    uint64_t big = base;
    unsigned per_pass = 1;
    while (big * base <= 0xffffffffu) {
        big *= base;
        ++per_pass;
    }
    const mpz_recip32_t chunk = mpz_recip32_make((uint32_t)big);
    const mpz_recip_t one = mpz_recip_make(base);
    size_t wlen = nl;
    while (wlen > 0) {
        uint32_t r = mpz_limbs_div(w, &wlen, &chunk);
        // Inner chunks write all their positions, zeros included; the last stops at its
        // leading digit.
        for (unsigned k = 0; k < per_pass && (wlen > 0 || r != 0); ++k) {
            uint32_t q = mpz_recip_div(r, one);
            mpz_out_digit(o, r - q * base);
            r = q;
        }
    }
    if (w != small) {
        mpz_dig_free(reinterpret_cast<mpz_dig_t *>(w), 2 * nl);
    }
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char,
                       char comma, char *str) {
    mpz_check(base >= 2 && base <= 36);
    mpz_out_t o{str, base_char, comma, base == 10 ? 3u : 4u, 0};
    if (z->len == 0) {
        *o.s++ = '0';
    } else if ((base & (base - 1)) == 0) {
        mpz_out_pow2(&o, z, mpz_log2_floor(base));
    } else {
        mpz_out_divided(&o, z, base);
    }
    char *s = o.s;
    if (prefix != nullptr) {
        for (size_t i = strlen(prefix); i-- > 0;) {
            *s++ = prefix[i];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t len = (size_t)(s - str);
    for (size_t i = 0, j = len; i + 1 < j; ++i, --j) {
        char t = str[i];
        str[i] = str[j - 1];
        str[j - 1] = t;
    }
    str[len] = '\0';
    return len;
}
