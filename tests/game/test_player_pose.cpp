// Where a player's parts go, the spade swing, the muzzle and the body's hit boxes.
#include "game/player_pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An intel model the size of the game's own.
PartShape intel() {
    // One fixed shape is shared by the pose tests, so the exact positions they expect hold for
    // these numbers and must be worked out again if one changes.
    return {8, 3, 7, 4, 1.5f, 7, 0.2f};
}

// The raw and the smoothed orientation get the same vector, so no turn is still being smoothed,
// and the position equals the eye. The show time of -100 lies far before the clock values used
// below (1, 10 and about 50).
Player facing_x(glm::vec3 eye) {
    Player p{};
    p.pos = p.eye = eye;
    p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0);
    p.alive = p.connected = 1;
    p.tool = TOOL_GUN;
    p.item_show_time = -100;
    return p;
}

// glm stores matrices by column, so column 3 is the translation, the point where the part's own
// origin lands in the world.
glm::vec3 origin_of(const glm::mat4& m) {
    return glm::vec3(m[3]);
}

TEST(SpadeArc, SwingsEndWhereTheNextSpanBegins) {
    // Kind 1 falls from 90 degrees to 0 in 0.2 s, so 0.1 s gives 45. Kind 2 reaches 60 and -22.5
    // at 0.4 s, still holds them at 0.55 s, is halfway back at 0.85 s and rests from 1 s on. The
    // triangle wave repeats after 0.4 s, so 1.0 s is two and a half periods and lands on the peak
    // of 60.
    struct Case {
        int kind;
        uint8_t buttons;
        bool own; // seen through its eyes
        float t, tilt, roll;
    } cases[] = {
        {1, 0, true, 0.0f, 90, 0},
        {1, 0, true, 0.1f, 45, 0},
        {1, 0, true, 0.2f, 0, 0},
        {1, 0, true, 0.25f, 0, 0},
        {2, 0, true, 0.2f, 30, -11.25f},
        {2, 0, true, 0.4f, 60, -22.5f},
        {2, 0, true, 0.55f, 60, -22.5f},
        {2, 0, true, 0.85f, 30, -11.25f},
        {2, 0, true, 1.0f, 0, 0},
        {2, 0, true, 1.01f, 0, 0},
        // Others holding a button: a triangle wave between 0 and 60.
        {0, PLAYER_BUTTON_PRIMARY, false, 0.0f, 0, 0},
        {0, PLAYER_BUTTON_PRIMARY, false, 0.1f, 30, 0},
        {0, PLAYER_BUTTON_PRIMARY, false, 0.2f, 60, 0},
        {0, PLAYER_BUTTON_SECONDARY, false, 1.0f, 60, 0},
        {0, 0, false, 0.1f, 0, 0},
    };
    for (const Case& c : cases) {
        Player p = facing_x({0, 0, 0});
        p.spade_kind = uint8_t(c.kind);
        p.spade_time = 50;
        p.buttons = c.buttons;
        // Near 50 a float is rounded by about 0.000002 s. At 450 degrees a second, the pace of
        // kind 1, that is under 0.001 degrees, well within the tolerance of 0.01.
        SpadeArc s = spade_swing_angles(p, c.own, 50 + c.t);
        EXPECT_NEAR(s.tilt, c.tilt, 0.01f) << "kind " << c.kind << " t " << c.t;
        EXPECT_NEAR(s.roll, c.roll, 0.01f) << "kind " << c.kind << " t " << c.t;
    }
}

// With the eye at height 20 the torso's origin sits 0.85 above it standing and 0.8 crouched. For
// the local player, still crouched, it is 1.05 above.
TEST(PlayerPose, PartsSitLowerWhenCrouchedAndLegsStayStraightWhenStill) {
    Player p = facing_x({100, 20, 100});
    PoseOptions o;
    o.now = 10;
    PlayerPose standing = player_pose(p, intel(), o);
    EXPECT_NEAR(origin_of(standing.body.torso).y, 20.85f, 1e-5f);
    p.input_keys = PLAYER_KEY_CROUCH;
    PlayerPose crouched = player_pose(p, intel(), o);
    EXPECT_TRUE(crouched.crouched);
    EXPECT_NEAR(origin_of(crouched.body.torso).y, 20.8f, 1e-5f);
    o.local = true;
    EXPECT_NEAR(origin_of(player_pose(p, intel(), o).body.torso).y, 21.05f, 1e-5f);

    // Still: both legs keep the torso's turn. Walking forward: they swing apart.
    for (int leg = 0; leg < 2; leg++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(glm::length(glm::vec3(standing.body.legs[leg][c]) -
                                    glm::vec3(standing.body.torso[c])),
                        0.0f, 1e-5f);
    // This assignment replaces the crouch key, so the walk is an upright one. The local option set
    // above stays on.
    p.input_keys = PLAYER_KEY_FORWARD;
    p.velocity = glm::vec3(0.25f, 0, 0);
    // The step began 0.1 s before the pose's clock of 10, which catches the legs in mid-swing.
    p.step_time = 9.9f;
    PlayerPose walking = player_pose(p, intel(), o);
    // Column 1 is where the leg's own up axis points, so its negation runs down the leg. Its x
    // part shows the lean along the walking direction.
    glm::vec3 down0 = -glm::vec3(walking.body.legs[0][1]),
              down1 = -glm::vec3(walking.body.legs[1][1]);
    EXPECT_GT(std::fabs(down0.x), 0.1f);
    EXPECT_LT(down0.x * down1.x, 0) << "one leg forward, one back";
}

TEST(PlayerPose, TheMuzzleIsAheadOfTheEyeAndCasingsLeaveTowardsTheRight) {
    Player p = facing_x({50, 30, 60});
    PoseOptions o;
    o.now = 10;
    PlayerPose pose = player_pose(p, intel(), o);
    glm::vec3 muzzle, casing;
    player_muzzle(pose.body.item, &muzzle, &casing);
    // From the eye at (50, 30, 60) the muzzle lies 0.7 ahead, 0.65 up and 0.24 to the right.
    EXPECT_NEAR(muzzle.x, 50.7f, 1e-4f);
    EXPECT_NEAR(muzzle.y, 30 + 0.85f - 0.2f, 1e-4f);
    EXPECT_NEAR(muzzle.z, 60.24f, 1e-4f);
    EXPECT_NEAR(casing.z, 1.0f, 1e-4f); // facing +x, the right hand side is +z
    EXPECT_NEAR(casing.x, 0.0f, 1e-4f);
    // Turned to face +z, the gun follows.
    p.orientation = p.orientation_smooth = glm::vec3(0, 0, 1);
    player_muzzle(player_pose(p, intel(), o).body.item, &muzzle, &casing);
    EXPECT_NEAR(muzzle.z, 60.7f, 1e-4f);
    // Facing +z, the right hand side is -x, so the casing's direction turns with the gun.
    EXPECT_NEAR(casing.x, -1.0f, 1e-4f);
}

// The rays start at x = 0 and run along +x towards a player at x = 10 who faces the same way, so
// they arrive from behind.
TEST(PlayerHitTest, HeadAndTorsoFromBehindAndMisses) {
    Player p = facing_x({10, 5, 10});
    PoseOptions o;
    o.now = 1;
    PlayerPose pose = player_pose(p, intel(), o);
    float top = 5 + 0.85f; // part origin
    struct Case {
        float y, z;
        int part;
    } cases[] = {
        {top + 0.25f, 10, BODY_HEAD}, {top - 0.5f, 10, BODY_TORSO}, {top - 1.6f, 10.15f, BODY_LEGS},
        {top + 1.0f, 10, -1},         {top - 0.5f, 12, -1},
    };
    for (const Case& c : cases) {
        BodyHits hits =
            body_hit_frames(pose.body, pose.crouched, glm::vec3(0, c.y, c.z), glm::vec3(1, 0, 0));
        BodyPart part;
        float d = 0;
        bool hit = body_nearest_part(hits, &part, &d);
        // The part has no value of its own until a hit is reported, so it is read only then; a
        // miss becomes -1.
        EXPECT_EQ(hit ? int(part) : -1, c.part) << c.y << " " << c.z;
        if (c.part >= 0) {
            // The direction has length 1 and starts at x = 0, so the distance is the x of the
            // entry point. It must lie on the near side of the body's centre at 10.
            EXPECT_GT(d, 9.5f);
            EXPECT_LT(d, 10.0f);
        }
    }
}

} // namespace
