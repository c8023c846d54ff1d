// Quadrature signals: states A << 1 | B follow the Gray cycle 3, 1, 0, 2 forward and the
// reverse cycle backward; each step changes exactly one contact.

#include "rtos/posix/parts/quadrature.h"

static const uint8_t forward_cycle[4] = {3, 1, 0, 2};

std::vector<quadrature_edge> quadrature_turn(int a, int b, int detents, uint32_t spacing_us) {
    std::vector<quadrature_edge> edges;
    int state = (a ? 2 : 0) | (b ? 1 : 0);
    int index = 0;
    while (forward_cycle[index] != state) {
        index++;
    }
    int steps = (detents < 0 ? -detents : detents) * 4;
    int direction = detents < 0 ? 3 : 1; // a step back is three steps forward, modulo 4
    for (int i = 0; i < steps; i++) {
        index = (index + direction) % 4;
        int next = forward_cycle[index];
        int changed = state ^ next;
        quadrature_edge e;
        e.at_us = uint32_t(i + 1) * spacing_us;
        e.pin = changed == 2 ? 0 : 1;
        e.level = uint8_t(e.pin == 0 ? (next >> 1) & 1 : next & 1);
        edges.push_back(e);
        state = next;
    }
    return edges;
}
