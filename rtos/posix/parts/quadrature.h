#pragma once
// The signals of a quadrature rotary encoder: two contacts, A and B, a quarter cycle apart, with
// four changes of state per detent. Turning forward, A changes first: from rest (both high)
// A falls, B falls, A rises, B rises. Host-only.

#include <cstdint>
#include <vector>

struct quadrature_edge {
    uint32_t at_us; // time from the start of the turn
    uint8_t pin;    // 0: A, 1: B
    uint8_t level;
};

// The edges that turn the encoder by `detents` (negative: backward) from the levels `a` and `b`,
// `spacing_us` apart.
std::vector<quadrature_edge> quadrature_turn(int a, int b, int detents, uint32_t spacing_us);
