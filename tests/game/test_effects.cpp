// Grenades (flight, bounces, fuse, the local throw), particles and tracers, the lists'
// caps, and their effects made only once their list's lock is released.
#include "game/state.h"
#include "play_fixture.h"

#include "rules/coords.h"

#include <chrono>
#include <future>
#include <limits>

namespace {

constexpr float STEP = 1.0f / 60.0f;

Grenade only_grenade() {
    Grenade g;
    int n = 0;
    grenades().foreach ([&](Grenade& each) {
        g = each;
        n++;
        return false;
    });
    EXPECT_EQ(n, 1);
    return g;
}

// Whether another thread gets the list now: it does not while this thread holds it. The
// future is kept, so a thread still waiting is joined after the walk.
template <class T> bool list_free(EntityList<T>& list) {
    static std::vector<std::future<size_t>> waiting;
    waiting.push_back(std::async(std::launch::async, [&list] { return list.size(); }));
    return waiting.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

using Grenades = PlayScene;

TEST_F(Grenades, FlyUnderGravityAndBounceOffEachAxis) {
    // Walls ahead in x and z and a ceiling, each 1.5 away from the throw.
    map.fill(102, 102, 10, 20, 90, 110);
    map.fill(90, 110, 10, 20, 102, 102);
    map.fill(90, 110, 14, 14, 90, 101);
    struct Case {
        const char* what;
        glm::vec3 velocity;
        int axis; // the component turned round
    } cases[] = {
        {"+x wall", {0.5f, 0, 0}, 0},
        {"+z wall", {0, 0, 0.5f}, 2},
        {"ceiling", {0, 0.5f, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grenades_reset();
        g_play.sounds.clear();
        const glm::vec3 start(100.5f, 12.5f, 100.5f);
        ASSERT_TRUE(grenade_add_flight(0, 3, start, c.velocity, 0));
        // The first step by the formula: gravity, then velocity * 32 * dt.
        grenades_update(STEP, STEP, query());
        Grenade g = only_grenade();
        glm::vec3 v = c.velocity - glm::vec3(0, STEP, 0);
        EXPECT_NEAR(glm::length(g.pos - (start + v * 32.0f * STEP)), 0, 1e-4f);
        EXPECT_NEAR(glm::length(g.velocity - v), 0, 1e-5f);
        // On until the bounce: it stays where it was, turned round and slower.
        glm::vec3 before = g.pos, speed = g.velocity;
        for (int i = 2; i < 60 && g_play.sounds.empty(); i++) {
            before = g.pos;
            speed = g.velocity - glm::vec3(0, STEP, 0);
            grenades_update(STEP, i * STEP, query());
            g = only_grenade();
        }
        ASSERT_EQ(g_play.heard("wav/grenadebounce.wav"), 1) << "fast enough to be heard";
        EXPECT_EQ(g.pos, before);
        for (int a = 0; a < 3; a++)
            EXPECT_NEAR(g.velocity[a], (a == c.axis ? -0.36f : 0.36f) * speed[a], 1e-5f) << a;
    }
}

TEST_F(Grenades, ASlowBounceIsSilentAndTheFlightWrapsAtTheEdge) {
    // Resting on the ground (the flight's cell is the one above the cell it is drawn in):
    // every step bounces, none is heard.
    ASSERT_TRUE(grenade_add_flight(0, 3, {100.5f, 9.05f, 100.5f}, {0, 0, 0}, 0));
    for (int i = 1; i < 30; i++) grenades_update(STEP, i * STEP, query());
    EXPECT_TRUE(g_play.sounds.empty());
    EXPECT_GE(only_grenade().pos.y, 9.0f) << "not through the ground";
    // Past x = 511 the column at x = 0 is the one that counts.
    grenades_reset();
    g_play.sounds.clear();
    map.fill(0, 0, 10, 20, 90, 110);
    ASSERT_TRUE(grenade_add_flight(0, 3, {511.8f, 12.5f, 100.5f}, {0.5f, 0, 0}, 0));
    grenades_update(STEP, STEP, query());
    EXPECT_EQ(g_play.heard("wav/grenadebounce.wav"), 1);
    EXPECT_LT(only_grenade().velocity.x, 0);
}

TEST_F(Grenades, AtTheFuseTheyGoOffWithSoundAndParticles) {
    struct Case {
        float y;
        const char* sound;
        uint32_t colour;
    } cases[] = {
        {12.5f, "wav/explode.wav", rgb_to_game(Rgb{80, 80, 80})},
        {0.5f, "wav/waterexplode.wav", FixtureMap::color_at(0)}, // the sea floor's colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        SetUp();
        map.fill(90, 110, 1, 9, 90, 110, false);
        // Half a second: it flies 30 steps and goes off on the next.
        ASSERT_TRUE(grenade_add_flight(0, 0.5f, {100.5f, c.y, 100.5f}, {0, 0, 0}, 10));
        for (int i = 1; i <= 30; i++) grenades_update(STEP, 10 + i * STEP, query());
        EXPECT_EQ(grenades().size(), 1u);
        float at = 0;
        grenades().foreach ([&](Grenade& g) {
            at = g.pos.y;
            return false;
        });
        grenades_update(STEP, 10 + 31 * STEP, query());
        EXPECT_EQ(grenades().size(), 0u);
        ASSERT_EQ(g_play.heard(c.sound), 1);
        EXPECT_EQ(particles().size(), 64u);
        particles().foreach ([&](Particle& p) {
            EXPECT_EQ(p.color, c.colour);
            EXPECT_GE(p.size, 0.1f);
            EXPECT_LE(p.size, 0.5f);
            EXPECT_NEAR(p.pos.y, at + 1.5f, 0.1f) << "from where it went off";
            return false;
        });
    }
}

TEST_F(Grenades, ThrownFromTheHandWithTheHeldTimeOffTheFuse) {
    me().tool = TOOL_GRENADE;
    me().velocity = {0.1f, 0, 0};
    ASSERT_TRUE(grenade_pin(10));
    EXPECT_EQ(g_play.heard("wav/pin.wav"), 1);
    ASSERT_TRUE(grenade_release(10.5));
    auto sent = g_play.of<PacketGrenade>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].fuse, 2.5f);
    EXPECT_EQ(sent[0].position, client_position_to_wire(me().pos));
    EXPECT_EQ(sent[0].velocity, client_direction_to_wire(me().orientation + me().velocity));
    EXPECT_EQ(game.local.grenades, 2);
    EXPECT_EQ(grenades().size(), 1u) << "flown here too";
    EXPECT_FALSE(grenade_release(10.6)) << "one pin, one grenade";
    // Released at the fuse itself: nothing left of it, still, where the player is.
    ASSERT_TRUE(grenade_pin(20));
    ASSERT_TRUE(grenade_release(23));
    sent = g_play.of<PacketGrenade>();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].fuse, 0);
    EXPECT_EQ(sent[1].velocity, WireVec3{});
}

TEST_F(Grenades, HeldTooLongItGoesOffInTheHandOnceAndTheReleaseThrowsNothing) {
    me().tool = TOOL_GRENADE;
    ASSERT_TRUE(grenade_pin(10));
    grenade_hold_check(12.9, true);
    EXPECT_TRUE(g_play.of<PacketGrenade>().empty());
    grenade_hold_check(13.1, true);
    auto sent = g_play.of<PacketGrenade>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fuse, 0);
    EXPECT_EQ(sent[0].velocity, WireVec3{});
    EXPECT_EQ(game.local.grenades, 2);
    grenade_hold_check(13.5, true);
    EXPECT_FALSE(grenade_release(13.6));
    EXPECT_EQ(g_play.of<PacketGrenade>().size(), 1u) << "no second grenade";
    EXPECT_EQ(game.local.grenades, 2);
    // It used the tool, as a throw does: the next pin waits the cool-down.
    EXPECT_DOUBLE_EQ(me().tool_time, 13.1);
    EXPECT_FALSE(grenade_pin(13.5));
    EXPECT_TRUE(grenade_pin(13.6));
    game.grenade_hand = GrenadeHand{};
    // Without grenades the pin is not pulled, and nothing goes off or is thrown.
    game.local.grenades = 0;
    EXPECT_FALSE(grenade_pin(20));
    grenade_hold_check(24, true);
    EXPECT_FALSE(grenade_release(24));
    EXPECT_EQ(g_play.of<PacketGrenade>().size(), 1u);
    EXPECT_EQ(game.local.grenades, 0);
}

TEST_F(Grenades, TheNetworksGrenadesMustBeFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        PacketGrenade m;
        bool taken;
    } cases[] = {
        {"a throw", {1, 2.0f, {100, 100, 50}, {0.5f, 0, 0}}, true},
        {"far outside the map", {1, 2.0f, {3e9f, -7e8f, 1e6f}, {1, 1, 1}}, true},
        {"an infinite position", {1, 2.0f, {inf, 100, 50}, {0, 0, 0}}, false},
        {"a NaN velocity", {1, 2.0f, {100, 100, 50}, {0, nan, 0}}, false},
        {"a NaN fuse", {1, nan, {100, 100, 50}, {0, 0, 0}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(grenade_add(c.m, 0, 1), c.taken) << c.what;
    // What was taken flies and goes off without harm, however far out it is.
    for (int i = 0; i < 200; i++) grenades_update(STEP, 1 + i * STEP, query());
    EXPECT_EQ(grenades().size(), 0u);
}

TEST_F(PlayScene, EveryListStopsAtItsCap) {
    for (size_t i = 0; i < GRENADES_MAX + 5; i++)
        grenade_add(PacketGrenade{1, 2.0f, {100, 100, 50}, {}}, 0, 0);
    EXPECT_EQ(grenades().size(), GRENADES_MAX);
    EXPECT_EQ(particles_cubes(int(PARTICLES_MAX) + 100, 0xFF, {100, 20, 100}, 1, 0.1f, 0.2f, 1, 0),
              int(PARTICLES_MAX));
    EXPECT_EQ(particles().size(), PARTICLES_MAX);
    for (size_t i = 0; i < TRACERS_MAX + 5; i++)
        tracer_add(0, {100, 20, 100}, {8, 0, 0}, query(), {}, 0);
    EXPECT_EQ(tracers().size(), TRACERS_MAX);
}

TEST_F(PlayScene, ParticlesShrinkFallBounceAndRest) {
    Particle cube;
    cube.size = 0.4f;
    cube.pos = {100.5f, 15, 100.5f};
    particles_add(cube);
    particles_update(STEP, 1.9, query());
    EXPECT_EQ(particles().size(), 1u);
    particles_update(STEP, 1.96, query());
    EXPECT_EQ(particles().size(), 0u) << "below 0.01 after 1.95 s";

    // Resting on the ground, still: no gravity. Falling: it gains speed, then bounces.
    Particle resting = cube, falling = cube;
    resting.pos = {100.5f, 10.2f, 100.5f};
    falling.pos = {100.5f, 10.05f, 100.5f};
    falling.velocity = {0, -5, 0};
    resting.created = falling.created = 10;
    particles_add(resting);
    particles_add(falling);
    particles_update(STEP, 10, query());
    std::vector<Particle> now;
    particles().foreach ([&](Particle& p) {
        now.push_back(p);
        return false;
    });
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].pos, resting.pos);
    EXPECT_EQ(now[0].velocity, glm::vec3(0));
    // Bounced at 60 % and damped by the contact: g = dt (2.55114 dt - 2.30093) + 0.999991.
    const float g = STEP * (STEP * 2.55114f - 2.30093f) + 0.999991f;
    EXPECT_NEAR(now[1].velocity.y, 5 * 0.6f * g, 1e-4f) << "bounced off the ground";
    EXPECT_EQ(now[1].pos, falling.pos) << "held at the ground";
}

TEST_F(PlayScene, TracersEndSilentlyInTheAirAndWithAnImpactAtAWall) {
    tracer_add(0, {100.5f, 15, 100.5f}, {0, 8, 0}, query(), {}, 10);
    for (int i = 1; i <= 29; i++) tracers_update(STEP, 10 + i * STEP);
    EXPECT_EQ(tracers().size(), 1u);
    tracers_update(STEP, 10.51);
    EXPECT_EQ(tracers().size(), 0u);
    EXPECT_TRUE(g_play.sounds.empty()) << "nothing hit, nothing heard";

    static bool free_when_heard;
    free_when_heard = false;
    game_seams.sound = [](const GameSound& s) {
        g_play.sounds.push_back({s.file, s.pos, s.player, s.local});
        free_when_heard = list_free(tracers());
    };
    map.fill(110, 110, 10, 20, 90, 110);
    tracer_add(0, {100.5f, 15, 100.5f}, {8, 0, 0}, query(), {}, 20);
    int steps = 0;
    while (tracers().size() > 0 && steps < 30) tracers_update(STEP, 20 + ++steps * STEP);
    ASSERT_EQ(g_play.heard("wav/impact.wav"), 1);
    EXPECT_EQ(steps, 3) << "10 away at 256 a second";
    EXPECT_GT(g_play.sounds[0].pos.x, 109.5f) << "where it reached the wall";
    EXPECT_TRUE(free_when_heard) << "the tracer list was not held while the sound started";
}

TEST_F(Grenades, BouncesAndBlastsStartOnceTheGrenadeListIsReleased) {
    static int free_when_heard;
    free_when_heard = 0;
    game_seams.sound = [](const GameSound& s) {
        g_play.sounds.push_back({s.file, s.pos, s.player, s.local});
        free_when_heard += list_free(grenades());
        free_when_heard += list_free(particles());
    };
    map.fill(102, 102, 10, 20, 90, 110);
    grenade_add_flight(0, 0.1f, {101.8f, 12.5f, 100.5f}, {0.5f, 0, 0}, 0);
    for (int i = 1; i <= 7; i++) grenades_update(STEP, i * STEP, query());
    ASSERT_EQ(g_play.sounds.size(), 2u) << "a bounce, then the blast";
    EXPECT_EQ(free_when_heard, 4);
}

} // namespace
