/*
 * Takes one query of the live map and checks it against later edits, wrapped and out-of-range
 * coordinates, a ray cast and a dead body's fall.
 */
#include "game/live_map.h"
#include "game/player.h"
#include "sim/raycast.h"

#include "world/map.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveMap, QueryFollowsTheMapsEditsAndOutsideRules) {
    map_init();
    MapQuery q = map_query_live();
    EXPECT_TRUE(q.solid(5, 0, 5)) << "the bottom layer";
    EXPECT_FALSE(q.solid(5, 1, 5));
    EXPECT_FALSE(q.solid(5, 64, 5)) << "above the map";
    EXPECT_TRUE(q.solid(5, -1, 5)) << "below the map";

    map_set(100, 20, 300, 0x00FF00);
    EXPECT_TRUE(q.solid(100, 20, 300));
    EXPECT_TRUE(q.solid(100 - 512, 20, 300 + 512)) << "x and z wrap";
    auto hit = map_ray_cast(RAY_CAST_SOLID, {100.5f, 30.5f, 300.5f}, {0, -1, 0}, q);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->y, 20);

    // A dead body falls onto the placed block and stays above it.
    Player p{};
    p.connected = 1;
    p.pos = {100.5f, 23, 300.5f};
    BodyStepEnv env;
    env.map = q;
    // The block at height 20 fills 20 to 21, so a body ending between 21 and 22 lies on it and has
    // not dropped to the bottom layer.
    for (int i = 0; i < 120; i++) body_step_dead(p, env);
    EXPECT_GT(p.pos.y, 21);
    EXPECT_LT(p.pos.y, 22);
    map_set(100, 20, 300, MAP_REMOVE);
    EXPECT_FALSE(q.solid(100, 20, 300));
}

} // namespace
