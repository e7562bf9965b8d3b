// Blocks and grenades: what the server takes from a player and what it makes of them.
#include "match_fixture.h"

#include "server/building.h"
#include "server/combat.h"

#include "rules/grenade.h"

#include <glm/geometric.hpp>

#include <functional>

namespace {

// Feeds packets from in-process players to the building and combat entry points, then checks what
// the match sends on and what the player has left. In both table tests each case gets a fresh
// player on a row of its own, takes its tool in hand, runs its setup and clears the outgoing
// messages, so that the action alone is judged. Map and players carry over from case to case,
// hence the rows ten apart. The last test follows one grenade from the throw to the harm and the
// crater it leaves.
struct Actions : MatchTest {
    int team_turn = 0;
    // A fresh player on row y at x = 100, looking along +x.
    int player_at(float y, uint8_t weapon = WEAPON_RIFLE) {
        // The first call joins TEAM_FIRST (0 % 2), the next TEAM_SECOND and so on. That keeps the
        // sides level, and join() expects match_join to accept each player.
        int id = join(team_turn++ % 2 ? TEAM_SECOND : TEAM_FIRST, weapon);
        place(id, 100.5f, y);
        return id;
    }
    // get_if gives null for a type the packet does not hold, so at most one handler runs; any
    // other kind of packet does nothing here.
    void act(int id, const Packet& p) {
        if (auto a = std::get_if<PacketBlockAction>(&p)) building_block_action(m, id, *a);
        if (auto l = std::get_if<PacketBlockLine>(&p)) building_block_line(m, id, *l);
    }
    // Unlike shoot(), time passes with the button down, so the match decides how many shots or
    // swings fit into it. The release keeps them from running on into later steps.
    void hold(int id, uint8_t buttons, double seconds) {
        match_weapon_input(m, id, buttons);
        run(seconds);
        match_weapon_input(m, id, 0);
    }
};

// Wire z grows downwards: G is the top solid row and G - 1 the empty cell on it, so most cases
// build at G - 1 and break at G.
constexpr int G = MatchTest::GROUND;

} // namespace

TEST_F(Actions, BlocksWithinReachAndPaceAndPaidFor) {
    struct Case {
        const char* what;
        uint8_t weapon, tool;
        std::function<void(Actions&, int id)> before;
        std::function<Packet(int id, int y)> action;
        bool applied;
        int blocks; // after it
    } cases[] = {
        {"a block beside", 0, TOOL_BLOCK, nullptr,
         [](int id, int y) {
             // The player stands at x 100.5 in row y, which makes column 101 its neighbour. The
             // block is paid for: 50 - 1 = 49.
             return PacketBlockAction{uint8_t(id), 0, 101, y, G - 1};
         },
         true, 49},
        {"a block ten away", 0, TOOL_BLOCK, nullptr,
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 0, 110, y, G - 1};
         },
         false, 50},
        {"a block with the gun in hand", 0, TOOL_GUN, nullptr,
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 0, 101, y, G - 1};
         },
         false, 50},
        {"a block with none left", 0, TOOL_BLOCK,
         [](Actions& t, int id) { t.m.players[id].blocks = 0; },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 0, 101, y, G - 1};
         },
         false, 0},
        {"a second block right after the first", 0, TOOL_BLOCK,
         [](Actions& t, int id) {
             // The setup is not told the row, so it reads it back: a player at y + 0.5 truncates
             // to y.
             int y = int(match_wire_position(t.m.players[id]).y);
             // This block takes the count from 50 to 49. The next goes to the free cell at x 99,
             // so its refusal comes from the pace, not from an occupied cell, and 49 stands.
             t.act(id, PacketBlockAction{uint8_t(id), 0, 101, y, G - 1});
             t.run(0.2);
         },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 0, 99, y, G - 1};
         },
         false, 49},
        {"a line of six", 0, TOOL_BLOCK, nullptr,
         [](int id, int y) {
             // Both ends belong to the line: y - 2 to y + 3 is six cells, and 50 - 6 = 44.
             return PacketBlockLine{uint8_t(id), {102, y - 2, G - 4}, {102, y + 3, G - 4}};
         },
         true, 44},
        {"a line of six with five blocks", 0, TOOL_BLOCK,
         [](Actions& t, int id) { t.m.players[id].blocks = 5; },
         [](int id, int y) {
             // A line the player cannot pay for is refused whole; it is not cut down to five, and
             // none of the five are taken.
             return PacketBlockLine{uint8_t(id), {102, y - 2, G - 4}, {102, y + 3, G - 4}};
         },
         false, 5},
        {"one rifle shot's damage", WEAPON_RIFLE, TOOL_GUN, [](Actions& t, int id) { t.shoot(id); },
         [](int id, int y) {
             // The claim is weighed against the shots fired so far: one rifle shot falls short of
             // a block, two are enough in the next case.
             return PacketBlockAction{uint8_t(id), 1, 104, y, G};
         },
         false, 50},
        {"two rifle shots' damage", WEAPON_RIFLE, TOOL_GUN,
         [](Actions& t, int id) {
             t.shoot(id);
             // The rifle cannot fire again at once; without this wait the second pull would add no
             // damage.
             t.run(0.55);
             t.shoot(id);
         },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 1, 104, y, G};
         },
         true, 50},
        {"two SMG shots' damage", WEAPON_SMG, TOOL_GUN,
         [](Actions& t, int id) { t.hold(id, PLAYER_BUTTON_PRIMARY, 0.15); },
         [](int id, int y) {
             // Held for 0.15 s, the SMG fires at 0 and at about 0.1 s. The next case holds on to
             // 0.25 s, and the third shot at about 0.2 s tips it.
             return PacketBlockAction{uint8_t(id), 1, 104, y, G};
         },
         false, 50},
        {"three SMG shots' damage", WEAPON_SMG, TOOL_GUN,
         [](Actions& t, int id) { t.hold(id, PLAYER_BUTTON_PRIMARY, 0.25); },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 1, 104, y, G};
         },
         true, 50},
        {"one shotgun shot's pellets", WEAPON_SHOTGUN, TOOL_GUN,
         [](Actions& t, int id) { t.shoot(id); },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 1, 104, y, G};
         },
         true, 50},
        {"a spade swing", 0, TOOL_SPADE,
         [](Actions& t, int id) { t.hold(id, PLAYER_BUTTON_PRIMARY, 0.1); },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 1, 101, y, G};
         },
         false, 50},
        {"two spade swings: the block comes back", 0, TOOL_SPADE,
         [](Actions& t, int id) {
             // Starting below the 50 a new player holds leaves room for the returned block to
             // show, as 41.
             t.m.players[id].blocks = 40;
             t.hold(id, PLAYER_BUTTON_PRIMARY, 0.25);
         },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 1, 101, y, G};
         },
         true, 41},
        {"two spade swings, a block ten away", 0, TOOL_SPADE,
         [](Actions& t, int id) { t.hold(id, PLAYER_BUTTON_PRIMARY, 0.25); },
         [](int id, int y) {
             // The two swings would do for a block within reach, as the case before shows; here
             // the distance alone refuses it.
             return PacketBlockAction{uint8_t(id), 1, 110, y, G};
         },
         false, 50},
        {"a dig", 0, TOOL_SPADE, nullptr,
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 2, 101, y, G};
         },
         true, 50},
        {"a dig half a second after another", 0, TOOL_SPADE,
         [](Actions& t, int id) {
             int y = int(match_wire_position(t.m.players[id]).y);
             t.act(id, PacketBlockAction{uint8_t(id), 2, 99, y, G});
             t.run(0.5);
         },
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 2, 101, y, G};
         },
         false, 50},
        {"a dig with the gun", 0, TOOL_GUN, nullptr,
         [](int id, int y) {
             return PacketBlockAction{uint8_t(id), 2, 101, y, G};
         },
         false, 50},
        {"a grenade's blast from a player", 0, TOOL_GRENADE, nullptr,
         [](int id, int y) {
             // The match itself announces a blast when a grenade goes off, so a player's claim of
             // one is refused even with a grenade in hand.
             return PacketBlockAction{uint8_t(id), 3, 101, y, G};
         },
         false, 50},
    };
    int y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // y steps before it is used, so the first case plays on row 30. The player gets the middle
        // of the cell, 30.5, and the action the whole number.
        int id = player_at(float(y += 10) + 0.5f, k.weapon);
        match_set_tool(m, id, k.tool);
        if (k.before) k.before(*this, id);
        // A setup may have had a block applied itself; left in the list, its messages could be
        // taken for the action's.
        clear();
        Packet p = k.action(id, y);
        act(id, p);
        // Applied means everyone hears it, with the player's id, as a map edit.
        bool heard = false;
        for (const Outgoing& o : m.out)
            heard = heard || (o.to == TO_ALL && o.edit &&
                              packet_encode(PACKET_FROM_SERVER, o.packet) ==
                                  packet_encode(PACKET_FROM_SERVER, p));
        EXPECT_EQ(heard, k.applied);
        EXPECT_EQ(m.players[id].blocks, k.blocks);
    }
}

TEST_F(Actions, GrenadesAsOftenAsTheyCanBeThrownFromTheThrower) {
    struct Case {
        const char* what;
        std::function<void(Actions&, int id)> before;
        WireVec3 offset, velocity;
        float fuse;
        bool accepted;
    } cases[] = {
        {"a throw", nullptr, {}, {0.3f, 0, -0.2f}, 2.5f, true},
        {"with the gun in hand",
         [](Actions& t, int id) { match_set_tool(t.m, id, TOOL_GUN); },
         {},
         {0.3f, 0, -0.2f},
         2.5f,
         false},
        {"with none left",
         [](Actions& t, int id) { t.m.players[id].grenades = 0; },
         {},
         {0.3f, 0, -0.2f},
         2.5f,
         false},
        {"a second one at once",
         [](Actions& t, int id) {
             combat_grenade(
                 t.m, id, PacketGrenade{uint8_t(id), 2, match_wire_position(t.m.players[id]), {}});
             t.run(0.2);
         },
         {},
         {0.3f, 0, -0.2f},
         2.5f,
         false},
        {"ten away from the thrower", nullptr, {10, 0, 0}, {0.3f, 0, -0.2f}, 2.5f, false},
        {"fuse 0, on the far side of a 5 x 5 wall",
         [](Actions& t, int id) {
             int y = int(match_wire_position(t.m.players[id]).y);
             t.wall(102, y - 2, y + 2, 5);
         },
         {3, 0, 0},
         {},
         0,
         false},
        {"thrown at a wall in front",
         [](Actions& t, int id) {
             int y = int(match_wire_position(t.m.players[id]).y);
             t.wall(101, y - 2, y + 2, 5);
         },
         {},
         {0.3f, 0, -0.2f},
         2.5f,
         true},
        {"a fuse longer than the pin's", nullptr, {}, {0.3f, 0, -0.2f}, 3.5f, false},
        {"faster than an arm throws", nullptr, {}, {5, 0, 0}, 2.5f, false},
    };
    float y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int id = player_at(y += 10);
        match_set_tool(m, id, TOOL_GRENADE);
        if (k.before) k.before(*this, id);
        clear();
        int grenades = m.players[id].grenades;
        WireVec3 at = match_wire_position(m.players[id]);
        at.x += k.offset.x;
        PacketGrenade g{uint8_t(id), k.fuse, at, k.velocity};
        combat_grenade(m, id, g);
        auto relayed = sent<PacketGrenade>(TO_OTHERS, id);
        EXPECT_EQ(relayed.size(), k.accepted ? 1u : 0u);
        if (k.accepted && !relayed.empty()) {
            EXPECT_EQ(relayed[0], g);
        }
        EXPECT_EQ(m.players[id].grenades, grenades - (k.accepted ? 1 : 0));
    }
}

TEST_F(Actions, ALateThrowFliesTheStepsItMissedAndOthersGetWhatIsLeftOfIt) {
    // The thrower is 150 ms away: its grenade has flown nine steps by the time it arrives.
    int id = player_at(30);
    m.players[id].lag = 0.15;
    match_set_tool(m, id, TOOL_GRENADE);
    clear();
    WireVec3 at = match_wire_position(m.players[id]);
    PacketGrenade g{uint8_t(id), 2.0f, at, {0.5f, 0, -0.4f}};
    combat_grenade(m, id, g);
    GrenadeFlight flown{wire_position_to_client(g.position), wire_direction_to_client(g.velocity)};
    auto solid = [](const void* map, int x, int y, int z) {
        return vxl_is_solid(static_cast<const VxlMap*>(map), x, y, z);
    };
    for (int i = 0; i < 9; i++) grenade_flight_step(flown, GRENADE_STEP, solid, &map);
    ASSERT_EQ(m.grenades.size(), 1u);
    EXPECT_EQ(m.grenades[0].flight.pos, flown.pos);
    EXPECT_EQ(m.grenades[0].steps_left, 120 - 9);
    auto relayed = sent<PacketGrenade>(TO_OTHERS, id);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_NEAR(relayed[0].fuse, 1.85f, 1e-5f) << "the others see it go off with the thrower's";
    glm::vec3 there = wire_position_to_client(relayed[0].position);
    EXPECT_LT(glm::length(there - flown.pos), 1e-4f);
}

TEST_F(Actions, ABlastHurtsWhoItSeesAndTakesTheCubeOut) {
    int thrower = player_at(100.5f); // first team
    int victim = join(TEAM_SECOND);  // a step from the blast
    int mate = join(TEAM_FIRST);     // as near, but on the thrower's team
    int hidden = join(TEAM_SECOND);  // as near, behind a wall
    // The blast is at (103.5, 100.5): the victim is 1 away, the mate about 2.2 and the thrower 3.
    // The mate is nearer than the thrower, so distance does not explain its going unhurt.
    place(victim, 104.5f, 100.5f);
    place(mate, 102.5f, 102.5f);
    place(hidden, 104.5f, 106.5f);
    for (int y = 104; y <= 105; y++)
        for (int z = G - 5; z < G; z++)
            for (int x = 98; x <= 110; x++) vxl_set_block(&map, x, y, z, 0x808080);
    run(0.1);
    clear();
    match_set_tool(m, thrower, TOOL_GRENADE);
    // Dropped from just above the ground three cells ahead: it lands and goes off there.
    combat_grenade(m, thrower,
                   PacketGrenade{uint8_t(thrower), 0.5f, {103.5f, 100.5f, G - 1.5f}, {}});
    // Outlasts the fuse of 0.5 s, so the list of live grenades must be empty afterwards.
    run(0.6);
    ASSERT_TRUE(m.grenades.empty());

    // The dead count as a full 100 whatever their health field holds, so the comparisons work
    // whether or not the blast kills.
    auto hurt = [&](int id) {
        if (!m.players[id].body.alive) return 100;
        return 100 - m.players[id].health;
    };
    EXPECT_GT(hurt(victim), 60);
    EXPECT_GT(hurt(thrower), 30) << "a blast three cells away hurts its thrower";
    EXPECT_LT(hurt(thrower), hurt(victim));
    EXPECT_EQ(hurt(mate), 0);
    EXPECT_EQ(hurt(hidden), 0) << "no harm through the wall";
    for (const PacketSetHP& hp : sent<PacketSetHP>(TO_ONE, thrower)) EXPECT_EQ(hp.kind, 1);

    // The cube around the cell it rested in, for everyone, as a map edit.
    std::vector<PacketBlockAction> blast;
    for (const Outgoing& o : m.out)
        if (auto a = std::get_if<PacketBlockAction>(&o.packet)) {
            EXPECT_TRUE(o.edit);
            EXPECT_EQ(o.to, TO_ALL);
            blast.push_back(*a);
        }
    // One message stands for the whole cube, not one for each cell. The test stops here otherwise,
    // since blast[0] is read next.
    ASSERT_EQ(blast.size(), 1u);
    EXPECT_EQ(blast[0],
              (PacketBlockAction{uint8_t(thrower), BLOCK_ACTION_GRENADE, 103, 100, G - 1}));
    // The grenade rests in cell (103, 100, G - 1), and the cube reaches one cell each way: x 102
    // to 104, y 99 to 101, z G - 2 to G. Row G is dug out and G + 1 stays.
    for (int x = 102; x <= 104; x++)
        for (int y = 99; y <= 101; y++) {
            EXPECT_FALSE(vxl_is_solid(&map, x, y, G)) << x << "," << y;
            EXPECT_TRUE(vxl_is_solid(&map, x, y, G + 1)) << x << "," << y;
        }
    EXPECT_TRUE(m.map_edited);
}
