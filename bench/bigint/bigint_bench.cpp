// Big-integer benchmark: factorial, powers, Fibonacci, modular power and long division with the
// mpz library, timed per run and printed beside CPython's time for the same work (from
// bigint_bench.py). Each result is checked by its digit count and digit sum.
//
// Usage: bigint_bench [--no-python]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "py/mpz.h"

namespace {

// Runs each entry of a fixed table of mpz workloads long enough to get a stable time per run, then
// reduces the decimal result to a length and digit sum. The workload functions return their result
// as text and free their own numbers, while the modular power and the division read shared
// operands that must be built before either runs. Unless switched off, a Python script's output is
// read first, and its times and checks are matched to the table by workload name.
std::string to_text(const mpz_t *z) {
    std::string s(mpz_as_str_size(z, 10, nullptr, 0), '\0');
    // The first call gives a buffer size, the second returns the length written, and the string is
    // cut to that.
    s.resize(mpz_as_str_inpl(z, 10, nullptr, 'a', 0, s.data()));
    return s;
}

void set_int(mpz_t *z, int32_t v) {
    mpz_set_from_int(z, v);
}

std::string fact1000() {
    mpz_t f, k;
    mpz_init_from_int(&f, 1);
    mpz_init_zero(&k);
    for (int i = 2; i <= 1000; ++i) {
        set_int(&k, i);
        mpz_mul_inpl(&f, &f, &k);
    }
    std::string s = to_text(&f);
    mpz_deinit(&f);
    mpz_deinit(&k);
    return s;
}

std::string pow2_10000() {
    mpz_t two, e, r;
    mpz_init_from_int(&two, 2);
    mpz_init_from_int(&e, 10000);
    mpz_init_zero(&r);
    mpz_pow_inpl(&r, &two, &e);
    std::string s = to_text(&r);
    mpz_deinit(&two);
    mpz_deinit(&e);
    mpz_deinit(&r);
    return s;
}

// After i passes a holds F(i) and b holds F(i+1), so the loop ends with F(20000) in a.
std::string fib20000() {
    mpz_t a, b, t;
    mpz_init_from_int(&a, 0);
    mpz_init_from_int(&b, 1);
    mpz_init_zero(&t);
    for (int i = 0; i < 20000; ++i) {
        mpz_add_inpl(&t, &a, &b); // a, b = b, a + b
        // Plain struct copies rotate the digit buffers instead of copying digits. Each buffer
        // still has one owner afterwards, so old_a must not be deinitialised, and t reuses the
        // oldest buffer for the next sum.
        mpz_t old_a = a;
        a = b;
        b = t;
        t = old_a;
    }
    std::string s = to_text(&a);
    mpz_deinit(&a);
    mpz_deinit(&b);
    mpz_deinit(&t);
    return s;
}

struct Operands {
    mpz_t m, e, b, x, y;
};
Operands ops;

// Sets m = 2^1024 - 105, e = 2^1023 + 12345, x = 7^4000 and y = 3^2000 + 1, outside the timed
// code.
void make_operands() {
    mpz_t one, t;
    mpz_init_from_int(&one, 1);
    mpz_init_zero(&t);
    mpz_init_zero(&ops.m);
    mpz_shl_inpl(&ops.m, &one, 1024);
    set_int(&t, 105);
    mpz_sub_inpl(&ops.m, &ops.m, &t);
    mpz_init_zero(&ops.e);
    mpz_shl_inpl(&ops.e, &one, 1023);
    set_int(&t, 12345);
    mpz_add_inpl(&ops.e, &ops.e, &t);
    mpz_init_zero(&ops.b);
    mpz_set_from_ull(&ops.b, 0x1234567890ABCDEFull);
    mpz_init_zero(&ops.x);
    set_int(&t, 7);
    mpz_t n;
    mpz_init_from_int(&n, 4000);
    mpz_pow_inpl(&ops.x, &t, &n);
    mpz_init_zero(&ops.y);
    set_int(&t, 3);
    set_int(&n, 2000);
    mpz_pow_inpl(&ops.y, &t, &n);
    mpz_add_inpl(&ops.y, &ops.y, &one);
    mpz_deinit(&one);
    mpz_deinit(&t);
    mpz_deinit(&n);
}

std::string powmod1024() {
    mpz_t r;
    mpz_init_zero(&r);
    mpz_pow3_inpl(&r, &ops.b, &ops.e, &ops.m);
    std::string s = to_text(&r);
    mpz_deinit(&r);
    return s;
}

std::string divmod_4000() {
    mpz_t q, r, p, t;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_init_from_int(&p, 1000003);
    mpz_init_zero(&t);
    mpz_divmod_inpl(&q, &r, &ops.x, &ops.y);
    // Quotient and remainder are each reduced modulo 1000003, so a short text depends on both.
    mpz_divmod_inpl(nullptr, &t, &q, &p);
    std::string s = to_text(&t);
    mpz_divmod_inpl(nullptr, &t, &r, &p);
    s += " " + to_text(&t);
    for (mpz_t *z : {&q, &r, &p, &t}) {
        mpz_deinit(z);
    }
    return s;
}

struct Work {
    const char *name;
    std::string (*fn)();
};
const Work work[] = {{"fact1000", fact1000},
                     {"pow2_10000", pow2_10000},
                     {"fib20000", fib20000},
                     {"powmod1024", powmod1024},
                     {"divmod", divmod_4000}};

double time_us(std::string (*fn)()) {
    using clock = std::chrono::steady_clock;
    // One untimed run first, to keep first-call costs out of the figure.
    fn();
    int runs = 0;
    auto start = clock::now();
    double elapsed;
    // The body runs at least once, so runs is never zero below; 300 runs in 0.3 s give 1000 us.
    do {
        fn();
        ++runs;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 0.3);
    return elapsed / runs * 1e6;
}

// Digit count and digit sum, the check both sides print.
std::string check(const std::string &s) {
    // The length counts the space in divmod's text but the sum skips it: "12 345" gives "6 15".
    int sum = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') sum += c - '0';
    }
    return std::to_string(s.size()) + " " + std::to_string(sum);
}

} // namespace

int main(int argc, char **argv) {
    bool python = !(argc > 1 && strcmp(argv[1], "--no-python") == 0);
    make_operands();
    std::map<std::string, double> py_us;
    std::map<std::string, std::string> py_check;
    if (python) {
        FILE *p = popen("python3 " BIGINT_BENCH_SCRIPT " --check", "r");
        char line[256];
        while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
            char name[64], rest[128];
            double us;
            // Lines starting with "check" carry a result; the others are a name and microseconds.
            // The widths leave room for the terminating zero.
            if (sscanf(line, "check %63s %127[^\n]", name, rest) == 2) {
                py_check[name] = rest;
            } else if (sscanf(line, "%63s %lf", name, &us) == 2) {
                py_us[name] = us;
            }
        }
        if (p != nullptr) pclose(p);
    }
    printf("%-12s %14s %14s %8s  %s\n", "work", "mpz us/run", "CPython us/run", "ratio",
           "digits/sum");
    for (const Work &w : work) {
        double us = time_us(w.fn);
        std::string c = check(w.fn());
        auto it = py_us.find(w.name);
        if (it != py_us.end()) {
            // A missing check line yields an empty string here, which also prints as a mismatch.
            const char *agree = py_check[w.name] == c ? "" : "  MISMATCH with CPython";
            printf("%-12s %14.1f %14.1f %8.2f  %s%s\n", w.name, us, it->second, us / it->second,
                   c.c_str(), agree);
        } else {
            printf("%-12s %14.1f %14s %8s  %s\n", w.name, us, "-", "-", c.c_str());
        }
    }
    return 0;
}
