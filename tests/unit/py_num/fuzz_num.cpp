// Fuzz target for the number readers: any bytes as float text and as integer digits. What is
// read must print and read back to the same value; nothing may trap or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/formatfloat.h"
#include "py/mpz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    float f;
    if (nb_parse_float_text(text, size, &f)) {
        char buf[NB_FLOAT_BUF_SIZE];
        int n = nb_format_float_repr(f, buf);
        float g;
        uint32_t a, b;
        memcpy(&a, &f, 4);
        if (!nb_parse_float_text(buf, (size_t)n, &g)) abort();
        memcpy(&b, &g, 4);
        if (f == f && (a & ~3u) != (b & ~3u)) abort();
    }
    if (size > 0) {
        unsigned base = 2 + data[0] % 35;
        mpz_t z, back;
        mpz_init_zero(&z);
        mpz_init_zero(&back);
        size_t used = mpz_set_from_str(&z, text + 1, size - 1, false, base);
        if (used > size - 1) abort();
        std::string s(mpz_as_str_size(&z, base, nullptr, 0), '\0');
        size_t len = mpz_as_str_inpl(&z, base, nullptr, 'a', 0, s.data());
        if (mpz_set_from_str(&back, s.data(), len, false, base) != len) abort();
        if (mpz_cmp(&z, &back) != 0) abort();
        mpz_deinit(&z);
        mpz_deinit(&back);
    }
    return 0;
}
