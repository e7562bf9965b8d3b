/*
 * Casts rays through a block map and checks which cell they stop in, which cell comes with it, and
 * that bad or unreachable input finds nothing. The ray tests share a fixture that lays a ten-layer
 * ground before each test, so a test adds just the walls it needs and passes the map's query to
 * the cast. A recording wrapper stands in for the map where the path matters as well as the
 * result. The box overlap test at the end builds its own map without that ground, so its low boxes
 * meet nothing but the bottom layer and one set cell.
 */
#include "../support/fixture_map.h"

#include "sim/raycast.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

struct Cell {
    int x, y, z;
    bool operator==(const Cell&) const = default;
};

// A map that records every cell the walk asks about.
struct RecordingMap {
    const FixtureMap* map;
    // Mutable because the query operator is const yet has to log its calls.
    mutable std::vector<Cell> asked;
    bool operator()(int x, int y, int z) const {
        // Repeated questions about the same cell collapse into one entry. Without this, a cell
        // asked twice in a row would look like a step of length 0 and fail the one-face-at-a-time
        // check.
        if (asked.empty() || !(asked.back() == Cell{x, y, z})) asked.push_back({x, y, z});
        return map->solid(x, y, z);
    }
};

Cell hit_cell(const GridHit& h) {
    return {h.x, h.y, h.z};
}
// For a solid cast this is the free cell in front of the hit. For a free cast the roles swap, and
// it holds the solid cell that stopped the ray.
Cell prev_cell(const GridHit& h) {
    return {h.prev_x, h.prev_y, h.prev_z};
}

class RayCast : public ::testing::Test {
  protected:
    FixtureMap map;
    void SetUp() override { map.fill(0, 511, 0, 9, 0, 511); } // ground, top at height 10
};

TEST_F(RayCast, StraightDownFindsTheGround) {
    auto solid = map_ray_cast(RAY_CAST_SOLID, {100.5f, 20.5f, 200.5f}, {0, -1, 0}, map.query());
    ASSERT_TRUE(solid);
    EXPECT_EQ(hit_cell(*solid), (Cell{100, 9, 200}));
    EXPECT_EQ(prev_cell(*solid), (Cell{100, 10, 200}));

    auto free = map_ray_cast(RAY_CAST_FREE, {100.5f, 20.5f, 200.5f}, {0, -1, 0}, map.query());
    ASSERT_TRUE(free);
    EXPECT_EQ(hit_cell(*free), (Cell{100, 10, 200})) << "where a block would be built";
    EXPECT_EQ(prev_cell(*free), (Cell{100, 9, 200}));
}

TEST_F(RayCast, SlantedRayHitsTheFaceItCrosses) {
    map.fill(20, 20, 10, 30, 0, 511); // wall at x = 20
    // The wall face is 19.5 away in x, so z advances 9.75, from 0.5 to 10.25, which is cell 10.
    // The ray crosses z = 10 at x = 19.5, still before the wall, so the previous cell already has
    // z 10.
    auto hit = map_ray_cast(RAY_CAST_SOLID, {0.5f, 15.5f, 0.5f},
                            glm::normalize(glm::vec3(1, 0, 0.5f)), map.query());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit_cell(*hit), (Cell{20, 15, 10}));
    EXPECT_EQ(prev_cell(*hit), (Cell{19, 15, 10}));
}

TEST_F(RayCast, ANearlyFlatComponentDoesNotPullTheWalkOffTheRay) {
    // Down at the ground two cells ahead, the view a hair off the x axis: the walk must go
    // where the ray goes, not straight down (the span products here are below one).
    for (float dz : {0.0f, -0.00012f, 0.00012f}) {
        // Falling 2.35 from y 12.35 reaches the ground top at 10 while x moves 2, from 457.5 to
        // 455.5. The last free cell is therefore x 455, y 10.
        glm::vec3 d = glm::normalize(glm::vec3(-2, -2.35f, dz));
        auto hit = map_ray_cast(RAY_CAST_FREE, {457.5f, 12.35f, 145.5f}, d, map.query());
        ASSERT_TRUE(hit) << dz;
        EXPECT_EQ(hit_cell(*hit), (Cell{455, 10, 145})) << dz;
    }
}

TEST_F(RayCast, WalkVisitsFaceConnectedCellsAlongTheRay) {
    srand(7);
    for (int n = 0; n < 200; n++) {
        // The fractions keep the start off cell boundaries, and y begins at 11, above the ground,
        // so the start cell is free.
        glm::vec3 o(50 + rand() % 400 + 0.37f, 11 + rand() % 40 + 0.61f, 50 + rand() % 400 + 0.13f);
        glm::vec3 d(rand() % 200 - 100, rand() % 200 - 100, rand() % 200 - 100);
        // A zero vector cannot be normalised; it would turn into NaN.
        if (d == glm::vec3(0)) continue;
        d = glm::normalize(d);
        RecordingMap rec{&map, {}};
        auto hit = map_ray_cast(RAY_CAST_SOLID, o, d, map_query_of(rec));
        ASSERT_FALSE(rec.asked.empty());
        EXPECT_EQ(rec.asked.front(), (Cell{int(o.x), int(o.y), int(o.z)}));
        for (size_t i = 1; i < rec.asked.size(); i++) {
            Cell a = rec.asked[i - 1], b = rec.asked[i];
            int moved = std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z);
            ASSERT_EQ(moved, 1) << "one face at a time";
        }
        for (const Cell& c : rec.asked) {
            // The cell's centre lies within a cell's diagonal of the ray's line.
            glm::vec3 centre(c.x + 0.5f, c.y + 0.5f, c.z + 0.5f);
            glm::vec3 off = centre - o;
            float dist = glm::length(off - glm::dot(off, d) * d);
            // Half a unit cell's diagonal is sqrt(3) / 2, about 0.866: no cell the line passes
            // through has its centre farther away.
            EXPECT_LT(dist, 0.87f);
            // The start cell's centre may lie slightly behind the origin, hence the negative
            // bound.
            EXPECT_GT(glm::dot(off, d), -0.87f);
        }
        // Distance along the ray to the ground top: from y 20.61 with d.y = -0.5 it is 21.22.
        // Level and rising rays get a huge value, so the check below skips them.
        float t = d.y < 0 ? (o.y - 10) / -d.y : 1e9f;
        glm::vec3 ground = o + t * d;
        if (t < 127 && ground.x > 1 && ground.x < 511 && ground.z > 1 && ground.z < 511) {
            ASSERT_TRUE(hit) << "a ray going down reaches the ground";
            EXPECT_EQ(hit->y, 9);
        }
        if (hit) {
            // The walk stops at its hit and asks about no cell beyond it.
            EXPECT_EQ(rec.asked.back(), hit_cell(*hit));
        }
    }
}

TEST_F(RayCast, NothingFromOutsideOrPastTheReach) {
    struct Case {
        const char* what;
        glm::vec3 origin, direction;
    } cases[] = {
        {"start west of the map", {-0.5f, 20, 100}, {1, -0.2f, 0}},
        {"start beyond x 511", {512.0f, 20, 100}, {-1, -0.2f, 0}},
        {"start beyond z 511", {100, 20, 512.5f}, {0, -0.2f, -1}},
        {"start below the map", {100, -0.5f, 100}, {0, 1, 0}},
        {"level ray over the ground", {100.5f, 20.5f, 100.5f}, {1, 0, 0}},
        {"up into the sky", {100.5f, 20.5f, 100.5f}, {0.1f, 1, 0}},
        {"ground out of reach", {100.5f, 63.5f, 100.5f}, {0, -0.4f, 0}},
        {"leaves the map sideways", {505.5f, 20.5f, 100.5f}, {1, -0.05f, 0}},
    };
    // The out-of-reach case needs to fall 53.5 cells to the ground. It misses with a direction 0.4
    // long, and the same start succeeds below with length 1.
    for (const Case& c : cases)
        EXPECT_FALSE(map_ray_cast(RAY_CAST_SOLID, c.origin, c.direction, map.query())) << c.what;
    // The direction's length scales the reach.
    EXPECT_TRUE(map_ray_cast(RAY_CAST_SOLID, {100.5f, 63.5f, 100.5f}, {0, -1, 0}, map.query()));
    // Kinds other than 0 and 1 never hit.
    EXPECT_FALSE(map_ray_cast(2, {100.5f, 20.5f, 100.5f}, {0, -1, 0}, map.query()));
}

// A free cast reports a hit only once it has crossed a free cell. Here it ignores solid cells 10
// and 11, crosses 12 to 19 and stops before the wall at 20.
TEST_F(RayCast, FreeKindPassesThroughTheSolidCellItStartsIn) {
    map.fill(10, 11, 10, 30, 0, 511); // two thick wall around the start
    map.fill(20, 20, 10, 30, 0, 511); // the next wall
    glm::vec3 o(10.5f, 15.5f, 50.5f);
    auto solid = map_ray_cast(RAY_CAST_SOLID, o, {1, 0, 0}, map.query());
    ASSERT_TRUE(solid);
    EXPECT_EQ(hit_cell(*solid), (Cell{10, 15, 50})) << "the start cell itself";
    auto free = map_ray_cast(RAY_CAST_FREE, o, {1, 0, 0}, map.query());
    ASSERT_TRUE(free);
    EXPECT_EQ(hit_cell(*free), (Cell{19, 15, 50}));
    EXPECT_EQ(prev_cell(*free), (Cell{20, 15, 50}));
}

TEST_F(RayCast, HostileInputEndsQuickly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        glm::vec3 origin, direction;
    } cases[] = {
        {{nan, 20, 100}, {1, 0, 0}},      {{100, 20, 100}, {nan, 0, 0}},
        {{100, 20, 100}, {inf, -inf, 0}}, {{100, 1e30f, 100}, {0, -1, 0}},
        {{100, 20, 100}, {0, 1e30f, 0}},  {{100, 1e6f, 100}, {0, -1e30f, 0}},
        {{100, 20, 100}, {0, 0, 0}},      {{100, 20, 100}, {1e-30f, 1e-30f, 0}},
    };
    for (const Case& c : cases) {
        // The count restarts for each case, so the limit covers the two casts of that case
        // together. Their results are ignored; just the amount of work is checked.
        map.queries = 0;
        for (int kind : {0, 1}) map_ray_cast(kind, c.origin, c.direction, map.query());
        EXPECT_LT(map.queries, 20000);
    }
    // A huge direction still walks straight down to the ground.
    auto hit = map_ray_cast(RAY_CAST_SOLID, {100.5f, 20.5f, 100.5f}, {0, -1e30f, 0}, map.query());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->y, 9);
}

// Box edges are inclusive on both sides: a maximum x of 10.0 touches cell 10 while 9.99 does not,
// and a minimum y of 6.0 touches the top of cell 5 while 6.01 does not. Parts outside the map
// count as empty, so a straddling box hits only through its inside part.
TEST(BoxHitsMap, TouchingCountsOutsideDoesNot) {
    FixtureMap map; // only the bottom layer, height 0
    map.set(10, 5, 10, true);
    MapQuery q = map.query();
    struct Case {
        const char* what;
        Box box;
        int hit;
    } cases[] = {
        {"inside the cell", {10.2f, 5.2f, 10.2f, 10.8f, 5.8f, 10.8f}, 1},
        {"touching its west face", {9.0f, 5.2f, 10.2f, 10.0f, 5.8f, 10.8f}, 1},
        {"touching its top", {10.2f, 6.0f, 10.2f, 10.8f, 7.0f, 10.8f}, 1},
        {"just short of it", {9.0f, 5.2f, 10.2f, 9.99f, 5.8f, 10.8f}, 0},
        {"above it", {10.2f, 6.01f, 10.2f, 10.8f, 7.0f, 10.8f}, 0},
        {"on the bottom layer", {50.2f, 0.5f, 50.2f, 50.8f, 1.5f, 50.8f}, 1},
        {"resting on the bottom layer", {50.2f, 1.0f, 50.2f, 50.8f, 2.0f, 50.8f}, 1},
        {"below the map", {50.2f, -3.0f, 50.2f, 50.8f, -2.0f, 50.8f}, 0},
        {"west of the map", {-3.0f, 0.2f, 50.2f, -2.0f, 0.8f, 50.8f}, 0},
        {"beyond the map's far corner", {513, 0.2f, 513, 514, 0.8f, 514}, 0},
        {"straddling the map edge", {-0.5f, 0.2f, 50.2f, 0.5f, 0.8f, 50.8f}, 1},
        {"huge", {-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(box_hits_map(c.box, q), c.hit) << c.what;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN edge yields no hit, although the other edges reach the solid bottom layer.
    EXPECT_EQ(box_hits_map({nan, 0, 0, 1, 1, 1}, q), 0);
    EXPECT_EQ(box_hits_map(box_around({10.5f, 5.5f, 10.5f}, 0.1f, 0.1f, 0.1f), q), 1);
}

} // namespace
