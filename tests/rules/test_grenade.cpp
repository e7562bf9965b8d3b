// Grenade flight on small fixture maps.
#include "rules/grenade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace {

// Solid map cells (map axes: x, y horizontal, z down) and how often each was asked for.
struct Cells {
    std::set<std::tuple<int, int, int>> solid;
    // Mutable because the lookup sees the map through a const pointer but must still record each
    // question.
    mutable std::vector<std::tuple<int, int, int>> asked;
    void fill(int x0, int x1, int y0, int y1, int z0, int z1) {
        for (int x = x0; x <= x1; x++)
            for (int y = y0; y <= y1; y++)
                for (int z = z0; z <= z1; z++) solid.insert({x, y, z});
    }
    // The map lookup handed to grenade_flight_step, with ctx pointing at the Cells passed as its
    // last argument. It logs the cell before answering, so misses are recorded as well as hits.
    static bool test(const void* ctx, int x, int y, int z) {
        const Cells* c = static_cast<const Cells*>(ctx);
        c->asked.push_back({x, y, z});
        return c->solid.count({x, y, z}) > 0;
    }
};

struct Flight {
    int steps = 0, bounces = 0, loud = 0;
};

Flight fly(GrenadeFlight& g, const Cells& map, float seconds) {
    Flight r;
    for (; r.steps < int(seconds * 60); r.steps++) {
        GrenadeStep s = grenade_flight_step(g, GRENADE_STEP, Cells::test, &map);
        // A loud bounce adds to both counters, so bounces minus loud is the number of silent ones.
        r.bounces += s != GRENADE_FLEW;
        r.loud += s == GRENADE_BOUNCED_LOUD;
    }
    return r;
}

} // namespace

TEST(Grenade, FallsOntoTheGroundBouncesAndSettles) {
    Cells ground;
    // A floor in map row 50: its top face is at z = 50, game height 63 - 50.
    ground.fill(90, 110, 90, 110, 50, 50);
    GrenadeFlight g;
    // The floor is 11.5 units below. At 32 units per second squared the fall takes about 0.85 s,
    // so the 3 s flight leaves time for several bounces.
    g.pos = {100.5f, 24.5f, 100.5f};
    // Free fall: the map-frame speed grows by dt a step and moves 32 dt times it.
    grenade_flight_step(g, GRENADE_STEP, Cells::test, &ground);
    EXPECT_FLOAT_EQ(g.velocity.y, -GRENADE_STEP);
    EXPECT_FLOAT_EQ(g.pos.y, 24.5f - GRENADE_STEP * 32 * GRENADE_STEP);

    Flight r = fly(g, ground, 3);
    EXPECT_GE(r.bounces, 2);
    EXPECT_GE(r.loud, 1) << "the first landing is heard";
    EXPECT_LT(r.loud, r.bounces) << "the last bounces are slow and silent";
    // It rests on the floor, never inside it.
    EXPECT_GE(g.pos.y, 13.0f);
    EXPECT_LT(g.pos.y, 13.2f);
    EXPECT_LT(std::fabs(g.velocity.y), 0.05f);
}

TEST(Grenade, BouncesBackFromAWallAtAThirdOfItsSpeed) {
    Cells wall;
    wall.fill(105, 105, 0, 511, 0, 62);
    GrenadeFlight g;
    // Starts 0.1 short of the wall face at 105. At speed 1 a sixtieth of a second covers 32 / 60,
    // about 0.53, so the first step already meets the wall.
    g.pos = {104.9f, 40.5f, 200.5f};
    g.velocity = {1.0f, 0, 0};
    GrenadeStep s = grenade_flight_step(g, GRENADE_STEP, Cells::test, &wall);
    EXPECT_EQ(s, GRENADE_BOUNCED_LOUD);
    EXPECT_FLOAT_EQ(g.pos.x, 104.9f) << "a bounce stays where it was";
    EXPECT_FLOAT_EQ(g.velocity.x, -0.36f);
    EXPECT_FLOAT_EQ(g.velocity.z, 0);
    grenade_flight_step(g, GRENADE_STEP, Cells::test, &wall);
    EXPECT_LT(g.pos.x, 104.9f);

    // Slow: every component at most 0.1, silent.
    GrenadeFlight slow;
    slow.pos = {104.95f, 40.5f, 200.5f};
    // A step covers 0.1 * 32 / 60, about 0.053, just over the 0.05 gap. Falling adds about 0.067
    // in four steps, so the vertical speed stays under 0.1 too.
    slow.velocity = {0.1f, 0, 0};
    // Two cells' worth of time so the slow grenade gets there.
    int loud = 0, bounced = 0;
    for (int i = 0; i < 4; i++) {
        GrenadeStep st = grenade_flight_step(slow, GRENADE_STEP, Cells::test, &wall);
        loud += st == GRENADE_BOUNCED_LOUD;
        bounced += st == GRENADE_BOUNCED;
    }
    EXPECT_EQ(loud, 0);
    EXPECT_GE(bounced, 1);
}

TEST(Grenade, CrossingTheMapEdgeTestsTheWrappedColumn) {
    Cells far_side;
    far_side.fill(0, 0, 300, 300, 20, 20);
    GrenadeFlight g;
    // The step adds about 0.27 and reaches x = 512.2, which wraps to column 0. Height 42.5 lies in
    // map row 20 and game z 300.5 in map y 300, so it meets the one solid cell.
    g.pos = {511.95f, 63.0f - 20.5f, 300.5f};
    g.velocity = {0.5f, 0, 0};
    EXPECT_NE(grenade_flight_step(g, GRENADE_STEP, Cells::test, &far_side), GRENADE_FLEW);
    for (auto [x, y, z] : far_side.asked) {
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 512);
        EXPECT_GE(y, 0);
        EXPECT_LT(y, 512);
        EXPECT_GE(z, 0);
        EXPECT_LE(z, 62);
    }
    // Far outside, the wrap still lands inside the map.
    GrenadeFlight lost;
    // Cell -3001 wraps to 71 and 5000 to 392; a plain % would leave -441 for the first.
    lost.pos = {-3000.5f, 40, 5000.5f};
    lost.velocity = {0.1f, 0, 0.1f};
    far_side.asked.clear();
    grenade_flight_step(lost, GRENADE_STEP, Cells::test, &far_side);
    for (auto [x, y, z] : far_side.asked) {
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 512);
        EXPECT_GE(y, 0);
        EXPECT_LT(y, 512);
    }
}

TEST(Grenade, ThrowFromTheHoldAndSaneValues) {
    GrenadeThrow t = grenade_throw({10, 20, 30}, {0.25f, 0, 0}, {0, 0, 1}, 1.0f);
    EXPECT_FLOAT_EQ(t.fuse, 2.0f);
    EXPECT_EQ(t.flight.pos, glm::vec3(10, 20, 30));
    EXPECT_EQ(t.flight.velocity, glm::vec3(0.25f, 0, 1));
    for (float held : {3.0f, 3.5f}) {
        GrenadeThrow late = grenade_throw({10, 20, 30}, {0.25f, 0, 0}, {0, 0, 1}, held);
        EXPECT_EQ(late.fuse, 0.0f) << held;
        EXPECT_EQ(late.flight.velocity, glm::vec3(0)) << held;
    }

    const float inf = INFINITY, nan = NAN;
    struct Case {
        glm::vec3 pos, vel;
        float fuse;
        bool sane;
    } cases[] = {
        {{100, 40, 100}, {1, 0.5f, 0}, 2.5f, true}, {{100, 40, 100}, {0, 0, 0}, 0, true},
        {{nan, 40, 100}, {1, 0, 0}, 2, false},      {{100, 40, 100}, {inf, 0, 0}, 2, false},
        {{100, 40, 100}, {1, 0, 0}, nan, false},    {{100, 40, 100}, {1, 0, 0}, 3.5f, false},
        {{100, 40, 100}, {1, 0, 0}, -1, false},     {{1e9f, 40, 100}, {1, 0, 0}, 2, false},
        {{100, 40, 100}, {5, 0, 0}, 2, false},
    };
    for (const Case& k : cases) {
        GrenadeFlight g{k.pos, k.vel};
        EXPECT_EQ(grenade_sane(g, k.fuse), k.sane) << k.pos.x << " " << k.vel.x << " " << k.fuse;
    }
}

TEST(Grenade, BothSidesCountTheSameFlightStepsFromTheThrow) {
    struct Case {
        float fuse;
        int steps;
    } cases[] = {
        {3.0f, 180}, {0.5f, 30}, {1.0f / 60, 1}, {0.001f, 0}, {0, 0}, {-1, 0}, {NAN, 0},
        {3.0f - 9.0f / 60, 171}, // what is left after nine steps, as a float
    };
    for (const Case& c : cases) EXPECT_EQ(grenade_flight_steps(c.fuse), c.steps) << c.fuse;

    // The server takes the throw 150 ms late: it flies the nine steps the thrower's grenade
    // has flown, and ends where a grenade flown step by step from the throw ends.
    auto open_air = [](const void*, int, int, int) { return false; };
    GrenadeFlight flown{{100, 40, 100}, {0.5f, 0.3f, 0}}, caught = flown;
    for (int i = 0; i < 9; i++) grenade_flight_step(flown, GRENADE_STEP, open_air, nullptr);
    int left = grenade_flight_steps(1.0f);
    EXPECT_EQ(grenade_catch_up(caught, left, 0.15, open_air, nullptr), 9);
    EXPECT_EQ(left, 51);
    EXPECT_EQ(caught.pos, flown.pos);
    // No more than the fuse holds; nothing for no lag (or a broken one).
    left = 3;
    EXPECT_EQ(grenade_catch_up(caught, left, 0.15, open_air, nullptr), 3);
    EXPECT_EQ(left, 0);
    left = 30;
    EXPECT_EQ(grenade_catch_up(caught, left, 0, open_air, nullptr), 0);
    EXPECT_EQ(grenade_catch_up(caught, left, NAN, open_air, nullptr), 0);
    EXPECT_EQ(left, 30);
}
