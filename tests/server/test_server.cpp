// cubewright-server driven over loopback by the scripted test client.
#include "floods.h"
#include "harness.h"

#include "rules/grenade.h"
#include "sim/body.h"
#include "server/blocks.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Goes both to the server, as --seed, and to the local generator, so the two maps must be equal.
// It also shows in the map's name, gen5.
constexpr uint64_t SEED = 5;

// The map the server generates for SEED, as the server encodes it.
struct ReferenceMap {
    VxlMap map{};
    Bytes vxl;
    // Builds first and encodes second: vxl holds the bytes of the untouched map, which downloads
    // are compared with.
    ReferenceMap() {
        mapgen_build(&map, SEED);
        vxl_encode(&map, vxl);
    }
    ~ReferenceMap() { vxl_free(&map); }
};

// Built on the first call and then shared by the tests of this process. It is const because it
// must stay the map from before any edit.
const ReferenceMap& reference() {
    static ReferenceMap r;
    return r;
}

// A respawn time of 0 brings a killed player back at once, which keeps most tests short. The
// extras go last, so a test can give an option again after the default, as the kill test does with
// a respawn time of 1.
std::vector<std::string> base_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"--seed", std::to_string(SEED), "--respawn-time", "0"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// Does not start the server by itself, since the options differ from test to test: a test calls
// start() before it connects.
struct Server : ::testing::Test {
    ServerProcess server;
    void start(std::vector<std::string> extra = {}) {
        ASSERT_TRUE(server.start(base_args(extra))) << server.log();
    }
    // Whatever a test sent, the server is still up, exits cleanly and its sanitizers stayed
    // quiet.
    void TearDown() override {
        // No process was started, or none is left, so there is nothing to check or stop.
        if (server.pid <= 0) return;
        EXPECT_TRUE(server.running()) << server.log();
        EXPECT_EQ(server.stop(), 0) << server.log();
        // Read again after the stop, because a sanitizer may report as late as the exit, leaks for
        // instance.
        std::string log = server.log();
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        // The undefined behaviour sanitizer words its reports this way, without the name the line
        // above looks for.
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    }
};

// Copies the bytes because floats in a message follow one-byte fields and so are seldom aligned.
// The caller makes sure that four bytes are there from `at` on.
float read_f32(const Bytes& b, size_t at) {
    float f;
    memcpy(&f, &b[at], 4);
    return f;
}

// Answers from the untouched map: blocks that a test builds or digs on the server do not change
// it.
int top(int x, int y) {
    return block_top(&reference().map, x, y);
}

// Where a player stands still on the ground of column (x, y): the physics keeps it there.
WireVec3 standing_on(int x, int y) {
    // The middle of the column, and 2.255 above its top block, as z grows downwards. With the top
    // at 50 the player is at 47.745.
    return {x + 0.5f, y + 0.5f, float(top(x, y)) - 2.255f};
}

// A dry stretch of `length` columns along x at one height, with the rows beside it level
// too: room for a fight in plain sight.
std::pair<int, int> flat_row(int length) {
    // Goes through the columns in a fixed order and takes the first that fits, so one seed gives
    // the same place on each run. The bounds keep the row away from the map's edges.
    for (int y = 100; y < 400; y++)
        for (int x = 40; x + length < 470; x++) {
            // A top block at 62 or deeper counts as water in the join test, so below 60 is dry
            // with some room.
            int t = top(x, y);
            bool flat = t < 60;
            // Compares length + 1 columns in three rows with the first height: 13 * 3 = 39 tops
            // for a length of 12, fewer when one differs, as both loops stop at once.
            for (int i = 0; i <= length && flat; i++)
                for (int dy = -1; dy <= 1 && flat; dy++) flat = top(x + i, y + dy) == t;
            if (flat) return {x, y};
        }
    // No such place on this map. The callers check x >= 0 before they use it.
    return {-1, -1};
}

// "x,y,..." as --spawn takes it.
std::string cells(std::initializer_list<int> values) {
    std::string r;
    for (int v : values) {
        if (!r.empty()) r += ','; // not "," + to_string: GCC 12 warns falsely (-Wrestrict)
        r += std::to_string(v);
    }
    return r;
}

// The next chat line of a player, passing over the server's own (kind 2).
std::optional<Bytes> next_player_chat(TestClient& t) {
    for (;;) {
        auto m = t.next_with_id(PACKET_CHAT_MESSAGE);
        // Byte 1 is the sender and byte 2 the kind. Running out of messages ends the loop too and
        // returns the empty optional; a message too short to have a kind is passed over.
        if (!m || (m->size() > 2 && (*m)[2] != CHAT_KIND_SYSTEM)) return m;
    }
}

} // namespace

// Uses next() almost throughout, which takes the very next message, so one that is extra, missing
// or out of order fails here. The other tests leave this exchange to the harness.
TEST_F(Server, JoinSequenceByteByByte) {
    start();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port, 3));

    auto init = c.next();
    ASSERT_TRUE(init);
    EXPECT_EQ((*init)[0], PACKET_HANDSHAKE_INIT);
    EXPECT_EQ(init->size(), 5u); // four challenge bytes
    // The answer is the same four challenge bytes under another packet id.
    Bytes echo = *init;
    echo[0] = PACKET_HANDSHAKE_RETURN;
    c.send(echo);

    EXPECT_EQ(c.next(), (Bytes{PACKET_VERSION_GET}));
    // The server's extensions: a count of 4, then four pairs of id and version, such as 0xC0 in
    // version 1.
    EXPECT_EQ(c.next(), (Bytes{60, 4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
    c.send(client_version_send());
    c.send(client_ext_info());

    auto start_msg = c.next();
    ASSERT_TRUE(start_msg);
    const Bytes& vxl = reference().vxl;
    // The checksum is of the map itself and not of the compressed stream.
    uint32_t crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    // The id, four bytes for the compressed size, the CRC with its lowest byte first, and the name
    // without a terminator: 1 + 4 + 4 + 4 = 13 bytes.
    Bytes expect{
        PACKET_MAP_START,   0,   0,   0,   0,  uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16),
        uint8_t(crc >> 24), 'g', 'e', 'n', '5'};
    // Fatal, since the copy below reads bytes 1 to 4 of the answer.
    ASSERT_EQ(start_msg->size(), expect.size());
    memcpy(&expect[1], &(*start_msg)[1], 4); // the compressed size is checked below
    EXPECT_EQ(*start_msg, expect);
    uint32_t total;
    memcpy(&total, &(*start_msg)[1], 4);
    // 0 says that the client lacks the map; until this answer comes the server sends no chunks.
    c.send(PacketMapCached{0});

    Bytes zlib;
    std::optional<Bytes> m;
    // Stops at the first message that is not a chunk and leaves it in m, where it is read as the
    // state data below.
    while ((m = c.next()) && (*m)[0] == PACKET_MAP_CHUNK) {
        // One byte of id and at most 8192 of data.
        EXPECT_LE(m->size(), 8193u);
        zlib.insert(zlib.end(), m->begin() + 1, m->end());
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(zlib.size(), total);
    // Compared inside EXPECT_TRUE, so a mismatch prints this line and not two whole maps.
    EXPECT_TRUE(inflate_zlib(zlib) == vxl) << "the stream is not the map";

    auto state = as<PacketStateData>(m);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->player_id, 0);
    EXPECT_EQ(state->mode, MODE_CTF);
    EXPECT_EQ(state->team_names[0], "Blue");
    // Intel and bases lie on the ground of their own half.
    const VxlMap& map = reference().map;
    // The map is 512 wide, so 256 is the border between the halves.
    EXPECT_LT(state->ctf.intel[0].position.x, 256);
    EXPECT_GT(state->ctf.intel[1].position.x, 256);
    for (const WireVec3& b : {state->ctf.bases[0], state->ctf.bases[1],
                              state->ctf.intel[0].position, state->ctf.intel[1].position}) {
        int top = block_top(&map, int(b.x), int(b.y));
        // One above the top block, as z grows downwards.
        EXPECT_FLOAT_EQ(b.z, top - 1.0f);
        EXPECT_LT(top, 62) << "in the water";
    }

    c.send(PacketExistingPlayer{0, TEAM_SECOND, WEAPON_SMG, TOOL_GUN, 0, {1, 2, 3}, "Tester"});
    auto create = as<PacketCreatePlayer>(c.next());
    ASSERT_TRUE(create);
    EXPECT_EQ(create->player_id, 0);
    EXPECT_EQ(create->team, TEAM_SECOND);
    EXPECT_EQ(create->weapon, WEAPON_SMG);
    EXPECT_EQ(create->name, "Tester");
    EXPECT_GT(create->position.x, 256); // the second team's side
    int top = block_top(&map, int(create->position.x), int(create->position.y));
    // A spawn is 0.145 higher than the height at which a player stands still, so a new player
    // drops a little before it rests.
    EXPECT_FLOAT_EQ(create->position.z, top - 2.4f);
    EXPECT_LT(top, 62) << "spawned in the water";

    // The lines looked for come from the version and extension answers. The server read those
    // before the join, so they are in the log by now.
    std::string log = server.log();
    EXPECT_NE(log.find("runs \"Cubewright (Windows) 332a8eb\" 0.1.5"), std::string::npos) << log;
    EXPECT_NE(log.find("announces extension 0xC0 of version 1"), std::string::npos);
}

TEST_F(Server, WrongProtocolIsRefusedWithReasonThree) {
    start({"--protocol", "4"});
    TestClient v3;
    // The result is left unchecked because the refusal may arrive as part of connecting; what
    // counts is the disconnect and its reason.
    v3.connect(server.port, 3);
    ASSERT_TRUE(v3.wait_disconnect());
    EXPECT_EQ(v3.disconnect_data, DISCONNECT_WRONG_PROTOCOL);

    TestClient v4; // the client's second attempt
    ASSERT_TRUE(v4.connect(server.port, 4));
    EXPECT_TRUE(as<PacketHandshakeInit>(v4.next()));
}

TEST_F(Server, WrongChallengeIsKicked) {
    start();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port, 3));
    ASSERT_TRUE(c.next());
    // Three bytes after the id where the challenge had four, so this cannot match it whatever the
    // server drew.
    c.send(Bytes{PACKET_HANDSHAKE_RETURN, 1, 2, 3});
    ASSERT_TRUE(c.wait_disconnect());
    EXPECT_EQ(c.disconnect_data, DISCONNECT_KICKED);
}

TEST_F(Server, CachedMapSkipsTheChunks) {
    start();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port, 3));
    JoinResult r = join_until_state(c, true, true);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.start.has_crc);
    // Not one chunk came between the map start and the state data.
    EXPECT_TRUE(r.zlib.empty());
    EXPECT_NE(server.log().find("has the map cached"), std::string::npos);
}

TEST_F(Server, ShortMapStartStreamsWithoutAsking) {
    start({"--short-map-start"});
    TestClient c;
    ASSERT_TRUE(c.connect(server.port, 3));
    JoinResult r = join_until_state(c);
    ASSERT_TRUE(r.ok);
    // Without a checksum the client could not tell whether its stored map is the right one, so
    // there is no question to wait for and the stream starts at once.
    EXPECT_FALSE(r.start.has_crc);
    EXPECT_EQ(r.start.size, r.zlib.size());
    EXPECT_TRUE(inflate_zlib(r.zlib) == reference().vxl);
}

TEST_F(Server, TerritoryControlStateData) {
    start({"--mode", "tc"});
    TestClient c;
    ASSERT_TRUE(c.connect(server.port, 3));
    JoinResult r = join_until_state(c);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.state.mode, MODE_TC);
    // Fatal, because the loop reads eight entries.
    ASSERT_EQ(r.state.tc.count, 8);
    for (int i = 0; i < 8; i++) {
        const Territory& t = r.state.tc.territories[i];
        // The first four territories begin with the first team and the other four with the second.
        EXPECT_EQ(t.team, i < 4 ? 0 : 1);
        EXPECT_FLOAT_EQ(t.position.z,
                        block_top(&reference().map, int(t.position.x), int(t.position.y)) - 1.0f);
    }
}

TEST_F(Server, LaterJoinersHearOfEarlierOnesAndOfLeaving) {
    start();
    TestClient a, b;
    ASSERT_TRUE(a.connect(server.port, 3));
    // Joins fully before b connects, so b must learn of it from the list sent with the state and
    // not from a spawn.
    auto ca = join(a, TEAM_FIRST, WEAPON_RIFLE, "Alpha");
    ASSERT_TRUE(ca);
    ASSERT_TRUE(b.connect(server.port, 3));
    JoinResult r = join_until_state(b);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.existing.size(), 1u);
    EXPECT_EQ(r.existing[0].player_id, ca->player_id);
    EXPECT_EQ(r.existing[0].name, "Alpha");
    EXPECT_EQ(r.existing[0].team, TEAM_FIRST);
    // The colour that the harness's join sends. The block test meets it again as 0x0A141E.
    EXPECT_EQ(r.existing[0].color, (Rgb{10, 20, 30}));

    // Same name: numbered. Both hear the new player.
    b.send(PacketExistingPlayer{0, TEAM_SECOND, WEAPON_SHOTGUN, TOOL_GUN, 0, {}, "Alpha"});
    auto cb = as<PacketCreatePlayer>(b.next_with_id(PACKET_CREATE_PLAYER));
    ASSERT_TRUE(cb);
    // The client asked for "Alpha"; the name that counts is the one in the server's answer, and
    // both clients get the same.
    EXPECT_EQ(cb->name, "Alpha2");
    auto seen = as<PacketCreatePlayer>(a.next_with_id(PACKET_CREATE_PLAYER));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->player_id, cb->player_id);

    b.disconnect();
    auto left = a.next_with_id(PACKET_PLAYER_LEFT);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (Bytes{PACKET_PLAYER_LEFT, cb->player_id}));
}

TEST_F(Server, JoinChecksTeamWeaponAndName) {
    start();
    struct Kicked {
        int8_t team;
        uint8_t weapon;
        std::string name;
        uint32_t reason;
        const char* why;
    };
    for (const Kicked& k : {Kicked{2, 0, "x", DISCONNECT_KICKED, "Bad team/weapon"},
                            Kicked{0, 3, "x", DISCONNECT_KICKED, "Bad team/weapon"},
                            // Names beginning "[bot]" are the bots' own.
                            Kicked{0, 0, "[bot] Crow", DISCONNECT_INVALID_NAME, "Invalid name"},
                            Kicked{0, 0, "  [BoT]x", DISCONNECT_INVALID_NAME, "Invalid name"},
                            Kicked{0, 0, "\x1b[bot]x", DISCONNECT_INVALID_NAME, "Invalid name"}}) {
        TestClient c;
        ASSERT_TRUE(c.connect(server.port, 3));
        ASSERT_TRUE(join_until_state(c).ok) << server.log();
        c.send(PacketExistingPlayer{0, k.team, k.weapon, TOOL_GUN, 0, {}, k.name});
        ASSERT_TRUE(c.wait_disconnect()) << k.name;
        EXPECT_EQ(c.disconnect_data, k.reason) << int(k.team) << " " << int(k.weapon);
        // The kick-reason extension: a system line from id 255 just before.
        auto why = as<PacketChatMessage>(c.next_with_id(PACKET_CHAT_MESSAGE, 0));
        ASSERT_TRUE(why);
        EXPECT_EQ(*why, (PacketChatMessage{255, CHAT_KIND_SYSTEM, k.why}));
    }
    // Names that join, as everyone sees them: control bytes dropped, blanks trimmed.
    TestClient eye;
    ASSERT_TRUE(eye.connect(server.port, 3));
    ASSERT_TRUE(join(eye, TEAM_SPECTATOR, 0, "Eye"));
    struct Named {
        std::string sent, seen;
    };
    for (const Named& k :
         {Named{"", "Player"}, Named{"bad\x1bname", "badname"}, Named{"\a\r\n Bell\x7f ", "Bell"},
          Named{"\x01\x02", "Player"}, Named{"x[bot]", "x[bot]"},
          Named{"Sixteen letters!", "Sixteen letters"}}) {
        TestClient c;
        ASSERT_TRUE(c.connect(server.port, 3));
        auto p = join(c, TEAM_SPECTATOR, 0, k.sent);
        ASSERT_TRUE(p) << k.sent;
        EXPECT_EQ(p->name, k.seen);
        EXPECT_EQ(p->team, TEAM_SPECTATOR);
        EXPECT_LT(p->position.z, 10); // in the air
        auto seen = as<PacketCreatePlayer>(eye.next_with_id(PACKET_CREATE_PLAYER));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->name, k.seen);
        c.disconnect();
    }
}

TEST_F(Server, RelaysGoToTheOthersWithTheSendersId) {
    start();
    TestClient a, b, c;
    for (TestClient* t : {&a, &b, &c}) ASSERT_TRUE(t->connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, 0, "A");
    auto pb = join(b, TEAM_SECOND, 0, "B");
    auto pc = join(c, TEAM_FIRST, 0, "C");
    ASSERT_TRUE(pa && pb && pc);
    uint8_t ida = pa->player_id;

    // The sender's id is the server's, whatever the client wrote.
    a.send(PacketInputData{99, 0x40});
    a.send(PacketWeaponInput{99, 0xFF}); // a rifle shot: one round out of ten
    a.send(PacketWeaponInput{99, 0});
    a.send(PacketWeaponReload{99, 10, 40}); // the server's own counts go out
    a.send(PacketSetTool{99, TOOL_GRENADE});
    a.send(PacketSetColor{99, {200, 100, 50}});
    a.send(PacketGrenade{99, 2.5f, pa->position, {1, 0, -0.5f}});
    a.send(PacketChatMessage{99, CHAT_KIND_TEAM, "team only"});
    a.send(PacketChatMessage{99, CHAT_KIND_ALL, "everyone"});

    for (TestClient* t : {&b, &c}) {
        EXPECT_EQ(t->next_with_id(PACKET_INPUT_DATA), (Bytes{3, ida, 0x40}));
        EXPECT_EQ(t->next_with_id(PACKET_WEAPON_INPUT), (Bytes{4, ida, 0x03}));
        EXPECT_EQ(t->next_with_id(PACKET_WEAPON_INPUT), (Bytes{4, ida, 0x00}));
        EXPECT_EQ(t->next_with_id(PACKET_WEAPON_RELOAD), (Bytes{28, ida, 9, 50}));
        EXPECT_EQ(t->next_with_id(PACKET_SET_TOOL), (Bytes{7, ida, TOOL_GRENADE}));
        // (Passing over the colours the others' spawns repeated.)
        std::optional<Bytes> colour;
        while ((colour = t->next_with_id(PACKET_SET_COLOR)) && (*colour)[1] != ida) {}
        EXPECT_EQ(colour, (Bytes{8, ida, 50, 100, 200}));
        // As it is once the server caught up with the thrower's lag (none, or a few steps).
        auto g = as<PacketGrenade>(t->next_with_id(PACKET_GRENADE));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->player_id, ida);
        EXPECT_GT(g->fuse, 2.0f);
        EXPECT_LE(g->fuse, 2.5f);
        EXPECT_GE(g->position.x, pa->position.x);
        EXPECT_FLOAT_EQ(g->velocity.x, 1.0f);
    }
    Bytes team{17, ida, 1};
    for (char ch : std::string("team only")) team.push_back(uint8_t(ch));
    Bytes all{17, ida, 0};
    for (char ch : std::string("everyone")) all.push_back(uint8_t(ch));
    EXPECT_EQ(next_player_chat(c), team);
    EXPECT_EQ(next_player_chat(c), all);
    EXPECT_EQ(next_player_chat(b), all) << "team chat reached the other team";
    EXPECT_EQ(next_player_chat(a), team); // the sender sees its own lines
    EXPECT_EQ(next_player_chat(a), all);
    // Nothing of the sender's came back to it but chat (its spawn's colour is the server's).
    for (const Bytes& m : a.received) {
        uint8_t id = m[0];
        EXPECT_TRUE(id != 3 && id != 4 && id != 6 && id != 7 && id != 28) << int(id);
        EXPECT_NE(m, (Bytes{8, ida, 50, 100, 200}));
    }
}

TEST_F(Server, WorldUpdatesInBothForms) {
    start({"--spawn", "100,200"});
    TestClient ext, plain;
    ASSERT_TRUE(ext.connect(server.port, 3));
    auto pe = join(ext, TEAM_FIRST, 0, "Ext", true);
    ASSERT_TRUE(plain.connect(server.port, 3));
    auto pp = join(plain, TEAM_SECOND, 0, "Plain", false);
    ASSERT_TRUE(pe && pp);
    // A quarter of a block from where it spawned: the server takes that.
    const WireVec3 still{100.5f, 200.25f, float(top(100, 200)) - 2.255f};
    ext.send(PacketPositionData{still});
    plain.send(PacketOrientationData{{0, 1, 0}});
    plain.pump(400);
    ext.pump(100);

    // The latest update of each form.
    auto last_of = [](TestClient& t) {
        Bytes last;
        for (const Bytes& m : t.received)
            if (m[0] == PACKET_WORLD_UPDATE) last = m;
        return last;
    };
    Bytes with_ids = last_of(ext);
    ASSERT_EQ(with_ids.size(), 1 + 25u * 2);
    EXPECT_EQ(with_ids[1], pe->player_id);
    EXPECT_EQ(read_f32(with_ids, 2), 100.5f);
    EXPECT_EQ(read_f32(with_ids, 6), 200.25f);
    EXPECT_EQ(with_ids[26], pp->player_id);
    EXPECT_EQ(read_f32(with_ids, 26 + 1 + 16), 1.0f); // orientation y

    Bytes by_slot = last_of(plain);
    ASSERT_EQ(by_slot.size(), 1 + 24u * 2); // slots 0 and 1
    size_t at = 1 + 24u * pe->player_id;
    EXPECT_EQ(read_f32(by_slot, at), 100.5f);
    EXPECT_EQ(read_f32(by_slot, at + 8), still.z);

    // Ten a second.
    size_t before = 0;
    for (const Bytes& m : plain.received) before += m[0] == PACKET_WORLD_UPDATE;
    plain.pump(1000);
    size_t after = 0;
    for (const Bytes& m : plain.received) after += m[0] == PACKET_WORLD_UPDATE;
    EXPECT_GE(after - before, 7u);
    EXPECT_LE(after - before, 13u);
}

TEST_F(Server, BlockActionsWithinReachAreAppliedForEveryone) {
    start({"--log-level", "debug", "--spawn", "100,100"});
    TestClient a, watcher;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, 0, "Builder");
    ASSERT_TRUE(watcher.connect(server.port, 3));
    ASSERT_TRUE(join(watcher, TEAM_SPECTATOR, 0, "Eye"));
    ASSERT_TRUE(pa);
    uint8_t id = pa->player_id;
    const int t = top(100, 100);
    ASSERT_GT(t, 6);
    a.send(PacketSetTool{id, TOOL_BLOCK});

    struct Case {
        Packet message;
        bool applied;
    };
    // A build each 0.45 s: the block tool cools down for half a second.
    const Case cases[] = {
        {PacketBlockAction{id, BLOCK_ACTION_BUILD, 101, 100, top(101, 100) - 1}, true},
        {PacketBlockAction{id, BLOCK_ACTION_BUILD, 100, 100, t}, false},                 // solid
        {PacketBlockAction{id, BLOCK_ACTION_BUILD, 130, 100, top(130, 100) - 1}, false}, // far
        {PacketBlockLine{id, {98, 98, t - 4}, {98, 103, t - 4}}, true},
        {PacketBlockLine{id, {98, 40, t - 4}, {98, 103, t - 4}}, false}, // starts far away
    };
    for (const Case& k : cases) {
        a.send(k.message);
        a.pump(450);
    }
    a.send(PacketSetTool{id, TOOL_SPADE});
    a.send(PacketBlockAction{id, BLOCK_ACTION_DESTROY, 100, 100, t}); // no swing did damage
    a.send(PacketBlockAction{id, BLOCK_ACTION_GRENADE, 100, 100, t}); // blasts are the server's
    const PacketBlockAction dig{id, BLOCK_ACTION_SPADE, 100, 100, t};
    a.send(dig);

    for (TestClient* w : {&a, &watcher}) {
        for (const Case& k : cases) {
            if (!k.applied) continue;
            auto got = w->next_with_id(packet_id(k.message));
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, packet_encode(PACKET_FROM_SERVER, k.message));
        }
        EXPECT_EQ(as<PacketBlockAction>(w->next_with_id(PACKET_BLOCK_ACTION)), dig);
    }
    a.pump(300);
    size_t edits = 0;
    for (const Bytes& m : watcher.received)
        edits += m[0] == PACKET_BLOCK_ACTION || m[0] == PACKET_BLOCK_LINE;
    EXPECT_EQ(edits, 3u);
    // Refusals are the log's business, at debug level and once a second at most: the far
    // build 0.45 s after the refused one into solid ground is not logged.
    std::string log = server.log();
    std::string who = "Refused from Builder (#" + std::to_string(id) + "): ";
    EXPECT_NE(log.find(who + "block action 0 at (100, 100, " + std::to_string(t) + ")"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(who + "build"), std::string::npos) << log;

    // The server's own map has the changes: a new client downloads them.
    TestClient late;
    ASSERT_TRUE(late.connect(server.port, 3));
    JoinResult r = join_until_state(late);
    ASSERT_TRUE(r.ok);
    Bytes vxl = inflate_zlib(r.zlib);
    VxlMap got{};
    ASSERT_TRUE(vxl_create(&got, 512, 512, 64, vxl));
    EXPECT_TRUE(vxl_is_solid(&got, 101, 100, top(101, 100) - 1));
    EXPECT_EQ(vxl_get_color(&got, 101, 100, top(101, 100) - 1) & 0xFFFFFF, 0x0A141Eu);
    for (int y = 98; y <= 103; y++) EXPECT_TRUE(vxl_is_solid(&got, 98, y, t - 4)) << y;
    for (int z = t - 1; z <= t + 1; z++) EXPECT_FALSE(vxl_is_solid(&got, 100, 100, z)) << z;
    EXPECT_NE(r.start.crc, libdeflate_crc32(0, reference().vxl.data(), reference().vxl.size()));
    vxl_free(&got);
}

TEST_F(Server, EditsDuringADownloadFollowTheState) {
    start({"--spawn", "100,100"});
    TestClient a, late;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, 0, "Digger");
    ASSERT_TRUE(pa);
    // The late client stops after the map start: the server waits for its answer.
    ASSERT_TRUE(late.connect(server.port, 3));
    auto init = as<PacketHandshakeInit>(late.next());
    ASSERT_TRUE(init);
    late.send(client_handshake_return(*init));
    late.send(client_version_send());
    late.send(client_ext_info());
    auto start_msg = as<PacketMapStart>(late.next_with_id(PACKET_MAP_START));
    ASSERT_TRUE(start_msg);

    a.send(PacketSetTool{pa->player_id, TOOL_BLOCK});
    PacketBlockAction dig{pa->player_id, BLOCK_ACTION_BUILD, 101, 100, top(101, 100) - 1};
    a.send(dig);
    ASSERT_TRUE(a.next_with_id(PACKET_BLOCK_ACTION)); // applied
    late.send(PacketMapCached{0});

    Bytes zlib;
    std::optional<Bytes> m;
    while ((m = late.next()) && (*m)[0] == PACKET_MAP_CHUNK)
        zlib.insert(zlib.end(), m->begin() + 1, m->end());
    ASSERT_TRUE(as<PacketStateData>(m));
    EXPECT_TRUE(inflate_zlib(zlib) == reference().vxl) << "the map from before the edit";
    auto existing = as<PacketExistingPlayer>(late.next());
    ASSERT_TRUE(existing);
    EXPECT_EQ(as<PacketBlockAction>(late.next()), dig);
}

TEST_F(Server, TeamAndWeaponChangesKillAndRespawn) {
    start();
    TestClient a, b, c;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, WEAPON_RIFLE, "Changer");
    ASSERT_TRUE(b.connect(server.port, 3));
    ASSERT_TRUE(join(b, TEAM_SECOND, WEAPON_RIFLE, "Watcher"));
    ASSERT_TRUE(c.connect(server.port, 3));
    // With three players the change turns 2-1 into 1-2. Without this one it would turn 1-1 into
    // 0-2 and be refused.
    ASSERT_TRUE(join(c, TEAM_FIRST, WEAPON_RIFLE, "Stayer")); // so the teams stay level
    ASSERT_TRUE(pa);
    uint8_t id = pa->player_id;

    a.send(PacketChangeTeam{id, TEAM_SECOND});
    for (TestClient* t : {&a, &b}) {
        // Victim and killer are the same player, and the last byte is the respawn time, 0 in this
        // test.
        EXPECT_EQ(t->next_with_id(PACKET_KILL_ACTION), (Bytes{16, id, id, KILL_TEAM_CHANGE, 0}));
        auto re = as<PacketCreatePlayer>(t->next_with_id(PACKET_CREATE_PLAYER));
        ASSERT_TRUE(re);
        EXPECT_EQ(re->player_id, id);
        EXPECT_EQ(re->team, TEAM_SECOND);
        // The new spawn is on the new team's half of the map.
        EXPECT_GT(re->position.x, 256);
    }
    a.send(PacketChangeWeapon{id, WEAPON_SHOTGUN});
    for (TestClient* t : {&a, &b}) {
        EXPECT_EQ(t->next_with_id(PACKET_KILL_ACTION), (Bytes{16, id, id, KILL_WEAPON_CHANGE, 0}));
        auto re = as<PacketCreatePlayer>(t->next_with_id(PACKET_CREATE_PLAYER));
        ASSERT_TRUE(re);
        EXPECT_EQ(re->weapon, WEAPON_SHOTGUN);
    }
    a.send(PacketChangeWeapon{id, 9}); // no such weapon: nothing happens
    a.send(PacketChangeTeam{id, 5});
    // Gives an unwanted kill time to arrive before they are counted.
    b.pump(300);
    size_t kills = 0;
    for (const Bytes& m : b.received) kills += m[0] == PACKET_KILL_ACTION;
    // One for the team change and one for the weapon change; the two invalid requests add none.
    EXPECT_EQ(kills, 2u);
}

TEST_F(Server, RespawnWaitsForTheRespawnTime) {
    // Starts the server directly, because start() would put the respawn time of 0 in front.
    ASSERT_TRUE(server.start({"--seed", "5", "--respawn-time", "1"})) << server.log();
    TestClient a;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, 0, "Slow");
    ASSERT_TRUE(pa);
    a.send(PacketChangeTeam{pa->player_id, TEAM_SECOND});
    auto kill = a.next_with_id(PACKET_KILL_ACTION);
    ASSERT_TRUE(kill);
    EXPECT_EQ((*kill)[4], 1); // respawn seconds
    // Where the unread messages begin, so the loop looks only at what came after the kill.
    size_t at = a.cursor;
    // Well inside the one second wait; the spawn is then given two more seconds to come.
    a.pump(600);
    for (size_t i = at; i < a.received.size(); i++)
        EXPECT_NE(a.received[i][0], PACKET_CREATE_PLAYER);
    EXPECT_TRUE(a.next_with_id(PACKET_CREATE_PLAYER, 2000));
}

TEST_F(Server, GarbageFromAClientChangesNothing) {
    start();
    TestClient a, b;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, 0, "Garbage");
    ASSERT_TRUE(b.connect(server.port, 3));
    ASSERT_TRUE(join(b, TEAM_SECOND, 0, "Victim"));
    ASSERT_TRUE(pa);
    // Every id, empty and one byte short of its layout, and random bytes.
    for (int id = 0; id < 256; id++) a.send(Bytes{uint8_t(id)});
    for (const PacketInfo& e : packet_table()) {
        Bytes m(e.min_payload > 0 ? e.min_payload : 1, 0xFF);
        m[0] = e.id;
        a.send(m);
    }
    a.send(PacketPositionData{{std::numeric_limits<float>::quiet_NaN(), 1, 1}});
    a.send(PacketExistingPlayer{0, 0, 0, 0, 0, {}, "again"}); // a second join
    a.send(PacketInputData{pa->player_id, 0x42});
    EXPECT_EQ(b.next_with_id(PACKET_INPUT_DATA), (Bytes{3, pa->player_id, 0x42}));
    for (const Bytes& m : b.received) {
        EXPECT_NE(m[0], PACKET_BLOCK_ACTION);
        EXPECT_FALSE(m[0] == PACKET_CHAT_MESSAGE && m[1] == pa->player_id);
        EXPECT_NE(m[0], PACKET_KILL_ACTION);
    }
    EXPECT_TRUE(server.running());
    EXPECT_EQ(udp_ask(server.port, "HELLO"), "HI");
    // About three hundred bad messages, but the console got a bounded number of lines.
    std::string log = server.log();
    size_t warnings = 0;
    for (size_t at = log.find("WARN"); at != std::string::npos; at = log.find("WARN", at + 1))
        warnings++;
    EXPECT_LE(warnings, 12u) << log;
    EXPECT_NE(log.find("more like it held back for a while"), std::string::npos);
}

// Each flood from a client of its own, beside a spectator who counts what of it is
// relayed: the client is kicked with the flood's reason, the spectator gets no more than the
// soft limit lets through, and the log stays a few lines long.
TEST_F(Server, FloodsAreKickedWithWhatTheyRelayBounded) {
    start();
    TestClient eye(flood_address(60, 1)), player(flood_address(60, 2));
    ASSERT_TRUE(eye.connect(server.port, 3) && join(eye, TEAM_SPECTATOR, 0, "Eye"));
    ASSERT_TRUE(player.connect(server.port, 3) && join(player, TEAM_FIRST, 0, "Holder"));
    PacketExtInfo long_list;
    for (int i = 0; i < 255; i++) long_list.extensions.push_back({uint8_t(i), 1});
    struct Flood {
        const char* what;
        bool joins; // joins first (on the second team); otherwise floods from the lobby
        int count;
        std::function<Bytes(uint8_t id, int i)> message;
        uint8_t relayed_id;  // what the spectator counts from the flooder
        size_t most_relayed; // (the soft limit's burst and what it refills meanwhile)
        const char* why;
    };
    auto encode = [](const Packet& p) { return packet_encode(PACKET_FROM_CLIENT, p); };
    const Flood floods[] = {
        {"chat", true, 2000,
         [&](uint8_t id, int) {
             return encode(PacketChatMessage{id, CHAT_KIND_ALL, std::string(254, 'x')});
         },
         PACKET_CHAT_MESSAGE, 7, "Chat flood"},
        {"input", true, 6000,
         [&](uint8_t id, int i) {
             return encode(PacketInputData{id, uint8_t(i & 1)});
         },
         PACKET_INPUT_DATA, 1000, "Input flood"},
        {"orientation", true, 9000,
         [&](uint8_t, int i) {
             return encode(PacketOrientationData{{std::cos(i * 0.01f), std::sin(i * 0.01f), 0}});
         },
         0, 0, "Input flood"},
        {"team changes", true, 2000,
         [&](uint8_t id, int i) {
             return encode(PacketChangeTeam{id, int8_t(i % 2)});
         },
         PACKET_KILL_ACTION, 6, "Join flood"},
        {"joins to a full team", false, 5000,
         [&](uint8_t, int) {
             return encode(PacketExistingPlayer{0, TEAM_FIRST, 0, TOOL_GUN, 0, {}, "Pusher"});
         },
         PACKET_CREATE_PLAYER, 0, "Join flood"},
        {"extension lists", true, 2000, [&](uint8_t, int) { return encode(long_list); }, 0, 0,
         "Handshake flood"},
        {"unknown messages", true, 6000,
         [&](uint8_t, int i) {
             return Bytes{200, uint8_t(i)};
         },
         0, 0, "Message flood"},
    };
    int n = 0;
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.what);
        size_t log_before = server.log().size();
        TestClient c(flood_address(61, ++n));
        ASSERT_TRUE(c.connect(server.port, 3));
        uint8_t id = 0;
        if (f.joins) {
            auto p = join(c, TEAM_SECOND, 0, "Flood");
            ASSERT_TRUE(p);
            id = p->player_id;
            // What the spectator heard so far (its join) is not the flood's.
            eye.pump(100);
        } else {
            JoinResult r = join_until_state(c);
            ASSERT_TRUE(r.ok);
            id = r.state.player_id;
        }
        size_t seen = eye.received.size();
        for (int i = 0; i < f.count && !c.disconnected; i++) {
            c.send(f.message(id, i));
            if (i % 200 == 0) c.pump(1);
        }
        ASSERT_TRUE(c.wait_disconnect(10000));
        EXPECT_EQ(c.disconnect_data, DISCONNECT_KICKED);
        std::string why;
        size_t replies = 0;
        for (const Bytes& m : c.received) {
            auto line = as<PacketChatMessage>(m);
            if (line && line->player_id == 255) why = line->text;
            replies += line && line->kind == CHAT_KIND_SYSTEM && line->player_id != 255;
        }
        EXPECT_EQ(why, f.why);
        EXPECT_LE(replies, 6u) << "answers to the flood";
        eye.pump(300);
        size_t relayed = 0;
        for (size_t i = seen; i < eye.received.size(); i++) {
            const Bytes& m = eye.received[i];
            relayed += f.relayed_id && m.size() > 1 && m[0] == f.relayed_id && m[1] == id;
        }
        EXPECT_LE(relayed, f.most_relayed);
        std::string log = server.log().substr(log_before);
        EXPECT_LE(log.size(), 4096u) << log;
    }
    EXPECT_FALSE(eye.disconnected);
    EXPECT_FALSE(player.disconnected);
}

// Control bytes never reach other players: dropped from chat lines (a line of nothing else
// is not relayed at all); names are in JoinChecksTeamWeaponAndName.
TEST_F(Server, ChatLosesItsControlBytes) {
    start();
    TestClient a, b;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, 0, "Talker");
    ASSERT_TRUE(b.connect(server.port, 3));
    ASSERT_TRUE(join(b, TEAM_SECOND, 0, "Listener"));
    ASSERT_TRUE(pa);
    struct Case {
        std::string sent, relayed; // "" when nothing is relayed
    };
    const Case cases[] = {
        {"\x1b[2J\x1b[31mred", "[2J[31mred"},
        {"bell\a, return\r, line\n, delete\x7f, tab\t", "bell, return, line, delete, tab"},
        {"\r\n\x1b\x07", ""},
        {"caf\xe9 \xc3\xa9", "caf\xe9 \xc3\xa9"},        // 8-bit text stays as it is
        {std::string(300, '\x01').append("end"), "end"}, // cut after the bytes are dropped
    };
    for (const Case& k : cases) {
        a.send(PacketChatMessage{pa->player_id, CHAT_KIND_ALL, k.sent});
        a.pump(400); // keeps to the chat's pace
    }
    std::vector<std::string> got;
    b.pump(200);
    for (const Bytes& m : b.received)
        if (auto line = as<PacketChatMessage>(m); line && line->player_id == pa->player_id)
            got.push_back(line->text);
    std::vector<std::string> want;
    for (const Case& k : cases)
        if (!k.relayed.empty()) want.push_back(k.relayed);
    EXPECT_EQ(got, want);
}

TEST_F(Server, PingAndLanAnswers) {
    start({"--name", "Loopback test", "--max-players", "12"});
    EXPECT_EQ(udp_ask(server.port, "HELLO"), "HI");
    // Nothing is to come back, so the wait is cut to 300 ms.
    EXPECT_FALSE(udp_ask(server.port, "HELLOX", 300)); // only the exact ping is answered
    // The LAN port has a question of its own and leaves the plain ping unanswered.
    EXPECT_FALSE(udp_ask(server.lan_port, "HELLO", 300));

    uint16_t from = 0;
    // Also stores the port the answer was sent from, which is checked below.
    auto lan = udp_ask(server.lan_port, "HELLOLAN", 2000, &from);
    ASSERT_TRUE(lan);
    EXPECT_EQ(from, server.port) << "clients join the port the answer comes from";
    EXPECT_LE(lan->size(), 512u);
    auto j = nlohmann::json::parse(*lan);
    EXPECT_EQ(j["name"], "Loopback test");
    EXPECT_EQ(j["game_mode"], "ctf");
    EXPECT_EQ(j["map"], "gen5");
    EXPECT_EQ(j["players_current"], 0);
    EXPECT_EQ(j["players_max"], 12);

    TestClient a;
    ASSERT_TRUE(a.connect(server.port, 3));
    ASSERT_TRUE(join(a, TEAM_FIRST, 0, "Counted"));
    a.pump(50);
    // Discovery as a client on loopback does it: a broadcast to 127.255.255.255.
    auto again = udp_broadcast_ask(server.lan_port, "HELLOLAN", &from);
    ASSERT_TRUE(again);
    EXPECT_EQ(from, server.port);
    // The count follows the players: it was 0 before the join.
    EXPECT_EQ(nlohmann::json::parse(*again)["players_current"], 1);
}

// Other processes on this busy machine take ports the moment they are free, and other
// servers' discovery sockets share a LAN port they also bind. Whatever ports the command
// line names are taken here before the server starts: the test still reaches its own
// server on every port, and no other socket can share its LAN port.
TEST_F(Server, PortsOthersTakeBeforeItStartsAreNeverItsOwn) {
    std::vector<int> taken;
    server.before_start = [&](const std::vector<std::string>& args) {
        for (size_t i = 1; i + 1 < args.size(); i++) {
            if (args[i] != "--port" && args[i] != "--lan-port" && args[i] != "--http-port")
                continue;
            const int port = atoi(args[i + 1].c_str());
            if (port <= 0) continue;
            for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
                int fd = socket(AF_INET, type, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(port));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    (type == SOCK_DGRAM || listen(fd, 4) == 0))
                    taken.push_back(fd);
                else
                    close(fd);
            }
        }
    };
    start({"--name", "Its own"});
    for (int fd : taken) close(fd);
    EXPECT_EQ(udp_ask(server.port, "HELLO"), "HI");
    auto lan = udp_broadcast_ask(server.lan_port, "HELLOLAN");
    ASSERT_TRUE(lan);
    EXPECT_EQ(nlohmann::json::parse(*lan)["name"], "Its own");
    std::string list = http_get(server.http_port, "/serverlist.json");
    EXPECT_NE(list.find("\"name\":\"Its own\""), std::string::npos) << list;

    int other = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.lan_port);
    EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
        << "another discovery socket shares the LAN port";
    close(other);
}

TEST_F(Server, HttpDocuments) {
    start({"--name", "Web test", "--mode", "tc"});
    std::string list = http_get(server.http_port, "/serverlist.json");
    // rfind from position 0 can match only at the start, so this asks whether the reply begins
    // with the status line.
    ASSERT_EQ(list.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << list;
    EXPECT_NE(list.find("Content-Type: application/json\r\n"), std::string::npos);
    // The body follows the first blank line, whose two line ends take four characters.
    auto body = [](const std::string& r) { return r.substr(r.find("\r\n\r\n") + 4); };
    auto j = nlohmann::json::parse(body(list));
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["name"], "Web test");
    // The identifier carries the game port, not that of the HTTP server asked here.
    EXPECT_EQ(j[0]["identifier"], "kel://127.0.0.1:" + std::to_string(server.port));
    EXPECT_EQ(j[0]["map"], "gen5");
    EXPECT_EQ(j[0]["game_mode"], "tc");
    EXPECT_EQ(j[0]["players_current"], 0);
    // The default, as this test gives no --max-players.
    EXPECT_EQ(j[0]["players_max"], 32);
    EXPECT_TRUE(j[0]["country"].is_string());

    std::string version = http_get(server.http_port, "/cw/version/");
    EXPECT_EQ(version.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(body(version), "v0.1.5");

    auto news = nlohmann::json::parse(body(http_get(server.http_port, "/cw/news/")));
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0]["url"], "kel://127.0.0.1:" + std::to_string(server.port));
    EXPECT_TRUE(news[0]["caption"].is_string());
    EXPECT_TRUE(news[0]["tilesize"].is_number());
    EXPECT_TRUE(news[0]["color"].is_number());
    // The tile: base64 of a PNG the client can decode.
    std::string b64 = news[0]["image"];
    static const std::string abc =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes png;
    // Bits are gathered here six at a time. Older ones shift out at the top, which does no harm,
    // as `bits` tells how many of the lowest are still unused.
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : b64) {
        // Padding marks the end of the data.
        if (ch == '=') break;
        // A character's place in the alphabet is its value, so `abc` must keep its order.
        acc = acc << 6 | uint32_t(abc.find(ch));
        bits += 6;
        // Two characters give 12 bits: one byte goes out and 4 bits stay for the next.
        if (bits >= 8) {
            bits -= 8;
            png.push_back(uint8_t(acc >> bits));
        }
    }
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    // lodepng returns 0 for success.
    EXPECT_EQ(lodepng::decode(rgba, w, h, png), 0u);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 64u);

    EXPECT_EQ(http_get(server.http_port, "/nothing").rfind("HTTP/1.0 404", 0), 0u);
    EXPECT_TRUE(server.running());
}

TEST_F(Server, StopsCleanlyOnSigterm) {
    start();
    TestClient a;
    ASSERT_TRUE(a.connect(server.port, 3));
    ASSERT_TRUE(join(a, TEAM_FIRST, 0, "Leaver"));
    // The process has ended before the client looks; the goodbye it sent is still waiting in the
    // client's socket.
    EXPECT_EQ(server.stop(), 0);
    a.wait_disconnect(3000);
    // Asks for the flag itself, so a wait that ran out fails here.
    EXPECT_TRUE(a.disconnected);
    EXPECT_EQ(a.disconnect_data, DISCONNECT_SERVER_SHUTDOWN);
    EXPECT_NE(server.log().find("Server stopped"), std::string::npos);
}

TEST_F(Server, ServerFullIsReasonFour) {
    start({"--max-players", "1"});
    TestClient a, b;
    // Connecting is enough to take the single place; a does not join the game.
    ASSERT_TRUE(a.connect(server.port, 3));
    b.connect(server.port, 3);
    ASSERT_TRUE(b.wait_disconnect());
    EXPECT_EQ(b.disconnect_data, DISCONNECT_SERVER_FULL);
}

TEST_F(Server, HostileModeCoversEveryIdAfterTheJoin) {
    start({"--hostile", "7"});
    TestClient a;
    ASSERT_TRUE(a.connect(server.port, 3));
    ASSERT_TRUE(join(a, TEAM_FIRST, 0, "Target"));
    // What came with the join is left out, so an id counts only if it arrived afterwards.
    size_t joined_at = a.received.size();
    bool seen[256] = {};
    // At most 100 rounds of 100 ms; it ends sooner once each id has been seen.
    for (int i = 0; i < 100; i++) {
        a.pump(100);
        // Starts from the join in each round, which is harmless as it only sets flags again. Empty
        // messages have no id to read.
        for (size_t k = joined_at; k < a.received.size(); k++)
            if (!a.received[k].empty()) seen[a.received[k][0]] = true;
        if (std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; })) break;
    }
    for (int id = 0; id < 256; id++) EXPECT_TRUE(seen[id]) << "id " << id;
    EXPECT_TRUE(server.running());
}

// Not built on the fixture, since it runs the server program more than once and the last start has
// to fail.
TEST(ServerMapFile, ServesTheFileAsItIsAndRefusesBadOnes) {
    char dir[] = "/tmp/cw_server_map_XXXXXX";
    // Replaces the six X in `dir` with a unique name, so runs at the same time do not meet.
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/island.vxl";
    // With --write-map the program saves the generated map and exits, which is how this test gets
    // a valid file.
    std::string cmd = server_binary() + " --seed 9 --write-map " + path + " > /dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    Bytes file;
    // An int, so that a byte of 0xFF is not taken for the end of the file.
    int ch;
    while ((ch = fgetc(f)) != EOF) file.push_back(uint8_t(ch));
    fclose(f);
    // The file is what travels, and its CRC is announced.
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({"--map", path})) << server.log();
        TestClient c;
        ASSERT_TRUE(c.connect(server.port, 3));
        JoinResult r = join_until_state(c);
        ASSERT_TRUE(r.ok);
        // The file's name without its directory and extension.
        EXPECT_EQ(r.start.name, "island");
        EXPECT_EQ(r.start.crc, libdeflate_crc32(0, file.data(), file.size()));
        // The same bytes as in the file, so the server has not encoded the map anew.
        EXPECT_TRUE(inflate_zlib(r.zlib) == file);
    }
    std::string bad = std::string(dir) + "/bad.vxl";
    f = fopen(bad.c_str(), "wb");
    // The start of a valid map and nothing more, which the server must notice while loading.
    fwrite(file.data(), 1, 1000, f); // cut short
    fclose(f);
    ServerProcess server;
    EXPECT_FALSE(server.start({"--map", bad}));
    EXPECT_NE(server.log().find("is not a 512 x 512 x 64 VXL map"), std::string::npos)
        << server.log();
    // rmdir removes only an empty directory, so both files go first.
    unlink(path.c_str());
    unlink(bad.c_str());
    rmdir(dir);
}

TEST_F(Server, HitsEndInAKillAndTheVictimComesBack) {
    auto [x, y] = flat_row(12);
    ASSERT_GE(x, 0);
    // Ten apart on the row: spawned there.
    start({"--respawn-time", "1", "--spawn", cells({x, y, x + 10, y})});
    TestClient a, b;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, WEAPON_RIFLE, "Shooter");
    ASSERT_TRUE(b.connect(server.port, 3));
    auto pb = join(b, TEAM_SECOND, WEAPON_RIFLE, "Target");
    ASSERT_TRUE(pa && pb);
    const uint8_t ida = pa->player_id, idb = pb->player_id;
    // The target has been in play a moment (pulled its trigger): no spawn protection.
    b.send(PacketWeaponInput{idb, 1});
    b.send(PacketWeaponInput{idb, 0});
    // Where they stand, as their clients say it once a second.
    const WireVec3 at = standing_on(x, y);
    a.send(PacketPositionData{at});
    a.send(PacketOrientationData{{1, 0, 0}});
    b.send(PacketPositionData{standing_on(x + 10, y)});
    a.pump(200);

    // A shot as the client sends it: the trigger, the aim, the hit.
    auto shot = [&] {
        a.send(PacketWeaponInput{ida, 1});
        a.send(PacketOrientationData{{1, 0, 0}});
        a.send(PacketHit{idb, 0});
        a.send(PacketWeaponInput{ida, 0});
    };
    shot();
    auto hp = as<PacketSetHP>(b.next_with_id(PACKET_SET_HP));
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->health, 40);
    EXPECT_EQ(hp->kind, 1);
    EXPECT_NEAR(hp->source.x, at.x, 1e-3);
    EXPECT_NEAR(hp->source.y, at.y, 1e-3);
    EXPECT_NEAR(hp->source.z, at.z, 1e-3);
    a.pump(600); // the rifle's half second
    shot();
    Bytes kill{PACKET_KILL_ACTION, idb, ida, KILL_WEAPON, 1};
    EXPECT_EQ(a.next_with_id(PACKET_KILL_ACTION), kill);
    EXPECT_EQ(b.next_with_id(PACKET_KILL_ACTION), kill);
    auto back = as<PacketCreatePlayer>(b.next_with_id(PACKET_CREATE_PLAYER, 3000));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->player_id, idb);
    EXPECT_EQ(back->position.x, x + 10.5f) << "on its team's spawn column";

    // The kill is on the shooter's record for those who come later.
    TestClient late;
    ASSERT_TRUE(late.connect(server.port, 3));
    JoinResult r = join_until_state(late);
    ASSERT_TRUE(r.ok);
    bool found = false;
    for (const PacketExistingPlayer& e : r.existing)
        if (e.player_id == ida) {
            EXPECT_EQ(e.kills, 1u);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(Server, AGrenadeBesideAPlayerAndAWallHurtsAndTakesTheCubeOut) {
    auto [x, y] = flat_row(8);
    ASSERT_GE(x, 0);
    start({"--spawn", cells({x, y, x + 4, y})});
    const int t = top(x, y);
    TestClient a, b;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, WEAPON_RIFLE, "Thrower");
    ASSERT_TRUE(b.connect(server.port, 3));
    auto pb = join(b, TEAM_SECOND, WEAPON_RIFLE, "Target");
    ASSERT_TRUE(pa && pb);
    const uint8_t ida = pa->player_id, idb = pb->player_id;
    b.send(PacketWeaponInput{idb, 1}); // in play a moment: no spawn protection
    b.send(PacketWeaponInput{idb, 0});
    a.send(PacketPositionData{standing_on(x, y)});
    b.send(PacketPositionData{standing_on(x + 4, y)});
    // A wall of two blocks beside where the grenade will land.
    a.send(PacketSetTool{ida, TOOL_BLOCK});
    a.send(PacketBlockAction{ida, BLOCK_ACTION_BUILD, x + 3, y + 1, t - 1});
    a.pump(450);
    a.send(PacketBlockAction{ida, BLOCK_ACTION_BUILD, x + 3, y + 1, t - 2});
    a.pump(450);
    a.send(PacketSetTool{ida, TOOL_GRENADE});
    // Dropped three cells ahead, just above the ground: it lands there and goes off.
    const PacketGrenade g{ida, 0.5f, {x + 3.5f, y + 0.5f, t - 1.5f}, {}};
    a.send(g);
    // The others get it as it is once the server has caught up with the thrower's lag.
    auto relayed = as<PacketGrenade>(b.next_with_id(PACKET_GRENADE));
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->player_id, ida);
    EXPECT_LE(relayed->fuse, g.fuse);
    EXPECT_NEAR(relayed->position.x, g.position.x, 0.01f);
    EXPECT_NEAR(relayed->position.z, g.position.z, 1.0f) << "dropped, it falls";

    // The target, a step away, is hurt or killed by it, and told where it came from.
    std::optional<Bytes> m;
    bool hurt = false;
    while (!hurt && (m = b.next(3000))) {
        if ((*m)[0] == PACKET_SET_HP) {
            auto hp = as<PacketSetHP>(m);
            EXPECT_EQ(hp->kind, 1);
            EXPECT_NEAR(hp->source.x, x + 3.5f, 0.5f);
            hurt = true;
        }
        if ((*m)[0] == PACKET_KILL_ACTION)
            hurt = *m == Bytes{PACKET_KILL_ACTION, idb, ida, KILL_GRENADE, 0};
    }
    EXPECT_TRUE(hurt);
    EXPECT_EQ(as<PacketBlockAction>(b.next_with_id(PACKET_BLOCK_ACTION)),
              (PacketBlockAction{ida, BLOCK_ACTION_GRENADE, x + 3, y, t - 1}));

    // Gone from the server's map: the cube with the wall in it.
    TestClient late;
    ASSERT_TRUE(late.connect(server.port, 3));
    JoinResult r = join_until_state(late);
    ASSERT_TRUE(r.ok);
    Bytes vxl = inflate_zlib(r.zlib);
    VxlMap got{};
    ASSERT_TRUE(vxl_create(&got, 512, 512, 64, vxl));
    for (int cx = x + 2; cx <= x + 4; cx++)
        for (int cy = y - 1; cy <= y + 1; cy++)
            for (int cz = t - 2; cz <= t; cz++)
                EXPECT_FALSE(vxl_is_solid(&got, cx, cy, cz)) << cx << "," << cy << "," << cz;
    EXPECT_TRUE(vxl_is_solid(&got, x + 3, y, t + 1)) << "below the cube";
    vxl_free(&got);
}

// A grenade thrown half a round trip ago has flown that long when it reaches the server,
// which relays it caught up by as much. From its very first message on, a connection's
// half round trip is the measured one (not a guess that samples then wear down), so the
// first grenade after a join is caught up by what the line takes.
TEST_F(Server, TheFirstGrenadeIsCaughtUpByTheLinesMeasuredLag) {
    struct Case {
        const char* line;
        int delay_ms;     // each way
        int fewest, most; // steps caught up: 6 for 0.1 s
    } cases[] = {
        {"loopback", 0, 0, 2},
        {"100 ms each way", 100, 5, 10},
    };
    start();
    TestClient watcher;
    ASSERT_TRUE(watcher.connect(server.port, 3));
    ASSERT_TRUE(join(watcher, TEAM_SPECTATOR, 0, "Watcher"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<SlowLine> line;
        if (c.delay_ms) line.emplace(server.port, c.delay_ms);
        TestClient thrower;
        ASSERT_TRUE(thrower.connect(line ? line->port : server.port, 3));
        ASSERT_TRUE(join_until_state(thrower, true, true).ok); // the map cached: no download
        thrower.send(PacketExistingPlayer{0, TEAM_FIRST, 0, TOOL_GUN, 0, {}, "Thrower"});
        auto created = as<PacketCreatePlayer>(thrower.next_with_id(PACKET_CREATE_PLAYER));
        ASSERT_TRUE(created);
        thrower.send(PacketSetTool{created->player_id, TOOL_GRENADE});
        const PacketGrenade g{created->player_id, 2.5f, created->position, {0.5f, 0, -0.5f}};
        thrower.send(g);
        auto relayed = as<PacketGrenade>(watcher.next_with_id(PACKET_GRENADE));
        ASSERT_TRUE(relayed);
        const float steps = (g.fuse - relayed->fuse) / GRENADE_STEP;
        EXPECT_GE(steps, c.fewest - 0.01f);
        EXPECT_LE(steps, c.most + 0.01f) << "an unmeasured 0.5 s round trip catches up 15";
        thrower.disconnect();
    }
}

TEST_F(Server, TheIntelGoesToWhereThePlayerIsNotWhereItSaysItIs) {
    // Objects lie on the ground; a player standing there is 1.255 higher.
    auto stand = [](WireVec3 object) { return WireVec3{object.x, object.y, object.z - 1.255f}; };
    WireVec3 intel;
    {
        // A message putting the player on the enemy intel: refused, the player is told
        // where the server has it, and nothing is taken.
        ServerProcess first;
        ASSERT_TRUE(first.start(base_args())) << first.log();
        TestClient a;
        ASSERT_TRUE(a.connect(first.port, 3));
        JoinResult r = join_until_state(a);
        ASSERT_TRUE(r.ok);
        intel = r.state.ctf.intel[1].position;
        a.send(PacketExistingPlayer{0, TEAM_FIRST, WEAPON_RIFLE, TOOL_GUN, 0, {}, "Runner"});
        auto pa = as<PacketCreatePlayer>(a.next_with_id(PACKET_CREATE_PLAYER));
        ASSERT_TRUE(pa);
        a.pump(200);
        a.send(PacketPositionData{stand(intel)});
        auto back = as<PacketPositionData>(a.next_with_id(PACKET_POSITION_DATA));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->position.x, pa->position.x);
        EXPECT_EQ(back->position.y, pa->position.y);
        EXPECT_NEAR(back->position.z, pa->position.z, 0.2f) << "standing where it spawned";
        a.pump(500);
        for (const Bytes& m : a.received) EXPECT_NE(m[0], PACKET_INTEL_PICKUP);
        TestClient late;
        ASSERT_TRUE(late.connect(first.port, 3));
        JoinResult l = join_until_state(late);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.state.ctf.intel_flags, 0);
        EXPECT_EQ(first.stop(), 0);
        EXPECT_EQ(first.log().find("Sanitizer"), std::string::npos) << first.log();
    }
    // Where it stands: spawned on the intel's column, it takes it, and a later joiner
    // sees who carries it.
    start({"--spawn", cells({int(intel.x), int(intel.y)})});
    TestClient a;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, WEAPON_RIFLE, "Runner");
    ASSERT_TRUE(pa);
    EXPECT_EQ(a.next_with_id(PACKET_INTEL_PICKUP), (Bytes{PACKET_INTEL_PICKUP, pa->player_id}));
    TestClient late;
    ASSERT_TRUE(late.connect(server.port, 3));
    JoinResult l = join_until_state(late);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.state.ctf.intel_flags, 2);
    EXPECT_EQ(l.state.ctf.intel[1].carrier, pa->player_id);
}

TEST_F(Server, PlayersMoveByTheirKeysAndPositionsFarFromThatAreSentBack) {
    auto [x, y] = flat_row(12);
    ASSERT_GE(x, 0);
    start({"--spawn", cells({x, y})});
    TestClient a;
    ASSERT_TRUE(a.connect(server.port, 3));
    auto pa = join(a, TEAM_FIRST, WEAPON_RIFLE, "Walker");
    ASSERT_TRUE(pa);
    const uint8_t id = pa->player_id;
    // Still slowing down a hair after the keys are let go.
    auto close = [](WireVec3 p, WireVec3 q) {
        return std::abs(p.x - q.x) < 0.05f && std::abs(p.y - q.y) < 0.05f &&
               std::abs(p.z - q.z) < 0.05f;
    };
    auto latest = [&]() -> std::optional<WireVec3> {
        std::optional<WireVec3> at;
        for (const Bytes& m : a.received)
            if (auto w = as<PacketWorldUpdate>(m))
                for (const WorldUpdateEntry& e : w->entries)
                    if (e.player_id == id) at = e.position;
        return at;
    };
    // Forward along +x for most of a second, then stand: the server walks it there.
    a.send(PacketOrientationData{{1, 0, 0}});
    a.send(PacketInputData{id, PLAYER_KEY_FORWARD});
    a.pump(800);
    a.send(PacketInputData{id, 0});
    a.pump(1500); // friction all but stops it
    auto walked = latest();
    ASSERT_TRUE(walked);
    EXPECT_GT(walked->x - pa->position.x, 3.0f);
    EXPECT_LT(walked->x - pa->position.x, 10.0f);
    EXPECT_NEAR(walked->y, pa->position.y, 0.01f);

    // 310 blocks away, and 6 blocks down into the ground: the server's own position comes
    // back, and stays the one everyone sees.
    for (WireVec3 claim : {WireVec3{walked->x + 310, walked->y, walked->z},
                           WireVec3{walked->x, walked->y, walked->z + 6}}) {
        size_t from = a.received.size();
        a.send(PacketPositionData{claim});
        a.pump(300);
        bool told = false;
        for (size_t i = from; i < a.received.size(); i++)
            if (auto back = as<PacketPositionData>(a.received[i])) {
                EXPECT_TRUE(close(back->position, *walked));
                told = true;
            }
        EXPECT_TRUE(told) << claim.x << " " << claim.z;
        EXPECT_TRUE(close(*latest(), *walked));
    }
    // Half a block on, as a client's own run of the movement may have it: taken.
    const WireVec3 near{walked->x + 0.5f, walked->y, walked->z};
    size_t from = a.received.size();
    a.send(PacketPositionData{near});
    a.pump(300);
    for (size_t i = from; i < a.received.size(); i++)
        EXPECT_NE(a.received[i][0], PACKET_POSITION_DATA);
    EXPECT_TRUE(close(*latest(), near));
}

TEST_F(Server, BotsPlayAndSpeakOnlyWhatTheProtocolReads) {
    start({"--bots", "4", "--bot-seed", "7"});
    TestClient eye;
    ASSERT_TRUE(eye.connect(server.port, 3));
    JoinResult r = join_until_state(eye);
    ASSERT_TRUE(r.ok);
    // Already there when the spectator comes, named as bots.
    ASSERT_EQ(r.existing.size(), 4u);
    // The name has to begin with the mark; having it somewhere inside is not enough.
    for (const PacketExistingPlayer& e : r.existing) EXPECT_EQ(e.name.rfind("[bot] ", 0), 0u);
    eye.send(PacketExistingPlayer{0, TEAM_SPECTATOR, 0, TOOL_GUN, 0, {}, "Eye"});
    // Spawns are random: a bot facing a hill digs through it at a block or so in a few
    // seconds (over half a minute of play, now and then), and a loaded machine's server
    // loses game time in stalls. So no fixed time: wait (bounded) until every bot has
    // walked 10 blocks from where it stood in this life; most runs take a few seconds.
    std::map<uint8_t, WireVec3> from;
    // Ids of the bots that have walked far enough; the loop ends once all four are here.
    std::set<uint8_t> moved;
    // The greatest distance of each bot from its starting place, squared, so no root is needed.
    std::map<uint8_t, float> farthest;
    // `seen` goes on from one round to the next, so each message is decoded once.
    size_t bad = 0, seen = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (moved.size() < 4 && !eye.disconnected && std::chrono::steady_clock::now() < until) {
        eye.pump(100);
        for (; seen < eye.received.size(); seen++) {
            Packet p;
            // Applied to everything the server sent, from the join on: one message that does not
            // decode fails the test.
            if (packet_decode(PACKET_FROM_SERVER, eye.received[seen], p) != DECODE_OK) {
                bad++;
                continue;
            }
            // A new life starts somewhere else. Forgetting the old place keeps the jump to the
            // spawn from counting as walking.
            if (auto c = std::get_if<PacketCreatePlayer>(&p)) from.erase(c->player_id);
            if (auto w = std::get_if<PacketWorldUpdate>(&p))
                for (const WorldUpdateEntry& e : w->entries) {
                    // Stores the position only if the bot has none yet, so it stays the first one
                    // seen in this life.
                    WireVec3 start = from.try_emplace(e.player_id, e.position).first->second;
                    float dx = e.position.x - start.x, dy = e.position.y - start.y;
                    farthest[e.player_id] = std::max(farthest[e.player_id], dx * dx + dy * dy);
                    // 100 is 10 blocks squared: 8 along x and 7 along y make 113 and pass. Height
                    // does not count.
                    if (dx * dx + dy * dy > 100.0f) moved.insert(e.player_id);
                }
        }
    }
    EXPECT_EQ(bad, 0u);
    // Four bots and no fifth entry: the spectator has no place in the world updates.
    ASSERT_EQ(farthest.size(), 4u);
    for (auto [id, d] : farthest) EXPECT_GT(d, 100.0f) << "bot " << int(id) << " stayed put";
    // The server list counts them and says how many are bots.
    std::string list = http_get(server.http_port, "/serverlist.json");
    auto j = nlohmann::json::parse(list.substr(list.find("\r\n\r\n") + 4));
    // The four bots and the spectator, who counts as a player here.
    EXPECT_EQ(j[0]["players_current"], 5);
    EXPECT_EQ(j[0]["bots"], 4);
}

TEST_F(Server, BotsComeBackWhenPeopleLeave) {
    // Three slots, two of them bots: the first person takes the free slot, the second a
    // bot's; when both are gone the bots are back, one a second.
    start({"--max-players", "3", "--bots", "2"});
    auto counts = [&] {
        std::string list = http_get(server.http_port, "/serverlist.json");
        auto j = nlohmann::json::parse(list.substr(list.find("\r\n\r\n") + 4));
        return std::pair<int, int>(j[0]["players_current"], j[0]["bots"]);
    };
    // The server list is read between the clients' pumps: ENet needs them serviced.
    auto wait_for = [&](std::pair<int, int> want, std::vector<TestClient*> clients) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::pair<int, int> now = counts();
        while (now != want && std::chrono::steady_clock::now() < until) {
            for (TestClient* c : clients) c->pump(50);
            if (clients.empty()) usleep(50000);
            now = counts();
        }
        return now;
    };
    EXPECT_EQ(counts(), (std::pair<int, int>(2, 2)));
    TestClient a, b;
    ASSERT_TRUE(a.connect(server.port, 3));
    ASSERT_TRUE(join(a, TEAM_FIRST, WEAPON_RIFLE, "Ann"));
    ASSERT_TRUE(b.connect(server.port, 3));
    ASSERT_TRUE(join(b, TEAM_SECOND, WEAPON_RIFLE, "Bob"));
    EXPECT_EQ(wait_for({3, 1}, {&a, &b}), (std::pair<int, int>(3, 1))) << "a bot made room";
    a.disconnect();
    b.disconnect();
    EXPECT_EQ(wait_for({2, 2}, {}), (std::pair<int, int>(2, 2))) << server.log();
    EXPECT_NE(server.log().find("[bot]"), std::string::npos);
}
