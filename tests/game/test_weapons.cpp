// The guns as the local player fires them: timing, magazines and reloads, spread,
// recoil, what the shots hit and what reaches the server.
#include "game/state.h"
#include "play_fixture.h"

#include "rules/coords.h"
#include "rules/weapons.h"

namespace {

class Guns : public PlayScene {
  protected:
    // Holds the trigger for `seconds` at 60 frames a second; the shots fired.
    int hold(double from, double seconds) {
        me().buttons = PLAYER_BUTTON_PRIMARY;
        int shots = 0;
        for (int f = 0; f < int(seconds * 60); f++)
            shots += weapon_fire_update(game, from + f / 60.0, query());
        me().buttons = 0;
        return shots;
    }
    void arm(int weapon) {
        me().weapon = uint8_t(weapon);
        local_player_spawn(game.local, weapon);
    }
};

TEST_F(Guns, TimingMagazinesAndReloadsOfEachGun) {
    struct Case {
        int weapon;
        double held;   // seconds the trigger is held
        int shots;     // fired in that time
        int pellets;   // rays per shot, each with its own orientation message
        double reload; // when the magazine is full again after the reload key
        int magazine, reserve;
    } cases[] = {
        {WEAPON_RIFLE, 1.99, 4, 1, 2.5, 10, 46},
        {WEAPON_SMG, 0.99, 10, 1, 2.5, 30, 110},
        {WEAPON_SHOTGUN, 1.99, 2, 8, 1.0, 6, 46}, // a shell every half second
    };
    for (const Case& c : cases) {
        SetUp();
        arm(c.weapon);
        const WeaponSpec& w = *weapon_spec(c.weapon);
        EXPECT_EQ(hold(10, c.held), c.shots) << w.name;
        EXPECT_EQ(int(g_play.shots.size()), c.shots * c.pellets) << w.name;
        EXPECT_EQ(game.local.ammo, w.magazine - c.shots) << w.name;
        EXPECT_EQ(g_play.heard(c.weapon == WEAPON_SHOTGUN ? "wav/shotgunshoot.wav"
                               : c.weapon == WEAPON_SMG   ? "wav/smgshoot.wav"
                                                          : "wav/semishoot.wav"),
                  c.shots);

        ASSERT_TRUE(weapon_reload_start(20)) << w.name;
        auto reloads = g_play.of<PacketWeaponReload>();
        ASSERT_EQ(reloads.size(), 1u);
        EXPECT_EQ(reloads[0].ammo, w.magazine - c.shots) << "sent with what it had";
        EXPECT_FALSE(weapon_reload_start(20.1)) << "one at a time";
        weapon_reload_progress(game, 20 + c.reload - 0.01);
        EXPECT_LT(game.local.ammo, c.magazine) << w.name;
        weapon_reload_progress(game, 20 + c.reload);
        EXPECT_EQ(game.local.ammo, c.magazine) << w.name;
        EXPECT_EQ(game.local.ammo_reserve, c.reserve) << w.name;
        EXPECT_FALSE(game.gun.reloading) << w.name;
        EXPECT_FALSE(weapon_reload_start(30)) << "a full magazine has no room";
    }
}

TEST_F(Guns, TheTriggerCutsAShotgunReloadShort) {
    arm(WEAPON_SHOTGUN);
    game.local.ammo = 2;
    ASSERT_TRUE(weapon_reload_start(10));
    weapon_reload_progress(game, 10.5);
    EXPECT_EQ(game.local.ammo, 3);
    EXPECT_EQ(g_play.heard("wav/shotgunreload.wav"), 2) << "the start and the next shell";
    weapon_trigger_press(10.6);
    weapon_reload_progress(game, 11.5);
    EXPECT_EQ(game.local.ammo, 3) << "no more shells after the cut";
    EXPECT_EQ(hold(10.6, 0.05), 1) << "and the gun fires at once";
    // The rifle's reload is not cut: it completes.
    SetUp();
    game.local.ammo = 2;
    ASSERT_TRUE(weapon_reload_start(10));
    weapon_trigger_press(10.1);
    weapon_reload_progress(game, 12.5);
    EXPECT_EQ(game.local.ammo, 10);
}

TEST_F(Guns, ThePelletsSpreadWithinTheirBoundAndRepeatWithTheSeed) {
    arm(WEAPON_SHOTGUN);
    const float s = weapon_spread_factor(WEAPON_SHOTGUN, false, false);
    // Each pellet's own way shows in its tracer; each sends the aim, the crosshair.
    auto pellets = [&] {
        std::vector<glm::vec3> out;
        tracers().foreach ([&](Tracer& t) {
            out.push_back(glm::normalize(t.dir));
            return false;
        });
        return out;
    };
    const glm::vec3 aim = camera_view_direction();
    weapon_fire_local(game, 10, query());
    ASSERT_EQ(g_play.shots.size(), 8u);
    for (glm::vec3 sent : g_play.shots) EXPECT_EQ(sent, aim) << "no jitter for those who see it";
    EXPECT_EQ(me().orientation, aim);
    std::vector<glm::vec3> first = pellets();
    ASSERT_EQ(first.size(), 8u);
    for (size_t i = 0; i < first.size(); i++) {
        // Two 15-bit draws give at most +-2 s per component (2 s times the root of 3 in
        // all), not 65536 times as much as from a 31-bit generator.
        float off = glm::length(first[i] - aim);
        EXPECT_LT(off, 2 * s * 1.75f) << i;
        EXPECT_GT(off, 0.0f) << i;
        for (size_t j = 0; j < i; j++) EXPECT_NE(first[i], first[j]) << "each its own way";
    }
    SetUp();
    arm(WEAPON_SHOTGUN);
    weapon_fire_local(game, 10, query());
    EXPECT_EQ(pellets(), first) << "the same seed, the same shot";
}

TEST_F(Guns, RecoilKicksUpAndMoreOnTheMoveLessCrouched) {
    struct Case {
        const char* what;
        uint8_t keys;
        bool airborne, aiming;
        float factor;
    } cases[] = {
        {"standing", 0, false, false, 1},
        {"walking", PLAYER_KEY_FORWARD, false, false, 2},
        {"walking while aiming", PLAYER_KEY_FORWARD, false, true, 1},
        {"in the air", 0, true, false, 2},
        {"walking in the air", PLAYER_KEY_FORWARD, true, false, 4},
        {"crouched", PLAYER_KEY_CROUCH, false, false, 0.5f},
    };
    for (const Case& c : cases) {
        camera.pitch = 1.5f;
        camera.yaw = 3;
        me().input_keys = c.keys;
        me().airborne = c.airborne;
        me().buttons = c.aiming ? PLAYER_BUTTON_SECONDARY : 0;
        weapon_recoil(game, 10.25);
        EXPECT_NEAR(camera.pitch, 1.5f - 0.05f * c.factor, 1e-5f) << c.what;
        // The sideways kick: (10250 mod 512 - 255.5) * 0.0001, level view.
        EXPECT_NEAR(std::fabs(camera.yaw - 3), 0.02455f * c.factor, 1e-5f) << c.what;
    }
    camera.pitch = 0.02f;
    me().input_keys = 0;
    me().airborne = 0;
    weapon_recoil(game, 10);
    EXPECT_FLOAT_EQ(camera.pitch, 0.005f) << "not past straight up";
}

TEST_F(Guns, AnEmptyMagazineClicksAndAsksForAReload) {
    game.local.ammo = 0;
    EXPECT_EQ(hold(10, 0.5), 0);
    weapon_trigger_press(10);
    EXPECT_EQ(g_play.heard("wav/empty.wav"), 1);
    EXPECT_EQ(g_play.centre, std::vector<std::string>{"RELOAD"});
    me().tool_time = 9.8; // within the cool-down: silent
    weapon_trigger_press(10);
    EXPECT_EQ(g_play.heard("wav/empty.wav"), 1);
}

TEST_F(Guns, NoShotsJustAfterSprinting) {
    me().sprint_time = 10;
    EXPECT_EQ(hold(10.1, 0.3), 0);
    EXPECT_EQ(hold(10.5, 0.1), 1);
}

// Shots at a player standing 4 ahead, facing the shooter (its gun at its right, -z).
class Shots : public PlayScene {
  protected:
    glm::vec3 target_eye{96.5f, EYE, 100.5f};
    void SetUp() override {
        PlayScene::SetUp();
        place(1, 0, target_eye, {1, 0, 0});
        me().buttons = PLAYER_BUTTON_SECONDARY; // aiming: the spread is small
    }
    std::vector<PacketHit> fire_at(glm::vec3 offset) {
        aim(target_eye + offset);
        g_play.sent.clear();
        weapon_fire_local(game, 10, query());
        return g_play.of<PacketHit>();
    }
};

TEST_F(Shots, EachPartOfTheBodyCountsAsItself) {
    struct Case {
        const char* what;
        glm::vec3 offset; // from the target's eye
        int part;         // -1: no hit
    } cases[] = {
        {"head", {0, 1.1f, 0}, BODY_HEAD},
        {"chest", {0, 0.2f, 0.1f}, BODY_TORSO},
        {"gun at the right hip", {0, 0.6f, -0.45f}, BODY_ARMS},
        {"left leg", {0, -0.7f, 0.25f}, BODY_LEGS},
        {"right leg", {0, -0.7f, -0.25f}, BODY_LEGS},
        {"over the head", {0, 1.7f, 0}, -1},
        {"beside the body", {0, 0.2f, 1.2f}, -1},
    };
    for (const Case& c : cases) {
        auto hits = fire_at(c.offset);
        if (c.part < 0) {
            EXPECT_TRUE(hits.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(hits.size(), 1u) << c.what;
        EXPECT_EQ(hits[0].player_id, 1) << c.what;
        EXPECT_EQ(hits[0].kind, c.part) << c.what;
    }
    // A head shot whacks, other hits thud; blood flies either way.
    EXPECT_EQ(g_play.heard("wav/whack.wav"), 1);
    EXPECT_EQ(g_play.heard("wav/hitplayer.wav"), 4);
    EXPECT_GT(particles().size(), 0u);
}

TEST_F(Shots, AWallInFrontTakesTheShotAndTheShooterNeverHitsItself) {
    map.fill(98, 98, 10, 14, 95, 105);
    EXPECT_TRUE(fire_at({0, 0.2f, 0.1f}).empty());
    EXPECT_EQ(block_damage_of({98, 12, 100}) + block_damage_of({98, 13, 100}), 50)
        << "the wall's block took the damage";
    // Alone, every ray starts inside the shooter's own head: nothing is hit.
    map.fill(98, 98, 10, 14, 95, 105, false);
    game.players[1].connected = 0;
    for (glm::vec3 at : {glm::vec3(96.5f, 13, 100.5f), glm::vec3(100.5f, 20, 100.5f)})
        EXPECT_TRUE(fire_at(at - target_eye).empty());
    // Dead players and spectators are no targets.
    place(1, 0, target_eye, {1, 0, 0}).alive = 0;
    EXPECT_TRUE(fire_at({0, 0.2f, 0.1f}).empty());
    place(1, TEAM_SPECTATOR, target_eye, {1, 0, 0});
    EXPECT_TRUE(fire_at({0, 0.2f, 0.1f}).empty());
}

TEST_F(Shots, EveryShotLeavesATracerAndACasing) {
    me().gun_muzzle = origin() + glm::vec3(-0.3f, -0.2f, -0.3f);
    me().casing_dir = glm::vec3(0, 0, -1);
    fire_at({0, 1.1f, 0});
    EXPECT_EQ(tracers().size(), 1u);
    int casings = 0;
    particles().foreach ([&](Particle& p) {
        if (p.kind == WEAPON_RIFLE) {
            casings++;
            EXPECT_EQ(p.pos, me().gun_muzzle);
            EXPECT_EQ(p.velocity, glm::vec3(0, 0, -3.5f));
        }
        return false;
    });
    EXPECT_EQ(casings, 1);
}

class BlockDamage : public PlayScene {
  protected:
    // Rifle shots at the face of the block (x, y, 100) from in front of it.
    void shoot_block(int x, int y, double now) {
        aim(glm::vec3(x + 1.0f, y + 0.5f, 100.5f));
        weapon_fire_local(game, now, query());
    }
    void SetUp() override {
        PlayScene::SetUp();
        // A wall with a trench in front of it, down to the bottom layer.
        map.fill(95, 95, 0, 15, 95, 105);
        map.fill(96, 99, 1, 9, 98, 102, false);
        me().buttons = PLAYER_BUTTON_SECONDARY;
    }
    std::vector<PacketBlockAction> destroys() { return g_play.of<PacketBlockAction>(); }
};

TEST_F(BlockDamage, TwoRifleHitsAskOnceToDestroyTheBlock) {
    shoot_block(95, 12, 10);
    EXPECT_EQ(block_damage_of({95, 12, 100}), 50);
    EXPECT_TRUE(destroys().empty());
    shoot_block(95, 12, 10.5);
    auto d = destroys();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].action, BLOCK_ACTION_DESTROY);
    EXPECT_EQ(glm::ivec3(d[0].x, d[0].y, d[0].z), client_cell_to_wire({95, 12, 100}));
    // More hits within 5 s ask nothing more; after them, once again.
    shoot_block(95, 12, 11);
    shoot_block(95, 12, 15.4);
    EXPECT_EQ(destroys().size(), 1u);
    shoot_block(95, 12, 15.6);
    EXPECT_EQ(destroys().size(), 2u);
    EXPECT_EQ(block_damage_of({95, 12, 100}), 100) << "at most 100";
    // Debris of the block's colour from every hit.
    int debris = 0;
    particles().foreach ([&](Particle& p) {
        debris += p.color == FixtureMap::color_at(12);
        return false;
    });
    EXPECT_EQ(debris, 5 * 4);
}

TEST_F(BlockDamage, TheTwoBottomLayersAreNeverAskedFor) {
    for (int i = 0; i < 3; i++) shoot_block(95, 1, 10 + i);
    EXPECT_EQ(block_damage_of({95, 1, 100}), 100);
    EXPECT_TRUE(destroys().empty()) << "height 1 takes damage but is never requested";
    // Height 0 takes none: the trench's floor.
    aim(glm::vec3(97.5f, 1.0f, 100.5f));
    weapon_fire_local(game, 20, query());
    EXPECT_EQ(block_damage_of({97, 0, 100}), 0);
    EXPECT_EQ(map_damage().size(), 1u) << "only the block at height 1 has an entry";
}

TEST_F(PlayScene, OthersShotsShowTheirEffectsAndSendNothing) {
    Player& other = place(3, 0, {90.5f, EYE, 100.5f}, {1, 0, 0});
    other.tool = TOOL_GUN;
    other.buttons = PLAYER_BUTTON_PRIMARY;
    weapons_remote_update(10, query());
    EXPECT_EQ(other.ammo, 9);
    EXPECT_EQ(g_play.heard("wav/semishoot.wav"), 1);
    ASSERT_EQ(g_play.sounds.size(), 2u) << "the shot and the hit on the local player";
    EXPECT_EQ(g_play.sounds[0].player, 3) << "the shot follows its shooter";
    EXPECT_EQ(tracers().size(), 1u);
    EXPECT_TRUE(g_play.sent.empty());
    weapons_remote_update(10.3, query());
    EXPECT_EQ(other.ammo, 9) << "not before the rifle's delay";
    weapons_remote_update(10.6, query());
    EXPECT_EQ(other.ammo, 8);
    other.ammo = 0;
    weapons_remote_update(12, query());
    EXPECT_EQ(other.ammo, 0) << "nothing left to fire";
}

} // namespace
