// The match's rules in-process: damage, kills, the checks on hits, blocks and grenades,
// restock, both modes' objectives and team balance, on a flat map with the test's clock.
#include "match_fixture.h"

#include "server/building.h"
#include "server/combat.h"
#include "server/objectives.h"

#include <functional>
#include <optional>

namespace {

// Shooter and victim ten cells apart on row y, facing each other.
struct Duel {
    // Both are indices into m.players, and the tests narrow them to uint8_t when they build
    // packets.
    int shooter, victim;
};

// Nothing here removes players, so the ones a test adds stay in the match until it starts a fresh
// one. Tests that loop over cases without doing so give each duel its own row.
struct Fight : MatchTest {
    // Joins a new pair on every call, so kill counts, ammunition and health start anew for each
    // case. The weapon argument arms the shooter only. The distance runs along x, with the shooter
    // at x 100.5 and the victim at 110.5 by default, so the shooter looks towards +x.
    Duel duel(float y, uint8_t weapon = WEAPON_RIFLE, float distance = 10) {
        Duel d{join(TEAM_FIRST, weapon), join(TEAM_SECOND)};
        place(d.shooter, 100.5f, y);
        place(d.victim, 100.5f + distance, y);
        face(d.shooter, d.victim);
        face(d.victim, d.shooter);
        return d;
    }
    // Reads where the shooter is now, not the y that duel() was given, so after a respawn it
    // yields the new row.
    float row(const Duel& d) { return match_wire_position(m.players[d.shooter]).y; }
    // The shooter looks at the victim's place moved by (dx, dy) (wire).
    void aim_beside(const Duel& d, float dx, float dy) {
        // The direction is the vector from shooter to victim plus the offset, so the angle depends
        // on the distance: (0, 10) at 10 blocks is 45 degrees. Both positions are read at the time
        // of the call, so any move of either player has to come first.
        WireVec3 a = match_wire_position(m.players[d.shooter]),
                 b = match_wire_position(m.players[d.victim]);
        match_orientation(m, d.shooter, {b.x + dx - a.x, b.y + dy - a.y, b.z - a.z});
    }
    void hit(int shooter, int victim, uint8_t part) {
        // Goes straight to the server's hit handling, as a client's report would. It fires nothing
        // itself: a gun hit counts only if shoot() or a held trigger provides the shot.
        combat_hit(m, shooter, PacketHit{uint8_t(victim), part});
    }
    std::optional<PacketKillAction> kill_of(int victim) {
        // Finds the first kill of this victim among the recorded messages, so callers clear()
        // beforehand to keep earlier deaths out of the answer.
        for (const PacketKillAction& k : sent<PacketKillAction>(TO_ALL))
            if (k.victim == victim) return k;
        return std::nullopt;
    }
};

} // namespace

// Every victim starts at 100, so the expected health gives the damage: a rifle to the torso leaves
// 40 and so takes 60, and one shotgun pellet to the legs leaves 88 and so takes 12.
TEST_F(Fight, DamageByWeaponAndPartAsTheVictimSeesIt) {
    struct Case {
        const char* what;
        uint8_t weapon, part;
        int pellets;
        int health; // 0: killed
        uint8_t kind;
    } cases[] = {
        {"rifle, torso", WEAPON_RIFLE, 0, 1, 40, 0},
        {"rifle, head", WEAPON_RIFLE, 1, 1, 0, KILL_HEADSHOT},
        {"rifle, arms", WEAPON_RIFLE, 2, 1, 60, 0},
        {"rifle, legs", WEAPON_RIFLE, 3, 1, 60, 0},
        {"SMG, torso", WEAPON_SMG, 0, 1, 75, 0},
        {"SMG, head", WEAPON_SMG, 1, 1, 55, 0},
        {"shotgun, every pellet in the torso", WEAPON_SHOTGUN, 0, 8, 0, KILL_WEAPON},
        {"shotgun, one pellet in the legs", WEAPON_SHOTGUN, 3, 1, 88, 0},
    };
    float y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The row moves before it is used, so the first pair stands at y 28, the next at 36, and
        // so on. Pairs from earlier cases are still standing on their own rows.
        Duel d = duel(y += 8, k.weapon);
        // Drops what the joins sent, so that the messages counted below come from this case's hits
        // alone.
        clear();
        shoot(d.shooter);
        for (int i = 0; i < k.pellets; i++) hit(d.shooter, d.victim, k.part);
        auto hp = sent<PacketSetHP>(TO_ONE, d.victim);
        auto kill = kill_of(d.victim);
        if (k.health == 0) {
            ASSERT_TRUE(kill);
            EXPECT_EQ(*kill, (PacketKillAction{uint8_t(d.victim), uint8_t(d.shooter), k.kind, 3}));
            EXPECT_EQ(m.players[d.shooter].kills, 1u);
        } else {
            EXPECT_FALSE(kill);
            // Exactly one message is expected because each case that leaves the victim alive
            // reports a single pellet.
            ASSERT_EQ(hp.size(), 1u);
            // The damage indicator points back at the shooter.
            EXPECT_EQ(hp[0], (PacketSetHP{uint8_t(k.health), 1,
                                          match_wire_position(m.players[d.shooter])}));
        }
    }
}

TEST_F(Fight, EveryKindOfDeathAndTheRespawnAfterIt) {
    struct Case {
        const char* what;
        std::function<void(Fight&, Duel)> kill;
        uint8_t kind;
        bool by_shooter; // else the victim is its own killer and nobody scores
    } cases[] = {
        {"two rifle shots",
         [](Fight& f, Duel d) {
             f.shoot(d.shooter);
             f.hit(d.shooter, d.victim, 0);
             // The rifle is not ready again after 0.45 s but is after 0.55 s. Two torso hits of 60
             // make 120, more than the victim's 100.
             f.run(0.55);
             f.shoot(d.shooter);
             f.hit(d.shooter, d.victim, 0);
         },
         KILL_WEAPON, true},
        {"a head shot",
         [](Fight& f, Duel d) {
             f.shoot(d.shooter);
             f.hit(d.shooter, d.victim, 1);
         },
         KILL_HEADSHOT, true},
        {"two spade blows",
         [](Fight& f, Duel d) {
             // Moves the shooter to three blocks from the victim at 110.5, since a spade does not
             // reach across the usual ten. The row is read before the move, and the shooter still
             // faces +x.
             f.place(d.shooter, 107.5f, f.row(d));
             match_set_tool(f.m, d.shooter, TOOL_SPADE);
             f.hit(d.shooter, d.victim, 4);
             f.run(0.25);
             f.hit(d.shooter, d.victim, 4);
         },
         KILL_MELEE, true},
        {"a grenade at the feet",
         [](Fight& f, Duel d) {
             const MatchPlayer& v = f.m.players[d.victim];
             // Puts a live grenade into the match at the victim's own position, without a throw.
             // It is credited to the shooter and goes off within the short run that follows.
             f.m.grenades.push_back({d.shooter, TEAM_FIRST, f.m.now, 0.0f, 0, {v.body.pos, {}}});
             f.run(0.05);
         },
         KILL_GRENADE, true},
        {"a fall of 45 blocks", [](Fight& f, Duel d) { f.place(d.victim, 200.5f, 200.5f, 45); },
         KILL_FALL, false},
        {"a weapon change",
         [](Fight& f, Duel d) { match_change_weapon(f.m, d.victim, WEAPON_SMG); },
         KILL_WEAPON_CHANGE, false},
        {"a team change",
         [](Fight& f, Duel d) {
             // This is the seventh case, so the test's own joins stand at 7 against 7. One more on
             // the second side makes it 7 against 8, and the victim's move then gives 8 against 7
             // instead of 8 against 6.
             f.join(TEAM_SECOND); // room on the other side (the last case: it tips them)
             match_change_team(f.m, d.victim, TEAM_FIRST);
         },
         KILL_TEAM_CHANGE, false},
    };
    float y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Duel d = duel(y += 8);
        clear();
        // Waits at most 5 s and stops at the first step that shows the kill. Deaths that came at
        // once skip the loop, so in every case the death is noticed no more than about 0.05 s
        // late, which the respawn timing below relies on.
        k.kill(*this, d);
        // A fall takes its time; the rest are at once.
        for (int i = 0; i < 100 && !kill_of(d.victim); i++) run(0.05);
        auto kill = kill_of(d.victim);
        ASSERT_TRUE(kill);
        // A death without an enemy behind it names the victim as its own killer, yet must not
        // raise the victim's kills either.
        uint8_t killer = uint8_t(k.by_shooter ? d.shooter : d.victim);
        EXPECT_EQ(*kill, (PacketKillAction{uint8_t(d.victim), killer, k.kind, 3}));
        EXPECT_EQ(m.players[d.shooter].kills, k.by_shooter ? 1u : 0u);
        EXPECT_EQ(m.players[d.victim].kills, 0u);
        // Dead: nothing more it does counts.
        clear();
        // A dead player's position message must be ignored, so its claimed x of 300 may not show
        // up.
        match_position(m, d.victim, standing(300, 300));
        EXPECT_NE(match_wire_position(m.players[d.victim]).x, 300.0f);
        // Back after the respawn time, on its team's half.
        run(2.9);
        // The respawn is due 3 s after death. With up to 0.05 s already gone, this moment is at
        // most 2.95 s after it, still too early; the next 0.2 s carry the clock past the mark.
        EXPECT_TRUE(sent<PacketCreatePlayer>().empty());
        run(0.2);
        auto back = sent<PacketCreatePlayer>(TO_ALL);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].player_id, d.victim);
        // The team is read after the respawn because the team change case has moved the victim
        // over, and it must come back on its new side.
        int8_t team = m.players[d.victim].team;
        EXPECT_TRUE(team == TEAM_FIRST ? back[0].position.x < 176 : back[0].position.x > 335);
        EXPECT_EQ(m.players[d.victim].health, 100);
    }
}

TEST_F(Fight, HitsNeverOutnumberTheShotsTheGunFired) {
    // Hits of every pellet after each shot the server saw, then a burst of extra ones
    // after the trigger is let go: none of those gets through.
    struct Case {
        uint8_t weapon;
        double hold;
        // How many shots the hold gives, counting the one at the press. The SMG's beat is 0.1 s,
        // so 0.55 s holds shots at 0, 0.1, 0.2, 0.3, 0.4 and 0.5, which is six.
        int shots;
    } cases[] = {{WEAPON_RIFLE, 1.2, 3}, {WEAPON_SMG, 0.55, 6}, {WEAPON_SHOTGUN, 1.1, 2}};
    float y = 20;
    for (const Case& k : cases) {
        const WeaponSpec& w = *weapon_spec(k.weapon);
        SCOPED_TRACE(w.name);
        Duel d = duel(y += 8, k.weapon);
        m.players[d.victim].health = 100000; // stays alive to count
        // The hit counter runs on for the whole match, so each case compares against its value at
        // the start.
        long before = m.counts.hits;
        match_weapon_input(m, d.shooter, PLAYER_BUTTON_PRIMARY);
        int shots = 0;
        for (double t = 0; t < k.hold; t += MATCH_STEP) {
            int magazine = m.players[d.shooter].ammo.magazine;
            if (t > 0) run(MATCH_STEP);
            // A shot shows as a drop in the magazine over one step. The first is fired by the
            // press itself, before the magazine is read, so no drop is seen and t == 0 stands in
            // for it.
            if (t == 0 || m.players[d.shooter].ammo.magazine < magazine) {
                shots++;
                for (int i = 0; i < w.pellets; i++) hit(d.shooter, d.victim, 0);
            }
        }
        match_weapon_input(m, d.shooter, 0);
        EXPECT_EQ(shots, k.shots);
        EXPECT_EQ(m.counts.hits - before, long(shots * w.pellets));
        // Three shots' worth of hits with the trigger released. They are checked only after a
        // further 0.2 s because early hits may be held for a coming shot, and here none comes.
        for (int i = 0; i < 3 * w.pellets; i++) hit(d.shooter, d.victim, 0);
        run(0.2);
        EXPECT_EQ(m.counts.hits - before, long(shots * w.pellets));
    }

    // An empty magazine fires nothing, and no hits come of it; a reload brings them back.
    Duel d = duel(y += 8);
    m.players[d.victim].health = 100000;
    // One round is left, so the next shot empties the magazine.
    m.players[d.shooter].ammo.magazine = 1;
    shoot(d.shooter);
    hit(d.shooter, d.victim, 0);
    // Waits out the rifle's pause between shots, so that the second pull fails for want of a round
    // and not because it came too soon.
    run(0.6);
    shoot(d.shooter);
    long before = m.counts.hits;
    hit(d.shooter, d.victim, 0);
    EXPECT_EQ(m.counts.hits, before) << "no round was left";
    combat_reload(m, d.shooter);
    // The reload is announced with the counts as they stand when it begins, 0 in the magazine and
    // 50 in reserve. Only when it is done do ten rounds move over, leaving 10 and 40.
    EXPECT_EQ(sent<PacketWeaponReload>(TO_OTHERS, d.shooter).back(),
              (PacketWeaponReload{uint8_t(d.shooter), 0, 50}));
    run(2.6);
    EXPECT_EQ(m.players[d.shooter].ammo.magazine, 10);
    EXPECT_EQ(m.players[d.shooter].ammo.reserve, 40);
    shoot(d.shooter);
    hit(d.shooter, d.victim, 0);
    // Just one more than before: the hit refused on the empty magazine is not made good by the
    // later shot.
    EXPECT_EQ(m.counts.hits, before + 1);
}

TEST_F(Fight, TheServersGunAndSpadeKeepTheClientsPace) {
    // A tool change lowers the gun as a sprint does: a trigger held through it fires once
    // the client's gun would, half a second on.
    Duel d = duel(20, WEAPON_SMG);
    match_set_tool(m, d.shooter, TOOL_SPADE);
    run(1);
    // The trigger goes down while the spade is out and stays down through the change to the gun,
    // so the delay below runs from the change and not from the press.
    match_weapon_input(m, d.shooter, PLAYER_BUTTON_PRIMARY);
    match_set_tool(m, d.shooter, TOOL_GUN);
    run(0.45);
    EXPECT_EQ(m.players[d.shooter].ammo.magazine, 30);
    // Now 0.55 s after the change: the shot at 0.5 s has left and the next, a beat of 0.1 s later,
    // has not, so exactly one round is gone.
    run(0.1);
    EXPECT_EQ(m.players[d.shooter].ammo.magazine, 29);
    match_weapon_input(m, d.shooter, 0);
    // A click of the spade that went down and up between two steps still swings once, and
    // its damage is owed to a destroy request; clicks faster than the swing do not.
    match_set_tool(m, d.shooter, TOOL_SPADE);
    // Taken as a starting value, since the earlier press with the spade in hand may already have
    // earned some credit.
    int credit = m.players[d.shooter].dig_credit;
    shoot(d.shooter);
    EXPECT_EQ(m.players[d.shooter].dig_credit, credit + COMBAT_SPADE_DIG_DAMAGE);
    // The clicks come at 0, 0.1 and 0.2 s. The middle one falls within the first swing and earns
    // nothing, while the third swings again, so three clicks give twice the damage.
    run(0.1);
    shoot(d.shooter);
    EXPECT_EQ(m.players[d.shooter].dig_credit, credit + COMBAT_SPADE_DIG_DAMAGE);
    run(0.1);
    shoot(d.shooter);
    EXPECT_EQ(m.players[d.shooter].dig_credit, credit + 2 * COMBAT_SPADE_DIG_DAMAGE);
}

TEST_F(Fight, HitsAheadOfTheirShotWaitForItAndNeverComeWithoutOne) {
    // The client fires on its own clock, so a shot's hits may reach the server a moment
    // before the server's gun fires it; they count when it does. Without a shot, however
    // many pellets are reported, nobody is hurt.
    struct Case {
        const char* what;
        uint8_t weapon;
        std::function<void(Fight&, Duel)> play;
        int damage; // the victim's loss in the end
        int magazine_used;
    } cases[] = {
        {"eight pellets with the trigger never pressed", WEAPON_SHOTGUN,
         [](Fight& f, Duel d) {
             for (int i = 0; i < 8; i++) f.hit(d.shooter, d.victim, 0);
             f.run(0.5);
         },
         0, 0},
        {"sixteen pellets for one shot", WEAPON_SHOTGUN,
         [](Fight& f, Duel d) {
             match_weapon_input(f.m, d.shooter, PLAYER_BUTTON_PRIMARY);
             // Arm hits cost 12 each, so the eight pellets of one shot take 96 and leave the
             // victim alive on 4. A ninth getting through would kill, so the extra eight cannot go
             // unnoticed.
             for (int i = 0; i < 16; i++) f.hit(d.shooter, d.victim, 2);
             match_weapon_input(f.m, d.shooter, 0);
             f.run(0.5);
         },
         8 * 12, 1},
        {"a rifle tapped a moment before it is ready here", WEAPON_RIFLE,
         [](Fight& f, Duel d) {
             f.shoot(d.shooter);
             f.hit(d.shooter, d.victim, 3);
             f.run(0.45);
             // At 0.45 s the gun is not ready. The hit reported with this tap is held, and the
             // shot is fired and paid for once the pause ends, giving 40 + 40 damage and two
             // rounds used.
             f.shoot(d.shooter); // the hit arrives while the gun still cools down
             f.hit(d.shooter, d.victim, 3);
             EXPECT_EQ(f.m.players[d.victim].health, 60) << "waiting for the shot";
             f.run(0.1);
         },
         80, 2},
        {"a rifle tapped too early, without hits", WEAPON_RIFLE,
         [](Fight& f, Duel d) {
             f.shoot(d.shooter);
             f.run(0.45);
             // Same timing as the case before but with no hit reported: the early tap is forgotten
             // rather than fired late, so only one round is used.
             f.shoot(d.shooter); // the client did not fire this one either
             f.run(0.3);
         },
         0, 1},
        {"a rifle tapped too early for the wait", WEAPON_RIFLE,
         [](Fight& f, Duel d) {
             f.shoot(d.shooter);
             f.hit(d.shooter, d.victim, 3);
             // Only 0.2 s after the first shot, the second tap is too far ahead to be held. Its
             // hit is dropped, leaving one shot and 40 damage.
             f.run(0.2);
             f.shoot(d.shooter);
             f.hit(d.shooter, d.victim, 3);
             f.run(0.5);
         },
         40, 1},
        {"an SMG's hit a step ahead of the server's beat", WEAPON_SMG,
         [](Fight& f, Duel d) {
             match_weapon_input(f.m, d.shooter, PLAYER_BUTTON_PRIMARY);
             f.hit(d.shooter, d.victim, 0);
             f.run(0.1 - MATCH_STEP);
             // Health stays at 75 until the server's gun reaches its 0.1 s beat. The three steps
             // after this pass that point, and the second 25 is then taken.
             f.hit(d.shooter, d.victim, 0); // the second shot's, a step early
             EXPECT_EQ(f.m.players[d.victim].health, 75);
             f.run(3 * MATCH_STEP);
             match_weapon_input(f.m, d.shooter, 0);
         },
         50, 2},
    };
    float y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Duel d = duel(y += 8, k.weapon, 5);
        const int magazine = m.players[d.shooter].ammo.magazine;
        k.play(*this, d);
        EXPECT_EQ(100 - m.players[d.victim].health, k.damage);
        EXPECT_EQ(magazine - m.players[d.shooter].ammo.magazine, k.magazine_used);
    }
}

// Each case changes one condition of a duel that would otherwise count, and its neighbours mark
// the limits: 120 blocks counts and 140 does not, a wall 4 high hides the body and one 2 high
// leaves the head open to a hit.
TEST_F(Fight, HitsOnlyOnAVisibleEnemyWithinReach) {
    struct Case {
        const char* what;
        // The duel is passed by reference because some cases replace the victim, with a team mate
        // or with the shooter itself.
        std::function<void(Fight&, Duel&)> setup;
        uint8_t part;
        bool counts;
    } cases[] = {
        {"in plain sight", [](Fight&, Duel&) {}, 0, true},
        {"120 away", [](Fight& f, Duel& d) { f.place(d.victim, 220.5f, f.row(d)); }, 0, true},
        {"140 away, beyond the gun's range",
         [](Fight& f, Duel& d) { f.place(d.victim, 240.5f, f.row(d)); }, 0, false},
        {"behind a wall",
         [](Fight& f, Duel& d) { f.wall(105, int(f.row(d)) - 3, int(f.row(d)) + 3, 4); }, 0, false},
        {"the head over a low wall",
         [](Fight& f, Duel& d) { f.wall(105, int(f.row(d)) - 3, int(f.row(d)) + 3, 2); }, 1, true},
        {"a team mate",
         [](Fight& f, Duel& d) {
             // Evens the sides first: 1 against 1 becomes 1 against 2, and the team mate then
             // makes it 2 against 2. The mate takes the enemy's usual place, so the team is what
             // decides.
             f.join(TEAM_SECOND);
             d.victim = f.join(TEAM_FIRST);
             f.place(d.victim, 110.5f, f.row(d));
         },
         0, false},
        {"a dead enemy", [](Fight& f, Duel& d) { match_kill(f.m, d.victim, d.victim, KILL_FALL); },
         0, false},
        {"a gun hit with the spade in hand",
         [](Fight& f, Duel& d) { match_set_tool(f.m, d.shooter, TOOL_SPADE); }, 0, false},
        {"a spade blow with the gun in hand", [](Fight&, Duel&) {}, 4, false},
        {"a spade blow from 3 away",
         [](Fight& f, Duel& d) {
             match_set_tool(f.m, d.shooter, TOOL_SPADE);
             f.place(d.victim, 103.5f, f.row(d));
         },
         4, true},
        {"a spade blow from 7 away",
         [](Fight& f, Duel& d) {
             match_set_tool(f.m, d.shooter, TOOL_SPADE);
             f.place(d.victim, 107.5f, f.row(d));
         },
         4, false},
        {"on oneself", [](Fight&, Duel& d) { d.victim = d.shooter; }, 0, false},
        {"facing away",
         [](Fight& f, Duel& d) {
             match_orientation(f.m, d.shooter, {-1, 0, 0});
         },
         0, false},
        {"looking 45 degrees aside", [](Fight& f, Duel& d) { f.aim_beside(d, 0, 10); }, 0, false},
        {"aimed a block and a half beside the body",
         [](Fight& f, Duel& d) { f.aim_beside(d, 0, 1.5f); }, 0, true},
        {"a rifle 60 away, aimed 6 beside",
         [](Fight& f, Duel& d) {
             // Six aside at 60 blocks is about 5.7 degrees, less than the 8.5 degrees of 1.5 aside
             // at 10, which counts. The tolerance is therefore not one fixed angle.
             f.place(d.victim, 160.5f, f.row(d));
             f.aim_beside(d, 0, 6);
         },
         0, false},
        {"a shotgun 60 away, aimed 6 beside: its spread reaches",
         [](Fight& f, Duel& d) {
             match_change_weapon(f.m, d.shooter, WEAPON_SHOTGUN); // dies for it, and is back
             f.run(3.1);
             // The shooter has respawned elsewhere, so row() now gives its spawn row. Both are put
             // on that row, and the aim is set last because it depends on where they stand.
             f.place(d.shooter, 100.5f, f.row(d));
             f.place(d.victim, 160.5f, f.row(d));
             f.aim_beside(d, 0, 6);
         },
         0, true},
        {"a spade blow from 5 away, facing away",
         [](Fight& f, Duel& d) {
             match_set_tool(f.m, d.shooter, TOOL_SPADE);
             f.place(d.victim, 105.5f, f.row(d));
             match_orientation(f.m, d.shooter, {-1, 0, 0});
         },
         4, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Walls, extra players and deaths from one case would spoil the next, as every duel here
        // uses the same row.
        fresh();
        Duel d = duel(100.5f);
        k.setup(*this, d);
        // Fired after the setup, with whatever tool it left in hand, so that a gun hit is not
        // refused merely because no shot was made.
        shoot(d.shooter);
        // Read after the setup and the shot, so that only the one hit below can change them.
        long hits = m.counts.hits, refusals = m.counts.refusals;
        int health = m.players[d.victim].health;
        hit(d.shooter, d.victim, k.part);
        EXPECT_EQ(m.counts.hits - hits, k.counts ? 1 : 0);
        // A rejected hit is counted as exactly one refusal, and an accepted one adds none.
        EXPECT_EQ(m.counts.refusals - refusals, k.counts ? 0 : 1);
        if (!k.counts) {
            EXPECT_EQ(m.players[d.victim].health, health);
        }
    }
}

// Kill totals stop at the maximum instead of wrapping: one more kill at UINT32_MAX would otherwise
// give 0, and ten more at three below it would give 6.
TEST_F(Fight, KillCountsStopAtTheTopOfTheirRange) {
    int a = join(TEAM_FIRST), b = join(TEAM_SECOND);
    m.players[a].kills = UINT32_MAX;
    match_kill(m, b, a, KILL_WEAPON);
    EXPECT_EQ(m.players[a].kills, UINT32_MAX);
    // The same sum as a capture's ten points.
    EXPECT_EQ(match_kills_add(UINT32_MAX - 3, 10), UINT32_MAX);
    // Away from the limit the sum is an ordinary one.
    EXPECT_EQ(match_kills_add(5, 10), 15u);
}
