// The shared movement: one body on a small fixture map, stepped as both programs step it.
#include "../support/fixture_map.h"

#include "sim/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Steps a Body over a small block map and checks its position, speed, flags and sounds against
// worked numbers. A test fills the map, places a body with make_body or standing, sets keys or
// velocity and calls step, which moves the clock and runs the living or dead movement; body_crouch
// is called directly. Sounds arrive in heard, which standing empties. Height is y, growing
// upwards, and 60 steps make a second.
constexpr float FLOOR_TOP = 11; // the floor fixture fills heights 0..10

// gtest builds a new fixture object for each test, so map, sounds and clock start fresh; a test
// that loops over cases must reset the map itself.
class BodyPhysics : public ::testing::Test {
  protected:
    FixtureMap map;
    std::vector<PlayerSoundEvent> heard;
    // Starts well above zero, so a climb time taken from it is positive and stands apart from the
    // -100 that make_body sets for no climb.
    float now = 100;

    // step builds one of these for each step, so that the time in it is current. The lambda
    // captures nothing and finds the vector through ctx.
    BodyStepEnv env() {
        BodyStepEnv e;
        e.map = map.query();
        e.now = now;
        e.sounds.ctx = &heard;
        e.sounds.play = [](void* ctx, const PlayerSoundEvent& ev) {
            static_cast<std::vector<PlayerSoundEvent>*>(ctx)->push_back(ev);
        };
        return e;
    }

    static Body make_body(glm::vec3 pos, glm::vec3 orientation = {1, 0, 0}) {
        Body p{};
        p.pos = p.eye = pos;
        p.orientation = p.orientation_smooth = orientation;
        p.alive = 1;
        p.tool = TOOL_GUN;
        p.climb_time = -100;
        return p;
    }

    void step(Body& p, int n = 1) {
        for (int i = 0; i < n; i++) {
            // The clock moves first, so a climb made in this step is stamped with the value now
            // still holds afterwards.
            now += BODY_STEP;
            if (p.alive)
                body_step_alive(p, env());
            else
                body_step_dead(p, env());
        }
    }

    // A body standing still on the floor fixture, sounds of the fall forgotten.
    Body standing(float x = 100.5f, float z = 100.5f) {
        Body p = make_body({x, FLOOR_TOP + 3, z});
        // On the floor fixture the drop is 14 - 12.25 = 1.75, and 240 steps give it 4 s to settle.
        // With no floor filled the body falls on to the bottom layer and ends up wading.
        step(p, 240);
        heard.clear();
        return p;
    }

    int count(PlayerSound s) const {
        int n = 0;
        for (const auto& e : heard) n += e.sound == s;
        return n;
    }

    // The ranges are x, height and z with both ends included, so heights 0..10 put the top face at
    // 11. A last argument of false empties cells instead.
    void flat_floor() { map.fill(0, 511, 0, 10, 0, 511); }
};

TEST_F(BodyPhysics, StandsOnAFloorAtAFixedHeight) {
    flat_floor();
    Body p = standing();
    EXPECT_FALSE(p.airborne);
    EXPECT_FALSE(p.wade);
    // pos lies 1.25 above the feet of a standing body: 11 + 1.25 = 12.25.
    EXPECT_NEAR(p.pos.y, FLOOR_TOP + 1.25f, 0.02f);
    EXPECT_FLOAT_EQ(p.velocity.y, 0);
    EXPECT_EQ(p.eye, p.pos);
    float y = p.pos.y;
    step(p, 120);
    EXPECT_FLOAT_EQ(p.pos.y, y) << "standing still stays put";
    EXPECT_TRUE(heard.empty());
}

TEST_F(BodyPhysics, LandingSoundsFollowTheFallSpeed) {
    struct Case {
        float fall_speed;
        bool wading;
        int sound; // -1 silent
    } cases[] = {
        {0.20f, false, -1},
        {0.24f, false, -1},
        {0.30f, false, PLAYER_SOUND_LAND},
        {0.58f, false, PLAYER_SOUND_LAND},
        {0.60f, false, PLAYER_SOUND_FALL_HURT},
        {0.30f, true, PLAYER_SOUND_WATER_LAND},
        {0.90f, true, PLAYER_SOUND_FALL_HURT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fall " << c.fall_speed << " wading " << c.wading);
        // A floor left from the case before would keep a wading case out of the water.
        map = FixtureMap();
        if (!c.wading) flat_floor();
        Body p = standing();
        ASSERT_EQ(bool(p.wade), c.wading);
        // Arrange for the speed after this step's gravity and drag to be the case's.
        float before = c.fall_speed * 1.0166667f - 0.016666668f;
        // A step adds 0.0166667 of gravity and then divides by 1.0166667. For 0.30, before is
        // 0.305 - 0.0166667 = 0.2883333, and the step brings it back to 0.305 / 1.0166667 = 0.30.
        p.velocity = {0.1f, -before, 0};
        step(p);
        EXPECT_FLOAT_EQ(p.velocity.y, 0);
        if (c.sound < 0) {
            EXPECT_TRUE(heard.empty());
            EXPECT_NEAR(p.velocity.x, 0.1f / (c.wading ? 1.1f : 1.0666667f), 1e-6f);
        } else {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].sound, c.sound);
            EXPECT_NEAR(p.velocity.x, 0.05f / (c.wading ? 1.1f : 1.0666667f), 1e-6f)
                << "a heard landing halves the horizontal speed";
        }
    }
}

TEST_F(BodyPhysics, LongFallHurtsOnceAndEndsStanding) {
    flat_floor();
    Body p = make_body({200.5f, 50, 200.5f});
    step(p, 240);
    EXPECT_EQ(count(PLAYER_SOUND_FALL_HURT), 1);
    // One sound in total: the hurt replaces the plain landing sound and does not join it.
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_FALSE(p.airborne);
    EXPECT_NEAR(p.pos.y, FLOOR_TOP + 1.25f, 0.02f);
}

TEST_F(BodyPhysics, JumpLeavesTheGroundAndComesBack) {
    flat_floor();
    Body p = standing();
    float ground = p.pos.y;
    p.jump = 1;
    step(p);
    EXPECT_EQ(count(PLAYER_SOUND_JUMP), 1);
    EXPECT_FALSE(p.jump);
    EXPECT_TRUE(p.airborne);
    EXPECT_GT(p.velocity.y, 0.3f);
    float top = p.pos.y;
    // The bound makes a body that never lands fail below instead of looping for ever.
    for (int i = 0; i < 120 && p.airborne; i++) {
        step(p);
        top = std::max(top, p.pos.y);
    }
    EXPECT_GT(top, ground + 1.0f);
    EXPECT_FALSE(p.airborne);
    step(p, 60);
    EXPECT_NEAR(p.pos.y, ground, 0.02f);
    EXPECT_EQ(count(PLAYER_SOUND_LAND), 1);
}

TEST_F(BodyPhysics, WadingJumpAndFriction) {
    Body p = standing();
    ASSERT_TRUE(p.wade) << "standing on the bottom layer wades";
    p.jump = 1;
    step(p);
    EXPECT_EQ(count(PLAYER_SOUND_WATER_JUMP), 1);

    // Same push, no keys: water brakes harder than the ground.
    Body wet = p;
    // p is still in its jump, so the copy gets 2 s to come down before the push.
    step(wet, 120);
    ASSERT_TRUE(wet.wade);
    wet.velocity.x = 0.2f;
    step(wet);
    // Filled only now, as both bodies share the map and the wet one had to be stepped without a
    // floor.
    flat_floor();
    Body dry = standing();
    ASSERT_FALSE(dry.wade);
    dry.velocity.x = 0.2f;
    step(dry);
    EXPECT_NEAR(wet.velocity.x, 0.2f / 1.1f, 1e-6f);
    EXPECT_NEAR(dry.velocity.x, 0.2f / 1.0666667f, 1e-6f);
}

TEST_F(BodyPhysics, WalkingDirectionsAndSpeeds) {
    flat_floor();
    struct Case {
        uint8_t keys;
        uint8_t buttons;
        glm::vec3 expect_dir; // game frame, facing +x
        // Speed gained in one step before friction divides it. Sprinting gives 1.3 times the
        // walking value, sneaking or the secondary button half, crouching 0.3. On the diagonal
        // each axis gets 0.011785, and their combined length is 0.0166667 again, so two keys push
        // no harder than one.
        float first_step_accel;
    } cases[] = {
        {PLAYER_KEY_FORWARD, 0, {1, 0, 0}, 0.016666668f},
        {PLAYER_KEY_BACKWARD, 0, {-1, 0, 0}, 0.016666668f},
        {PLAYER_KEY_LEFT, 0, {0, 0, -1}, 0.016666668f},
        {PLAYER_KEY_RIGHT, 0, {0, 0, 1}, 0.016666668f},
        {PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT, 0, {1, 0, 0}, 0.021666666f},
        {PLAYER_KEY_FORWARD | PLAYER_KEY_SNEAK, 0, {1, 0, 0}, 0.008333334f},
        {PLAYER_KEY_FORWARD, PLAYER_BUTTON_SECONDARY, {1, 0, 0}, 0.008333334f},
        {PLAYER_KEY_FORWARD | PLAYER_KEY_CROUCH, 0, {1, 0, 0}, 0.0050000004f},
        {PLAYER_KEY_FORWARD | PLAYER_KEY_RIGHT,
         0,
         {0.70710677f, 0, 0.70710677f},
         0.011785113f * 1.4142135f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.keys));
        Body p = standing();
        p.input_keys = c.keys;
        p.buttons = c.buttons;
        step(p);
        glm::vec3 v = p.velocity;
        EXPECT_NEAR(std::hypot(v.x, v.z), c.first_step_accel / 1.0666667f, 1e-6f);
        EXPECT_NEAR(v.x / std::hypot(v.x, v.z), c.expect_dir.x, 1e-5f);
        EXPECT_NEAR(v.z / std::hypot(v.x, v.z), c.expect_dir.z, 1e-5f);
    }
}

TEST_F(BodyPhysics, ClimbsAOneBlockStepOnlyWhenWalkingAndLookingAhead) {
    struct Case {
        const char* what;
        uint8_t keys;
        // A downward part of 0.436 still climbs and one of 0.6 does not, so the limit lies between
        // them.
        glm::vec3 orientation;
        bool climbs;
    } cases[] = {
        {"walking", PLAYER_KEY_FORWARD, {1, 0, 0}, true},
        {"looking down a bit", PLAYER_KEY_FORWARD, {0.9f, -0.43589f, 0}, true},
        {"sprinting", PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT, {1, 0, 0}, false},
        {"crouching", PLAYER_KEY_FORWARD | PLAYER_KEY_CROUCH, {1, 0, 0}, false},
        {"looking steeply down", PLAYER_KEY_FORWARD, {0.8f, -0.6f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map = FixtureMap();
        flat_floor();
        map.fill(110, 140, 11, 11, 0, 511); // the step: one block high from x = 110
        Body p = standing();
        float ground = p.pos.y;
        p.input_keys = c.keys;
        p.orientation = c.orientation;
        if (c.keys & PLAYER_KEY_CROUCH) p.pos.y -= 0.9f; // as entering the crouch does
        bool saw_low_eye = false;
        float climb_at = 0;
        for (int i = 0; i < 300; i++) {
            step(p);
            if (climb_at == 0 && p.climb_time > 0) climb_at = now;
            if (p.eye.y < p.pos.y - 0.5f) saw_low_eye = true;
        }
        if (c.climbs) {
            EXPECT_GT(p.pos.x, 111.5f);
            EXPECT_NEAR(p.pos.y, ground + 1, 0.05f);
            EXPECT_TRUE(saw_low_eye) << "the eye follows the climb smoothly";
            EXPECT_GT(climb_at, 0);
            EXPECT_EQ(p.eye, p.pos) << "0.25 s after the climb the eye is back";
        } else {
            // The box reaches 0.45 to each side, so the centre stops at about 109.55; the bound of
            // 109.56 leaves a little play.
            EXPECT_LT(p.pos.x, 110 - 0.44f) << "stopped at the step";
            EXPECT_EQ(p.climb_time, -100);
        }
    }
}

// A body put down by hand (a placement, a correction, a test) may have its feet exactly on
// the ground's face: the face it stands on is no step to climb.
TEST_F(BodyPhysics, TheFloorsOwnFaceIsNoStep) {
    struct Case {
        const char* what;
        uint8_t keys;
        bool step_ahead; // a one-block step from x = 110
    } cases[] = {
        {"standing still", 0, false},
        {"walking on flat ground", PLAYER_KEY_FORWARD, false},
        {"walking up to a step", PLAYER_KEY_FORWARD, true},
    };
    const float on_face = FLOOR_TOP + 1.25f;
    // Zero puts the feet exactly at 11, where a comparison of heights could take the floor for a
    // step; 0.005 is the near miss.
    for (float above : {0.0f, 0.005f})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", feet " << above << " above the face");
            map = FixtureMap();
            flat_floor();
            if (c.step_ahead) map.fill(110, 140, 11, 11, 0, 511);
            Body p = make_body({106.5f, on_face + above, 100.5f});
            p.input_keys = c.keys;
            float climbed_at = -1;
            for (int i = 0; i < 240; i++) {
                step(p);
                if (climbed_at < 0 && p.climb_time > 0) climbed_at = p.pos.x;
            }
            if (c.step_ahead) {
                // A false climb at the start would show near x = 106.5; the box meets the real
                // step with its centre near 109.55.
                EXPECT_GT(climbed_at, 109.4f) << "the climb comes at the step";
                EXPECT_NEAR(p.pos.y, on_face + above + 1, 0.01f);
            } else {
                EXPECT_EQ(p.climb_time, -100);
                EXPECT_FLOAT_EQ(p.pos.y, on_face + above) << "stays on the ground";
            }
            EXPECT_FALSE(p.airborne);
        }
}

TEST_F(BodyPhysics, ClimbHalvesTheSpeedAndRaisesTheEyeOverAQuarterSecond) {
    flat_floor();
    map.fill(102, 140, 11, 11, 0, 511);
    // The front of the box starts at 101.2 + 0.45 = 101.65, so the body has 0.35 to walk and
    // gather speed.
    Body p = standing(101.2f);
    p.input_keys = PLAYER_KEY_FORWARD;
    float before = 0;
    for (int i = 0; i < 120 && p.climb_time < 0; i++) {
        before = p.velocity.x;
        step(p);
    }
    ASSERT_GT(p.climb_time, 0);
    // Push, friction, then the halving: a speed of 0.1 before would give 0.1166667 / 1.0666667 *
    // 0.5 = 0.0546875.
    EXPECT_NEAR(p.velocity.x, (before + 0.016666668f) / 1.0666667f * 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(p.climb_time, now);
    EXPECT_NEAR(p.eye.y, p.pos.y - 1, 1e-4f) << "eye starts one block low";
    // Seven steps are 0.117 s, less than half of the 0.25 s rise, so the eye must be part of the
    // way.
    step(p, 7);
    EXPECT_GT(p.eye.y, p.pos.y - 1);
    EXPECT_LT(p.eye.y, p.pos.y);
}

TEST_F(BodyPhysics, WallHigherThanAStepStopsThePlayer) {
    flat_floor();
    map.fill(110, 140, 11, 12, 0, 511);
    Body p = standing();
    p.input_keys = PLAYER_KEY_FORWARD;
    step(p, 300);
    EXPECT_LT(p.pos.x, 110 - 0.44f);
    EXPECT_GT(p.pos.x, 109);
    EXPECT_FLOAT_EQ(p.velocity.x, 0);
}

TEST_F(BodyPhysics, MapBorderBlocksAndTheSkyDoesNot) {
    flat_floor();
    struct Case {
        // Only x and z of the position are used; standing chooses the height.
        glm::vec3 pos, orientation;
    } cases[] = {
        {{1.5f, 0, 100.5f}, {-1, 0, 0}},
        {{510.5f, 0, 100.5f}, {1, 0, 0}},
        {{100.5f, 0, 1.5f}, {0, 0, -1}},
        {{100.5f, 0, 510.5f}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Body p = standing(c.pos.x, c.pos.z);
        p.orientation = c.orientation;
        p.input_keys = PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT;
        step(p, 300);
        // The centre keeps 0.45 from each border: 0 + 0.45 on one side and 512 - 0.45 = 511.55 on
        // the other.
        EXPECT_GE(p.pos.x, 0.45f);
        EXPECT_LT(p.pos.x, 511.55f);
        EXPECT_GE(p.pos.z, 0.45f);
        EXPECT_LT(p.pos.z, 511.55f);
    }

    // A wall up to the top of the map does not reach above it.
    map.fill(120, 121, 11, 63, 0, 511);
    // At 67 the feet are at 65.75, clear of the wall's top at 64.
    Body p = make_body({118.5f, 67, 100.5f});
    p.velocity = {0.3f, 0, 0};
    p.airborne = 1;
    for (int i = 0; i < 60; i++) {
        p.velocity.y = 0; // hold it above the map
        step(p);
    }
    EXPECT_GT(p.pos.x, 122);
}

TEST_F(BodyPhysics, CrouchUnderACeilingStaysCrouched) {
    flat_floor();
    map.fill(95, 105, 13, 13, 95, 105); // two free cells above the floor: room for a crouch only
    Body p = standing();
    float ground = p.pos.y;
    MapQuery q = map.query();

    // body_crouch returns how far it moved pos.y: -0.9 going down, 0.9 standing up, and 0 when the
    // position stays.
    EXPECT_FLOAT_EQ(body_crouch(p, true, q), -0.9f);
    EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH);
    EXPECT_FLOAT_EQ(p.pos.y, ground - 0.9f);
    step(p, 30);
    EXPECT_NEAR(p.pos.y, ground - 0.9f, 0.02f) << "the crouched box rests at the same feet";

    EXPECT_FLOAT_EQ(body_crouch(p, false, q), 0);
    // The refusal shows in the key bit, which stays set although standing was asked for. The
    // returned 0 alone does not tell, as a successful change in the air gives 0 too.
    EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH) << "no room to stand";

    // q was taken before this change and still gives the new answer below, so a query reads the
    // live map.
    map.fill(95, 105, 13, 13, 95, 105, false);
    EXPECT_FLOAT_EQ(body_crouch(p, false, q), 0.9f);
    EXPECT_FALSE(p.input_keys & PLAYER_KEY_CROUCH);
    EXPECT_NEAR(p.pos.y, ground, 0.02f);
    EXPECT_NEAR(p.eye.y, ground, 0.02f);
}

TEST_F(BodyPhysics, OnlyACrouchingPlayerEntersALowTunnel) {
    flat_floor();
    map.fill(110, 140, 13, 13, 0, 511); // tunnel: two free cells between floor and ceiling
    for (bool crouch : {false, true}) {
        SCOPED_TRACE(crouch ? "crouching" : "standing");
        Body p = standing();
        // Lowers the position along with setting the key bit; the bit alone would leave the body
        // at standing height.
        if (crouch) body_crouch(p, true, map.query());
        p.input_keys |= PLAYER_KEY_FORWARD;
        step(p, 600);
        if (crouch) {
            EXPECT_GT(p.pos.x, 115);
            EXPECT_FLOAT_EQ(body_crouch(p, false, map.query()), 0);
            EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH) << "no standing up inside";
        } else {
            EXPECT_LT(p.pos.x, 110 - 0.44f);
        }
    }
}

TEST_F(BodyPhysics, CrouchInTheAirMovesTheLegsNotTheHead) {
    flat_floor();
    Body p = make_body({100.5f, 30, 100.5f});
    p.airborne = 1;
    MapQuery q = map.query();
    EXPECT_FLOAT_EQ(body_crouch(p, true, q), 0) << "airborne crouch keeps the position";
    EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH);
    EXPECT_FLOAT_EQ(p.pos.y, 30);
    EXPECT_FLOAT_EQ(body_crouch(p, false, q), 0);
    EXPECT_FALSE(p.input_keys & PLAYER_KEY_CROUCH) << "room below: legs extend";
    EXPECT_FLOAT_EQ(p.pos.y, 30);

    // Just above the floor the legs do not fit; there is room above, so it stands up.
    Body low = standing();
    body_crouch(low, true, q);
    // Set by hand while the feet are still on the floor, so the legs cannot extend 0.9 downwards
    // and the body rises from about 11.35 to 12.25 instead.
    low.airborne = 1;
    float y = low.pos.y;
    EXPECT_FLOAT_EQ(body_crouch(low, false, q), 0.9f);
    EXPECT_FLOAT_EQ(low.pos.y, y + 0.9f);

    // Against the map border the player stays crouched.
    Body edge = standing(0.2f);
    edge.input_keys |= PLAYER_KEY_CROUCH;
    EXPECT_FLOAT_EQ(body_crouch(edge, false, q), 0);
    EXPECT_TRUE(edge.input_keys & PLAYER_KEY_CROUCH);
}

TEST_F(BodyPhysics, FootstepsFollowTheGaitAndTheGround) {
    struct Case {
        const char* what;
        bool floor;
        uint8_t keys;
        PlayerSound sound;
        // Walking takes about one step each half second; sprinting, with 7 or 8 in 3 s, about one
        // each 0.4 s. Both limits are 0 for a gait that must be silent.
        int min, max; // footsteps in 3 s
    } cases[] = {
        {"walking", true, PLAYER_KEY_FORWARD, PLAYER_SOUND_FOOTSTEP, 5, 6},
        {"sprinting", true, PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT, PLAYER_SOUND_FOOTSTEP, 7, 8},
        {"sneaking", true, PLAYER_KEY_FORWARD | PLAYER_KEY_SNEAK, PLAYER_SOUND_FOOTSTEP, 0, 0},
        {"crouching", true, PLAYER_KEY_FORWARD | PLAYER_KEY_CROUCH, PLAYER_SOUND_FOOTSTEP, 0, 0},
        {"wading", false, PLAYER_KEY_FORWARD, PLAYER_SOUND_WADE, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map = FixtureMap();
        if (c.floor) flat_floor();
        Body p = standing();
        p.input_keys = c.keys;
        uint8_t phase = p.step_phase;
        int toggles = 0;
        for (int i = 0; i < 180; i++) {
            step(p);
            // Counts changes of phase, which go on in the silent gaits too, so the animation does
            // not depend on a sound being played.
            toggles += p.step_phase != phase;
            phase = p.step_phase;
        }
        int n = count(c.sound);
        EXPECT_GE(n, c.min);
        EXPECT_LE(n, c.max);
        EXPECT_EQ(int(heard.size()), n) << "no other sounds";
        EXPECT_GE(toggles, 5) << "the walking animation runs in every gait";
        for (const auto& e : heard) EXPECT_TRUE(e.attached) << "remote footsteps follow the player";
    }
}

TEST_F(BodyPhysics, LocalPlayersOwnSoundsArePlayedWithoutPosition) {
    flat_floor();
    Body p = standing();
    BodyStepEnv e = env();
    // step builds its own environment without these flags, so this test calls the movement
    // directly.
    e.local = e.first_person = true;
    p.jump = 1;
    body_step_alive(p, e);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].local);
    EXPECT_FALSE(heard[0].attached);
}

TEST_F(BodyPhysics, DeadBodyBouncesInAPit) {
    flat_floor();
    map.fill(90, 110, 5, 10, 90, 110, false); // pit down to height 4
    Body p = make_body({100.5f, 9, 100.5f});
    p.alive = 0;
    p.velocity = {0.05f, 0, 0.02f};
    float lowest = p.pos.y;
    bool bounced = false;
    for (int i = 0; i < 200; i++) {
        glm::vec3 v = p.velocity;
        glm::vec3 before = p.pos;
        step(p);
        lowest = std::min(lowest, p.pos.y);
        // The step that hits leaves the position alone and only turns the velocity. A body at rest
        // also keeps its position, so only the first hit is compared.
        if (p.pos == before && !bounced) {
            bounced = true;
            // Gravity comes first: a speed of -0.1 becomes -0.1166667 and turns into 0.1166667 *
            // 0.36 = 0.042. The living body's drag of 1.0166667 plays no part here.
            float vy = v.y - 0.016666668f;
            EXPECT_FLOAT_EQ(p.velocity.x, v.x * 0.36f);
            EXPECT_FLOAT_EQ(p.velocity.y, -vy * 0.36f);
            EXPECT_FLOAT_EQ(p.velocity.z, v.z * 0.36f);
            EXPECT_LT(vy, 0) << "it hit the ground falling";
        }
    }
    EXPECT_TRUE(bounced);
    // A dead body has no 1.25 of height below pos, so pos itself comes down to about 5.
    EXPECT_GT(lowest, 5 - 0.1f) << "never sinks into the pit's floor";
    EXPECT_LT(lowest, 5.2f);
}

TEST_F(BodyPhysics, HostileNumbersNeitherCrashNorEscape) {
    flat_floor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const glm::vec3 bad[] = {{nan, nan, nan},  {inf, -inf, inf}, {1e30f, -1e30f, 1e30f},
                             {-1e9f, 1e9f, 3}, {256, nan, 256},  {0, 0, 0}};
    // The six positions, speeds and directions, alive and dead, make 6 * 6 * 6 * 2 = 432 bodies.
    // No value is checked here: a body passes when its calls return.
    for (glm::vec3 pos : bad)
        for (glm::vec3 vel : bad)
            for (glm::vec3 dir : bad)
                for (uint8_t alive : {0, 1}) {
                    Body p = make_body(pos, dir);
                    p.velocity = vel;
                    p.alive = alive;
                    p.input_keys = 0xFF;
                    p.buttons = 3;
                    p.jump = 1;
                    step(p, 3);
                    body_crouch(p, false, map.query());
                    body_crouch(p, true, map.query());
                }

    // A finite player keeps finite numbers whatever its orientation says.
    for (glm::vec3 dir : bad) {
        // Starts from rest on the floor, so a NaN or infinity found afterwards can only have come
        // from the orientation. The list also holds a zero direction, which has no length to
        // divide by.
        Body p = standing();
        p.orientation = dir;
        p.input_keys = PLAYER_KEY_FORWARD | PLAYER_KEY_LEFT;
        step(p, 30);
        EXPECT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z));
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.z));
    }
}

} // namespace
