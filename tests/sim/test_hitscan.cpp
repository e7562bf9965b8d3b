// The shared hit scan: map and bodies along one ray.
#include "../support/fixture_map.h"

#include "sim/hitscan.h"
#include "sim/pose.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

HitTarget target(int id, glm::vec3 eye, glm::vec3 facing) {
    BodyPose pose;
    pose.eye = eye;
    pose.facing = facing;
    return {id, eye, pose};
}

struct Scene : ::testing::Test {
    FixtureMap map;
    // The shooter (id 0) at x = 90 looks along +x at the target (id 1) standing at x = 100.
    std::vector<HitTarget> targets = {target(0, {90, 30, 99.95f}, {1, 0, 0}),
                                      target(1, {100, 30, 100}, {-1, 0, 0})};
    HitResult shoot(glm::vec3 origin, glm::vec3 dir = {1, 0, 0}, float range = 128,
                    float reach = HIT_REACH_GUN) {
        return hit_scan(map.query(), targets, 0, origin, dir, range, reach);
    }
};

} // namespace

TEST_F(Scene, TheNearerOfMapAndBodyWins) {
    HitResult head = shoot({90, 31.1f, 99.95f});
    EXPECT_EQ(head.kind, HIT_PLAYER);
    EXPECT_EQ(head.player, 1);
    EXPECT_EQ(head.part, BODY_HEAD);
    EXPECT_NEAR(head.distance, 9.65f, 0.05f);

    // A wall in between takes the shot, at its face.
    map.fill(95, 95, 25, 35, 90, 110);
    HitResult wall = shoot({90.5f, 31.1f, 99.95f});
    EXPECT_EQ(wall.kind, HIT_MAP);
    EXPECT_EQ(wall.cell, glm::ivec3(95, 31, 99));
    EXPECT_EQ(wall.prev, glm::ivec3(94, 31, 99));
    EXPECT_NEAR(wall.distance, 4.5f, 1e-4f);

    // A wall behind the target does not.
    map.fill(95, 95, 25, 35, 90, 110, false);
    map.fill(105, 105, 25, 35, 90, 110);
    EXPECT_EQ(shoot({90, 31.1f, 99.95f}).kind, HIT_PLAYER);
}

TEST_F(Scene, TheShooterRangeAndEmptyRays) {
    // From inside the shooter's own body it still reaches the target.
    EXPECT_EQ(shoot({90, 30.4f, 99.95f}).player, 1);
    // Only the excluded shooter in the way: nothing.
    targets.pop_back();
    EXPECT_EQ(shoot({85, 30.4f, 99.95f}).kind, HIT_NOTHING);
    // Out of range: the target 10 away with a range of 8, and a wall 20 away.
    targets.push_back(target(1, {100, 30, 100}, {-1, 0, 0}));
    EXPECT_EQ(shoot({90, 31.1f, 99.95f}, {1, 0, 0}, 8).kind, HIT_NOTHING);
    map.fill(110, 110, 25, 35, 90, 110);
    EXPECT_EQ(shoot({90, 31.1f, 101}, {1, 0, 0}, 16).kind, HIT_NOTHING);
    EXPECT_EQ(shoot({90, 31.1f, 101}, {1, 0, 0}, 128).kind, HIT_MAP);
    // Reach is measured in 3D, as the server does: a body 20 below, straight under the spade
    // (2 away on the map), is beyond its 4 along the ray and its 6 from the eye.
    targets.back() = target(1, {92, 10, 99.95f}, {-1, 0, 0});
    glm::vec3 down = glm::normalize(glm::vec3(2, -19.2f, 0));
    EXPECT_EQ(shoot({90, 31.1f, 99.95f}, down, 128).player, 1) << "a gun reaches it";
    EXPECT_EQ(shoot({90, 31.1f, 99.95f}, down, 4, HIT_REACH_MELEE).kind, HIT_NOTHING);
    EXPECT_NE(shoot({90, 31.1f, 99.95f}, down, 128, HIT_REACH_MELEE).kind, HIT_PLAYER)
        << "beyond the spade's 3D reach even along a long ray";
    // A gun's target 127 away on the map but 50 below lies past the server's 136, even
    // along a ray long enough to reach it.
    targets.back() = target(1, {217, 12, 99.95f}, {-1, 0, 0});
    glm::vec3 far_down = glm::normalize(glm::vec3(127, -49.7f, 0));
    EXPECT_EQ(shoot({90, 62, 99.95f}, far_down, 1000).kind, HIT_NOTHING);
    targets.back() = target(1, {215, 12, 99.95f}, {-1, 0, 0});
    EXPECT_EQ(shoot({90, 62, 99.95f}, glm::normalize(glm::vec3(125, -49.7f, 0)), 1000).player, 1)
        << "2 nearer it is within reach";
    targets.back() = target(1, {100, 30, 100}, {-1, 0, 0});
    // A zero or broken direction finds nothing.
    EXPECT_EQ(shoot({90, 31.1f, 99.95f}, {0, 0, 0}).kind, HIT_NOTHING);
    EXPECT_EQ(shoot({90, 31.1f, 99.95f}, {NAN, 0, 0}).kind, HIT_NOTHING);
}

TEST(BodyPose, FollowsTheBody) {
    Body p{};
    p.eye = {10, 20, 30};
    p.orientation = {0, 0, 2};
    p.orientation_smooth = {0, 0, 1};
    p.input_keys = PLAYER_KEY_CROUCH;
    p.step_time = 1.0f;
    p.step_phase = 0;
    BodyPose pose = body_pose(p, 1.25f);
    EXPECT_EQ(pose.eye, p.eye);
    EXPECT_EQ(pose.facing, p.orientation_smooth);
    EXPECT_TRUE(pose.crouch);
    EXPECT_FALSE(pose.sprint);
    EXPECT_FLOAT_EQ(pose.leg_swing, 0.0f); // halfway through the step
    EXPECT_EQ(body_shot_origin(p), glm::vec3(10, 21.05f, 30));
}
