// Body parts as shots find them.
#include "rules/hitbox.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A player standing at eye (100, 30, 100), looking along +x (game frame).
BodyPose standing(glm::vec3 facing = {1, 0, 0}) {
    BodyPose p;
    p.eye = {100, 30, 100};
    p.facing = facing;
    return p;
}

std::optional<BodyPart> part_hit(const BodyPose& pose, glm::vec3 origin, glm::vec3 dir,
                                 float* distance = nullptr) {
    BodyPart part;
    float d = 0;
    if (!body_nearest_part(body_hit_test(pose, origin, dir), &part, &d)) return std::nullopt;
    if (distance) *distance = d;
    return part;
}

} // namespace

TEST(Hitbox, RaysFromTheFrontFindEachPart) {
    // Part origins are 0.85 above the eye; the gun is held at the right hip (+z when
    // facing +x), the legs below the torso.
    struct Case {
        const char* what;
        float y, z;
        std::optional<BodyPart> part;
    } cases[] = {
        {"head", 31.1f, 99.95f, BODY_HEAD},
        {"chest", 30.35f, 99.9f, BODY_TORSO},
        {"left leg", 29.35f, 99.7f, BODY_LEGS},
        {"right leg", 29.35f, 100.2f, BODY_LEGS},
        {"gun", 30.6f, 100.45f, BODY_ARMS},
        {"over the head", 31.5f, 100, std::nullopt},
        {"between the legs", 29.2f, 99.95f, std::nullopt},
        {"beside the body", 30.35f, 101, std::nullopt},
    };
    for (const Case& k : cases) {
        float d = 0;
        auto got = part_hit(standing(), {90, k.y, k.z}, {1, 0, 0}, &d);
        EXPECT_EQ(got, k.part) << k.what;
        if (got && k.part) {
            EXPECT_GT(d, 9.5f) << k.what;
            EXPECT_LT(d, 10.5f) << k.what;
        }
    }
}

TEST(Hitbox, ThePoseMovesTheBoxes) {
    // Turned round, the gun is on the other side (below the arm across the chest).
    BodyPose back = standing({-1, 0, 0});
    EXPECT_EQ(part_hit(standing(), {90, 30.3f, 100.48f}, {1, 0, 0}), BODY_ARMS);
    EXPECT_EQ(part_hit(back, {110, 30.3f, 100.48f}, {-1, 0, 0}), std::nullopt);
    EXPECT_EQ(part_hit(back, {110, 30.3f, 99.5f}, {-1, 0, 0}), BODY_ARMS);

    // Crouched (the eye 0.9 lower): a shot at the standing head height passes over.
    BodyPose low = standing();
    low.crouch = true;
    low.eye.y -= 0.9f;
    EXPECT_EQ(part_hit(standing(), {90, 31.1f, 99.95f}, {1, 0, 0}), BODY_HEAD);
    EXPECT_EQ(part_hit(low, {90, 31.1f, 99.95f}, {1, 0, 0}), std::nullopt);
    EXPECT_EQ(part_hit(low, {90, 30.2f, 99.95f}, {1, 0, 0}), BODY_HEAD);

    // A swinging leg moves its box forward: a shot from the side half a unit in front of
    // the still legs meets one only while it swings.
    BodyPose walking = standing();
    walking.velocity = {0.25f, 0, 0};
    walking.leg_swing = 1;
    glm::vec3 side{100.8f, 29.2f, 90}, along{0, 0, 1};
    EXPECT_EQ(part_hit(standing(), side, along), std::nullopt);
    EXPECT_EQ(part_hit(walking, side, along), BODY_LEGS);
}

TEST(Hitbox, TheHeadIsTheSameWhateverLengthTheOrientationHas) {
    // A peer may send any vector: (0, 0, 0) or (2, 2, 2) gives the head of a unit one.
    const glm::vec3 origin{90, 31.1f, 99.95f}, along{1, 0, 0};
    float unit = 0;
    ASSERT_EQ(part_hit(standing({1, 0, 0}), origin, along, &unit), BODY_HEAD);
    for (glm::vec3 facing : {glm::vec3(2, 0, 0), glm::vec3(0.001f, 0, 0)}) {
        float d = 0;
        EXPECT_EQ(part_hit(standing(facing), origin, along, &d), BODY_HEAD);
        EXPECT_FLOAT_EQ(d, unit);
    }
    // Nor does the head grow past its box: a ray over the unit head misses the long one.
    EXPECT_EQ(part_hit(standing({2, 0, 0}), {90, 31.5f, 100}, along), std::nullopt);
    EXPECT_EQ(part_hit(standing({0, 0, 0}), origin, along), BODY_HEAD) << "no vector at all";
}

TEST(Hitbox, OnlyPartsTheRayHitCompeteAndTiesGoToTheEarlierPart) {
    struct Case {
        const char* what;
        BodyHits hits;
        std::optional<BodyPart> part;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        // A missed part's distance (here 0) must not win.
        {"torso only", {{true, false, false, false}, {5, 0, 0, 0}}, BODY_TORSO},
        {"head nearer", {{true, true, false, false}, {5, 4.9f, 0, 0}}, BODY_HEAD},
        {"head and torso level", {{true, true, false, false}, {5, 5, 0, 0}}, BODY_TORSO},
        {"arms first", {{false, false, true, true}, {0, 0, 3, 3}}, BODY_ARMS},
        {"legs nearer than arms", {{false, false, true, true}, {0, 0, 3, 2}}, BODY_LEGS},
    };
    for (const Case& k : cases) {
        BodyPart part = BODY_TORSO;
        float d = -1;
        bool hit = body_nearest_part(k.hits, &part, &d);
        EXPECT_EQ(hit ? std::optional<BodyPart>(part) : std::nullopt, k.part) << k.what;
    }
}

TEST(Hitbox, NonFiniteRaysHitNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(part_hit(standing(), {nan, 30, 100}, {1, 0, 0}), std::nullopt);
    EXPECT_EQ(part_hit(standing(), {90, 30.35f, 99.9f}, {nan, 0, 0}), std::nullopt);
    BodyPose broken = standing();
    broken.facing = {nan, 0, 0};
    EXPECT_EQ(part_hit(broken, {90, 30.35f, 99.9f}, {1, 0, 0}), std::nullopt);
}

TEST(Hitbox, TheBoxTestItself) {
    // A 2 x 4 x 6 box (x, y, z in the KV6 order) with its pivot at its low corner, scale
    // 0.5: in the frame X 0..1, Y (the z size) 0..3, Z (the y size) 0..2.
    const BodyBox box{0, 0, 0, 2, 4, 6, 0.5f};
    struct Case {
        const char* what;
        glm::vec3 origin, dir;
        bool hit;
        float distance;
    } cases[] = {
        {"straight on along X", {-5, 1, 1}, {1, 0, 0}, true, 5},
        {"along -Y from above", {0.5f, 10, 1}, {0, -2, 0}, true, 7},
        {"from inside", {0.5f, 1, 1}, {0, 0, 1}, true, 0},
        {"parallel outside the Y slab", {-5, 4, 1}, {1, 0, 0}, false, 0},
        // On the plane itself: 0 / 0 must not decide it.
        {"parallel along the top face", {-5, 3, 1}, {1, 0, 0}, true, 5},
        {"pointing away", {-5, 1, 1}, {-1, 0, 0}, false, 0},
        {"beside it in Z", {-5, 1, 2.5f}, {1, 0, 0}, false, 0},
        {"in through Z", {0.5f, 1, -3}, {0, 0, 1}, true, 3},
    };
    for (const Case& k : cases) {
        float d = -1;
        EXPECT_EQ(body_box_hit(box, glm::mat4(1.0f), k.origin, k.dir, &d), k.hit) << k.what;
        if (k.hit) {
            EXPECT_NEAR(d, k.distance, 1e-4) << k.what;
        }
    }
    // Placed by a frame: the same box moved 100 along X.
    glm::mat4 moved(1.0f);
    moved[3] = glm::vec4(100, 0, 0, 1);
    float d = -1;
    EXPECT_TRUE(body_box_hit(box, moved, {90, 1, 1}, {1, 0, 0}, &d));
    EXPECT_NEAR(d, 10, 1e-4);
}
