// Both game modes, the restock and team balance, in-process.
#include "match_fixture.h"

#include "server/combat.h"
#include "server/objectives.h"

namespace {

// Overrides no mode, unlike the fixture below, so these tests rest on the mode that MatchTest
// picks by itself.
struct Ctf : MatchTest {
    WireVec3 intel(int team) const { return m.state.ctf.intel[team].position; }
    WireVec3 base(int team) const { return m.state.ctf.bases[team]; }
    // Moves the player, then runs two steps so that a pickup, capture or restock has happened by
    // the time the caller looks. Only x and y count; at.z is ignored.
    void go(int id, WireVec3 at) {
        place(id, at.x, at.y);
        run(MATCH_STEP * 2);
    }
};

struct Tc : MatchTest {
    uint8_t mode() const override { return MODE_TC; }
    WireVec3 territory(int i) const { return m.state.tc.territories[i].position; }
    // dx shifts the player along x, so that several can stand in one territory side by side, as at
    // 0, +3 and -3 in the capture test.
    void go(int id, WireVec3 at, float dx = 0) {
        place(id, at.x + dx, at.y);
        run(MATCH_STEP);
    }
};

} // namespace

TEST_F(Ctf, IntelIsTakenDroppedAtTheBodyAndCapturedUntilTheWin) {
    int a = join(TEAM_FIRST), b = join(TEAM_SECOND), c = join(TEAM_FIRST), d = join(TEAM_SECOND);
    place(b, 300.5f, 100.5f);
    place(d, 300.5f, 400.5f);
    place(c, 200.5f, 200.5f);
    run(0.1);
    // Drops what the joins and the first steps sent, so that the checks below see only what the
    // moves cause.
    clear();
    // Their own intel is nothing to a team's players.
    go(b, intel(1));
    EXPECT_TRUE(sent<PacketIntelPickup>().empty());

    go(a, intel(1));
    EXPECT_EQ(sent<PacketIntelPickup>(TO_ALL), (std::vector{PacketIntelPickup{uint8_t(a)}}));
    // Intel 1 being carried sets bit 1, hence 2. It goes back to 0 on the drop and on the capture.
    EXPECT_EQ(m.state.ctf.intel_flags, 2);
    EXPECT_EQ(m.state.ctf.intel[1].carrier, a);

    // Carried away and killed: it lies on the ground under the body.
    go(a, {350.5f, 250.5f, 0});
    clear();
    // The victim comes first, then the killer: it is a who carries the intel and a who drops it.
    match_kill(m, a, b, KILL_WEAPON);
    auto drop = sent<PacketIntelDrop>(TO_ALL);
    // Fatal, because drop[0] is read here and again as the place the team mate walks to.
    ASSERT_EQ(drop.size(), 1u);
    // z grows downwards, so GROUND - 1 is one above the ground's top block.
    EXPECT_EQ(drop[0], (PacketIntelDrop{uint8_t(a), {350.5f, 250.5f, float(GROUND - 1)}}));
    EXPECT_EQ(m.state.ctf.intel_flags, 0);

    // A team mate takes it home: a point, ten kills' worth, the intel back in its place.
    go(c, drop[0].position);
    clear();
    go(c, base(0));
    EXPECT_EQ(sent<PacketIntelCapture>(TO_ALL), (std::vector{PacketIntelCapture{uint8_t(c), 0}}));
    // intel(1) is read after the capture, so the packet must agree with where the state has put
    // the intel back.
    EXPECT_EQ(sent<PacketMoveObject>(TO_ALL), (std::vector{PacketMoveObject{1, 1, intel(1)}}));
    EXPECT_EQ(m.state.ctf.scores[0], 1);
    EXPECT_EQ(m.players[c].kills, 10u);
    EXPECT_EQ(m.state.ctf.intel_flags, 0);

    // The second capture wins (limit 2) and starts the count afresh.
    go(c, intel(1));
    clear();
    go(c, base(0));
    // The second field was 0 for the first capture and is 1 now: it marks the capture that won the
    // round.
    EXPECT_EQ(sent<PacketIntelCapture>(TO_ALL), (std::vector{PacketIntelCapture{uint8_t(c), 1}}));
    // The score went from 1 to the limit of 2 and was reset within the same capture, so the 2
    // never shows here; the win counter keeps the record.
    EXPECT_EQ(m.state.ctf.scores[0], 0);
    EXPECT_EQ(m.state.ctf.scores[1], 0);
    EXPECT_EQ(m.counts.wins, 1);

    // A carrier leaving drops it before the others hear it left.
    go(d, intel(0));
    clear();
    match_leave(m, d);
    // m.out keeps the order of sending, so the two indexes below prove that the drop went out
    // before the leaving.
    ASSERT_EQ(m.out.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<PacketIntelDrop>(m.out[0].packet));
    EXPECT_TRUE(std::holds_alternative<PacketPlayerLeft>(m.out[1].packet));
}

TEST_F(Ctf, RestockAtTheOwnBaseOnlyWhenSomethingIsMissing) {
    int a = join(TEAM_FIRST), b = join(TEAM_SECOND);
    place(b, 400.5f, 100.5f);
    run(0.1);
    // Leaves the player short of everything a base hands out: 60 health, 47 blocks, 3 grenades and
    // the whole reserve.
    auto spend = [&](int id) {
        MatchPlayer& p = m.players[id];
        p.health = 40;
        p.blocks = 3;
        p.grenades = 0;
        p.ammo.magazine = 4;
        p.ammo.reserve = 0;
    };
    spend(a);
    spend(b);
    clear();
    go(b, base(0)); // the enemy's base gives nothing
    go(a, base(0));
    // Unfiltered on purpose: the single entry for a also proves that b got nothing at the enemy's
    // base.
    EXPECT_EQ(sent<PacketRestock>(), (std::vector{PacketRestock{uint8_t(a)}}));
    EXPECT_EQ(sent<PacketRestock>(TO_ONE, a).size(), 1u);
    const MatchPlayer& p = m.players[a];
    EXPECT_EQ(p.health, 100);
    EXPECT_EQ(p.blocks, 50);
    EXPECT_EQ(p.grenades, 3);
    EXPECT_EQ(p.ammo.reserve, 50);
    EXPECT_EQ(p.ammo.magazine, 4) << "the magazine is the player's to reload";
    // Full: standing there gives nothing more; spent again, once every five seconds.
    clear();
    run(1);
    EXPECT_TRUE(sent<PacketRestock>().empty());
    spend(a);
    // Now 1 + 2 = 3 seconds after the first restock, so the five second wait still holds although
    // the player is short again.
    run(2);
    EXPECT_TRUE(sent<PacketRestock>().empty());
    // 5.5 seconds after the first restock: the wait is over and exactly one more arrives.
    run(2.5);
    EXPECT_EQ(sent<PacketRestock>().size(), 1u);
}

TEST_F(Tc, StandingInATerritoryTakesItAtTheRateOfThoseInside) {
    int a = join(TEAM_FIRST), b = join(TEAM_SECOND), a2 = join(TEAM_FIRST);
    for (int id : {a, b, a2}) place(id, 250.5f + id, 50.5f);
    run(0.1);
    clear();
    const int t = 4; // held by the second team
    // The rest of the test needs an enemy territory; a's standing in one of its own would start no
    // capture.
    ASSERT_EQ(m.state.tc.territories[t].team, 1);
    go(a, territory(t));
    // One attacker and no defender give rate 1, with progress still at 0.
    EXPECT_EQ(sent<PacketProgressBar>(TO_ONE, a), (std::vector{PacketProgressBar{t, 0, 1, 0}}));
    // One net attacker adds 0.05 a second, so ten seconds make 0.5.
    run(10);
    EXPECT_NEAR(m.progress[t].progress, 0.5f, 0.01f);
    EXPECT_TRUE(sent<PacketTerritoryCapture>().empty());

    // A defender holds it; everyone inside sees the bar stop.
    clear();
    go(b, territory(t), 3);
    auto bars = sent<PacketProgressBar>(TO_ONE);
    // One bar for a and one for b; a2 stands outside and gets none.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].rate, 0);
    EXPECT_NEAR(bars[0].progress, 0.5f, 0.01f);
    run(5);
    EXPECT_NEAR(m.progress[t].progress, 0.5f, 0.01f);

    // Two against one: the rate is the difference; the capture comes after 0.5 / 0.05 s.
    go(a2, territory(t), -3);
    clear();
    // Progress starts from 0.5, and 9.9 * 0.05 brings it to 0.995, just short of 1. The 0.3
    // seconds after that carry it over.
    run(9.9);
    EXPECT_TRUE(sent<PacketTerritoryCapture>().empty());
    run(0.3);
    EXPECT_EQ(sent<PacketTerritoryCapture>(TO_ALL), (std::vector{PacketTerritoryCapture{t, 0, 0}}));
    EXPECT_EQ(m.state.tc.territories[t].team, 0);

    // Left alone, a capture under way fades at one twentieth a second.
    place(a, 250.5f, 50.5f);
    place(a2, 251.5f, 50.5f);
    go(b, territory(t));
    // The territory is the first team's now, so b captures it back: 4 * 0.05 = 0.2.
    run(4);
    place(b, 252.5f, 50.5f);
    run(MATCH_STEP);
    // Taken one step after b has left, so that the two seconds below measure nothing but the
    // fading: 2 / 20 = 0.1.
    float left = m.progress[t].progress;
    EXPECT_NEAR(left, 0.2f, 0.01f);
    run(2);
    EXPECT_NEAR(m.progress[t].progress, left - 0.1f, 0.01f);
}

TEST_F(Tc, HoldingEveryTerritoryWinsAndStartsTheRoundAgain) {
    int a = join(TEAM_FIRST);
    // Territories 0 to 3 are the first team's from the start, so handing it 4 to 6 leaves 7 as the
    // last one missing.
    for (int i = 4; i < 7; i++) m.state.tc.territories[i].team = 0;
    clear();
    go(a, territory(7));
    // One player needs 1 / 0.05 = 20 seconds for a whole capture; the 0.1 is margin.
    run(20.1);
    EXPECT_EQ(sent<PacketTerritoryCapture>(TO_ALL), (std::vector{PacketTerritoryCapture{7, 1, 0}}));
    EXPECT_EQ(m.counts.wins, 1);
    // Everyone hears each territory's first owner again.
    auto moves = sent<PacketMoveObject>(TO_ALL);
    ASSERT_EQ(moves.size(), 8u);
    for (int i = 0; i < 8; i++) {
        // Team 0 gets the first four and team 1 the rest, whatever was captured or set by hand
        // before.
        EXPECT_EQ(moves[i], (PacketMoveObject{uint8_t(i), uint8_t(i < 4 ? 0 : 1), territory(i)}));
        EXPECT_EQ(m.state.tc.territories[i].team, i < 4 ? 0 : 1);
    }
}

TEST_F(Tc, RestockInAnOwnTerritory) {
    int a = join(TEAM_FIRST);
    run(0.1);
    m.players[a].grenades = 0;
    clear();
    go(a, territory(4), 1); // the other team's
    EXPECT_TRUE(sent<PacketRestock>().empty());
    go(a, territory(1), 1);
    EXPECT_EQ(sent<PacketRestock>(TO_ONE, a).size(), 1u);
    EXPECT_EQ(m.players[a].grenades, 3);
}

// The steps build on one another. First team to second, the counts run 1-0, 1-0, 1-0, 1-1, 2-1,
// 2-1, 2-2, 2-3, 3-3, 2-3, 2-2. The person joining at 2-3 would make it 2-4, so bot 4 crosses; the
// second leaving would make it 1-3, so bot 3 does.
TEST_F(MatchTest, TeamsStayLevelAndBotsGiveWayToPeople) {
    enum Do { JOIN, CHANGE, LEAVE };
    struct Step {
        const char* what;
        Do action;
        int id;
        // Not used by LEAVE, whose rows just put 0 here.
        int8_t team;
        bool bot;
        bool ok;
    };
    // A team may be one ahead of the other, never two; a bot in the way moves across.
    const Step steps[] = {
        {"first on the first team", JOIN, 0, TEAM_FIRST, false, true},
        {"a second there with the other team empty", JOIN, 1, TEAM_FIRST, false, false},
        {"a spectator, always", JOIN, 1, TEAM_SPECTATOR, false, true},
        {"the second team", JOIN, 2, TEAM_SECOND, false, true},
        {"the spectator to the first team", CHANGE, 1, TEAM_FIRST, false, true},
        {"across, leaving the second team empty", CHANGE, 2, TEAM_FIRST, false, false},
        {"a bot on the second team", JOIN, 3, TEAM_SECOND, true, true},
        {"another, one ahead", JOIN, 4, TEAM_SECOND, true, true},
        {"a person there: the newer bot goes across", JOIN, 5, TEAM_SECOND, false, true},
        {"two people leave the first team", LEAVE, 0, 0, false, true},
        {"... and a bot evens it out", LEAVE, 1, 0, false, true},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.what);
        clear();
        // Needed for a refused change, which must leave the player on the team it had.
        int8_t before = m.players[k.id].team;
        if (k.action == JOIN) {
            std::string name = std::string(k.bot ? "[bot] B" : "P") + std::to_string(k.id);
            EXPECT_EQ(match_join(m, k.id, name, k.team, 0, {}, k.bot), k.ok);
        } else if (k.action == CHANGE) {
            match_change_team(m, k.id, k.team);
            EXPECT_EQ(m.players[k.id].team, k.ok ? k.team : before);
        } else {
            match_leave(m, k.id);
        }
        // A refusal is told to the one who asked, in a single system line that names the full
        // team.
        if (!k.ok) {
            auto chat = sent<PacketChatMessage>(TO_ONE, k.id);
            ASSERT_EQ(chat.size(), 1u);
            EXPECT_EQ(chat[0].kind, CHAT_KIND_SYSTEM);
            EXPECT_EQ(chat[0].text,
                      std::string("The ") + (k.team == 0 ? "Blue" : "Green") + " team is full");
        }
        // Checked after each step and not just at the end, so a passing imbalance is caught at the
        // step that made it. Spectators count for neither team.
        int a = match_team_count(m, TEAM_FIRST), b = match_team_count(m, TEAM_SECOND);
        EXPECT_LE(std::abs(a - b), 1) << a << " to " << b;
    }
    EXPECT_EQ(m.players[4].team, TEAM_FIRST) << "the newer bot moved for the person";
    EXPECT_EQ(m.players[3].team, TEAM_FIRST) << "the other bot when the people left";
    EXPECT_EQ(match_team_count(m, TEAM_FIRST), 2);
    EXPECT_EQ(match_team_count(m, TEAM_SECOND), 2);
}
