/*
 * Exercises the camera against a block map built by hand: mouse look, field of view, view
 * matrices, each mode's motion, the choice of whom to follow, and the ray that finds a build cell.
 * The code under test works on the globals camera, camera_settings and game, so a test writes its
 * scene there, steps the camera with a map query, and reads the globals back. The fixture resets
 * them before each test, which lets tests leave them in whatever state they like. Time is passed
 * in as a step and a clock value, so nothing waits on a real clock.
 */
#include "../support/fixture_map.h"
#include "game/state.h"

#include "game/camera.h"
#include "mesh/frustum.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Lies just past the largest pitch that mouse look allows (3.14), so tests that look down set PI -
// 0.01f, about 3.13, to stay in range.
constexpr float PI = 3.14159265f;

// The reset happens in SetUp alone: what a test leaves in the globals stays there until the next
// test of this fixture starts.
class Camera : public ::testing::Test {
  protected:
    FixtureMap map;
    PlayerControls none{};

    void SetUp() override {
        camera_reset();
        camera_settings = CameraSettings();
        game_map_reset();
        game.local = LocalPlayer{};
        game.local.slot = 0;
        // Stock for the tools matters: with the gun's ammo gone the controller switches to another
        // tool by itself, which a later test provokes on purpose.
        game.local.blocks = 50;
        game.local.grenades = 3;
        game.local.ammo = 10;
        game.local.ammo_reserve = 50;
        map.fill(0, 511, 0, 9, 0, 511); // ground, top at height 10
    }

    // Puts a living player straight into its slot, with feet position and eye at the same point
    // and both orientations facing +x. Fields not set here, such as buttons, keys and velocity,
    // keep what the slot held. The reference points into game.players, so changes through it are
    // seen by the next camera call.
    Player& join(int id, int team, glm::vec3 pos) {
        Player& p = game.players[id];
        p.connected = p.alive = 1;
        p.team = int8_t(team);
        p.pos = p.eye = pos;
        p.orientation = p.orientation_smooth = {1, 0, 0};
        p.tool = TOOL_GUN;
        return p;
    }

    // Takes at least one step for a positive duration, since t starts at 0. The clock handed over
    // starts at 10 on each call, so two runs in a row see the same times again. The step count for
    // 0.1 s rests on float rounding, so tests check results with slack or values that have
    // settled.
    void run(float seconds, const PlayerControls& in, float dt = 1.0f / 60) {
        for (float t = 0; t < seconds; t += dt) camera_update(dt, in, map.query(), 10 + t);
    }

    // Where a world point lands in view space.
    static glm::vec3 in_view(glm::vec3 p) {
        // The w of 1 lets the matrix's translation act on the point. In view space the camera
        // looks along -z, so a point ahead has a negative z and one above a positive y.
        return glm::vec3(camera_view_matrix() * glm::vec4(p, 1));
    }
};

// Fixes the angle convention the other tests rely on: pitch is measured down from straight up, so
// PI / 2 is level, and yaw turns from +z at 0 to +x at PI / 2.
TEST_F(Camera, DirectionFromPitchAndYaw) {
    EXPECT_NEAR(glm::length(camera_direction(1.79f, 2.04f)), 1, 1e-6f);
    glm::vec3 east = camera_direction(PI / 2, PI / 2);
    EXPECT_NEAR(east.x, 1, 1e-6f);
    EXPECT_NEAR(east.y, 0, 1e-6f);
    EXPECT_NEAR(camera_direction(0, 1).y, 1, 1e-6f) << "pitch 0 looks up";
    EXPECT_NEAR(camera_direction(PI, 1).y, -1, 1e-6f);
}

TEST_F(Camera, MouseLookStaysInRange) {
    camera_mouse_look(400, 300, false);
    EXPECT_FLOAT_EQ(camera.yaw, 2.04f) << "the first position only sets the reference";
    // A million pixels at 0.002 radians each would turn the pitch by 2000 radians; it has to stop
    // at the limit just short of straight down.
    camera_mouse_look(400, 300 + 1e6, false);
    EXPECT_FLOAT_EQ(camera.pitch, 3.14f);
    camera_mouse_look(400, 300 - 1e6, false);
    EXPECT_FLOAT_EQ(camera.pitch, 0.005f);
    double x = 400;
    // The steps run from half a pixel to many full turns both ways: -987654 pixels is about 1975
    // radians, some 314 turns, so taking off or adding a single turn would not bring the yaw back
    // into range.
    for (double dx : {1e3, 3e3, -7e3, 123456.0, -987654.0, 0.5, -0.5}) {
        x += dx;
        camera_mouse_look(x, 300, false);
        EXPECT_GE(camera.yaw, 0);
        EXPECT_LT(camera.yaw, 6.283f);
    }
    float yaw = camera.yaw;
    // With the cursor released the position is still taken as the new reference. Without that, the
    // next call would turn by all 110 pixels (0.22) instead of the last 10 (0.02).
    camera_mouse_look(x + 100, 300, true);
    EXPECT_FLOAT_EQ(camera.yaw, yaw) << "a released cursor does not turn the view";
    camera_mouse_look(x + 110, 300, false);
    EXPECT_NEAR(camera.yaw, yaw - 10 * 0.002f, 1e-5f) << "the released motion was stored";
    // A NaN that got into the yaw would stay, as further turns added to it give NaN again.
    camera_mouse_look(std::numeric_limits<double>::quiet_NaN(), 300, false);
    EXPECT_TRUE(std::isfinite(camera.yaw));

    camera_settings.invert_y = true;
    // Starting in the middle of the range keeps the limits out of the sum: 1.5 - 10 * 0.002 =
    // 1.48. Without inversion a move down raises the pitch.
    float pitch = camera.pitch = 1.5f;
    camera_mouse_look(x + 110, 310, false);
    EXPECT_NEAR(camera.pitch, pitch - 10 * 0.002f, 1e-5f);
}

TEST_F(Camera, AimingHalvesTheTurnAndNarrowsTheView) {
    Player& me = join(0, 0, {100, 20, 100});
    camera.mode = CAM_FIRST_PERSON;
    EXPECT_FLOAT_EQ(camera_fov_radians(), 70 / 180.0f * PI);
    camera_settings.fov = 90;
    EXPECT_FLOAT_EQ(camera_fov_radians(), 90 / 180.0f * PI);

    me.buttons = PLAYER_BUTTON_SECONDARY;
    EXPECT_FLOAT_EQ(camera_fov_radians(), CAMERA_AIM_FOV);
    // Sets the mouse reference first, so that the next call counts as a move of exactly 100
    // pixels: 100 * 0.002 is 0.2, halved by the aim to 0.1, and the yaw goes from 3 to 2.9.
    camera_mouse_look(0, 0, false);
    camera.yaw = 3;
    camera_mouse_look(100, 0, false);
    EXPECT_NEAR(camera.yaw, 3 - 0.5f * 100 * 0.002f, 1e-5f);

    me.input_keys = PLAYER_KEY_SPRINT;
    EXPECT_FLOAT_EQ(camera_fov_radians(), 90 / 180.0f * PI) << "sprinting cancels the aim";
    me.input_keys = 0;
    // The secondary button is still held here, so this shows that it aims with the gun but not
    // with the block tool.
    me.tool = TOOL_BLOCK;
    EXPECT_FLOAT_EQ(camera_fov_radians(), 90 / 180.0f * PI);

    // In free flight the followed player's aim counts only through its eyes.
    me.tool = TOOL_GUN;
    camera.mode = CAM_FREE_FLY;
    EXPECT_FLOAT_EQ(camera_fov_radians(), 90 / 180.0f * PI);
    camera.follow_eyes = true;
    EXPECT_FLOAT_EQ(camera_fov_radians(), CAMERA_AIM_FOV);
}

TEST_F(Camera, ViewMatricesLookWhereTheModeSays) {
    join(0, 0, {100, 20, 100});
    camera.mode = CAM_FIRST_PERSON;
    camera.pos = {100, 21, 100};
    camera.pitch = PI / 2;
    camera.yaw = PI / 2; // east
    // Ten units east of an eye that looks east: centred in the picture and at depth -10.
    glm::vec3 ahead = in_view({110, 21, 100});
    EXPECT_NEAR(ahead.x, 0, 1e-4f);
    EXPECT_NEAR(ahead.y, 0, 1e-4f);
    EXPECT_NEAR(ahead.z, -10, 1e-4f);
    EXPECT_GT(in_view({100, 25, 100}).y, 0) << "up stays up";

    camera.mode = CAM_OVERVIEW;
    camera_update(1.0f / 60, none, map.query(), 0);
    // The middle of the 512 wide map. The ground point at height 10 is 79 - 10 = 69 below, hence
    // the depth of -69. The east-facing angles set above play no part in this mode.
    EXPECT_EQ(camera.pos, glm::vec3(256, 79, 256));
    glm::vec3 below = in_view({256, 10, 256});
    EXPECT_NEAR(below.x, 0, 1e-4f);
    EXPECT_NEAR(below.z, -69, 1e-3f) << "straight down";

    // Looking straight up does not break the matrix.
    camera.mode = CAM_FREE_FLY;
    // Mouse look stops at 0.005, so this sets the angle directly. A view direction parallel to the
    // up axis makes the cross product behind a look-at matrix zero, and normalising that gives
    // NaN.
    camera.pitch = 0;
    glm::mat4 m = camera_view_matrix();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_TRUE(std::isfinite(m[i][j]));
}

TEST_F(Camera, FrustumPlanesFromTheMatrices) {
    camera.mode = CAM_FREE_FLY;
    camera.pos = {100, 30, 100};
    camera.pitch = PI / 2;
    camera.yaw = PI / 2;
    Frustum f;
    // Projection times view, in this order, gives planes in world space, so world points can be
    // tested without transforming them first.
    frustum_extract(&f, camera_projection_matrix(800.0f / 600.0f) * camera_view_matrix());
    auto inside = [&](glm::vec3 p) {
        // The plane normals point inwards: a point is inside if its signed distance is above zero
        // for all planes, and a point exactly on a plane counts as outside.
        for (const auto& pl : f.planes)
            if (pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3] <= 0) return false;
        return true;
    };
    // Unit normals make the plane equation a distance in world units, which the near plane check
    // below needs.
    for (const auto& pl : f.planes) EXPECT_NEAR(std::hypot(pl[0], pl[1], pl[2]), 1, 1e-5f);
    EXPECT_TRUE(inside({150, 30, 100}));
    EXPECT_FALSE(inside({50, 30, 100})) << "behind";
    EXPECT_FALSE(inside({100.05f, 30, 100})) << "before the near plane";
    EXPECT_FALSE(inside({100 + CAMERA_FAR + 1, 30, 100})) << "past the far plane";
    // Ten ahead and thirty aside is about 72 degrees off the view axis.
    EXPECT_FALSE(inside({110, 30, 130})) << "off to the side";
    // The near plane sits 0.1 in front of the eye.
    const float* near = f.planes[4];
    // The eye is at x = 100 looking along +x, so a point at 100.1 must have distance zero to the
    // near plane.
    EXPECT_NEAR(near[0] * 100.1f + near[1] * 30 + near[2] * 100 + near[3], 0, 1e-3f);
    // Chunks ahead are drawn, chunks behind culled.
    EXPECT_EQ(frustum_box_test(f, 150, 0, 100, 8, 40), FRUSTUM_INTERSECTS);
    EXPECT_EQ(frustum_box_test(f, 60, 0, 100, 8, 40), FRUSTUM_OUTSIDE);
}

TEST_F(Camera, FirstPersonDrivesTheLocalPlayer) {
    Player& me = join(0, 0, {100.5f, 12.25f, 100.5f});
    // Starts out dead to show that the first-person step itself marks the local player as alive.
    me.alive = 0;
    camera.mode = CAM_FIRST_PERSON;
    camera.pitch = PI / 2;
    camera.yaw = 0; // facing +z
    PlayerControls in{};
    in.forward = true;
    camera_first_person_control(game, 1.0f / 60, in, map.query(), 10);
    EXPECT_TRUE(me.alive && me.connected);
    EXPECT_EQ(me.input_keys, PLAYER_KEY_FORWARD);
    EXPECT_EQ(camera.pos, me.eye + glm::vec3(0, 1.1f, 0));
    EXPECT_NEAR(glm::length(me.orientation), 1, 1e-5f);
    // The body faces +x from join and the view faces +z. After one step both parts are positive:
    // the orientation moves towards the view gradually and has not snapped to it. The 120 steps
    // below, two seconds, let it settle.
    EXPECT_GT(me.orientation.z, 0) << "turning towards the view";
    EXPECT_GT(me.orientation.x, 0);
    for (int i = 0; i < 120; i++)
        camera_first_person_control(game, 1.0f / 60, in, map.query(), 10 + i / 60.0);
    EXPECT_NEAR(me.orientation.z, 1, 1e-4f);

    in.crouch = true;
    camera_first_person_control(game, 1.0f / 60, in, map.query(), 12);
    EXPECT_EQ(camera.pos, me.eye + glm::vec3(0, 1.05f, 0));
    // Between game steps the camera only follows the eye.
    me.eye.y += 1;
    in.crouch = false;
    // This update does not pass the controls on to the player: crouch was released in the input,
    // yet the key is still set and the crouching eye offset of 1.05 still holds. A call to
    // camera_first_person_control is what takes new keys over.
    camera_update(1.0f / 60, in, map.query(), 12);
    EXPECT_EQ(camera.pos, me.eye + glm::vec3(0, 1.05f, 0));
    EXPECT_TRUE(me.input_keys & PLAYER_KEY_CROUCH);

    // Out of usable tools: the switch happens in the controller.
    game.local.ammo = game.local.ammo_reserve = 0;
    camera_first_person_control(game, 1.0f / 60, in, map.query(), 12);
    EXPECT_EQ(me.tool, TOOL_BLOCK);
}

TEST_F(Camera, FreeFlyStaysInTheMapAndOutOfBlocks) {
    camera.mode = CAM_FREE_FLY;
    PlayerControls in{};
    // The border cases start 3 units from an edge. At about 32 units a second, 3 seconds of flight
    // would carry the camera some 96 units, so without a stop it would end far outside.
    struct Case {
        const char* what;
        glm::vec3 start;
        float pitch, yaw;
        bool crouch, jump;
    } cases[] = {
        {"down into the ground", {100, 20, 100}, 1, 0, true, false},
        {"west out of the map", {3, 30, 100}, PI / 2, 3 * PI / 2, false, false},
        {"north out of the map", {100, 30, 3}, PI / 2, PI, false, false},
        {"south out of the map", {100, 30, 509}, PI / 2, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.pos = c.start;
        // Clears the momentum left from the case before, which would otherwise push this one in
        // the old direction.
        camera.free_move = glm::vec3(0);
        camera.pitch = c.pitch;
        camera.yaw = c.yaw;
        in = PlayerControls{};
        in.forward = true;
        in.crouch = c.crouch;
        run(3, in);
        EXPECT_GE(camera.pos.x, 0);
        EXPECT_LE(camera.pos.x, 512);
        EXPECT_GE(camera.pos.z, 0);
        EXPECT_LE(camera.pos.z, 512);
        EXPECT_GT(camera.pos.y, 10.35f) << "not into the ground";
    }

    // No ceiling above the map.
    camera.pos = {100, 60, 100};
    in = PlayerControls{};
    // From height 60 in a map 64 high, passing 100 shows that the flight goes on well above the
    // top layer.
    in.jump = true;
    run(3, in);
    EXPECT_GT(camera.pos.y, 100);

    // The motion dies away after the keys are released.
    camera.pos = {100, 30, 100};
    camera.pitch = PI / 2;
    in = PlayerControls{};
    in.forward = true;
    run(0.5f, in);
    // The velocity is the distance moved per step, not per second: 32 units a second at 60 steps
    // is about 0.53.
    EXPECT_NEAR(glm::length(camera.velocity), 32.0f / 60, 0.1f);
    run(3, none);
    EXPECT_LT(glm::length(camera.free_move), 1e-3f);
}

TEST_F(Camera, FreeFlyThroughAFollowedPlayersEyes) {
    join(0, 0, {50, 20, 50});
    Player& mate = join(5, 0, {200, 15, 200});
    mate.velocity = {0.1f, 0, 0};
    camera.mode = CAM_FREE_FLY;
    // No player sits in slot 4; the search starts after it and finds slot 5.
    camera.follow_id = 4;
    camera_follow_next();
    EXPECT_TRUE(camera.follow_eyes);
    EXPECT_EQ(camera.follow_id, 5);
    run(0.1f, none);
    // Compared exactly, because the eye is taken over without smoothing.
    EXPECT_EQ(camera.pos, mate.eye + glm::vec3(0, 1.1f, 0));
    EXPECT_EQ(camera.velocity, mate.velocity);

    mate.alive = 0;
    // Placed far from the body, so a camera that still used the dead player's eyes would visibly
    // leave this spot.
    camera.pos = {300, 30, 300};
    run(0.1f, none);
    EXPECT_EQ(camera.pos, glm::vec3(300, 30, 300)) << "a dead player's eyes are not used";
}

TEST_F(Camera, ThirdPersonOrbitRecedesAndJumpsCloser) {
    join(0, 0, {50, 20, 50});
    join(1, 0, {100.5f, 12.25f, 100.5f});
    camera.mode = CAM_THIRD_PERSON;
    camera.follow_id = 1;
    camera.pitch = PI / 2;
    camera.yaw = PI / 2; // view east, camera west of the target
    camera_update(0.1f, none, map.query(), 0);
    // The orbit starts at the target: 0.1 s at 8 units a second gives 0.8. The two seconds that
    // follow would add 16, but the distance stops at 5, which puts the camera at 100.5 - 5 = 95.5.
    EXPECT_NEAR(camera.orbit_distance, 0.8f, 1e-5f) << "recedes at 8 units a second";
    run(2, none);
    EXPECT_FLOAT_EQ(camera.orbit_distance, 5);
    EXPECT_NEAR(camera.pos.x, 95.5f, 1e-4f);

    // A wall 2 behind the target: the camera jumps to it at once.
    map.fill(98, 98, 10, 20, 90, 110);
    // The wall fills x from 98 to 99, so its near face is 1.5 from the target at 100.5. One step
    // at 8 units a second would shorten the distance by only 0.13, so a result below 1.6 means the
    // camera jumped.
    camera_update(1.0f / 60, none, map.query(), 0);
    EXPECT_GT(camera.orbit_distance, 0.5f);
    EXPECT_LT(camera.orbit_distance, 1.6f);
    EXPECT_GT(camera.pos.x, 99.0f);

    // Target against the wall: the camera moves to the target's other side.
    game.players[1].pos.x = 99.1f;
    // The target is now 0.1 from the wall face at 99, too little room behind it. A negative
    // distance stands for the opposite side, here east of the target.
    camera_update(1.0f / 60, none, map.query(), 0);
    EXPECT_LT(camera.orbit_distance, 0);
    EXPECT_GT(camera.pos.x, game.players[1].pos.x);
    glm::vec3 target = in_view(game.players[1].pos);
    EXPECT_LT(target.z, 0) << "still looking at the target";
}

TEST_F(Camera, ThirdPersonFollowsDeadBodiesFromAbove) {
    join(0, 0, {50, 20, 50});
    Player& mate = join(1, 0, {100.5f, 12, 100.5f});
    mate.alive = 0;
    camera.mode = CAM_THIRD_PERSON;
    camera.follow_id = 1;
    camera.pitch = PI / 2;
    camera.yaw = PI / 2;
    run(1, none);
    // The body lies at 12 and the view is level, so the extra height of 1 comes from the dead
    // target and not from the orbit.
    EXPECT_NEAR(camera.pos.y, 13, 1e-4f);
}

TEST_F(Camera, KillCameraOfASuicideFliesAlongItsOwnPosition) {
    join(0, 0, {100, 20, 100});
    camera.pos = {100, 30, 100};
    camera_local_killed({5, 5, 5}, true);
    EXPECT_EQ(camera.mode, CAM_KILLED);
    EXPECT_EQ(camera.follow_id, 0);
    // The killer position passed in is ignored for a suicide; the direction is the camera's own
    // position seen from the map origin. (100, 30, 100) has length about 144.6, so the throw of 3
    // is about (2.08, 0.62, 2.08).
    glm::vec3 expect = glm::normalize(glm::vec3(100, 30, 100)) * 3.0f;
    EXPECT_NEAR(camera.killcam_velocity.x, expect.x, 1e-5f);
    EXPECT_NEAR(camera.killcam_velocity.y, expect.y, 1e-5f);

    camera_local_killed({100, 30, 90}, false);
    EXPECT_NEAR(camera.killcam_velocity.z, 3, 1e-5f) << "away from the killer";
    // Killer and camera at the same point give a zero vector, which has no direction and would
    // turn into NaN if normalised.
    camera_local_killed(camera.pos, false);
    EXPECT_EQ(camera.killcam_velocity, glm::vec3(0)) << "no direction, no throw";
}

TEST_F(Camera, KillCameraFallsBouncesAndRests) {
    join(0, 0, {100, 20, 100});
    camera.pos = {100, 14, 100};
    camera_local_killed({100, 14, 90}, false);
    float lowest = camera.pos.y;
    int i = 0;
    // The limit of 1200 steps, 20 seconds, ends the loop if the camera fails to come to rest; the
    // mode check below then fails instead of the test hanging.
    for (; i < 60 * 20 && camera.mode == CAM_KILLED; i++) {
        camera_update(1.0f / 60, none, map.query(), 0);
        lowest = std::min(lowest, camera.pos.y);
    }
    EXPECT_EQ(camera.mode, CAM_THIRD_PERSON) << "comes to rest";
    EXPECT_GT(lowest, 10.39f) << "never inside the ground";
    // Guards against a pass by hanging in the air: starting at 14, the camera must really have
    // come down to the ground.
    EXPECT_LT(lowest, 11);
    EXPECT_GT(camera.pos.z, 100) << "thrown away from the killer";
}

TEST_F(Camera, FollowingPicksEligiblePlayers) {
    // The local player is on team 1, so 0, 7 and 200 may be followed: 3 is on the other team and 9
    // is a spectator. The gaps between the slots make the search skip empty ones.
    join(0, 1, {50, 20, 50});
    join(3, 0, {60, 20, 50});
    join(7, 1, {70, 20, 50});
    join(200, 1, {300, 20, 50});
    join(9, TEAM_SPECTATOR, {55, 20, 50});
    camera.mode = CAM_THIRD_PERSON;
    camera.follow_id = 0;

    camera_follow_next();
    EXPECT_EQ(camera.follow_id, 7) << "same team only";
    EXPECT_FALSE(camera.follow_eyes) << "only free flight switches to the eyes";
    camera_follow_next();
    EXPECT_EQ(camera.follow_id, 200);
    camera_follow_next();
    EXPECT_EQ(camera.follow_id, 0) << "wraps past 255";
    camera_follow_previous();
    EXPECT_EQ(camera.follow_id, 200);

    camera.pos = {72, 20, 50};
    // From x = 72 the teammates are 2 (slot 7), 22 (slot 0) and 228 (slot 200) away; slot 3, at
    // 12, is nearer than two of them but on the other team.
    camera_follow_nearest();
    EXPECT_EQ(camera.follow_id, 7);
    game.players[0].alive = 0;
    camera_follow_nearest();
    EXPECT_EQ(camera.follow_id, 200) << "the dead and the current one are skipped";

    camera.follow_id = 3;
    camera_follow_validate();
    EXPECT_EQ(camera.follow_id, 7) << "validation moves on from the other team";

    // A spectator follows anyone on a team.
    game.players[0].team = TEAM_SPECTATOR;
    // Slot 8 is empty and 9 is a spectator, so the search runs on to 200. From 2 it then stops at
    // 3, which was refused above while the local player was on team 1.
    camera.follow_id = 8;
    camera_follow_validate();
    EXPECT_EQ(camera.follow_id, 200);
    camera.follow_id = 2;
    camera_follow_validate();
    EXPECT_EQ(camera.follow_id, 3);

    // No one eligible: the 512 steps end where they began.
    game_map_reset();
    game.local.slot = 0;
    game.players[0].team = 0;
    game.players[9].connected = 1;
    game.players[9].team = 1;
    camera.follow_id = 42;
    camera_follow_validate();
    // 512 steps through 256 slots are two full rounds, so the id comes back to 42 and stays a
    // valid index even with nobody to follow.
    EXPECT_EQ(camera.follow_id, 42 + 512 - 2 * 256);
    camera_follow_next();
    EXPECT_EQ(camera.follow_id, 42);
}

TEST_F(Camera, LocalSpawnSetsModeAndHeading) {
    camera_local_spawn(0, {1, 2, 3});
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    EXPECT_FLOAT_EQ(camera.yaw, 1.57075f);
    // The teams start facing each other along x: team 0 towards +x, team 1 towards -x.
    EXPECT_NEAR(camera_view_direction().x, 1, 1e-3f);
    camera_local_spawn(1, {1, 2, 3});
    EXPECT_NEAR(camera_view_direction().x, -1, 1e-3f);
    camera_local_spawn(TEAM_SPECTATOR, {1, 2, 3});
    EXPECT_EQ(camera.mode, CAM_FREE_FLY);
    EXPECT_EQ(camera.pos, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(camera.pitch, 1.57075f);
}

TEST_F(Camera, LookCastFindsTheBuildCell) {
    camera.pos = {100.5f, 12.5f, 100.5f};
    camera.pitch = PI - 0.01f;
    auto hit = camera_look_cast(map.query());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->x, 100);
    // The top solid layer is 9, so 10 is the empty cell in front of the face that was hit, where a
    // new block would go. Over the 2.5 units down the slight tilt drifts about 0.025, which keeps
    // the ray in column 100, 100.
    EXPECT_EQ(hit->y, 10);
    EXPECT_EQ(hit->z, 100);
}

TEST_F(Camera, BlockTargetNeedsTheBlockToolAndReach) {
    Player& me = join(0, 0, {100.5f, 12, 100.5f});
    camera.mode = CAM_FIRST_PERSON;
    camera.pos = {100.5f, 13.5f, 100.5f};
    camera.pitch = PI - 0.01f; // down at the ground, top at height 10
    EXPECT_FALSE(camera_block_target(map.query())) << "holding the gun";
    me.tool = TOOL_BLOCK;
    auto hit = camera_block_target(map.query());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->y, 10);
    me.input_keys = PLAYER_KEY_SPRINT;
    EXPECT_FALSE(camera_block_target(map.query())) << "sprinting";
    me.input_keys = 0;
    // Six units above the ground, where 13.5 before was 3.5 above it; tool and keys allow building
    // again, so distance alone decides.
    camera.pos.y = 16;
    EXPECT_FALSE(camera_block_target(map.query())) << "out of reach";

    // On the lowest two layers nothing is built.
    FixtureMap flat;
    camera.pos = {100.5f, 4, 100.5f};
    EXPECT_FALSE(camera_block_target(flat.query()));
    flat.set(100, 1, 100, true);
    ASSERT_TRUE(camera_block_target(flat.query()));
    // The block in layer 1 puts the build cell in layer 2, the first one above the two where
    // building is refused.
    EXPECT_EQ(camera_block_target(flat.query())->y, 2);
}

TEST_F(Camera, InsideABlockAndTheListener) {
    camera.pos = {100.5f, 5.5f, 100.5f};
    EXPECT_TRUE(camera_in_solid(map.query()));
    camera.pos.y = 10.5f;
    EXPECT_FALSE(camera_in_solid(map.query()));
    // Converting NaN or a float beyond the int range to int is undefined in C++, so such a
    // position must be turned down before it becomes a cell index.
    camera.pos = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f};
    EXPECT_FALSE(camera_in_solid(map.query()));
    camera.pos = {10, 20, 30};
    camera.velocity = {5, 0, 0};
    CameraListener l = camera_listener();
    EXPECT_EQ(l.pos, glm::vec3(10, 20, 30));
    EXPECT_EQ(l.velocity, glm::vec3(5, 0, 0));
    EXPECT_EQ(l.forward, camera_view_direction());
}

// Numbers a hostile server can send (huge positions; NaN where a check is missed) and a
// camera already thrown off by them: in no mode may they reach the picture or the sound as
// NaN, aim outside the map, throw the view angles out of range, or strand the camera once
// the players are sane again.
TEST_F(Camera, HostileNumbersDoNotBreakAnyMode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row breaks the arithmetic in its own way: NaN spreads, infinities cancel to NaN, 1e30
    // is finite but its square overflows a float, 3e38 overflows when merely doubled, and the zero
    // vector cannot be normalised as an orientation.
    const glm::vec3 bad[] = {{nan, nan, nan},
                             {inf, -inf, inf},
                             {1e30f, -1e30f, 1e30f},
                             {-3e38f, 3e38f, -3e38f},
                             {0, 0, 0}};
    auto finite = [](glm::vec3 v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    auto finite_matrix = [](const glm::mat4& m) {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                if (!std::isfinite(m[c][r])) return false;
        return true;
    };
    // No hit at all is fine; a hit has to name a cell within 512 x 64 x 512.
    auto in_map = [](const std::optional<GridHit>& h) {
        return !h || (h->x >= 0 && h->x < 512 && h->y >= 0 && h->y < 64 && h->z >= 0 && h->z < 512);
    };
    // Indexed by the mode's value, so the order must match the CameraMode enum.
    const char* names[] = {"overview", "first person", "free fly", "third person", "killed"};
    for (CameraMode mode :
         {CAM_OVERVIEW, CAM_FIRST_PERSON, CAM_FREE_FLY, CAM_THIRD_PERSON, CAM_KILLED})
        for (glm::vec3 v : bad) {
            SCOPED_TRACE(::testing::Message()
                         << names[mode] << " at " << v.x << ", " << v.y << ", " << v.z);
            camera_reset();
            camera.mode = mode;
            camera.follow_eyes = true;
            camera.follow_id = 1;
            Player& me = join(0, 0, v);
            // With the gun in hand camera_block_target gives up early; the block tool lets the bad
            // numbers get as far as its ray.
            me.tool = TOOL_BLOCK;
            me.orientation = me.orientation_smooth = v;
            me.velocity = v;
            Player& other = join(1, 0, v);
            other.orientation_smooth = v;
            other.velocity = v;
            camera.pos = v;
            camera.killcam_velocity = v;
            PlayerControls in{};
            in.forward = in.jump = true;
            auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                EXPECT_TRUE(finite_matrix(camera_view_matrix()));
                EXPECT_TRUE(finite_matrix(camera_projection_matrix(4.0f / 3)));
                EXPECT_GE(camera.pitch, 0.005f);
                EXPECT_LE(camera.pitch, 3.14f);
                EXPECT_GE(camera.yaw, 0);
                EXPECT_LT(camera.yaw, 6.283f);
                CameraListener l = camera_listener();
                EXPECT_TRUE(finite(l.pos) && finite(l.velocity) && finite(l.forward));
                EXPECT_TRUE(in_map(camera_look_cast(map.query())));
                EXPECT_TRUE(in_map(camera_block_target(map.query())));
                // The answer does not matter for such positions; the call just has to return.
                camera_in_solid(map.query());
            };
            run(0.1f, in);
            check("after the first steps");
            // The bad mouse position is followed by a normal one, since the harm could also come
            // from the difference between the two.
            camera_mouse_look(v.x, v.y, false);
            camera_mouse_look(400, 300, false);
            camera_local_killed(v, false);
            camera_follow_nearest();
            run(0.1f, in);
            check("after the kill");
            // The kill above switched the mode to CAM_KILLED, so the mode under test has to be set
            // again.
            camera.mode = mode;
            // Without a player's eyes to borrow, free flight has to go on from the camera's own
            // position.
            camera.follow_eyes = false;
            run(0.1f, in);
            check("after following ends");

            // Sane players again: the camera is near the map.
            const glm::vec3 spot(200.5f, 12, 200.5f);
            me.pos = me.eye = other.pos = other.eye = spot;
            me.orientation = me.orientation_smooth = {1, 0, 0};
            other.orientation = other.orientation_smooth = {1, 0, 0};
            me.velocity = other.velocity = glm::vec3(0);
            run(0.5f, PlayerControls{});
            check("once the players are sane");
            ASSERT_TRUE(finite(camera.pos));
            for (int i : {0, 2}) {
                // The slack is one map width of 512 on either side: near enough to find the way
                // back, without asking for a place inside the map.
                EXPECT_GE(camera.pos[i], -512);
                EXPECT_LE(camera.pos[i], 1024);
            }
            EXPECT_GE(camera.pos.y, -512);
            EXPECT_LE(camera.pos.y, 64 + 512);
            if (camera.mode == CAM_FREE_FLY) {
                // Inside the box free flight keeps to, so its moves are allowed again.
                EXPECT_TRUE(camera.pos.x >= 0 && camera.pos.x <= 512 && camera.pos.y >= 0 &&
                            camera.pos.z >= 0 && camera.pos.z <= 512)
                    << camera.pos.x << ", " << camera.pos.y << ", " << camera.pos.z;
            }
        }
}

} // namespace

TEST_F(Camera, TheFollowCameraNeverSitsInsideTheGround) {
    // Open ground, a tunnel shut just behind and ahead of the target, a body sunk into
    // the ground: the camera sees from free air each time.
    struct Case {
        const char* what;
        void (*ground)(FixtureMap& m);
        glm::vec3 at;
        bool alive;
    } cases[] = {
        {"open ground", [](FixtureMap&) {}, {100.5f, 12.25f, 100.5f}, true},
        {"a tunnel shut on both sides",
         [](FixtureMap& m) {
             m.fill(90, 110, 10, 16, 95, 106);         // rock
             // Cuts x 99 to 101 out of the rock, leaving 1.5 units of free air on each side of the
             // target at 100.5, far less than the full orbit distance of 5.
             m.fill(99, 101, 10, 12, 100, 100, false); // three cells of tunnel
         },
         {100.5f, 11.25f, 100.5f},
         true},
        {"a body sunk into the ground", [](FixtureMap&) {}, {100.5f, 8.5f, 100.5f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new map for each case, so the rock of the tunnel does not remain for the next one.
        map = FixtureMap();
        map.fill(0, 511, 0, 9, 0, 511);
        c.ground(map);
        join(0, 0, {50, 20, 50});
        Player& mate = join(1, 0, c.at);
        mate.alive = c.alive;
        camera = CameraState();
        camera.mode = CAM_THIRD_PERSON;
        camera.follow_id = 1;
        camera.pitch = PI / 2;
        camera.yaw = PI / 2;
        // Two seconds are more than the 5 / 8 = 0.625 s the orbit needs to reach full length, and
        // the check in each frame covers the way out as well as the end.
        for (int i = 0; i < 120; i++) {
            camera_update(1.0f / 60, none, map.query(), 10);
            ASSERT_FALSE(camera_in_solid(map.query()))
                << "frame " << i << " at " << camera.pos.x << ", " << camera.pos.y << ", "
                << camera.pos.z;
        }
        // And it looks at the target from there.
        glm::vec3 target = in_view(mate.pos + glm::vec3(0, c.alive ? 0 : 1, 0));
        EXPECT_LT(target.z, 0);
        // Sideways offset no larger than the depth means the target is within 45 degrees of the
        // view axis horizontally.
        EXPECT_LT(std::fabs(target.x), std::fabs(target.z) + 1e-3f);
    }
}
