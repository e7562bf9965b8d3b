// A match in-process on a flat map, with a clock the test moves: players join, stand where
// the test puts them (the server's own placement) and act through the same entry points
// the network uses; the test reads what the match sent.
#pragma once

#include "server/match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct MatchTest : ::testing::Test {
    // The ground: every column solid from wire row GROUND down.
    static constexpr int GROUND = 50;
    VxlMap map{};
    Match m;
    int next_id = 0;

    virtual uint8_t mode() const { return MODE_CTF; }

    void SetUp() override {
        std::vector<uint32_t> bits(vxl_word_count(512, 512, 64), 0);
        for (size_t column = 0; column < 512 * 512; column++)
            for (int z = GROUND; z < 64; z++) {
                size_t bit = size_t(z) + 64 * column;
                bits[bit / 32] |= 1u << (bit % 32);
            }
        auto colour = [](void*, int, int, int) -> uint32_t { return 0x406020; };
        ASSERT_TRUE(vxl_create_from_solid(&map, 512, 512, 64, bits, colour, nullptr));
        MatchConfig c;
        c.mode = mode();
        c.respawn_time = 3;
        c.capture_limit = 2;
        match_init(m, &map, c, 32, 1);
    }
    void TearDown() override { vxl_free(&map); }
    // A fresh map and match, for the next case of a long table.
    void fresh() {
        TearDown();
        next_id = 0;
        SetUp();
    }

    int join(int8_t team, uint8_t weapon = WEAPON_RIFLE) {
        int id = next_id++;
        // Appended rather than "P" + to_string: GCC 12 warns falsely (-Wrestrict) on that.
        std::string name = "P";
        name += std::to_string(id);
        EXPECT_TRUE(match_join(m, id, name, team, weapon, {1, 2, 3}, false));
        // The rules are tried on players already in play: no spawn protection left.
        m.players[id].protected_until = -1;
        return id;
    }
    // Where a body stands still on the ground of column (x, y) (wire), or `above` it.
    static WireVec3 standing(float x, float y, float above = 0) {
        return {x, y, GROUND - 2.255f - above};
    }
    // Put there by the server, looking along +x.
    void place(int id, float x, float y, float above = 0) {
        match_place(m, id, standing(x, y, above));
        match_orientation(m, id, {1, 0, 0});
    }
    void face(int id, int target) {
        WireVec3 a = match_wire_position(m.players[id]), b = match_wire_position(m.players[target]);
        float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        float l = std::sqrt(dx * dx + dy * dy + dz * dz);
        match_orientation(m, id, {dx / l, dy / l, dz / l});
    }
    // Moves the clock step by step (the match skips what a single long stall would owe).
    void run(double seconds) {
        double end = m.now + seconds;
        while (m.now < end - 1e-9) match_update(m, std::min(end, m.now + MATCH_STEP));
    }
    // One pull of the trigger: a shot now, the trigger let go.
    void shoot(int id) {
        match_weapon_input(m, id, PLAYER_BUTTON_PRIMARY);
        match_weapon_input(m, id, 0);
    }
    // Wall of wire cells x = at, y in y0..y1, from the ground up `height` cells.
    void wall(int at, int y0, int y1, int height) {
        for (int y = y0; y <= y1; y++)
            for (int z = GROUND - height; z < GROUND; z++) vxl_set_block(&map, at, y, z, 0x808080);
    }

    template <class T> std::vector<T> sent(Audience to = Audience(255), int id = -1) {
        std::vector<T> r;
        for (const Outgoing& o : m.out) {
            if (to != Audience(255) && (o.to != to || (id >= 0 && o.id != id))) continue;
            if (auto p = std::get_if<T>(&o.packet)) r.push_back(*p);
        }
        return r;
    }
    void clear() { m.out.clear(); }
};
