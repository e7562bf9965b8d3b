// Each handler group fed with byte fixtures as a server sends them, checking what the
// player would see: slots, lines and their colours, sounds, the map.
#include "bytes.h"
#include "core/events.h"
#include "fixture.h"
#include "game/camera.h"
#include "game/grenades.h"
#include "game/live_map.h"
#include "game/match_state.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/state.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "maps.h"
#include "session/connection.h"
#include "session/handlers.h"
#include "session/map_transfer.h"
#include "world/map.h"
#include "world/seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <shared_mutex>

namespace {

// In game form red is the low byte, so 255 is pure red. Reading it with blue in the low byte would
// turn the local player's lines blue.
constexpr uint32_t RED = 255;
constexpr uint32_t WHITE = 0xFFFFFF;
// Red and green bytes full, blue zero.
constexpr uint32_t YELLOW = 0xFFFF;
// Team colours of the state fixture, game form (red in the low byte).
constexpr uint32_t BLUE_TEAM = 0x10 | 0x20 << 8 | 0xF0 << 16;
// These two values must match the colours that state() sends. The tests compare them with recorded
// line colours, so a change there needs one here.
constexpr uint32_t GREEN_TEAM = 0x20 | 0xE0 << 8 | 0x30 << 16;

// Runs the installed message handlers without a network. A test builds a payload, dispatch() hands
// it to the handler of that id, and the effects are read from the global game, camera and
// connection state or from the recorder rec. That state is shared by the whole process, so SetUp
// has to bring it back to a known start before each test.
class Handlers : public ::testing::Test {
  protected:
    void SetUp() override {
        install_recorder();
        connection_reset();
        // The reset comes before the capture. The test that resets in mid-course calls
        // capture_sends() again at the end of each pass for the same reason: its next pass starts
        // with captured sends.
        capture_sends();
        session_handlers_install(net_host.handlers);
        map_init();
    }
    void TearDown() override { release_sends(); }

    // The payload goes in without its id byte, as a handler expects it. The assertion guards the
    // call through a null pointer, but it returns from this helper alone: the calling test goes on
    // with a failure recorded.
    void dispatch(uint8_t id, const Bytes& m) {
        ASSERT_NE(net_host.handlers[id], nullptr) << int(id);
        net_host.handlers[id](game, m.b.data(), m.b.size());
    }
    // The state that starts every join; local player id `local`.
    void state(int mode, int local = 0, int territories = 0) {
        Bytes m;
        // The arguments of bgr() are red, green, blue. The three colours are the sky, team 0 and
        // team 1, and the first byte tells the client which slot is its own.
        m.u8(local).bgr(100, 150, 200).bgr(0x10, 0x20, 0xF0).bgr(0x20, 0xE0, 0x30);
        m.fixed("Blue", 10).fixed("Green", 10).u8(mode);
        if (mode == 0) {
            // Scores 2 and 3, a capture limit of 5 and no intel carried. CaptureTheIntel counts on
            // from these numbers.
            m.u8(2).u8(3).u8(5).u8(0);
            m.vec(10, 20, 30).vec(40, 50, 60).vec(1, 2, 3).vec(4, 5, 6);
        } else {
            // The count is sent as given while 16 records always follow, so a test can claim more
            // or fewer territories than the message holds.
            m.u8(territories);
            // Records lie on a grid 64 apart, eight to a row, with teams alternating. Record 10 is
            // at x = 64 * 2 + 1 = 129, y = 64 * 1 + 70 = 134, which is the sector C3 that
            // TerritoryControl expects.
            for (int i = 0; i < 16; i++)
                m.vec(64.0f * (i % 8) + 1, 64.0f * (i / 8) + 70, 30).u8(i % 2);
        }
        dispatch(15, m);
    }
    // The weapon goes before the team in this message, although the helper takes the team first.
    // Each player spawns at wire (100, 200, 40), which is game (100, 23, 200).
    void create(int id, int team, const std::string& name, int weapon = 0) {
        dispatch(12, Bytes().u8(id).u8(weapon).u8(team).vec(100, 200, 40).text(name));
    }
};

} // namespace

// A plain TEST without the fixture, because connection_reset() in SetUp restores the default sky
// itself and would hide a wrong initial value.
TEST(GameState, SkyStartsInItsDefaultColour) {
    // Before any test resets it: the value the program starts with.
    EXPECT_FLOAT_EQ(game.match.fog_color[0], 0.5f);
    EXPECT_FLOAT_EQ(game.match.fog_color[1], 0.9098f);
    EXPECT_FLOAT_EQ(game.match.fog_color[2], 1.0f);
    // Team -1 has a name to show, and an index past the two teams gives colour 0 instead of
    // reading beyond them.
    EXPECT_STREQ(game_team_name(-1), "Spectator");
    EXPECT_EQ(game_team_color(2), 0u);
}

TEST_F(Handlers, PositionsAndOrientationsFollowTheAxisRules) {
    // Before the state names the local slot they have nobody to move.
    dispatch(0, Bytes().vec(10, 20, 30));
    // The reset leaves no local slot. If the handler took a missing slot for slot 0, player 0
    // would have moved here.
    for (const Player& p : game.players) EXPECT_EQ(p.pos, glm::vec3(0));
    // Slot 0 is a real player and differs from having no slot, so code must test whether a slot is
    // set, not whether its number is zero.
    game.local.slot = 0;
    // The server's correction of where we are: pos and eye snap there.
    game.players[0].eye = glm::vec3(300, 40, 300);
    // Wire z counts downwards from the top, so game height is 63 - z: 63 - 30 = 33. Wire y becomes
    // game z. The eye was put far away first to show that it jumps with the position instead of
    // easing towards it.
    dispatch(0, Bytes().vec(10, 20, 30));
    EXPECT_EQ(game.players[0].pos, glm::vec3(10, 33, 20));
    EXPECT_EQ(game.players[0].eye, glm::vec3(10, 33, 20));
    // A direction swaps the same axes but has no 63 offset, its vertical part just changes sign:
    // (0.6, 0, 0.8) becomes (0.6, -0.8, 0).
    dispatch(1, Bytes().vec(0.6f, 0, 0.8f));
    EXPECT_EQ(game.players[0].orientation, glm::vec3(0.6f, -0.8f, 0));
    dispatch(0, Bytes().f32(1).f32(2)); // short: dropped
    EXPECT_EQ(game.players[0].pos, glm::vec3(10, 33, 20));
}

TEST_F(Handlers, WorldUpdateFormsAndGuards) {
    game.local.slot = 5;
    // Slot 4 is left out on purpose as the free slot, and slot 255 is made for the check at the
    // end of the table.
    for (int id : {0, 1, 2, 3, 5, 255}) create(id, 0, std::to_string(id));
    game.players[3].alive = 0; // dead
    game.players[4].connected = 0;

    // 24-byte form: entry k is slot k.
    Bytes two;
    // Two entries make 48 bytes, a multiple of 24 and not of 25, so the length alone selects the
    // form without ids.
    two.vec(1, 2, 3).vec(1, 0, 0).vec(7, 8, 9).vec(0, 1, 0);
    dispatch(2, two);
    // Heights are 63 - 3 = 60 and 63 - 9 = 54.
    EXPECT_EQ(game.players[0].pos, glm::vec3(1, 60, 2));
    EXPECT_EQ(game.players[1].pos, glm::vec3(7, 54, 8));
    EXPECT_EQ(game.players[1].orientation, glm::vec3(0, 0, 1));

    // 25-byte form with ids; the local player, a dead and a free slot keep theirs.
    glm::vec3 before_local = game.players[5].pos, before_dead = game.players[3].pos;
    Bytes ids;
    // Four entries make 100 bytes, which divides by 25 and not by 24. The ids are out of order, so
    // a reader that went by entry number would move the wrong players.
    for (int id : {2, 5, 3, 4}) ids.u8(id).vec(50, 60, 10).vec(0, 0, -1);
    dispatch(2, ids);
    EXPECT_EQ(game.players[2].pos, glm::vec3(50, 53, 60));
    EXPECT_EQ(game.players[2].orientation, glm::vec3(0, 1, 0));
    EXPECT_EQ(game.players[5].pos, before_local);
    EXPECT_EQ(game.players[3].pos, before_dead);
    EXPECT_EQ(game.players[4].pos, glm::vec3(0));

    // A move under 0.1 keeps the position but takes the orientation.
    dispatch(2, Bytes().vec(1.05f, 2, 3).vec(0, 1, 0));
    EXPECT_EQ(game.players[0].pos, glm::vec3(1, 60, 2));
    EXPECT_EQ(game.players[0].orientation, glm::vec3(0, 0, 1));

    // 600 bytes are 25 entries of 24 bytes, not 24 of 25.
    Bytes six;
    // 600 divides by both 24 and 25, so the order in which the handler tries the forms decides.
    // Read with ids, the entries would be cut at the wrong bytes and slot 2 would not land on
    // (300, 43, 300).
    for (int k = 0; k < 25; k++) six.vec(300, 300, 20).vec(1, 0, 0);
    ASSERT_EQ(six.b.size(), 600u);
    dispatch(2, six);
    EXPECT_EQ(game.players[2].pos, glm::vec3(300, 43, 300));

    // 300 entries of 24 bytes: slots past 255 do not exist.
    Bytes many;
    // x carries the entry number, so slot 255 must show 255. Entries 256 to 299 have no slot to go
    // to. The 7200 bytes divide by 25 as well, which again leaves the choice to the 24-byte form.
    for (int k = 0; k < 300; k++) many.vec(float(k), 10, 20).vec(1, 0, 0);
    dispatch(2, many);
    EXPECT_EQ(game.players[255].pos, glm::vec3(255, 43, 10));

    dispatch(2, Bytes().zeros(23)); // neither form: ignored
    EXPECT_EQ(game.players[255].pos, glm::vec3(255, 43, 10));
}

TEST_F(Handlers, CreateAndExistingPlayers) {
    // The local slot is 7, so player 3 below is somebody else and must not trigger the spawn of
    // our own player.
    state(0, 7);
    // The escape character in the name reaches the chat list unchanged. ChatKinds checks that the
    // log replaces such characters.
    create(3, 1, "Rob\x1b[31m");
    Player& p = game.players[3];
    ASSERT_EQ(rec.chat.size(), 1u);
    EXPECT_EQ(rec.chat[0].text, "Rob\x1b[31m joined the Green team");
    EXPECT_EQ(rec.chat[0].color, RED);
    EXPECT_TRUE(p.connected && p.alive);
    EXPECT_EQ(p.team, 1);
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_EQ(p.pos, glm::vec3(100, 23, 200));
    // The starting direction depends on the team: team 1 looks along -x, and team 0, checked below
    // with slot 7, along +x.
    EXPECT_EQ(p.orientation, glm::vec3(-1, 0, 0));
    // Weapon 0 starts with 10 rounds and 50 in reserve. Further down weapon 1 gives 30 and 120,
    // and weapon 2 a magazine of 6.
    EXPECT_EQ(p.ammo, 10);
    EXPECT_EQ(p.ammo_reserve, 50u);
    EXPECT_FALSE(connection.session.joined) << "not the local player";

    create(3, 1, "Rob"); // respawn: no second line
    EXPECT_EQ(rec.chat.size(), 1u);

    // A create for the local slot does more than fill the player: it marks the session as joined,
    // moves the camera to first person, refills health, blocks and grenades, and cancels a reload
    // left over from the last life.
    create(7, 0, "ThisNameIsMuchTooLong", 1);
    // Names are cut to 16 characters.
    EXPECT_STREQ(game.players[7].name, "ThisNameIsMuchTo");
    EXPECT_TRUE(connection.session.joined);
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON);
    EXPECT_EQ(game.local.health, 100);
    EXPECT_EQ(game.local.blocks, 50);
    EXPECT_EQ(game.local.grenades, 3);
    EXPECT_EQ(game.local.ammo, 30);
    EXPECT_EQ(game.local.ammo_reserve, 120);
    EXPECT_EQ(game.players[7].orientation, glm::vec3(1, 0, 0));
    EXPECT_EQ(rec.reload_cancels, 1);
    EXPECT_TRUE(game.players[7].item_show) << "the new life's gun comes up";
    EXPECT_DOUBLE_EQ(game.players[7].item_show_time, rec.now);

    // Team -1 travels as the byte 0xFF and must come back as a spectator, not as team 255. The
    // camera then starts at game (100, 23, 200), the converted spawn point.
    create(7, -1, "Spec"); // the local player as spectator flies from the spawn point
    EXPECT_EQ(camera.mode, CAM_FREE_FLY);
    EXPECT_EQ(camera.pos, glm::vec3(100, 23, 200));

    Bytes existing;
    // Here the team comes before the weapon, the reverse of the create message. The bytes are id
    // 9, team 0, weapon 2, tool 0, then 12 kills, the colour and the name.
    existing.u8(9).u8(0).u8(2).u8(0).u32(12).bgr(1, 2, 3).text("Eve");
    dispatch(9, existing);
    EXPECT_EQ(rec.chat.back().text, "Eve joined the Blue team");
    EXPECT_EQ(game.players[9].kills, 12);
    EXPECT_EQ(game.players[9].weapon, 2);
    EXPECT_EQ(game.players[9].tool, 0);
    EXPECT_EQ(game.players[9].color[0], 1);
    EXPECT_EQ(game.players[9].color[2], 3);
    EXPECT_EQ(game.players[9].ammo, 6);

    // A tool outside the known range does not cost the player its slot: the rest of the message is
    // taken and the tool becomes the gun.
    dispatch(9, Bytes().u8(10).u8(1).u8(0).u8(9).u32(0).bgr(0, 0, 0).text("Odd"));
    EXPECT_EQ(game.players[10].tool, TOOL_GUN) << "no tool 9";

    dispatch(20, Bytes().u8(9));
    EXPECT_FALSE(game.players[9].connected);
    EXPECT_EQ(rec.chat.back().text, "Eve disconnected");
    // Slot 9 has just been freed, so a handler that set any field before checking the length could
    // show it as connected again.
    dispatch(9, Bytes().u8(9).u8(0).u8(2)); // short: dropped
    EXPECT_FALSE(game.players[9].connected);
}

TEST_F(Handlers, PlayerFields) {
    game.local.slot = 0;
    create(0, 0, "me");
    create(1, 1, "you");
    // 0x15 is binary 10101. Bit 4, value 0x10, is the jump bit, which is also kept apart in jump.
    dispatch(3, Bytes().u8(1).u8(0x15));
    EXPECT_EQ(game.players[1].input_keys, 0x15);
    EXPECT_EQ(game.players[1].jump, 1);
    // For the local player the key bits are ignored but the jump bit is still taken, so the
    // handler must not return early when it sees the local slot.
    dispatch(3, Bytes().u8(0).u8(0x10));
    EXPECT_EQ(game.players[0].input_keys, 0) << "the local player's keys are its own";
    EXPECT_EQ(game.players[0].jump, 1);

    rec.now = 42;
    // The low two bits are kept, so 0xFF becomes 3. Both button times take the recorder's clock,
    // set to 42 above.
    dispatch(4, Bytes().u8(1).u8(0xFF));
    EXPECT_EQ(game.players[1].buttons, 3);
    EXPECT_EQ(game.players[1].primary_time, 42);
    EXPECT_EQ(game.players[1].secondary_time, 42);
    dispatch(4, Bytes().u8(0).u8(1));
    EXPECT_EQ(game.players[0].buttons, 0);

    dispatch(7, Bytes().u8(1).u8(3));
    EXPECT_EQ(game.players[1].tool, 3);
    // Valid tools are 0 to 3. A bad one here leaves the old tool, while the existing-player
    // message falls back to the gun because it has no earlier value to keep.
    dispatch(7, Bytes().u8(1).u8(4));
    EXPECT_EQ(game.players[1].tool, 3) << "no tool 4";
    dispatch(8, Bytes().u8(1).bgr(9, 8, 7));
    EXPECT_EQ(game.players[1].color[0], 9);
    EXPECT_EQ(game.players[1].color[1], 8);
    EXPECT_EQ(game.players[1].color[2], 7);
    dispatch(30, Bytes().u8(1).u8(2));
    EXPECT_EQ(game.players[1].weapon, 2);
    dispatch(30, Bytes().u8(0).u8(2));
    EXPECT_EQ(game.players[0].weapon, 0) << "the server does not change our weapon";

    // The bytes are the new health, the kind of damage and where it came from. The source keeps
    // the first two wire coordinates, 5 and 6, without converting them to game axes.
    dispatch(5, Bytes().u8(40).u8(1).vec(5, 6, 7));
    EXPECT_EQ(game.local.health, 40);
    EXPECT_EQ(game.match.damage_time, 42);
    EXPECT_EQ(game.match.damage_source[0], 5);
    EXPECT_EQ(game.match.damage_source[1], 6);
    ASSERT_EQ(rec.sounds.size(), 1u);
    EXPECT_EQ(rec.sounds[0].file, "wav/hitplayer.wav");
    // Kind 0 lowers the health without the hit sound, so the count stays at the one sound from
    // above.
    dispatch(5, Bytes().u8(30).u8(0).vec(0, 0, 0)); // a fall: no hit sound
    EXPECT_EQ(rec.sounds.size(), 1u);

    // A restock brings health back from 30 to 100 and the reserve to the full 50 of weapon 0.
    dispatch(26, Bytes().u8(0));
    EXPECT_EQ(game.local.health, 100);
    EXPECT_EQ(game.local.ammo_reserve, 50);
    EXPECT_EQ(rec.sounds.back().file, "wav/switch.wav");

    // For the local player the message's own numbers count: 4 in the magazine and 20 in reserve.
    dispatch(28, Bytes().u8(0).u8(4).u8(20));
    EXPECT_EQ(game.local.ammo, 4);
    EXPECT_EQ(game.local.ammo_reserve, 20);
    game.players[1].weapon = 1;
    game.players[1].ammo = 0;
    // For another player the zeros in the message are not used. The magazine is filled from the
    // weapon, 30 for weapon 1, and the sound belongs to that player.
    dispatch(28, Bytes().u8(1).u8(0).u8(0));
    EXPECT_EQ(game.players[1].ammo, 30);
    EXPECT_EQ(rec.sounds.back().file, "wav/smgreload.wav");
    EXPECT_EQ(rec.sounds.back().player, 1);

    // The team is looked up from the thrower's slot, as the message carries only the id. Position
    // and velocity convert differently: height 63 - 30 = 33, but vertical speed 3 becomes -3 with
    // no offset.
    dispatch(6, Bytes().u8(1).f32(2.5f).vec(10, 20, 30).vec(1, 2, 3));
    ASSERT_EQ(rec.grenades.size(), 1u);
    EXPECT_EQ(rec.grenades[0].team, 1);
    EXPECT_EQ(rec.grenades[0].fuse, 2.5f);
    EXPECT_EQ(rec.grenades[0].pos[1], 33);
    EXPECT_EQ(rec.grenades[0].velocity[1], -3);
    EXPECT_EQ(rec.grenades[0].velocity[2], 2);

    // Channels are scaled by 255, so 51 becomes 0.2. Red is 255 and blue 51, which would show the
    // two being swapped.
    dispatch(27, Bytes().u8(0).bgr(255, 0, 51));
    EXPECT_FLOAT_EQ(game.match.fog_color[0], 1.0f);
    EXPECT_FLOAT_EQ(game.match.fog_color[2], 0.2f);
}

TEST_F(Handlers, KillsAndTheKillFeed) {
    // The state supplies the team colours that the feed lines are compared with, and makes slot 0
    // the local player.
    state(0, 0);
    create(0, 0, "Me");
    create(1, 0, "Ann");
    // Bob carries weapon 1, which is where the "SMG" in his lines comes from. The kill message
    // itself does not name a weapon.
    create(2, 1, "Bob", 1);
    create(3, -1, "Spy");
    rec.chat.clear();
    // A line takes the colour of the killer's team, unless the local player is killer or victim,
    // when it is red. In kinds 4 to 6 here killer and victim are the same player.
    struct Case {
        int victim, killer, kind;
        const char* text; // null: no line
        uint32_t color;
    } cases[] = {
        {1, 2, 0, "Bob killed Ann (SMG)", GREEN_TEAM},
        {2, 1, 1, "Ann killed Bob (Headshot)", BLUE_TEAM},
        {1, 2, 2, "Bob killed Ann (Spade)", GREEN_TEAM},
        {2, 1, 3, "Ann killed Bob (Grenade)", BLUE_TEAM},
        {1, 1, 4, "Ann fell too far", BLUE_TEAM},
        {2, 2, 5, "Bob changed teams", GREEN_TEAM},
        {2, 2, 6, "Bob changed weapons", GREEN_TEAM},
        {0, 2, 0, "Bob killed Me (SMG)", RED}, // the local player involved
        {2, 0, 1, "Me killed Bob (Headshot)", RED},
        {1, 3, 0, nullptr, 0}, // a spectator's kill: no line
    };
    for (const Case& c : cases) {
        rec.feed.clear();
        // The victim is revived and given keys before each case, so that the checks below see this
        // message clear them and not an earlier one.
        game.players[c.victim].alive = 1;
        game.players[c.victim].input_keys = 0xFF;
        int kills = game.players[c.killer].kills;
        // The victim's id comes before the killer's. The last byte is the respawn time in seconds.
        dispatch(16, Bytes().u8(c.victim).u8(c.killer).u8(c.kind).u8(5));
        EXPECT_FALSE(game.players[c.victim].alive) << c.kind;
        EXPECT_EQ(game.players[c.victim].input_keys, 0);
        // A death by one's own hand adds no kill. The spectator's case does add one, although it
        // writes no line in the feed.
        EXPECT_EQ(game.players[c.killer].kills, kills + (c.killer != c.victim ? 1 : 0));
        if (!c.text) {
            EXPECT_TRUE(rec.feed.empty());
            continue;
        }
        ASSERT_EQ(rec.feed.size(), 1u) << c.text;
        EXPECT_EQ(rec.feed[0].text, c.text);
        EXPECT_EQ(rec.feed[0].color, c.color) << c.text;
    }
    EXPECT_TRUE(rec.chat.empty()) << "kills go to the kill feed only";

    game.players[1].alive = 1;
    // The kind has to be checked before anything changes. If the victim were marked dead first, an
    // unknown kind would leave a death without a feed line.
    dispatch(16, Bytes().u8(1).u8(2).u8(7).u8(5)); // unknown kind: nothing at all
    EXPECT_TRUE(game.players[1].alive);

    // The local player's death.
    rec.now = 77;
    game.players[0].alive = 1;
    // Only a death of the local player moves the camera, starts the respawn time and plays the
    // death sound, so it is tested apart from the table.
    dispatch(16, Bytes().u8(0).u8(2).u8(0).u8(9));
    EXPECT_EQ(camera.mode, CAM_KILLED);
    EXPECT_EQ(game.local.respawn_time, 9);
    EXPECT_EQ(game.local.death_time, 77);
    // The killer's place is kept as a point on the ground plane, game x and z, with the height
    // left out. Index 1 is therefore pos.z and not pos.y.
    EXPECT_EQ(game.match.killer_pos[0], game.players[2].pos.x);
    EXPECT_EQ(game.match.killer_pos[1], game.players[2].pos.z);
    EXPECT_EQ(rec.sounds.back().file, "wav/death.wav");
}

TEST_F(Handlers, ChatKinds) {
    // Captures the log for the check of control characters at the end of this test.
    LogCapture log;
    state(0, 0);
    create(0, 0, "Me");
    create(1, 1, "Bob");
    create(2, -1, "Sam");
    rec.chat.clear();
    // Kind 0 is general chat and kind 1 team chat. Kind 2 is a message of the server without a
    // sender prefix, an unknown kind such as 7 shows as a bare white line, and a slot that is not
    // connected gives an empty name but still a line.
    struct Case {
        int id, kind;
        const char* text;
        const char* line; // null: nothing in the chat list
        uint32_t color;
    } cases[] = {
        {1, 0, "hello", "Bob (Green): hello", WHITE},
        {1, 1, "push", "Bob (Green): push", GREEN_TEAM},
        {2, 0, "hi", "Sam (Spectator): hi", WHITE},
        {2, 1, "hi", "Sam (Spectator): hi", 0}, // no team colour
        {9, 0, "ghost", ": ghost", WHITE},      // not connected
        {9, 1, "ghost", ": ghost", BLUE_TEAM},  // the local player's team colour
        {1, 2, "Server says", "Server says", RED},
        {1, 7, "odd kind", "odd kind", WHITE},
        {1, 3, "Big", nullptr, 0},
        {255, 2, "Banned for cheating", nullptr, 0},
    };
    for (const Case& c : cases) {
        size_t before = rec.chat.size();
        dispatch(17, Bytes().u8(c.id).u8(c.kind).text(c.text));
        // Two cases must stay out of the chat list: kind 3 goes to the centre of the screen, and
        // sender 255 with kind 2 gives the reason for a disconnect.
        if (!c.line) {
            EXPECT_EQ(rec.chat.size(), before) << c.text;
            continue;
        }
        ASSERT_EQ(rec.chat.size(), before + 1) << c.text;
        EXPECT_EQ(rec.chat.back().text, c.line);
        EXPECT_EQ(rec.chat.back().color, c.color) << c.text;
    }
    EXPECT_STREQ(connection.session.disconnect_text, "Banned for cheat") << "16 characters at most";

    // Kinds 3 to 6 show in the centre for five seconds. They differ in colour, and 5 and 6 also
    // play a beep.
    struct Center {
        int kind;
        uint32_t color;
        const char* sound;
    } centers[] = {{3, RED, nullptr},
                   {4, WHITE, nullptr},
                   {5, YELLOW, "wav/beep1.wav"},
                   {6, RED, "wav/beep2.wav"}};
    for (const Center& c : centers) {
        rec.center.clear();
        // Cleared in every pass, so the count below belongs to this message and a silent kind can
        // be told from one with a beep.
        rec.sounds.clear();
        dispatch(17, Bytes().u8(1).u8(c.kind).text("Round over"));
        ASSERT_EQ(rec.center.size(), 1u);
        EXPECT_EQ(rec.center[0].text, "Round over");
        EXPECT_EQ(rec.center[0].color, c.color);
        EXPECT_EQ(rec.center[0].seconds, 5.0f);
        EXPECT_EQ(rec.sounds.size(), c.sound ? 1u : 0u);
        if (c.sound) {
            EXPECT_EQ(rec.sounds[0].file, c.sound);
        }
    }

    // A long line stops at 255 characters; escapes never reach the log.
    dispatch(17, Bytes().u8(1).u8(0).text(std::string(400, 'x')));
    // The limit holds for the finished line with its prefix. "Bob (Green): " takes 13 characters,
    // so 242 of the 400 remain.
    EXPECT_EQ(rec.chat.back().text.size(), 255u);
    dispatch(17, Bytes().u8(1).u8(0).text("\x1b]0;owned\x07"));
    std::string text = log.text();
    // Each control character becomes one question mark and the printable text around it stays.
    EXPECT_NE(text.find("Bob (Green): ?]0;owned?"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST_F(Handlers, CaptureTheIntel) {
    state(0, 0);
    // These values check the field order of the state message: the scores come first, then the
    // limit, then both intel places before both bases.
    EXPECT_EQ(game.match.team_scores[0], 2);
    EXPECT_EQ(game.match.capture_limit, 5);
    EXPECT_EQ(game.match.intel[1].pos[0], 40);
    EXPECT_EQ(game.match.bases[1][2], 6);
    EXPECT_EQ(camera.mode, CAM_OVERVIEW);
    EXPECT_EQ(rec.team_select, 1);
    create(1, 0, "Ann");
    create(2, 1, "Bob");
    rec.chat.clear();

    // Ann is on team 0 and so picks up the intel of team 1. The flags hold one bit per intel, bit
    // 1 here, hence 2. When Bob takes the intel of team 0 below, bit 0 gives 1.
    dispatch(24, Bytes().u8(1));
    EXPECT_EQ(game.match.intel_flags, 2);
    EXPECT_EQ(game.match.intel[1].carrier, 1);
    EXPECT_EQ(rec.chat.back().text, "Ann has the Green Intel");
    EXPECT_EQ(rec.sounds.back().file, "wav/pickup.wav");
    // Dropping clears the bit and stores the place in wire axes, so pos[2] is the 9 that was sent
    // and not a converted height.
    dispatch(25, Bytes().u8(1).vec(7, 8, 9));
    EXPECT_EQ(game.match.intel_flags, 0);
    EXPECT_EQ(game.match.intel[1].pos[2], 9);
    EXPECT_EQ(rec.chat.back().text, "Ann has dropped the Green Intel");
    dispatch(24, Bytes().u8(2));
    EXPECT_EQ(game.match.intel_flags, 1);
    EXPECT_EQ(rec.chat.back().text, "Bob has the Blue Intel");

    // The second byte says whether this capture wins the match. With 0, team 1 goes from 3 to 4
    // and the carrier gets ten kills, with no centre message.
    dispatch(23, Bytes().u8(2).u8(0));
    EXPECT_EQ(game.match.team_scores[1], 4);
    EXPECT_EQ(game.players[2].kills, 10);
    EXPECT_EQ(rec.chat.back().text, "Bob has captured the Blue Intel");
    EXPECT_EQ(rec.chat.back().color, RED);
    EXPECT_TRUE(rec.center.empty());
    // The winning capture sounds the horn, names the winner and sets both scores back to zero, so
    // team 1 is not left at 5.
    dispatch(23, Bytes().u8(2).u8(1));
    EXPECT_EQ(rec.sounds.back().file, "wav/horn.wav");
    ASSERT_EQ(rec.center.size(), 1u);
    EXPECT_EQ(rec.center[0].text, "Green Team Wins!");
    EXPECT_EQ(game.match.team_scores[0], 0);
    EXPECT_EQ(game.match.team_scores[1], 0);

    // Object ids 0 and 1 are the intel of each team and 2 and 3 their bases, so id 3 moves
    // bases[1].
    dispatch(11, Bytes().u8(1).u8(0).vec(11, 12, 13));
    EXPECT_EQ(game.match.intel[1].pos[0], 11);
    dispatch(11, Bytes().u8(3).u8(0).vec(21, 22, 23));
    EXPECT_EQ(game.match.bases[1][0], 21);

    // Territory messages mean nothing here.
    size_t lines = rec.chat.size();
    // Both messages are well formed, so it is the game mode that must stop them. Otherwise they
    // would use territory records that this mode has not filled.
    dispatch(21, Bytes().u8(0).u8(1).u8(1));
    dispatch(22, Bytes().u8(0).u8(1).u8(1).f32(0.5f));
    EXPECT_EQ(rec.chat.size(), lines);
    EXPECT_EQ(game.match.progress.progress, 0);
}

TEST_F(Handlers, TerritoryControl) {
    state(1, 0, 255); // a count far past the 16 records
    EXPECT_EQ(game.match.territory_count, 16);
    EXPECT_EQ(game.match.territories[10].pos[0], 129);
    EXPECT_EQ(game.match.territories[10].team, 0);
    create(1, 0, "Ann");
    rec.chat.clear();

    rec.now = 12;
    // The rate is a signed byte, so 0xFF means -1. Progress is limited to 1, which cuts the 1.7.
    dispatch(22, Bytes().u8(10).u8(1).u8(0xFF).f32(1.7f));
    EXPECT_EQ(game.match.progress.territory, 10);
    EXPECT_EQ(game.match.progress.rate, -1);
    EXPECT_EQ(game.match.progress.progress, 1.0f);
    EXPECT_EQ(game.match.progress.time, 12);

    // The winning byte comes before the team here. The sector's name is made from the position:
    // 129 / 64 = 2 gives C and 134 / 64 = 2 gives row 3.
    dispatch(21, Bytes().u8(10).u8(0).u8(1));
    EXPECT_EQ(game.match.territories[10].team, 1);
    EXPECT_EQ(rec.chat.back().text, "Green have captured C3");
    EXPECT_EQ(rec.sounds.back().file, "wav/pickup.wav");
    // Territory 3 lies at (193, 70): 193 / 64 = 3 is D and 70 / 64 = 1 is row 2. The winning byte
    // is set, so the centre message follows the chat line.
    dispatch(21, Bytes().u8(3).u8(1).u8(0));
    EXPECT_EQ(rec.chat.back().text, "Blue have captured D2");
    ASSERT_EQ(rec.center.size(), 1u);
    EXPECT_EQ(rec.center[0].text, "Blue Team Wins!");

    // In this mode the same message takes the object id as a territory index, with 15 the last
    // one.
    dispatch(11, Bytes().u8(15).u8(0).vec(1, 2, 3));
    EXPECT_EQ(game.match.territories[15].pos[1], 2);
    dispatch(11, Bytes().u8(16).u8(0).vec(1, 2, 3)); // past the records
    dispatch(21, Bytes().u8(200).u8(0).u8(1));
    dispatch(22, Bytes().u8(200).u8(0).u8(1).f32(0.5f));
    // Still 10 from the first progress message, so the one for territory 200 was dropped whole.
    EXPECT_EQ(game.match.progress.territory, 10);

    // A count below 16 bounds the indices too.
    state(1, 0, 2);
    // Index 2 fits the array of 16 but not the count of 2. Checking against the array size alone
    // would let this capture through.
    dispatch(21, Bytes().u8(2).u8(0).u8(1));
    EXPECT_EQ(game.match.territories[2].team, 0);

    // Intel messages mean nothing here.
    size_t lines = rec.chat.size();
    dispatch(24, Bytes().u8(1));
    dispatch(23, Bytes().u8(1).u8(1));
    EXPECT_EQ(rec.chat.size(), lines);
    EXPECT_EQ(game.match.intel_flags, 0);
}

TEST_F(Handlers, BlockActions) {
    create(4, 0, "Ann");
    dispatch(8, Bytes().u8(4).bgr(0x11, 0x22, 0x33));
    // The player's own colour, in game form. Built blocks take it, because the build message
    // carries no colour.
    uint32_t ann = 0x11 | 0x22 << 8 | 0x33 << 16;

    // 0: build at wire (10, 20, 60) = game (10, 3, 20), with a sound at the centre.
    dispatch(13, Bytes().u8(4).u8(0).i32(10).i32(20).i32(60));
    EXPECT_EQ(map_get(10, 3, 20), ann);
    ASSERT_EQ(rec.sounds.size(), 1u);
    EXPECT_EQ(rec.sounds[0].file, "wav/build.wav");
    // The sound plays at the middle of the cell, half a block from its corner on each axis.
    EXPECT_EQ(rec.sounds[0].pos[0], 10.5f);
    EXPECT_EQ(rec.sounds[0].pos[1], 3.5f);
    EXPECT_EQ(rec.sounds[0].pos[2], 20.5f);
    // The silence also shows that the colour and the map are left alone when the cell is taken.
    dispatch(13, Bytes().u8(4).u8(0).i32(10).i32(20).i32(60)); // already solid: silent
    EXPECT_EQ(rec.sounds.size(), 1u);

    // 1: destroy one block with its debris.
    dispatch(13, Bytes().u8(4).u8(1).i32(10).i32(20).i32(60));
    EXPECT_FALSE(map_is_solid(10, 3, 20));
    ASSERT_EQ(rec.particles.size(), 1u);
    // The debris has the colour of the block that was there, so the handler must read the cell
    // before it clears it.
    EXPECT_EQ(rec.particles[0].color, ann);
    EXPECT_EQ(rec.particles[0].speed, 2.5f);
    EXPECT_EQ(rec.particles[0].size, 0.25f);
    EXPECT_EQ(rec.particles[0].pos[1], 3.5f);
    // Wire z 63 is height 0. Refusing the removal must also stop the debris, so the count stays at
    // one.
    dispatch(13, Bytes().u8(4).u8(1).i32(10).i32(20).i32(63)); // the bottom layer stays
    EXPECT_TRUE(map_is_solid(10, 0, 20));
    EXPECT_EQ(rec.particles.size(), 1u);

    // 2: a column of three; heights 0 and 1 stay.
    for (int y = 1; y <= 6; y++) map_set(30, y, 30, ann);
    dispatch(13, Bytes().u8(4).u8(2).i32(30).i32(30).i32(59)); // game heights 3, 4, 5
    // The column is the named cell with one above and one below: wire 59 is height 4, so 3 to 5 go
    // and 1, 2 and 6 stay.
    for (int y = 1; y <= 6; y++) EXPECT_EQ(map_is_solid(30, y, 30), y < 3 || y > 5) << y;
    // The whole column adds one burst, not one for each block.
    EXPECT_EQ(rec.particles.size(), 2u);
    dispatch(13, Bytes().u8(4).u8(2).i32(30).i32(30).i32(62)); // heights 0..2: only 2 goes
    EXPECT_TRUE(map_is_solid(30, 1, 30));

    // 3: the 3 x 3 x 3 cube, never the two ground layers, no debris of its own.
    for (int x = 99; x <= 101; x++)
        for (int z = 99; z <= 101; z++)
            for (int y = 1; y <= 4; y++) map_set(x, y, z, ann);
    size_t particles = rec.particles.size();
    // Wire 61 is height 2, so the cube spans heights 1 to 3. Height 1 is ground and stays, 2 and 3
    // go, and the layer at 4 shows that the cube reaches no further.
    dispatch(13, Bytes().u8(4).u8(3).i32(100).i32(100).i32(61)); // around height 2
    for (int x = 99; x <= 101; x++)
        for (int z = 99; z <= 101; z++) {
            EXPECT_TRUE(map_is_solid(x, 1, z));
            EXPECT_FALSE(map_is_solid(x, 2, z));
            EXPECT_FALSE(map_is_solid(x, 3, z));
            EXPECT_TRUE(map_is_solid(x, 4, z));
        }
    EXPECT_EQ(rec.particles.size(), particles);
    dispatch(13, Bytes().u8(4).u8(4).i32(100).i32(100).i32(59)); // unknown action
    EXPECT_TRUE(map_is_solid(100, 4, 100));
}

// Cells outside the map wrap or read as solid: a block message naming one changes
// nothing, makes no sound and throws no debris, whatever its action.
TEST_F(Handlers, BlockMessagesOutsideTheMapChangeNothing) {
    create(4, 0, "Ann");
    // Solid ground where wrapped or clamped coordinates would land.
    for (int x : {0, 88, 511})
        for (int z : {0, 20, 511})
            for (int y = 1; y <= 3; y++) map_set(x, y, z, 0x445566);
    // Static, so that the lambda below can count without a capture.
    static int edits;
    world_seams.block_changed = [](int, int, int) { edits++; };
    // Each cell is bad in at least one coordinate. Masked to the map's width, 600 would land on
    // 88, 512 on 0 and -1 on 511, and those are the columns filled above, so a wrapped edit would
    // hit solid ground and be counted.
    struct Cell {
        int32_t x, y, z;
    } outside[] = {
        {600, 20, 61}, {512, 20, 61},       {-1, 20, 61},        {INT32_MIN, 20, 61},
        {10, 512, 61}, {10, -1, 61},        {10, INT32_MAX, 61}, {10, 20, 64},
        {10, 20, -1},  {10, 20, INT32_MIN}, {10, 20, INT32_MAX}, {-512, -512, -64},
    };
    for (const Cell& c : outside)
        for (int action = 0; action < 4; action++) {
            // Reset for each action, so a failure is reported against the one message that caused
            // it.
            edits = 0;
            dispatch(13, Bytes().u8(4).u8(action).i32(c.x).i32(c.y).i32(c.z));
            SCOPED_TRACE(testing::Message()
                         << "action " << action << " at " << c.x << ", " << c.y << ", " << c.z);
            EXPECT_EQ(edits, 0) << "no cell edited";
            EXPECT_TRUE(rec.sounds.empty());
            EXPECT_TRUE(rec.particles.empty());
        }
    // A line with either end outside is dropped whole.
    for (const Cell& c : outside) {
        // The good end is sent both first and last, so checking a single end of the line would not
        // be enough.
        dispatch(14, Bytes().u8(4).i32(10).i32(20).i32(60).i32(c.x).i32(c.y).i32(c.z));
        dispatch(14, Bytes().u8(4).i32(c.x).i32(c.y).i32(c.z).i32(10).i32(20).i32(60));
    }
    EXPECT_EQ(edits, 0);
    EXPECT_TRUE(rec.sounds.empty());
    EXPECT_FALSE(map_is_solid(10, 3, 20));
    // The hook is removed before the valid edits below, as it would otherwise go on counting into
    // later tests.
    world_seams_reset();

    // The edges themselves are inside.
    dispatch(13, Bytes().u8(4).u8(0).i32(511).i32(511).i32(0));
    EXPECT_TRUE(map_is_solid(511, 63, 511));
    dispatch(13, Bytes().u8(4).u8(1).i32(511).i32(511).i32(0));
    EXPECT_FALSE(map_is_solid(511, 63, 511));
    EXPECT_EQ(rec.particles.size(), 1u);
}

TEST_F(Handlers, BlockLines) {
    create(4, 1, "Bob");
    dispatch(8, Bytes().u8(4).bgr(0x40, 0x50, 0x60));
    uint32_t bob = 0x40 | 0x50 << 8 | 0x60 << 16;
    // A different colour from Bob's, so that a line painting over the block would be noticed.
    map_set(203, 10, 50, 0x0000FF); // already solid: keeps its colour
    Bytes m;
    m.u8(4).i32(200).i32(50).i32(53).i32(206).i32(50).i32(53); // height 10, x 200..206
    dispatch(14, m);
    for (int x = 200; x <= 206; x++) EXPECT_TRUE(map_is_solid(x, 10, 50)) << x;
    EXPECT_EQ(map_get(200, 10, 50), bob);
    EXPECT_EQ(map_get(203, 10, 50), 0x0000FFu);
    EXPECT_FALSE(map_is_solid(207, 10, 50));
    ASSERT_EQ(rec.sounds.size(), 1u);
    EXPECT_EQ(rec.sounds[0].file, "wav/build.wav");
    // The sound comes from the middle of the line: (200 + 206) / 2 is 203, plus half a block.
    EXPECT_EQ(rec.sounds[0].pos[0], 203.5f);
    EXPECT_EQ(rec.sounds[0].pos[1], 10.5f);
    EXPECT_EQ(rec.sounds[0].pos[2], 50.5f);

    // Both ends are the same cell, a line of length zero, which still has to place one block.
    dispatch(14, Bytes().u8(4).i32(5).i32(6).i32(40).i32(5).i32(6).i32(40)); // one cell
    EXPECT_EQ(map_get(5, 23, 6), bob);
    // A line of 100 cells places its first 64.
    dispatch(14, Bytes().u8(4).i32(300).i32(0).i32(40).i32(300).i32(99).i32(40));
    EXPECT_TRUE(map_is_solid(300, 23, 63));
    EXPECT_FALSE(map_is_solid(300, 23, 64));
    // Far-off ends are dropped without arithmetic overflow.
    dispatch(14, Bytes().u8(4).i32(INT32_MIN).i32(0).i32(0).i32(INT32_MAX).i32(0).i32(0));
}

// Scores come from outside at any value; counting on from them stops at the top.
TEST_F(Handlers, KillCountsSaturate) {
    state(0, 0);
    create(1, 0, "Ann");
    create(2, 1, "Bob");
    Bytes props;
    props.u8(0).u8(1).u8(100).u8(50).u8(3).u8(10).u8(50).u32(0xFFFFFFFF);
    // Stored in a signed 32-bit count without a limit, 0xFFFFFFFF would show as -1. It becomes the
    // largest value instead.
    dispatch(64, props);
    EXPECT_EQ(game.players[1].kills, INT32_MAX) << "a score past the range is cut";
    // One more kill from the top would overflow a signed integer, which C++ leaves undefined.
    dispatch(16, Bytes().u8(2).u8(1).u8(0).u8(5));
    EXPECT_EQ(game.players[1].kills, INT32_MAX);
    dispatch(9, Bytes().u8(2).u8(1).u8(0).u8(0).u32(0x80000005).bgr(1, 2, 3).text("Bob"));
    EXPECT_EQ(game.players[2].kills, INT32_MAX);
    // Three below the top with ten to add: the sum has to stop at the limit, so testing only for a
    // count already at the limit would not do.
    game.players[2].kills = INT32_MAX - 3;
    dispatch(23, Bytes().u8(2).u8(0)); // a capture is worth ten
    EXPECT_EQ(game.players[2].kills, INT32_MAX);
    dispatch(23, Bytes().u8(2).u8(0));
    EXPECT_EQ(game.players[2].kills, INT32_MAX);
}

// A NaN or an infinity refuses only its own value: the message does the rest.
TEST_F(Handlers, NonFiniteValuesAreRefusedOneByOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // A NaN in a territory past the count: the join goes on as without it.
    dispatch(18, Bytes().u32(100));
    Bytes st;
    st.u8(7).bgr(100, 150, 200).bgr(0x10, 0x20, 0xF0).bgr(0x20, 0xE0, 0x30);
    st.fixed("Blue", 10).fixed("Green", 10).u8(1).u8(3);
    // With a count of 3, records 0 to 2 are in use. Record 1 has one infinite coordinate, and
    // records 3 and up are rubbish with a team that does not exist.
    for (int i = 0; i < 16; i++) {
        if (i == 1)
            st.vec(10, inf, 30).u8(1); // used: its place is refused, its team taken
        else if (i >= 3)
            st.vec(nan, nan, nan).u8(9);
        else
            st.vec(float(i), 20, 30).u8(0);
    }
    dispatch(15, st);
    EXPECT_EQ(game.local.slot, 7);
    EXPECT_EQ(rec.team_select, 1);
    EXPECT_FALSE(connection.transfer.loading);
    EXPECT_STREQ(game.match.team_names[1], "Green");
    EXPECT_EQ(game.match.territory_count, 3);
    EXPECT_EQ(game.match.territories[2].pos[0], 2);
    // Team and position are judged apart: the infinity costs record 1 its place, but its team 1 is
    // still taken.
    EXPECT_EQ(game.match.territories[1].team, 1);
    for (int i = 0; i < 16; i++)
        for (float v : game.match.territories[i].pos) EXPECT_TRUE(std::isfinite(v)) << i;
    EXPECT_EQ(game.match.territories[5].team, 0) << "unused records are not taken";

    // One bad slot of a world update: the others move, it keeps its place or orientation.
    for (int id : {0, 1, 2}) create(id, 0, std::to_string(id));
    // Kept from the spawn, as slot 1 is about to get a position that must be refused.
    glm::vec3 pos1 = game.players[1].pos;
    Bytes wu;
    // Slot 0 is good throughout, slot 1 has a bad position with a good orientation, and slot 2 the
    // reverse. Three entries of 24 bytes make 72. The local slot is 7, so none of them is skipped
    // as our own.
    wu.vec(1, 2, 3).vec(1, 0, 0).vec(nan, 8, 9).vec(0, 1, 0).vec(20, 21, 22).vec(inf, 0, 0);
    dispatch(2, wu);
    EXPECT_EQ(game.players[0].pos, glm::vec3(1, 60, 2));
    EXPECT_EQ(game.players[1].pos, pos1);
    EXPECT_EQ(game.players[1].orientation, glm::vec3(0, 0, 1));
    EXPECT_EQ(game.players[2].pos, glm::vec3(20, 41, 21));
    EXPECT_TRUE(std::isfinite(game.players[2].orientation.x));

    // The damage takes; its direction stays the last good one.
    game.local.slot = 0;
    // Sets a good source first. Without it the second message would have no earlier direction to
    // fall back on.
    dispatch(5, Bytes().u8(80).u8(1).vec(10, 20, 30));
    dispatch(5, Bytes().u8(40).u8(1).vec(nan, 2, 3));
    EXPECT_EQ(game.local.health, 40);
    EXPECT_EQ(game.match.damage_source[0], 10);
    EXPECT_EQ(game.match.damage_source[1], 20);

    // The local position and orientation keep theirs; a grenade with no flight is not drawn.
    dispatch(0, Bytes().vec(10, 20, 30));
    dispatch(0, Bytes().vec(10, inf, 30));
    EXPECT_EQ(game.players[0].pos, glm::vec3(10, 33, 20));
    // A bad velocity and then a bad fuse time: either one refuses the grenade, since it cannot be
    // drawn without both.
    dispatch(6, Bytes().u8(1).f32(2).vec(1, 2, 3).vec(nan, 0, 0));
    dispatch(6, Bytes().u8(1).f32(nan).vec(1, 2, 3).vec(0, 0, 0));
    EXPECT_TRUE(rec.grenades.empty());
}

// What the server sent for one map is gone when the next map starts (it sends every
// player and the match again), and everything of a connection when it ends: by the one
// reset of each, with no field cleared by hand.
TEST_F(Handlers, ANewMapAndANewConnectionLeaveNothingOfTheLast) {
    // Counted over both passes and not reset between them, so the order false, true matters: still
    // 0 after the new map, 1 after the connection's end.
    int resets = 0;
    // The listener has no capture and reaches the counter through the pointer given at
    // registration. The same function and pointer are passed to event_unlisten() at the end,
    // before the counter goes out of scope.
    const EventListener count = [](const Event&, void* n) { ++*static_cast<int*>(n); };
    event_listen(EVENT_CONNECTION_RESET, count, &resets);
    const glm::vec3 c(100.5f, 30, 200.5f);
    for (bool whole_connection : {false, true}) {
        // From here to the block damage, something is put into each piece of state that is checked
        // below. A field left at its default would pass even if the reset forgot it.
        state(0, 3);
        create(3, 0, "Me");
        create(9, 1, "Other");
        game.match.marks.killer = 9;
        game.gun.reloading = true;
        game.grenade_hand.primed = true;
        game.crosshair = {9, BODY_HEAD, 4};
        grenade_add_flight(1, 3, c, glm::vec3(0), rec.now);
        tracer_add(0, c, glm::vec3(8, 0, 0), map_query_live(), {}, rec.now);
        particles_burst(0xFF, c, 2, 0.3f, rec.now);
        block_damage_add(glm::ivec3(100, 10, 200), 50, rec.now, false);
        if (whole_connection)
            connection_reset();
        else
            dispatch(18, Bytes().u32(100));
        const char* what = whole_connection ? "a connection's end" : "a new map";
        EXPECT_FALSE(game.local.slot) << what;
        for (const Player& p : game.players) EXPECT_FALSE(p.connected) << what;
        EXPECT_STREQ(game.match.team_names[0], "") << what;
        EXPECT_FLOAT_EQ(game.match.fog_color[1], 0.9098f) << what << ": the default sky";
        EXPECT_EQ(game.match.marks.killer, -1) << what;
        EXPECT_FALSE(game.gun.reloading || game.grenade_hand.primed) << what;
        EXPECT_EQ(game.crosshair.player, -1) << what;
        // The three sizes are added up, so zero means that each of the lists is empty.
        EXPECT_EQ(grenades().size() + tracers().size() + particles().size(), 0u) << what;
        EXPECT_EQ(block_damage_of(glm::ivec3(100, 10, 200)), 0) << what;
        EXPECT_EQ(resets, whole_connection ? 1 : 0) << what << ": the HUD hears it";
        EXPECT_EQ(connection.session.joined, false) << what;
        if (!whole_connection) {
            EXPECT_EQ(camera.mode, CAM_OVERVIEW) << "over the new map";
        }
        // The map start of the first pass leaves a transfer open. It is ended here so that the
        // next pass does not begin in the middle of one.
        map_transfer_abort();
        capture_sends();
    }
    event_unlisten(EVENT_CONNECTION_RESET, count, &resets);
}

// The id a server gave us belongs to that connection: the next starts with none.
TEST_F(Handlers, TheLocalIdEndsWithTheConnection) {
    state(0, 3);
    create(3, 0, "Me");
    EXPECT_TRUE(connection.session.joined);
    connection_reset();
    EXPECT_FALSE(game.local.slot);
    EXPECT_FALSE(connection.session.joined);
    // On the next server slot 3 is someone else.
    CameraMode mode = camera.mode;
    // Same slot number as before but no state message yet, so nothing says that the slot is ours.
    // A kept id would make this create join the session and move the camera.
    create(3, 1, "Other");
    EXPECT_FALSE(connection.session.joined);
    EXPECT_EQ(camera.mode, mode) << "no spawn of ours";
}

TEST_F(Handlers, HandshakeVersionExtensionsAndProperties) {
    LogCapture log;
    dispatch(31, Bytes().u8(1).u8(2).u8(3).u8(250));
    ASSERT_EQ(rec.sent.size(), 1u);
    // The four challenge bytes come back unchanged under id 32. Recorded sends include the id
    // byte, unlike the payloads given to dispatch().
    EXPECT_EQ(rec.sent[0], (std::vector<uint8_t>{32, 1, 2, 3, 250}));

    dispatch(33, Bytes());
    ASSERT_EQ(rec.sent.size(), 2u);
    Bytes version;
    version.u8(34).u8(0x43).u8(0).u8(1).u8(5).text("Cubewright (Windows) 332a8eb");
    EXPECT_EQ(rec.sent[1], version.b);

    // The count promises three pairs, but the last has an id and no version. The list is dropped
    // whole, with no answer and no log line, not read up to the gap.
    dispatch(60, Bytes().u8(3).u8(0xC0).u8(1).u8(0x00).u8(1).u8(0xC1)); // one short
    EXPECT_EQ(rec.sent.size(), 2u);
    EXPECT_EQ(log.text().find("Extension"), std::string::npos);
    // An empty list is valid and still gets our own list as the answer, unlike the short one
    // above.
    dispatch(60, Bytes().u8(0));
    ASSERT_EQ(rec.sent.size(), 3u);
    // The id, the count of 4, then pairs of extension id and version. The answer is the same
    // whatever the server listed, as the second exchange below shows.
    std::vector<uint8_t> ours = {60, 4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1};
    EXPECT_EQ(rec.sent[2], ours);
    EXPECT_NE(log.text().find("Server does not support extensions"), std::string::npos);
    dispatch(60, Bytes().u8(2).u8(0x00).u8(1).u8(0xC2).u8(1));
    EXPECT_EQ(rec.sent.back(), ours);
    std::string text = log.text();
    EXPECT_NE(text.find("Server supports the following extensions:"), std::string::npos);
    EXPECT_NE(text.find("Extension 0xC2 of version 1"), std::string::npos);
    EXPECT_NE(text.find("(which is packetless)"), std::string::npos);

    game.local.slot = 2;
    Bytes props;
    props.u8(0).u8(2).u8(55).u8(20).u8(1).u8(7).u8(30).u32(123);
    // The full message is 11 bytes. Without the last one the score cannot be read, and none of the
    // other fields may be taken either.
    dispatch(64, Bytes{std::vector<uint8_t>(props.b.begin(), props.b.begin() + 10)});
    EXPECT_EQ(game.players[2].kills, 0) << "10 bytes: ignored";
    // The same bytes are sent again with only the sub-id changed, so the refusal can come from
    // nothing else.
    props.b[0] = 1;
    dispatch(64, props);
    EXPECT_EQ(game.players[2].kills, 0) << "sub-id 1: ignored";
    props.b[0] = 0;
    dispatch(64, props);
    EXPECT_EQ(game.players[2].kills, 123);
    EXPECT_EQ(game.players[2].ammo, 7);
    EXPECT_EQ(game.players[2].ammo_reserve, 30u);
    // Slot 2 is the local player, so health, blocks, grenades and ammunition go to game.local as
    // well as the score to the player's record.
    EXPECT_EQ(game.local.health, 55);
    EXPECT_EQ(game.local.blocks, 20);
    EXPECT_EQ(game.local.grenades, 1);
    EXPECT_EQ(game.local.ammo, 7);
}

TEST_F(Handlers, EveryIdWithoutHandlerIsUnknown) {
    int handled = 0;
    for (int id = 0; id < 256; id++) handled += net_host.handlers[id] != nullptr;
    // A fixed count, so adding or removing a handler has to be matched here. It catches an id that
    // was registered by mistake.
    EXPECT_EQ(handled, 34);
    EXPECT_EQ(net_host.handlers[29], nullptr) << "the server never sends a team change";
    EXPECT_EQ(net_host.handlers[32], nullptr);
    EXPECT_EQ(net_host.handlers[34], nullptr);
}

TEST_F(Handlers, HostileMessagesLeaveAWellFormedWorld) {
    // Random payloads of every length for every id, after a state in either mode.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Random map messages can reach the cache, so its root lies in the test's temporary directory
    // for the time of the run.
    map_cache_set_root(::testing::TempDir());
    log_set_threshold(LOG_ERROR); // thousands of dropped-message lines otherwise
    for (int round = 0; round < 2; round++) {
        // The round number is the game mode. The local id and the territory count are random
        // bytes, so counts past 16 occur as well.
        state(round, static_cast<int>(next() & 255), static_cast<int>(next() & 255));
        for (int id = 0; id < 256; id++) {
            if (!net_host.handlers[id]) continue;
            for (int k = 0; k < 120; k++) {
                Bytes m;
                // The first 64 payloads cover each length from 0 to 63, where the limits of short
                // messages lie. The other 56 have random lengths below 400.
                size_t n = k < 64 ? static_cast<size_t>(k) : next() % 400;
                for (size_t i = 0; i < n; i++) m.u8(static_cast<unsigned>(next()));
                dispatch(static_cast<uint8_t>(id), m);
            }
        }
    }
    // The cache root and the log threshold outlive the test, so both are put back before the next
    // one.
    map_cache_set_root("");
    log_set_threshold(LOG_INFO);
    // strlen() also relies on the terminator being there, so this checks that a name of full
    // length was still closed.
    for (const Player& p : game.players) EXPECT_LE(strlen(p.name), 16u);
    EXPECT_LE(game.match.territory_count, 16);
    EXPECT_LE(strlen(connection.session.disconnect_text), 16u);
    EXPECT_TRUE(map_well_formed(::testing::TempDir() + "cw_hostile.vxl"));
}

TEST_F(Handlers, BrokenMapOrStateStillFinishesTheJoin) {
    dispatch(18, Bytes().u32(100));
    dispatch(19, Bytes().text("not a zlib stream"));
    // A chunk that cannot be unpacked does not end the transfer. That is left to the state
    // message, which comes after the map.
    EXPECT_TRUE(connection.transfer.loading);
    state(0, 3);
    EXPECT_FALSE(connection.transfer.loading);
    EXPECT_TRUE(rec.maps.empty()) << "the old map stays";
    EXPECT_EQ(rec.team_select, 1) << "the team selection opens all the same";
    EXPECT_EQ(game.local.slot, 3);

    // A state too short to read still closes the transfer; the new map's state named no
    // slot, so there is none (the last map's is not taken for it).
    dispatch(18, Bytes().u32(100));
    // The first byte could be read as local id 1, but the message is too short as a whole, so
    // nothing of it is taken.
    dispatch(15, Bytes().u8(1).u8(2));
    EXPECT_FALSE(connection.transfer.loading);
    EXPECT_FALSE(game.local.slot);
}
