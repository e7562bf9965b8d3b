/*
 * Checks the player rules on loose Player and LocalPlayer values and on the shared game.players
 * table: reset, spawn, weapon numbers, physics, corrections, smoothing, tool changes and local
 * controls. The tests that use the shared table call game_map_reset, so slots written by one test
 * do not leak into the next. The LocalControl tests keep their own map, clock and LocalPlayer
 * instead; there a player is first settled on the floor by body_step_alive and then handed to
 * player_local_control, and the checks read what that call changed in either of the two
 * structures.
 */
#include "../support/fixture_map.h"
#include "game/state.h"

#include "game/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Players, ResetFreesEverySlot) {
    game.players[7].connected = game.players[7].alive = 1;
    game.players[7].tool = TOOL_SPADE;
    game.players[7].kills = 12;
    game.players[7].velocity = {1, 2, 3};
    game.players[7].input_keys = 0xFF;
    game.players[255].color[0] = 1;
    game_map_reset();
    // The loop walks the whole table, so slots that were never written must hold the same defaults
    // as the two changed above.
    for (const Player& p : game.players) {
        EXPECT_FALSE(p.connected);
        EXPECT_FALSE(p.alive);
        EXPECT_EQ(p.tool, TOOL_GUN);
        EXPECT_EQ(p.kills, 0);
        EXPECT_EQ(p.velocity, glm::vec3(0));
        EXPECT_EQ(p.input_keys, 0);
        // A freed slot is not all zeros: its colour returns to 111, so merely clearing the memory
        // would fail here.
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
    // Sixteen characters are kept and the rest is cut off, so the last word loses its final
    // letter.
    EXPECT_STREQ(p.name, "a name far longe");
    // The team decides the first view direction: team 1 looks along -x, and team 0, spawned below,
    // along +x.
    EXPECT_EQ(p.orientation, glm::vec3(-1, 0, 0));
    EXPECT_EQ(p.ammo, 30);
    EXPECT_EQ(p.ammo_reserve, 120u);
    // One call with three odd arguments: weapon 7 has no table entry and gives no ammo, the NaN
    // position leaves the one from the first spawn, and the null name must be accepted.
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
    // Indexes past either end of the table, negative ones included, give 0 and must not read
    // outside it.
    EXPECT_EQ(weapon_magazine(3), 0);
    EXPECT_EQ(weapon_reserve(255), 0);
    EXPECT_EQ(weapon_reserve(-1), 0);
    EXPECT_STREQ(player_sound_file(PLAYER_SOUND_WADE, 7), "wav/wade4.wav");
    EXPECT_STREQ(player_sound_file(PLAYER_SOUND_FALL_HURT, 0), "wav/fallhurt.wav");
}

TEST(Players, PhysicsStepRunsConnectedSlotsOnly) {
    FixtureMap map;
    game_map_reset();
    game.local.slot = 3;
    // Both slots get the same start and the same jump, so being game.local.slot is all that tells
    // them apart.
    for (int id : {3, 4}) {
        game.players[id] = Player{};
        game.players[id].connected = game.players[id].alive = 1;
        game.players[id].pos = {100.5f, 30, 100.5f};
        game.players[id].orientation = {1, 0, 0};
    }
    // The reset left this slot unconnected. It hangs in the air at 30, so a single step of gravity
    // would show in its height.
    game.players[5].pos = {100.5f, 30, 100.5f}; // free slot
    // The hook's lambda captures nothing and so can only reach a local that is static. It is
    // zeroed by hand because a static keeps its value if the test runs again in the same process.
    static int local_sounds;
    local_sounds = 0;
    game_seams.player_sound = [](const PlayerSoundEvent& e) {
        if (e.local) ++local_sounds;
    };
    game.players[3].jump = game.players[4].jump = 1;
    player_physics_step(map.query(), 10, true);
    EXPECT_EQ(local_sounds, 1) << "only the local player's own jump is local";
    EXPECT_GT(game.players[3].pos.y, 30);
    EXPECT_GT(game.players[4].pos.y, 30);
    EXPECT_FLOAT_EQ(game.players[5].pos.y, 30);
    // The hook is global and would go on counting events raised by later tests.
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
        // Position and orientation are judged apart: the new orientation is taken even in the case
        // whose NaN position is dropped.
        EXPECT_EQ(p.orientation, glm::vec3(0, 0, 1));
    }
    // The other way round, a NaN in the orientation leaves the old one in place.
    Player p{};
    p.orientation = {1, 0, 0};
    player_remote_update(p, {1, 1, 1}, {nan, 0, 0});
    EXPECT_EQ(p.orientation, glm::vec3(1, 0, 0));
}

TEST(Players, SmoothedOrientationConvergesAtAnyStep) {
    game_map_reset();
    game.local.slot = 0;
    for (int id : {0, 1}) {
        game.players[id].connected = 1;
        game.players[id].orientation = {0, 0, 1};
        game.players[id].orientation_smooth = {1, 0, 0};
    }
    for (float step : {1.0f / 60, 1.0f / 240}) {
        // Each step length starts again from the far side; without this the second pass would
        // begin already converged and prove nothing.
        game.players[1].orientation_smooth = {1, 0, 0};
        players_smooth_orientation(step);
        // One step of 1/60 closes a tenth of the gap on each axis: x goes from 1 to 0.9 and z from
        // 0 to 0.1. The result is a plain blend, not brought back to unit length.
        if (step == 1.0f / 60) {
            EXPECT_NEAR(game.players[1].orientation_smooth.x, 0.9f, 1e-6f);
            EXPECT_NEAR(game.players[1].orientation_smooth.z, 0.1f, 1e-6f);
        }
        for (int i = 0; i < 2000; i++) players_smooth_orientation(step);
        EXPECT_NEAR(game.players[1].orientation_smooth.z, 1, 1e-4f);
        EXPECT_NEAR(game.players[1].orientation_smooth.x, 0, 1e-4f);
    }
    // Slot 0 was given a smoothed direction different from its orientation, so any smoothing of it
    // would have moved this value.
    EXPECT_EQ(game.players[0].orientation_smooth, glm::vec3(1, 0, 0))
        << "the local player is not smoothed";
}

TEST(Players, ToolChangesAwayFromWhatCannotBeUsed) {
    // The rows spell out the fallback order: gun, then block, then spade, each passed over when it
    // has nothing left. Every hop records the tool it leaves, so a grenade with no ammo behind it
    // but 50 blocks goes grenade, gun, block and ends with the gun as previous, not the grenade.
    // One round in reserve is enough to keep an empty gun.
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
        // Only the primary button is held, which the times below rely on: a change at 50 sets the
        // tool time to 50.3 and the primary time to 50.8, while the secondary time stays at its
        // initial 0.
        p.buttons = PLAYER_BUTTON_PRIMARY;
        LocalPlayer local{};
        local.grenades = uint8_t(c.grenades);
        local.ammo = c.ammo;
        local.ammo_reserve = c.reserve;
        local.blocks = uint8_t(c.blocks);
        // 99 stands for no tool here, so a row that expects it back proves that the previous tool
        // was not written.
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

// The local player on a floor filling heights 0..10.
class LocalControl : public ::testing::Test {
  protected:
    FixtureMap map;
    // The clock shared by the fixture: standing() moves it on, so a test must read it after that
    // call to get the player's present time.
    float now = 100;
    LocalPlayer local{};
    void SetUp() override {
        map.fill(0, 511, 0, 10, 0, 511);
        local.grenades = 3;
        local.blocks = 50;
        local.ammo = 10;
        local.ammo_reserve = 50;
    }
    // Standing still on the floor after a fall from just above it.
    Player standing() {
        Player p{};
        p.pos = p.eye = {100.5f, 14, 100.5f};
        p.orientation = p.orientation_smooth = {1, 0, 0};
        p.alive = p.connected = 1;
        p.tool = TOOL_GUN;
        p.climb_time = -100;
        BodyStepEnv env;
        env.map = map.query();
        for (int i = 0; i < 240; i++) {
            // The clock advances before the step, so the last step ran at exactly the time left in
            // now for the test.
            env.now = now += BODY_STEP;
            body_step_alive(p, env);
        }
        return p;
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

    // Unlike the gun, the block tool passes the right button straight through as the secondary
    // button.
    p.tool = TOOL_BLOCK;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_EQ(p.buttons, PLAYER_BUTTON_PRIMARY | PLAYER_BUTTON_SECONDARY);

    p.tool = TOOL_GUN;
    in.hold_down_sights = true;
    in.sprint = false;
    p.item_show = 0;
    // The calls above sprinted and stamped this time with now. Moving it back, with item_show
    // cleared, keeps the end of the sprint from raising the item, so the sights are tested without
    // that.
    p.sprint_time = now - 1;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_TRUE(p.buttons & PLAYER_BUTTON_SECONDARY) << "holding down sights follows the button";
    in.mouse_right = false;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FALSE(p.buttons & PLAYER_BUTTON_SECONDARY);

    // No jump request in the air.
    p.jump = 0;
    // The controls still ask for a jump, so being airborne is what refuses it. The flag had to be
    // cleared first because the earlier calls had set it.
    p.airborne = 1;
    player_local_control(p, local, in, map.query(), now);
    EXPECT_FALSE(p.jump);

    // Chat input stops the player but keeps the crouch.
    p.airborne = 0;
    in.crouch = true;
    player_local_control(p, local, in, map.query(), now);
    ASSERT_TRUE(p.input_keys & PLAYER_KEY_CROUCH);
    // Forward, right, jump and both mouse buttons are still pressed in the controls; the open chat
    // alone must drop them.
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
    // The whole 0.9 is taken off in one call, 5 to 4.1, and the call that stands up again puts the
    // same amount back.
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
    // 0.1 after the last sprint is recent enough to raise the item, and the raise is stamped with
    // the time of this call, not with that of the sprint.
    player_local_control(p, local, in, map.query(), now + 0.1f);
    EXPECT_TRUE(p.item_show);
    EXPECT_FLOAT_EQ(p.item_show_time, now + 0.1f);

    Player q = standing();
    // standing() has moved now on, so the sprint time is set from the new value: a sprint that
    // ended 1 ago is too old, where 0.1 was not.
    q.sprint_time = now - 1;
    player_local_control(q, local, in, map.query(), now);
    EXPECT_FALSE(q.item_show) << "long after sprinting nothing is raised";
}

} // namespace
