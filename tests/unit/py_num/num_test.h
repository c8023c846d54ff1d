#pragma once
// Test helpers for the number engines: an owning wrapper and decimal text in and out.

#include <string>

#include "py/mpz.h"
#include "tests/support/test_port.h"

// An mpz_t that frees itself.
struct Z {
    mpz_t z;
    Z() { mpz_init_zero(&z); }
    explicit Z(const std::string &dec) {
        mpz_init_zero(&z);
        set(dec);
    }
    Z(const Z &) = delete;
    Z &operator=(const Z &) = delete;
    ~Z() { mpz_deinit(&z); }

    // Sets from decimal text with an optional leading '-'.
    void set(const std::string &dec) {
        bool neg = !dec.empty() && dec[0] == '-';
        size_t start = neg ? 1 : 0;
        mpz_set_from_str(&z, dec.data() + start, dec.size() - start, neg, 10);
    }
    std::string str(unsigned base = 10, const char *prefix = nullptr, char comma = 0,
                    char base_char = 'a') const {
        std::string s(mpz_as_str_size(&z, base, prefix, comma), '\0');
        size_t n = mpz_as_str_inpl(&z, base, prefix, base_char, comma, s.data());
        s.resize(n);
        return s;
    }
};
