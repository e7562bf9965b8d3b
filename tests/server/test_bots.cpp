// Bots on the generated map, in-process with a clock that runs faster than the wall's.
#include "server/bots.h"
#include "server/match.h"
#include "world/mapgen.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <map>
#include <set>

namespace {

struct Outcome {
    std::vector<std::vector<uint8_t>> messages; // everything sent, encoded
    double first_kill = -1;                     // game seconds to the first kill between bots
    std::set<int> fired, killers;
    std::map<int, float> farthest; // from where each bot first stood
    long undecodable = 0;
};

// Four bots on the map of seed 1 until one kills another (at most `limit` game seconds).
Outcome play(uint32_t seed, double limit) {
    // A fresh map each time: bots dig into the one they play on.
    VxlMap map{};
    mapgen_build(&map, 1);
    Match m;
    MatchConfig c;
    c.respawn_time = 3;
    match_init(m, &map, c, 32, seed);
    Bots bots;
    bots_init(bots, seed);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(bots_join(bots, m, i));
    std::map<int, glm::vec3> start;
    for (int i = 0; i < 4; i++) start[i] = m.players[i].body.pos;
    Outcome r;
    for (double t = 0; t < limit && r.first_kill < 0; t += 0.05) {
        match_update(m, t, {bots_step, &bots});
        for (int i = 0; i < 4; i++)
            r.farthest[i] = std::max(r.farthest[i], glm::length(m.players[i].body.pos - start[i]));
        for (const Outgoing& o : m.out) {
            std::vector<uint8_t> bytes = packet_encode(PACKET_FROM_SERVER, o.packet);
            Packet back;
            if (packet_decode(PACKET_FROM_SERVER, bytes, back) != DECODE_OK) r.undecodable++;
            r.messages.push_back(bytes);
            if (auto w = std::get_if<PacketWeaponInput>(&o.packet); w && (w->buttons & 1))
                r.fired.insert(w->player_id);
            if (auto k = std::get_if<PacketKillAction>(&o.packet);
                k && k->kind <= KILL_GRENADE && k->killer != k->victim) {
                r.first_kill = t;
                r.killers.insert(k->killer);
            }
        }
        m.out.clear();
    }
    vxl_free(&map);
    return r;
}

} // namespace

TEST(Bots, FourBotsMoveFireAndKillEachOtherTheSameWayForTheSameSeed) {
    Outcome a = play(7, 300);
    ASSERT_GE(a.first_kill, 0) << "no kill in 300 s of play";
    printf("first kill after %.1f s of play, %zu messages\n", a.first_kill, a.messages.size());
    for (auto [id, d] : a.farthest) EXPECT_GT(d, 30.0f) << "bot " << id << " stayed put";
    // The killer got there by shooting.
    for (int killer : a.killers) EXPECT_TRUE(a.fired.count(killer)) << "bot " << killer;
    EXPECT_EQ(a.undecodable, 0);
    // Names say what they are.
    bool named = false;
    for (const auto& bytes : a.messages) {
        if (bytes[0] != PACKET_CREATE_PLAYER) continue;
        std::string name(bytes.begin() + 16, bytes.end());
        EXPECT_EQ(name.rfind("[bot] ", 0), 0u) << name;
        named = true;
    }
    EXPECT_TRUE(named);
    // The same seed plays the same match, byte for byte.
    Outcome b = play(7, a.first_kill + 0.05);
    EXPECT_EQ(a.first_kill, b.first_kill);
    EXPECT_TRUE(a.messages == b.messages);
}
