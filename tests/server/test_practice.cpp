// The practice match: bots that keep a match going on ground the match has changed, teams
// the bots fill evenly, and spawns that give a player a moment. In-process, on the match's
// own clock.
#include "match_fixture.h"
#include "soak.h"

#include "server/bots.h"
#include "server/objectives.h"

namespace {

// One bot on the fixture's flat ground and the ways it has to find.
struct BotWay : MatchTest {
    Bots bots;
    int bot = -1;

    void SetUp() override {
        MatchTest::SetUp();
        bots_init(bots, 3);
    }
    int add_bot() {
        int id = next_id++;
        EXPECT_TRUE(bots_join(bots, m, id));
        return id;
    }
    // Stands the body on the floor whose top is wire row `floor`, as the server puts it.
    void stand(int id, float x, float y, int floor) {
        match_place(m, id, {x, y, float(floor) - 2.25f});
    }
    void box(int x0, int y0, int x1, int y1, int z0, int z1, bool solid) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                for (int z = z0; z <= z1; z++) {
                    if (solid)
                        vxl_set_block(&map, x, y, z, 0x808080);
                    else
                        vxl_set_air(&map, x, y, z);
                }
    }
    void carry(int id) {
        int8_t enemy = int8_t(1 - m.players[id].team);
        m.state.ctf.intel_flags |= uint8_t(1 << enemy);
        m.state.ctf.intel[enemy].carrier = uint8_t(id);
    }
    // Runs the bots until a message of type T goes out, at most `limit` game seconds;
    // the seconds it took, or -1.
    template <class T> double until(double limit) {
        double start = m.now;
        while (m.now - start < limit) {
            match_update(m, m.now + MATCH_STEP, {bots_step, &bots});
            for (const Outgoing& o : m.out)
                if (std::holds_alternative<T>(o.packet)) return m.now - start;
            m.out.clear();
        }
        return -1;
    }
};

} // namespace

TEST(Practice, ABotsOnlyMatchKeepsScoringForHalfAnHourInBothModes) {
    // Capture the intel deadlocked once its ground was dug: carriers stood below the base,
    // where it does not count, and everyone walked to them. With the objects over pits
    // from the start every bot meets that ground at once.
    struct Case {
        const char* what;
        uint8_t mode;
        int bots;
        bool dug;
    } cases[] = {
        {"capture the intel, 4 against 3", MODE_CTF, 7, false},
        {"capture the intel over pits, 4 against 4", MODE_CTF, 8, true},
        {"territory control, 4 against 3", MODE_TC, 7, false},
        {"territory control over pits, 4 against 4", MODE_TC, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoakSetup s;
        s.mode = c.mode;
        s.bots = c.bots;
        s.dug_objectives = c.dug;
        s.seconds = 1800;
        SoakResult r = soak_run(s);
        printf("%s: %ld captures, %ld kills, longest quiet %.0f s\n%s", c.what, r.captures, r.kills,
               r.longest_quiet, soak_table(r, s.window).c_str());
        for (size_t i = 0; i < r.windows.size(); i++)
            EXPECT_GT(r.windows[i].captures + r.windows[i].kills, 0) << "minutes from " << i * 3;
        EXPECT_GT(r.captures, 0) << "the objects score, not only the fights";
        // Roles spread them: never every bot round one point, never more than two thirds
        // of them in one crowd (a fight at a territory brings both sides together).
        EXPECT_EQ(r.converged_seconds, 0);
        EXPECT_LE(r.crowd, 2 * c.bots / 3);
    }
}

TEST_F(BotWay, ABotReachesWhatScoresFromGroundDugOrBuilt) {
    // The objects keep the height of the ground they were put on; the bot climbs on steps
    // of its own, digs down or through, and scores there.
    struct Case {
        const char* what;
        void (*shape)(BotWay& t); // the ground, the bot's place and what it carries
        bool capture;             // a capture (else a pickup of the enemy intel)
    } cases[] = {
        {"carrying, in a pit six deep under its base",
         [](BotWay& t) {
             WireVec3 b = t.m.state.ctf.bases[0];
             t.box(int(b.x) - 3, int(b.y) - 3, int(b.x) + 3, int(b.y) + 3, GROUND, GROUND + 5,
                   false);
             t.stand(t.bot, b.x + 2, b.y + 1, GROUND + 6);
             t.carry(t.bot);
         },
         true},
        {"carrying, on a tower five high over its base",
         [](BotWay& t) {
             WireVec3 b = t.m.state.ctf.bases[0];
             t.box(int(b.x) - 1, int(b.y) - 1, int(b.x) + 1, int(b.y) + 1, GROUND - 5, GROUND - 1,
                   true);
             t.stand(t.bot, b.x, b.y, GROUND - 5);
             t.carry(t.bot);
         },
         true},
        {"carrying, walled in four high and roofed over",
         [](BotWay& t) {
             WireVec3 b = t.m.state.ctf.bases[0];
             int x = int(b.x) + 20, y = int(b.y);
             t.box(x - 3, y - 3, x + 3, y + 3, GROUND - 4, GROUND - 1, true);
             t.box(x - 2, y - 2, x + 2, y + 2, GROUND - 3, GROUND - 1, false);
             t.stand(t.bot, x + 0.5f, y + 0.5f, GROUND);
             t.carry(t.bot);
         },
         true},
        {"the enemy intel on a tower seven high",
         [](BotWay& t) {
             WireVec3& i = t.m.state.ctf.intel[1].position;
             t.box(int(i.x) - 1, int(i.y) - 1, int(i.x) + 1, int(i.y) + 1, GROUND - 7, GROUND - 1,
                   true);
             i.z = float(GROUND - 8);
             t.stand(t.bot, i.x - 12, i.y + 3, GROUND);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        bot = add_bot();
        ASSERT_EQ(m.players[bot].team, TEAM_FIRST);
        c.shape(*this);
        clear();
        double took = c.capture ? until<PacketIntelCapture>(90) : until<PacketIntelPickup>(90);
        printf("%s: %.1f s\n", c.what, took);
        EXPECT_GE(took, 0) << "the bot stands at " << match_wire_position(m.players[bot]).x << ", "
                           << match_wire_position(m.players[bot]).y << ", "
                           << match_wire_position(m.players[bot]).z;
    }
}

TEST_F(BotWay, ABotGivesUpAGoalItMakesNoWayTo) {
    // The enemy intel on a column ten high, one cell wide, and no blocks to climb with:
    // the bot does not stand under it for good.
    bot = add_bot();
    WireVec3& i = m.state.ctf.intel[1].position;
    box(int(i.x), int(i.y), int(i.x), int(i.y), GROUND - 10, GROUND - 1, true);
    i.z = float(GROUND - 11);
    stand(bot, i.x - 1, i.y, GROUND);
    m.players[bot].blocks = 0;
    float farthest = 0;
    for (double t = 0; t < 60; t += MATCH_STEP) {
        match_update(m, m.now + MATCH_STEP, {bots_step, &bots});
        m.out.clear();
        WireVec3 at = match_wire_position(m.players[bot]);
        farthest = std::max(farthest, std::hypot(at.x - i.x, at.y - i.y));
    }
    EXPECT_GT(farthest, 10) << "it went another way";
    EXPECT_EQ(m.state.ctf.intel_flags, 0);
}

TEST_F(BotWay, BotsFillBothTeamsEvenlyAndAPersonEvensAnOddCount) {
    struct Case {
        int bots;
        int8_t person; // the team a person asks for, or none
        int first, second;
    } cases[] = {
        {1, -2, 1, 0},          {2, -2, 1, 1},          {3, -2, 2, 1},
        {3, TEAM_FIRST, 2, 2},  {3, TEAM_SECOND, 2, 2}, {7, TEAM_FIRST, 4, 4},
        {7, TEAM_SECOND, 4, 4}, {4, TEAM_SECOND, 2, 3}, {5, TEAM_FIRST, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bots) + " bots, a person on " + std::to_string(c.person));
        fresh();
        for (int i = 0; i < c.bots; i++) add_bot();
        if (c.person != -2) {
            int id = join(c.person);
            EXPECT_EQ(m.players[id].team, c.person) << "the person gets the team asked for";
        }
        EXPECT_EQ(match_team_count(m, TEAM_FIRST), c.first);
        EXPECT_EQ(match_team_count(m, TEAM_SECOND), c.second);
    }
}

TEST_F(MatchTest, SpawnsKeepOutOfTheEnemysSight) {
    // On open flat ground an enemy in the middle of the first team's half sees everything
    // within 90: every spawn of the first team lies beyond.
    int enemy = join(TEAM_SECOND);
    int a = join(TEAM_FIRST);
    place(enemy, 96.5f, 256.5f);
    for (int i = 0; i < 40; i++) {
        match_kill(m, a, a, KILL_FALL);
        run(3.1);
        place(enemy, 96.5f, 256.5f);
        ASSERT_TRUE(m.players[a].body.alive);
        WireVec3 at = match_wire_position(m.players[a]);
        EXPECT_GT(std::hypot(at.x - 96.5f, at.y - 256.5f), 89) << at.x << ", " << at.y;
    }
    // Boxed in, the enemy sees nothing: a spawn may be nearer, never within 20.
    wall(93, 250, 263, 10);
    wall(100, 250, 263, 10);
    for (int x = 93; x <= 100; x++)
        for (int z = GROUND - 10; z < GROUND; z++) {
            vxl_set_block(&map, x, 250, z, 0x808080);
            vxl_set_block(&map, x, 263, z, 0x808080);
        }
    float nearest = INFINITY;
    for (int i = 0; i < 40; i++) {
        match_kill(m, a, a, KILL_FALL);
        run(3.1);
        place(enemy, 96.5f, 256.5f);
        WireVec3 at = match_wire_position(m.players[a]);
        nearest = std::min(nearest, std::hypot(at.x - 96.5f, at.y - 256.5f));
    }
    EXPECT_GE(nearest, 20);
    EXPECT_LT(nearest, 89) << "unseen ground near the enemy is used";
}

TEST_F(MatchTest, ASpawnedPlayerTakesNoDamageUntilItMovesOrFiresForAtMostTwoSeconds) {
    enum Does { NOTHING, WALKS, JUMPS, FIRES, DIGS };
    struct Case {
        const char* what;
        Does does;
        double after; // seconds after the spawn
        bool hurt;
    } cases[] = {
        {"standing still at first", NOTHING, 0.1, false},
        {"standing still for a second and a half", NOTHING, 1.5, false},
        {"standing still past two seconds", NOTHING, 2.05, true},
        {"walking", WALKS, 0.2, true},
        {"jumping", JUMPS, 0.2, true},
        {"firing", FIRES, 0.2, true},
        {"with the spade", DIGS, 0.2, true},
    };
    int shooter = join(TEAM_SECOND);
    int a = join(TEAM_FIRST);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        match_kill(m, a, a, KILL_FALL);
        run(3.05);
        ASSERT_TRUE(m.players[a].body.alive) << "respawned";
        double spawned = m.now;
        if (c.does == WALKS) match_input(m, a, PLAYER_KEY_FORWARD);
        if (c.does == JUMPS) match_input(m, a, PLAYER_KEY_JUMP);
        if (c.does == FIRES) shoot(a);
        if (c.does == DIGS) {
            match_set_tool(m, a, TOOL_SPADE);
            match_weapon_input(m, a, PLAYER_BUTTON_SECONDARY);
        }
        run(c.after - (m.now - spawned));
        match_input(m, a, 0);
        match_weapon_input(m, a, 0);
        clear();
        match_damage(m, a, shooter, 30, KILL_WEAPON, match_wire_position(m.players[shooter]), true);
        EXPECT_EQ(m.players[a].health, c.hurt ? 70 : 100);
        EXPECT_EQ(sent<PacketSetHP>(TO_ONE, a).size(), c.hurt ? 1u : 0u);
    }
}
