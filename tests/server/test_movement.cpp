// Movement is the server's: it runs every player's movement itself and takes a client's
// position only where the player could be. Honest clients (our client's own movement at a
// frame rate, its messages a lag later) are never refused; each way of cheating is.
#include "match_fixture.h"

#include "game/player.h"
#include "server/building.h"
#include "server/client_rules.h"

#include <glm/geometric.hpp>

#include <deque>
#include <functional>
#include <limits>

namespace {

constexpr int G = MatchTest::GROUND;

// What a player does at a moment of its script: the controls and where it looks.
struct Intent {
    PlayerControls in{};
    float yaw = 0;   // 0 along +x, rising towards +y (wire)
    float pitch = 0; // up
};
using Script = std::function<Intent(double t)>;

glm::vec3 view(const Intent& i) {
    // Wire direction (x, y, z down) to the game frame.
    WireVec3 d{std::cos(i.pitch) * std::cos(i.yaw), std::cos(i.pitch) * std::sin(i.yaw),
               -std::sin(i.pitch)};
    return wire_direction_to_client(d);
}

// Our client as it plays: its own run of the shared movement, frame by frame, and what it
// sends (keys when they change, the view when it turned, its position once a second),
// which reaches the server `lag` later, in order.
struct HonestClient {
    Player body{};
    LocalPlayer local{};
    uint8_t keys_sent = 0;
    glm::vec3 view_sent{0};
    double view_time = -1, position_time = -1;
    glm::vec3 position_sent{0};
    double step_debt = 0;
    std::deque<std::pair<double, Packet>> on_the_way;
};

struct Movement : MatchTest {

    int placed(float x, float y, float above = 0) {
        int p = join(next_id % 2 ? TEAM_SECOND : TEAM_FIRST); // the teams stay level
        place(p, x, y, above);
        run(0.5); // settled on the ground
        return p;
    }
    // Block wire cells x0..x1, y0..y1, z0..z1.
    void fill(int x0, int x1, int y0, int y1, int z0, int z1) {
        for (int x = x0; x <= x1; x++)
            for (int y = y0; y <= y1; y++)
                for (int z = z0; z <= z1; z++) vxl_set_block(&map, x, y, z, 0x808080);
    }
    // Runs the client and the match side by side for `seconds` at `fps`; each message is
    // handled by the match at its arrival time, as the network layer hands it over.
    HonestClient play(int who, const Script& script, double seconds, double fps, double lag,
                      double jitter = 0) {
        HonestClient c;
        static_cast<Body&>(c.body) = m.players[who].body;
        local_player_spawn(c.local, m.players[who].weapon);
        std::mt19937 rng(uint32_t(fps * 1000 + lag * 1e6));
        std::uniform_real_distribution<double> noise(0, jitter);
        const double frame = 1.0 / fps, start = m.now;
        double last_arrival = 0;
        BodyStepEnv env;
        env.map = match_map_query(m);
        env.local = env.first_person = true;
        for (double t = start; t < start + seconds; t += frame) {
            // The frame's fixed steps, then the input, then the sending.
            c.step_debt += frame;
            for (; c.step_debt >= BODY_STEP; c.step_debt -= BODY_STEP) {
                env.now = t;
                body_step_alive(c.body, env);
            }
            Intent i = script(t - start);
            c.body.orientation = view(i);
            player_local_control(c.body, c.local, i.in, env.map, t);
            auto send = [&](const Packet& p) {
                last_arrival = std::max(last_arrival, t + lag + noise(rng));
                c.on_the_way.push_back({last_arrival, p});
            };
            if (c.body.input_keys != c.keys_sent) {
                c.keys_sent = c.body.input_keys;
                send(PacketInputData{uint8_t(who), c.keys_sent});
            }
            glm::vec3 d = c.body.orientation;
            float turned = std::acos(std::clamp(glm::dot(d, c.view_sent), -1.0f, 1.0f));
            if (t - c.view_time > 1 / 120.0 && turned > 0.008726389f) {
                c.view_sent = d;
                c.view_time = t;
                send(PacketOrientationData{client_direction_to_wire(d)});
            }
            glm::vec3 moved = c.body.pos - c.position_sent;
            if (t - c.position_time > 1.0 && glm::dot(moved, moved) > 0.01f) {
                c.position_sent = c.body.pos;
                c.position_time = t;
                send(PacketPositionData{client_position_to_wire(c.body.pos)});
            }
            while (!c.on_the_way.empty() && c.on_the_way.front().first <= t + frame) {
                auto [at, p] = c.on_the_way.front();
                c.on_the_way.pop_front();
                run(at - m.now);
                std::visit(
                    [&]<class T>(const T& message) {
                        if constexpr (ClientRuled<T>) client_rules_apply(m, who, message);
                    },
                    p);
            }
            run(t + frame - m.now);
        }
        return c;
    }
    glm::vec3 pos(int who) const { return m.players[who].body.pos; }
};

// Scripts.
Intent walk(double, float yaw = 0) {
    Intent i;
    i.in.forward = true;
    i.yaw = yaw;
    return i;
}
// Then standing still for the last 1.5 s, so both runs come to rest.
Script then_stand(double until, Script s) {
    return [=](double t) { return t < until ? s(t) : Intent{}; };
}

} // namespace

TEST_F(Movement, HonestClientsAreNeverRefusedAtAnyFrameRateAndLag) {
    struct Case {
        const char* what;
        std::function<void(Movement&)> terrain; // around the start at (100.5, 100.5)
        float above;                            // the start over the ground
        Script script;
    } cases[] = {
        {"walking ahead", nullptr, 0, [](double t) { return walk(t); }},
        {"sprinting a zigzag, strafing", nullptr, 0,
         [](double t) {
             Intent i = walk(t, int(t / 0.4) % 2 ? 0.7f : -0.7f);
             i.in.sprint = t < 1.5;
             i.in.left = int(t / 0.3) % 3 == 0;
             i.in.right = int(t / 0.3) % 3 == 1;
             return i;
         }},
        {"running and jumping", nullptr, 0,
         [](double t) {
             Intent i = walk(t);
             i.in.jump = std::fmod(t, 0.7) < 0.1;
             return i;
         }},
        {"climbing stairs",
         [](Movement& f) {
             for (int s = 0; s < 6; s++) f.fill(103 + 2 * s, 120, 97, 104, G - 1 - s, G - 1);
         },
         0, [](double t) { return walk(t); }},
        {"walking off a cliff of eight",
         [](Movement& f) { f.fill(90, 103, 90, 110, G - 8, G - 1); }, 8,
         [](double t) { return walk(t); }},
        {"crouching through a low tunnel",
         [](Movement& f) { f.fill(104, 112, 95, 106, G - 3, G - 3); }, 0,
         [](double t) {
             Intent i = walk(t);
             i.in.crouch = true;
             return i;
         }},
        {"sliding along a wall, round its end",
         [](Movement& f) { f.fill(104, 104, 90, 104, G - 4, G - 1); }, 0,
         [](double t) { return walk(t, 0.3f); }},
        {"looking up and down while walking", nullptr, 0,
         [](double t) {
             Intent i = walk(t);
             i.pitch = float(std::sin(t * 3) * 1.4);
             return i;
         }},
    };
    struct Net {
        double fps, lag, jitter;
    } nets[] = {{60, 0, 0},     {20, 0, 0},    {60, 0.05, 0},    {20, 0.05, 0},
                {144, 0.15, 0}, {10, 0.15, 0}, {60, 0.05, 0.02}, {30, 0.15, 0.03}};
    for (const Case& k : cases) {
        for (const Net& n : nets) {
            SCOPED_TRACE(::testing::Message() << k.what << " at " << n.fps << " fps, lag " << n.lag
                                              << " s, jitter " << n.jitter << " s");
            fresh();
            if (k.terrain) k.terrain(*this);
            int who = placed(100.5f, 100.5f, k.above);
            long refusals = m.counts.refusals;
            HonestClient c = play(who, then_stand(3.0, k.script), 4.5, n.fps, n.lag, n.jitter);
            EXPECT_EQ(m.counts.refusals, refusals);
            EXPECT_EQ(m.counts.corrections, 0);
            // At rest, both runs stand in the same place.
            EXPECT_LT(glm::length(pos(who) - c.body.pos), 0.5f)
                << "server " << pos(who).x << "," << pos(who).y << "," << pos(who).z << " client "
                << c.body.pos.x << "," << c.body.pos.y << "," << c.body.pos.z;
            EXPECT_GT(glm::length(pos(who) - wire_position_to_client(standing(100.5f, 100.5f))),
                      3.0f)
                << "it went somewhere";
        }
    }
}

TEST_F(Movement, PositionsWhereThePlayerCouldNotBeAreSentBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(Movement&)> terrain; // beside the player at (100.5, 100.5)
        WireVec3 offset;                        // of the claim from where the server has it
    } cases[] = {
        {"310 blocks away", nullptr, {310, 0, 0}},
        {"6 blocks into the ground", nullptr, {0, 0, 6}},
        {"a block into the ground", nullptr, {0, 0, 1}},
        {"half into a wall",
         [](Movement& f) { f.fill(101, 101, 96, 104, G - 4, G - 1); },
         {0.9f, 0, 0}},
        {"on the far side of a wall",
         [](Movement& f) { f.fill(101, 101, 96, 104, G - 4, G - 1); },
         {2.9f, 0, 0}},
        {"not a number", nullptr, {nan, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fresh();
        if (k.terrain) k.terrain(*this);
        int who = placed(100.5f, 100.5f);
        clear();
        const WireVec3 at = match_wire_position(m.players[who]);
        match_position(m, who, {at.x + k.offset.x, at.y + k.offset.y, at.z + k.offset.z});
        EXPECT_EQ(match_wire_position(m.players[who]), at) << "the server keeps its own";
        EXPECT_EQ(sent<PacketPositionData>(TO_ONE, who), (std::vector{PacketPositionData{at}}))
            << "and tells the client";
        EXPECT_EQ(m.counts.corrections, 1);
        run(0.5);
        EXPECT_LT(glm::length(pos(who) - wire_position_to_client(at)), 0.01f);
    }
}

TEST_F(Movement, ClaimsALittleAheadEachTimeGainOnlyTheSlack) {
    // Each claim a block and a half beyond the server's own place, ten a second for two
    // seconds: what is let through is the slack and what comes back of it.
    int who = placed(100.5f, 100.5f);
    const float start = pos(who).x;
    for (int i = 0; i < 20; i++) {
        WireVec3 at = match_wire_position(m.players[who]);
        match_position(m, who, {at.x + 1.5f, at.y, at.z});
        run(0.1);
    }
    const float gained = pos(who).x - start;
    EXPECT_GE(gained, MATCH_MOVE_SLACK);
    EXPECT_LE(gained, MATCH_MOVE_SLACK + 2 * MATCH_MOVE_SLACK_RATE + 1.5f);
    EXPECT_GT(m.counts.corrections, 5);
}

TEST_F(Movement, ObjectivesBuildsAndReachFollowTheServersPosition) {
    // A message putting the first team's player on the enemy intel, then a build there.
    int who = placed(100.5f, 100.5f);
    const WireVec3 intel = m.state.ctf.intel[1].position;
    clear();
    match_position(m, who, {intel.x, intel.y, intel.z - 1.255f});
    run(0.5);
    EXPECT_TRUE(sent<PacketIntelPickup>().empty());
    match_set_tool(m, who, TOOL_BLOCK);
    building_block_action(m, who,
                          PacketBlockAction{uint8_t(who), BLOCK_ACTION_BUILD, int(intel.x) + 1,
                                            int(intel.y), int(intel.z)});
    EXPECT_TRUE(sent<PacketBlockAction>().empty());
    EXPECT_EQ(m.players[who].blocks, 50);
    EXPECT_EQ(match_wire_position(m.players[who]).x, 100.5f);
}

TEST_F(Movement, OrientationsAreDirectionsOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = INFINITY;
    const WireVec3 last{1, 0, 0}; // the placement's
    struct Case {
        const char* what;
        WireVec3 sent, kept;
    } cases[] = {
        {"a unit vector", {0, 1, 0}, {0, 1, 0}},
        {"twice as long", {2, 0, 0}, {1, 0, 0}},
        {"longer still, aside", {0, -50, 0}, {0, -1, 0}},
        {"as long as floats go", {3e38f, 3e38f, 0}, {0.70710677f, 0.70710677f, 0}},
        {"zero: the last one stays", {0, 0, 0}, last},
        {"next to nothing: the last one stays", {1e-9f, 0, 0}, last},
        {"not a number: the last one stays", {nan, 1, 0}, last},
        {"not a number after a number", {0, 1, nan}, last},
        {"infinite: the last one stays", {inf, 0, 0}, last},
    };
    // How far two seconds of walking take a player looking along `d`.
    auto walked = [&](WireVec3 d, float y) {
        int who = placed(100.5f, y);
        match_orientation(m, who, d);
        const glm::vec3 o = m.players[who].body.orientation;
        const glm::vec3 from = pos(who);
        match_input(m, who, PLAYER_KEY_FORWARD);
        for (int i = 0; i < 120; i++) match_update(m, m.stepped + MATCH_STEP); // two seconds
        match_input(m, who, 0);
        return std::pair{o, glm::length(pos(who) - from)};
    };
    const float unit = walked({1, 0, 0}, 20).second;
    EXPECT_NEAR(unit, 13.9f, 0.5f);
    float y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto [o, distance] = walked(k.sent, y += 10);
        const glm::vec3 want = wire_direction_to_client(k.kept);
        EXPECT_NEAR(o.x, want.x, 1e-6f);
        EXPECT_NEAR(o.y, want.y, 1e-6f);
        EXPECT_NEAR(o.z, want.z, 1e-6f);
        EXPECT_NEAR(distance, unit, 0.01f) << "walked as fast as looking that way walks";
    }
}
