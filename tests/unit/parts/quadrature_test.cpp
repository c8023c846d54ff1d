// The quadrature signals of a turned encoder, checked against the decoder's transition table.

#include "rtos/posix/parts/quadrature.h"

#include <gtest/gtest.h>

namespace {

// +1 forward, -1 backward, 0 none or invalid; old state << 2 | new state.
const int transitions[16] = {0, -1, +1, 0, +1, 0, 0, -1, -1, 0, 0, +1, 0, +1, -1, 0};

// The levels of A and B before the turn, and the detents to turn, negative for backward.
struct turn_case {
    int a, b, detents;
};

class Quadrature : public testing::TestWithParam<turn_case> {};

TEST_P(Quadrature, EveryEdgeIsOneValidStepInTheTurnsDirection) {
    const turn_case c = GetParam();
    std::vector<quadrature_edge> edges = quadrature_turn(c.a, c.b, c.detents, 2000);
    // One detent is a full cycle of the two signals, four edges, whichever way it turns.
    ASSERT_EQ(edges.size(), size_t(4 * (c.detents < 0 ? -c.detents : c.detents)));
    int levels[2] = {c.a, c.b};
    int state = c.a << 1 | c.b;
    int count = 0;
    uint32_t last_us = 0;
    for (const quadrature_edge &e : edges) {
        // Ends the test before a pin number of 2 or more could index past levels.
        ASSERT_LT(e.pin, 2);
        EXPECT_NE(levels[e.pin], e.level) << "an edge changes its pin";
        // The first edge comes one full interval after the start, so the times run 2000, 4000,
        // 6000.
        EXPECT_EQ(e.at_us, last_us + 2000);
        last_us = e.at_us;
        levels[e.pin] = e.level;
        int next = levels[0] << 1 | levels[1];
        // From rest, A falling takes state 3 to 1, so the index is 3 << 2 | 1 = 13 and the step is
        // +1.
        int step = transitions[state << 2 | next];
        EXPECT_EQ(step, c.detents > 0 ? 1 : -1);
        count += step;
        state = next;
    }
    EXPECT_EQ(count, 4 * c.detents);
    EXPECT_EQ(state, c.a << 1 | c.b) << "a whole number of detents ends where it began";
}

// The cases start from all four level pairs, since a turn need not begin with both signals high.
INSTANTIATE_TEST_SUITE_P(Turns, Quadrature,
                         testing::Values(turn_case{1, 1, 1}, turn_case{1, 1, 3},
                                         turn_case{1, 1, -1}, turn_case{1, 1, -2},
                                         turn_case{0, 1, 2}, turn_case{0, 0, -3},
                                         turn_case{1, 0, 1}));

TEST(QuadratureTurn, ForwardFromRestLeadsWithA) {
    std::vector<quadrature_edge> edges = quadrature_turn(1, 1, 1, 500);
    ASSERT_EQ(edges.size(), 4u);
    const int expected[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; // A falls, B falls, A, B rise
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(edges[i].pin, expected[i][0]);
        EXPECT_EQ(edges[i].level, expected[i][1]);
    }
    // Zero detents must give no edges at all, not a cycle that returns to rest.
    EXPECT_TRUE(quadrature_turn(1, 1, 0, 500).empty());
}

} // namespace
