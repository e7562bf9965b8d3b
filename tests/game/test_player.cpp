#include "fixture_map.h"

#include "game/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float FLOOR_TOP = 11; // the floor fixture fills heights 0..10

class PlayerPhysics : public ::testing::Test {
  protected:
    FixtureMap map;
    std::vector<PlayerSoundEvent> heard;
    float now = 100;

    PlayerStepEnv env() {
        PlayerStepEnv e;
        e.map = map.query();
        e.now = now;
        e.sounds.ctx = &heard;
        e.sounds.play = [](void* ctx, const PlayerSoundEvent& ev) {
            static_cast<std::vector<PlayerSoundEvent>*>(ctx)->push_back(ev);
        };
        return e;
    }

    static Player make_player(glm::vec3 pos, glm::vec3 orientation = {1, 0, 0}) {
        Player p{};
        p.pos = p.eye = pos;
        p.orientation = p.orientation_smooth = orientation;
        p.alive = p.connected = 1;
        p.tool = TOOL_GUN;
        p.climb_time = -100;
        return p;
    }

    void step(Player& p, int n = 1) {
        for (int i = 0; i < n; i++) {
            now += PLAYER_STEP;
            if (p.alive)
                player_step_alive(p, env());
            else
                player_step_dead(p, env());
        }
    }

    // A player standing still on the floor fixture, sounds of the fall forgotten.
    Player standing(float x = 100.5f, float z = 100.5f) {
        Player p = make_player({x, FLOOR_TOP + 3, z});
        step(p, 240);
        heard.clear();
        return p;
    }

    int count(PlayerSound s) const {
        int n = 0;
        for (const auto& e : heard) n += e.sound == s;
        return n;
    }

    void flat_floor() { map.fill(0, 511, 0, 10, 0, 511); }
};

TEST_F(PlayerPhysics, StandsOnAFloorAtAFixedHeight) {
    flat_floor();
    Player p = standing();
    EXPECT_FALSE(p.airborne);
    EXPECT_FALSE(p.wade);
    EXPECT_NEAR(p.pos.y, FLOOR_TOP + 1.25f, 0.02f);
    EXPECT_FLOAT_EQ(p.velocity.y, 0);
    EXPECT_EQ(p.eye, p.pos);
    float y = p.pos.y;
    step(p, 120);
    EXPECT_FLOAT_EQ(p.pos.y, y) << "standing still stays put";
    EXPECT_TRUE(heard.empty());
}

TEST_F(PlayerPhysics, LandingSoundsFollowTheFallSpeed) {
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
        map = FixtureMap();
        if (!c.wading) flat_floor();
        Player p = standing();
        ASSERT_EQ(bool(p.wade), c.wading);
        // Arrange for the speed after this step's gravity and drag to be the case's.
        float before = c.fall_speed * 1.0166667f - 0.016666668f;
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

TEST_F(PlayerPhysics, LongFallHurtsOnceAndEndsStanding) {
    flat_floor();
    Player p = make_player({200.5f, 50, 200.5f});
    step(p, 240);
    EXPECT_EQ(count(PLAYER_SOUND_FALL_HURT), 1);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_FALSE(p.airborne);
    EXPECT_NEAR(p.pos.y, FLOOR_TOP + 1.25f, 0.02f);
}

TEST_F(PlayerPhysics, JumpLeavesTheGroundAndComesBack) {
    flat_floor();
    Player p = standing();
    float ground = p.pos.y;
    p.jump = 1;
    step(p);
    EXPECT_EQ(count(PLAYER_SOUND_JUMP), 1);
    EXPECT_FALSE(p.jump);
    EXPECT_TRUE(p.airborne);
    EXPECT_GT(p.velocity.y, 0.3f);
    float top = p.pos.y;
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

TEST_F(PlayerPhysics, WadingJumpAndFriction) {
    Player p = standing();
    ASSERT_TRUE(p.wade) << "standing on the bottom layer wades";
    p.jump = 1;
    step(p);
    EXPECT_EQ(count(PLAYER_SOUND_WATER_JUMP), 1);

    // Same push, no keys: water brakes harder than the ground.
    Player wet = p;
    step(wet, 120);
    ASSERT_TRUE(wet.wade);
    wet.velocity.x = 0.2f;
    step(wet);
    flat_floor();
    Player dry = standing();
    ASSERT_FALSE(dry.wade);
    dry.velocity.x = 0.2f;
    step(dry);
    EXPECT_NEAR(wet.velocity.x, 0.2f / 1.1f, 1e-6f);
    EXPECT_NEAR(dry.velocity.x, 0.2f / 1.0666667f, 1e-6f);
}

TEST_F(PlayerPhysics, WalkingDirectionsAndSpeeds) {
    flat_floor();
    struct Case {
        uint8_t keys;
        uint8_t buttons;
        glm::vec3 expect_dir; // game frame, facing +x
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
        Player p = standing();
        p.input_keys = c.keys;
        p.buttons = c.buttons;
        step(p);
        glm::vec3 v = p.velocity;
        EXPECT_NEAR(std::hypot(v.x, v.z), c.first_step_accel / 1.0666667f, 1e-6f);
        EXPECT_NEAR(v.x / std::hypot(v.x, v.z), c.expect_dir.x, 1e-5f);
        EXPECT_NEAR(v.z / std::hypot(v.x, v.z), c.expect_dir.z, 1e-5f);
    }
}

TEST_F(PlayerPhysics, ClimbsAOneBlockStepOnlyWhenWalkingAndLookingAhead) {
    struct Case {
        const char* what;
        uint8_t keys;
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
        Player p = standing();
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
            EXPECT_LT(p.pos.x, 110 - 0.44f) << "stopped at the step";
            EXPECT_EQ(p.climb_time, -100);
        }
    }
}

// A body put down by hand (a placement, a correction, a test) may have its feet exactly on
// the ground's face: the face it stands on is no step to climb.
TEST_F(PlayerPhysics, TheFloorsOwnFaceIsNoStep) {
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
    for (float above : {0.0f, 0.005f})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", feet " << above << " above the face");
            map = FixtureMap();
            flat_floor();
            if (c.step_ahead) map.fill(110, 140, 11, 11, 0, 511);
            Player p = make_player({106.5f, on_face + above, 100.5f});
            p.input_keys = c.keys;
            float climbed_at = -1;
            for (int i = 0; i < 240; i++) {
                step(p);
                if (climbed_at < 0 && p.climb_time > 0) climbed_at = p.pos.x;
            }
            if (c.step_ahead) {
                EXPECT_GT(climbed_at, 109.4f) << "the climb comes at the step";
                EXPECT_NEAR(p.pos.y, on_face + above + 1, 0.01f);
            } else {
                EXPECT_EQ(p.climb_time, -100);
                EXPECT_FLOAT_EQ(p.pos.y, on_face + above) << "stays on the ground";
            }
            EXPECT_FALSE(p.airborne);
        }
}

TEST_F(PlayerPhysics, ClimbHalvesTheSpeedAndRaisesTheEyeOverAQuarterSecond) {
    flat_floor();
    map.fill(102, 140, 11, 11, 0, 511);
    Player p = standing(101.2f);
    p.input_keys = PLAYER_KEY_FORWARD;
    float before = 0;
    for (int i = 0; i < 120 && p.climb_time < 0; i++) {
        before = p.velocity.x;
        step(p);
    }
    ASSERT_GT(p.climb_time, 0);
    EXPECT_NEAR(p.velocity.x, (before + 0.016666668f) / 1.0666667f * 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(p.climb_time, now);
    EXPECT_NEAR(p.eye.y, p.pos.y - 1, 1e-4f) << "eye starts one block low";
    step(p, 7);
    EXPECT_GT(p.eye.y, p.pos.y - 1);
    EXPECT_LT(p.eye.y, p.pos.y);
}

TEST_F(PlayerPhysics, WallHigherThanAStepStopsThePlayer) {
    flat_floor();
    map.fill(110, 140, 11, 12, 0, 511);
    Player p = standing();
    p.input_keys = PLAYER_KEY_FORWARD;
    step(p, 300);
    EXPECT_LT(p.pos.x, 110 - 0.44f);
    EXPECT_GT(p.pos.x, 109);
    EXPECT_FLOAT_EQ(p.velocity.x, 0);
}

TEST_F(PlayerPhysics, MapBorderBlocksAndTheSkyDoesNot) {
    flat_floor();
    struct Case {
        glm::vec3 pos, orientation;
    } cases[] = {
        {{1.5f, 0, 100.5f}, {-1, 0, 0}},
        {{510.5f, 0, 100.5f}, {1, 0, 0}},
        {{100.5f, 0, 1.5f}, {0, 0, -1}},
        {{100.5f, 0, 510.5f}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Player p = standing(c.pos.x, c.pos.z);
        p.orientation = c.orientation;
        p.input_keys = PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT;
        step(p, 300);
        EXPECT_GE(p.pos.x, 0.45f);
        EXPECT_LT(p.pos.x, 511.55f);
        EXPECT_GE(p.pos.z, 0.45f);
        EXPECT_LT(p.pos.z, 511.55f);
    }

    // A wall up to the top of the map does not reach above it.
    map.fill(120, 121, 11, 63, 0, 511);
    Player p = make_player({118.5f, 67, 100.5f});
    p.velocity = {0.3f, 0, 0};
    p.airborne = 1;
    for (int i = 0; i < 60; i++) {
        p.velocity.y = 0; // hold it above the map
        step(p);
    }
    EXPECT_GT(p.pos.x, 122);
}

TEST_F(PlayerPhysics, CrouchUnderACeilingStaysCrouched) {
    flat_floor();
    map.fill(95, 105, 13, 13, 95, 105); // two free cells above the floor: room for a crouch only
    Player p = standing();
    float ground = p.pos.y;
    MapQuery q = map.query();

    EXPECT_FLOAT_EQ(player_crouch(p, true, q), -0.9f);
    EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH);
    EXPECT_FLOAT_EQ(p.pos.y, ground - 0.9f);
    step(p, 30);
    EXPECT_NEAR(p.pos.y, ground - 0.9f, 0.02f) << "the crouched box rests at the same feet";

    EXPECT_FLOAT_EQ(player_crouch(p, false, q), 0);
    EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH) << "no room to stand";

    map.fill(95, 105, 13, 13, 95, 105, false);
    EXPECT_FLOAT_EQ(player_crouch(p, false, q), 0.9f);
    EXPECT_FALSE(p.input_keys & PLAYER_KEY_CROUCH);
    EXPECT_NEAR(p.pos.y, ground, 0.02f);
    EXPECT_NEAR(p.eye.y, ground, 0.02f);
}

TEST_F(PlayerPhysics, OnlyACrouchingPlayerEntersALowTunnel) {
    flat_floor();
    map.fill(110, 140, 13, 13, 0, 511); // tunnel: two free cells between floor and ceiling
    for (bool crouch : {false, true}) {
        SCOPED_TRACE(crouch ? "crouching" : "standing");
        Player p = standing();
        if (crouch) player_crouch(p, true, map.query());
        p.input_keys |= PLAYER_KEY_FORWARD;
        step(p, 600);
        if (crouch) {
            EXPECT_GT(p.pos.x, 115);
            EXPECT_FLOAT_EQ(player_crouch(p, false, map.query()), 0);
            EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH) << "no standing up inside";
        } else {
            EXPECT_LT(p.pos.x, 110 - 0.44f);
        }
    }
}

TEST_F(PlayerPhysics, CrouchInTheAirMovesTheLegsNotTheHead) {
    flat_floor();
    Player p = make_player({100.5f, 30, 100.5f});
    p.airborne = 1;
    MapQuery q = map.query();
    EXPECT_FLOAT_EQ(player_crouch(p, true, q), 0) << "airborne crouch keeps the position";
    EXPECT_TRUE(p.input_keys & PLAYER_KEY_CROUCH);
    EXPECT_FLOAT_EQ(p.pos.y, 30);
    EXPECT_FLOAT_EQ(player_crouch(p, false, q), 0);
    EXPECT_FALSE(p.input_keys & PLAYER_KEY_CROUCH) << "room below: legs extend";
    EXPECT_FLOAT_EQ(p.pos.y, 30);

    // Just above the floor the legs do not fit; there is room above, so it stands up.
    Player low = standing();
    player_crouch(low, true, q);
    low.airborne = 1;
    float y = low.pos.y;
    EXPECT_FLOAT_EQ(player_crouch(low, false, q), 0.9f);
    EXPECT_FLOAT_EQ(low.pos.y, y + 0.9f);

    // Against the map border the player stays crouched.
    Player edge = standing(0.2f);
    edge.input_keys |= PLAYER_KEY_CROUCH;
    EXPECT_FLOAT_EQ(player_crouch(edge, false, q), 0);
    EXPECT_TRUE(edge.input_keys & PLAYER_KEY_CROUCH);
}

TEST_F(PlayerPhysics, FootstepsFollowTheGaitAndTheGround) {
    struct Case {
        const char* what;
        bool floor;
        uint8_t keys;
        PlayerSound sound;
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
        Player p = standing();
        p.input_keys = c.keys;
        uint8_t phase = p.step_phase;
        int toggles = 0;
        for (int i = 0; i < 180; i++) {
            step(p);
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

TEST_F(PlayerPhysics, LocalPlayersOwnSoundsArePlayedWithoutPosition) {
    flat_floor();
    Player p = standing();
    PlayerStepEnv e = env();
    e.local = e.first_person = true;
    p.jump = 1;
    player_step_alive(p, e);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].local);
    EXPECT_FALSE(heard[0].attached);
}

TEST_F(PlayerPhysics, DeadBodyBouncesInAPit) {
    flat_floor();
    map.fill(90, 110, 5, 10, 90, 110, false); // pit down to height 4
    Player p = make_player({100.5f, 9, 100.5f});
    p.alive = 0;
    p.velocity = {0.05f, 0, 0.02f};
    float lowest = p.pos.y;
    bool bounced = false;
    for (int i = 0; i < 200; i++) {
        glm::vec3 v = p.velocity;
        glm::vec3 before = p.pos;
        step(p);
        lowest = std::min(lowest, p.pos.y);
        if (p.pos == before && !bounced) {
            bounced = true;
            float vy = v.y - 0.016666668f;
            EXPECT_FLOAT_EQ(p.velocity.x, v.x * 0.36f);
            EXPECT_FLOAT_EQ(p.velocity.y, -vy * 0.36f);
            EXPECT_FLOAT_EQ(p.velocity.z, v.z * 0.36f);
            EXPECT_LT(vy, 0) << "it hit the ground falling";
        }
    }
    EXPECT_TRUE(bounced);
    EXPECT_GT(lowest, 5 - 0.1f) << "never sinks into the pit's floor";
    EXPECT_LT(lowest, 5.2f);
}

TEST_F(PlayerPhysics, HostileNumbersNeitherCrashNorEscape) {
    flat_floor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const glm::vec3 bad[] = {{nan, nan, nan},  {inf, -inf, inf}, {1e30f, -1e30f, 1e30f},
                             {-1e9f, 1e9f, 3}, {256, nan, 256},  {0, 0, 0}};
    for (glm::vec3 pos : bad)
        for (glm::vec3 vel : bad)
            for (glm::vec3 dir : bad)
                for (uint8_t alive : {0, 1}) {
                    Player p = make_player(pos, dir);
                    p.velocity = vel;
                    p.alive = alive;
                    p.input_keys = 0xFF;
                    p.buttons = 3;
                    p.jump = 1;
                    step(p, 3);
                    player_crouch(p, false, map.query());
                    player_crouch(p, true, map.query());
                }

    // A finite player keeps finite numbers whatever its orientation says.
    for (glm::vec3 dir : bad) {
        Player p = standing();
        p.orientation = dir;
        p.input_keys = PLAYER_KEY_FORWARD | PLAYER_KEY_LEFT;
        step(p, 30);
        EXPECT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z));
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.z));
    }
}

TEST(Players, ResetFreesEverySlot) {
    players[7].connected = players[7].alive = 1;
    players[7].tool = TOOL_SPADE;
    players[7].kills = 12;
    players[7].velocity = {1, 2, 3};
    players[7].input_keys = 0xFF;
    players[255].color[0] = 1;
    players_reset();
    for (const Player& p : players) {
        EXPECT_FALSE(p.connected);
        EXPECT_FALSE(p.alive);
        EXPECT_EQ(p.tool, TOOL_GUN);
        EXPECT_EQ(p.kills, 0);
        EXPECT_EQ(p.velocity, glm::vec3(0));
        EXPECT_EQ(p.input_keys, 0);
        EXPECT_EQ(p.color[0], 111);
        EXPECT_EQ(p.color[2], 111);
    }
}

TEST(Players, SpawnSetsTheSlotAndSupplies) {
    Player p{};
    p.velocity = {1, 1, 1};
    p.input_keys = 0xFF;
    p.jump = p.airborne = 1;
    p.tool = TOOL_SPADE;
    player_spawn(p, 1, WEAPON_SMG, {10, 20, 30}, "a name far longer than sixteen");
    EXPECT_TRUE(p.connected && p.alive);
    EXPECT_EQ(p.velocity, glm::vec3(0));
    EXPECT_EQ(p.input_keys, 0);
    EXPECT_FALSE(p.jump || p.airborne);
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.pos, glm::vec3(10, 20, 30));
    EXPECT_STREQ(p.name, "a name far longe");
    EXPECT_EQ(p.orientation, glm::vec3(-1, 0, 0));
    EXPECT_EQ(p.ammo, 30);
    EXPECT_EQ(p.ammo_reserve, 120u);
    player_spawn(p, 0, 7, {std::nanf(""), 0, 0}, nullptr);
    EXPECT_EQ(p.pos, glm::vec3(10, 20, 30)) << "an unusable position is not taken";
    EXPECT_EQ(p.orientation, glm::vec3(1, 0, 0));
    EXPECT_EQ(p.ammo, 0);

    LocalPlayer local{};
    local_player_spawn(local, WEAPON_SHOTGUN);
    EXPECT_EQ(local.health, 100);
    EXPECT_EQ(local.blocks, 50);
    EXPECT_EQ(local.grenades, 3);
    EXPECT_EQ(local.ammo, 6);
    EXPECT_EQ(local.ammo_reserve, 48);
    EXPECT_EQ(local.tool_previous, TOOL_GUN);
}

TEST(Players, WeaponTable) {
    EXPECT_STREQ(weapon_name(0), "Rifle");
    EXPECT_EQ(weapon_magazine(1), 30);
    EXPECT_EQ(weapon_reserve(2), 48);
    EXPECT_EQ(weapon_magazine(3), 0);
    EXPECT_EQ(weapon_reserve(255), 0);
    EXPECT_EQ(weapon_reserve(-1), 0);
    EXPECT_STREQ(player_sound_file(PLAYER_SOUND_WADE, 7), "wav/wade4.wav");
    EXPECT_STREQ(player_sound_file(PLAYER_SOUND_FALL_HURT, 0), "wav/fallhurt.wav");
}

TEST(Players, PhysicsStepRunsConnectedSlotsOnly) {
    FixtureMap map;
    players_reset();
    local_player.id = 3;
    for (int id : {3, 4}) {
        players[id] = Player{};
        players[id].connected = players[id].alive = 1;
        players[id].pos = {100.5f, 30, 100.5f};
        players[id].orientation = {1, 0, 0};
    }
    players[5].pos = {100.5f, 30, 100.5f}; // free slot
    static int local_sounds;
    local_sounds = 0;
    game_seams.player_sound = [](const PlayerSoundEvent& e) {
        if (e.local) ++local_sounds;
    };
    players[3].jump = players[4].jump = 1;
    player_physics_step(map.query(), 10, true);
    EXPECT_EQ(local_sounds, 1) << "only the local player's own jump is local";
    EXPECT_GT(players[3].pos.y, 30);
    EXPECT_GT(players[4].pos.y, 30);
    EXPECT_FLOAT_EQ(players[5].pos.y, 30);
    game_seams_reset();
}

TEST(Players, RemoteCorrections) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        glm::vec3 held, sent, expect;
    } cases[] = {
        {{10, 20, 30}, {10.05f, 20.05f, 30}, {10, 20, 30}}, // within 0.1: kept
        {{10, 20, 30}, {10.2f, 20, 30}, {10.2f, 20, 30}},   // moved: replaced
        {{10, 20, 30}, {nan, 20, 30}, {10, 20, 30}},        // unusable update: dropped
        {{nan, nan, nan}, {10, 20, 30}, {10, 20, 30}},      // unusable position: replaced
    };
    for (const Case& c : cases) {
        Player p{};
        p.pos = c.held;
        p.orientation = {1, 0, 0};
        player_remote_update(p, c.sent, {0, 0, 1});
        EXPECT_EQ(p.pos, c.expect);
        EXPECT_EQ(p.orientation, glm::vec3(0, 0, 1));
    }
    Player p{};
    p.orientation = {1, 0, 0};
    player_remote_update(p, {1, 1, 1}, {nan, 0, 0});
    EXPECT_EQ(p.orientation, glm::vec3(1, 0, 0));
}

TEST(Players, SmoothedOrientationConvergesAtAnyStep) {
    players_reset();
    local_player.id = 0;
    for (int id : {0, 1}) {
        players[id].connected = 1;
        players[id].orientation = {0, 0, 1};
        players[id].orientation_smooth = {1, 0, 0};
    }
    for (float step : {1.0f / 60, 1.0f / 240}) {
        players[1].orientation_smooth = {1, 0, 0};
        players_smooth_orientation(step);
        if (step == 1.0f / 60) {
            EXPECT_NEAR(players[1].orientation_smooth.x, 0.9f, 1e-6f);
            EXPECT_NEAR(players[1].orientation_smooth.z, 0.1f, 1e-6f);
        }
        for (int i = 0; i < 2000; i++) players_smooth_orientation(step);
        EXPECT_NEAR(players[1].orientation_smooth.z, 1, 1e-4f);
        EXPECT_NEAR(players[1].orientation_smooth.x, 0, 1e-4f);
    }
    EXPECT_EQ(players[0].orientation_smooth, glm::vec3(1, 0, 0))
        << "the local player is not smoothed";
}

TEST(Players, ToolChangesAwayFromWhatCannotBeUsed) {
    struct Case {
        uint8_t tool;
        int grenades, ammo, reserve, blocks;
        uint8_t expect, previous;
    } cases[] = {
        {TOOL_GRENADE, 0, 5, 0, 50, TOOL_GUN, TOOL_GRENADE},
        {TOOL_GRENADE, 0, 0, 0, 50, TOOL_BLOCK, TOOL_GUN},
        {TOOL_GRENADE, 0, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 3, 0, 0, 10, TOOL_BLOCK, TOOL_GUN},
        {TOOL_GUN, 3, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 3, 0, 1, 0, TOOL_GUN, 99},
        {TOOL_BLOCK, 3, 5, 5, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_SPADE, 0, 0, 0, 0, TOOL_SPADE, 99},
        {TOOL_GRENADE, 1, 0, 0, 0, TOOL_GRENADE, 99},
    };
    for (const Case& c : cases) {
        Player p{};
        p.tool = c.tool;
        p.buttons = PLAYER_BUTTON_PRIMARY;
        LocalPlayer local{};
        local.grenades = uint8_t(c.grenades);
        local.ammo = c.ammo;
        local.ammo_reserve = c.reserve;
        local.blocks = uint8_t(c.blocks);
        local.tool_previous = 99;
        bool changed = player_tool_check(p, local, 50);
        EXPECT_EQ(p.tool, c.expect);
        EXPECT_EQ(local.tool_previous, c.previous);
        EXPECT_EQ(changed, c.expect != c.tool);
        if (changed) {
            EXPECT_FLOAT_EQ(p.tool_time, 50.3f);
            EXPECT_TRUE(p.item_show);
            EXPECT_FLOAT_EQ(p.item_show_time, 50);
            EXPECT_FLOAT_EQ(p.primary_time, 50.8f);
            EXPECT_FLOAT_EQ(p.secondary_time, 0) << "only held buttons wait";
        }
    }
}

class LocalControl : public PlayerPhysics {
  protected:
    LocalPlayer local{};
    void SetUp() override {
        flat_floor();
        local.grenades = 3;
        local.blocks = 50;
        local.ammo = 10;
        local.ammo_reserve = 50;
    }
};

TEST_F(LocalControl, KeysButtonsAndJumpRequest) {
    Player p = standing();
    PlayerControls in{};
    in.forward = in.right = in.sprint = in.jump = true;
    in.mouse_left = in.mouse_right = true;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_EQ(p.input_keys,
              PLAYER_KEY_FORWARD | PLAYER_KEY_RIGHT | PLAYER_KEY_SPRINT | PLAYER_KEY_JUMP);
    EXPECT_TRUE(p.jump);
    EXPECT_EQ(p.buttons, PLAYER_BUTTON_PRIMARY) << "the gun's aim is toggled elsewhere";

    p.tool = TOOL_BLOCK;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_EQ(p.buttons, PLAYER_BUTTON_PRIMARY | PLAYER_BUTTON_SECONDARY);

    p.tool = TOOL_GUN;
    in.hold_down_sights = true;
    in.sprint = false;
    p.item_show = 0;
    p.sprint_time = now - 1;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_TRUE(p.buttons & PLAYER_BUTTON_SECONDARY) << "holding down sights follows the button";
    in.mouse_right = false;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FALSE(p.buttons & PLAYER_BUTTON_SECONDARY);

    // No jump request in the air.
    p.jump = 0;
    p.airborne = 1;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FALSE(p.jump);

    // Chat input stops the player but keeps the crouch.
    p.airborne = 0;
    in.crouch = true;
    player_local_control(p, local, in, map.query(), now);
    ASSERT_TRUE(p.input_keys & PLAYER_KEY_CROUCH);
    in.chat_open = true;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_EQ(p.input_keys, PLAYER_KEY_CROUCH);
    EXPECT_EQ(p.buttons, 0);
}

TEST_F(LocalControl, CrouchMovesTheFirstPersonEyeHeight) {
    Player p = standing();
    local.eye_height = 5;
    PlayerControls in{};
    in.crouch = true;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FLOAT_EQ(local.eye_height, 4.1f);
    in.crouch = false;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FLOAT_EQ(local.eye_height, 5);
}

TEST_F(LocalControl, ItemIsRaisedAfterSprinting) {
    Player p = standing();
    PlayerControls in{};
    in.sprint = true;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FLOAT_EQ(p.sprint_time, now);
    EXPECT_FALSE(p.item_show);
    in.sprint = false;
    player_local_control(p, local, in, map.query(), now + 0.1f);
    EXPECT_TRUE(p.item_show);
    EXPECT_FLOAT_EQ(p.item_show_time, now + 0.1f);

    Player q = standing();
    q.sprint_time = now - 1;
    player_local_control(q, local, in, map.query(), now);
    EXPECT_FALSE(q.item_show) << "long after sprinting nothing is raised";
}

} // namespace
