// Recording as a player does it: the record key in the middle of a match, "auto_record" from
// a connection's first message, the key pressed while the map still comes, a map the
// server did not send because it was cached; each file played back in a cleared client
// must show the match the recording client had.
#include "demo_fixture.h"
#include "game/state.h"

#include "core/file.h"
#include "demo/library.h"
#include "session/connection.h"

#include <libdeflate.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

// Wire cells of blocks the fixture builds.
constexpr int AX = 120, AY = 130, AZ = 62;
// Block A is part of the map the server sends, while block B appears only through a build action.
// Checking both tells a lost map from a lost message.
constexpr int BX = 300, BY = 310, BZ = 62;

bool solid(int x, int y, int z) {
    glm::ivec3 c = wire_cell_to_client(x, y, z);
    return map_is_solid(c.x, c.y, c.z);
}

// The bottom layer and one block, as VXL bytes, with the map put back as it was.
std::vector<uint8_t> map_with_block() {
    // The map is shared by the whole client: the block is set, encoded and wiped again with
    // map_init(). Whatever the map held before the call is lost, which suits SetUp(), where it has
    // just been initialised.
    map_init();
    glm::ivec3 c = wire_cell_to_client(AX, AY, AZ);
    map_set(c.x, c.y, c.z, 0x2040C0);
    std::vector<uint8_t> vxl = map_encode();
    map_init();
    return vxl;
}

// What the player sees of the match.
struct MatchView {
    // The vectors hold one entry for each connected player in id order, so a missing or extra
    // player changes their lengths. The comparison is exact, floats included: a replayed position
    // has to match to the bit.
    std::vector<std::string> names;
    std::vector<int> teams, kills, tools, weapons, alive;
    std::vector<uint32_t> colours;
    std::vector<float> xs;
    uint8_t scores[2], intel_flags, carrier;
    float base_x;
    bool a, b;
    bool operator==(const MatchView&) const = default;
};

MatchView view() {
    MatchView v;
    // The tests use ids 0 to 2; looking at slot 3 as well shows a player who should not be there.
    for (int id = 0; id < 4; id++) {
        const Player& p = game.players[id];
        if (!p.connected) continue;
        v.names.push_back(p.name);
        v.teams.push_back(p.team);
        v.kills.push_back(p.kills);
        v.tools.push_back(p.tool);
        v.weapons.push_back(p.weapon);
        v.alive.push_back(p.alive);
        // Packs the three bytes with the first one lowest: {9, 8, 7} becomes 0x070809.
        v.colours.push_back(p.color[0] | p.color[1] << 8 | p.color[2] << 16);
        v.xs.push_back(p.pos.x);
    }
    v.scores[0] = game.match.team_scores[0];
    v.scores[1] = game.match.team_scores[1];
    v.intel_flags = game.match.intel_flags;
    // Alice of team 0 picks up the intel in players_come(), so the entry read is the other team's.
    v.carrier = game.match.intel[1].carrier;
    v.base_x = game.match.bases[1][0];
    v.a = solid(AX, AY, AZ);
    v.b = solid(BX, BY, BZ);
    return v;
}

// Plays the server's part for a client that counts as connected without a network. Tests feed
// messages with receive(), which runs the client's handler and then the recorder, take a view() of
// the live match, and compare it with the view after play_back().
class Recording : public DemoTest {
  protected:
    void SetUp() override {
        // The base comes first: it makes dir_, used on the next line as the cache's root, and it
        // resets the connection and the map.
        DemoTest::SetUp();
        map_cache_set_root(dir_);
        connection.session.connected = true;
        connection.session.version = 3;
        demo_note_server("kel://127.0.0.1:5000", "Home");
        vxl_ = map_with_block();
        // The map start carries this checksum, and the map cache finds its file by it.
        crc_ = libdeflate_crc32(0, vxl_.data(), vxl_.size());
    }
    // The join as the server sends it, up to the state (map pieces unless cached).
    void join(bool pieces = true) {
        // The order is the server's: version question, map start, map, state. With pieces false
        // the map must already be in the cache, or the state arrives without one.
        receive(PacketVersionGet{});
        receive(PacketMapStart{uint32_t(vxl_.size()), true, crc_, "hills"});
        if (pieces)
            for (const auto& m : demo_map_messages(vxl_, false)) receive_raw(m);
        receive(demo_state(0));
    }
    // Needs join() first. Kills, tools, weapons and colours differ between the players, so a
    // recording that dropped or swapped them would show in view().
    void players_come() {
        receive(PacketExistingPlayer{1, 0, WEAPON_SMG, TOOL_SPADE, 4, {9, 8, 7}, "Alice"});
        receive(PacketExistingPlayer{2, 1, WEAPON_SHOTGUN, TOOL_GUN, 1, {1, 2, 3}, "Bob"});
        receive(PacketCreatePlayer{0, WEAPON_RIFLE, 0, {100, 250, 60}, "Me"});
        receive(PacketWorldUpdate{
            true, {{1, {150, 250, 60}, {1, 0, 0}}, {2, {350, 250, 60}, {-1, 0, 0}}}});
        receive(PacketIntelPickup{1});
    }
    // Plays a finished recording in a cleared client, to its end.
    void play_back(const std::string& file) {
        // Everything of the live match is wiped here, so that what appears afterwards can only
        // come from the file. The reset also clears the recorded chat and feed lines: call view()
        // and saved_file() before this.
        connection.session.connected = false;
        connection_reset();
        map_init();
        ASSERT_EQ(demo_play_start(file), DEMO_OK);
        // A time far past the end stops at the end, with every message run.
        demo_play_seek(1e9);
    }
    // Finds the first chat line that starts with the prefix and returns what follows its 14
    // characters, a path relative to the data folder. It is empty when nothing was saved. After
    // two recordings without a reset between them it would still give the first.
    std::string saved_file() const {
        // "Saved demo as demos/....cwdemo"
        for (const std::string& line : seen.chat)
            if (line.rfind("Saved demo as ", 0) == 0) return line.substr(14);
        return {};
    }
    std::vector<uint8_t> vxl_;
    uint32_t crc_ = 0;
};

TEST_F(Recording, TheKeyInTheMiddleOfAMatchOpensWithTheMatchAsItStands) {
    join();
    players_come();
    receive(PacketBlockAction{1, BLOCK_ACTION_BUILD, BX, BY, BZ});
    // Half a minute passes before the key, so the length of 3000 ms checked below (2 s and 1 s)
    // shows that times count from the start of the recording, not from the join.
    pass(30);
    MatchView before = view();
    demo_record_toggle(clock_now());
    ASSERT_TRUE(demo_recording());
    ASSERT_EQ(seen.chat.back().rfind("Recording demo to demos/", 0), 0u) << seen.chat.back();
    pass(2);
    receive(demo_kill(2, 1));
    receive(PacketBlockAction{2, BLOCK_ACTION_DESTROY, AX, AY, AZ});
    pass(1);
    receive(PacketSetTool{1, TOOL_BLOCK});
    receive(PacketCreatePlayer{2, WEAPON_SHOTGUN, 1, {360, 250, 60}, "Bob"});
    const MatchView live = view();
    const std::vector<std::string> feed = seen.feed;
    demo_record_toggle(clock_now());
    EXPECT_FALSE(demo_recording());
    const std::string name = saved_file();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(std::regex_match(
        name, std::regex(R"(demos/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(-\d+)?\.cwdemo)")))
        << name;

    DemoHeader h;
    std::vector<uint8_t> bytes = read_bytes(path(name));
    ASSERT_EQ(demo_header_read(bytes, &h), DEMO_OK);
    EXPECT_EQ(h.server_address, "kel://127.0.0.1:5000");
    EXPECT_EQ(h.server_name, "Home");
    EXPECT_EQ(h.map_name, "hills");
    EXPECT_EQ(h.protocol, 3);
    EXPECT_EQ(h.length_ms, 3000u);
    // The start is a wall clock time, not the test's clock, which begins at 1000; the 5 s leave
    // room for a slow run.
    EXPECT_NEAR(double(h.start_time), double(time(nullptr)), 5);

    // The demo alone, in a client that knows nothing: first the match as it stood.
    play_back(path(name));
    // Going back to 0 starts over and runs just the messages at time 0, the snapshot the recording
    // opened with. The kill and the block actions come later, so the view has to equal the one
    // taken before the key.
    demo_play_seek(0);
    EXPECT_EQ(view(), before);
    demo_play_seek(1e9);
    EXPECT_EQ(view(), live);
    EXPECT_EQ(seen.feed, feed);
}

TEST_F(Recording, AutoRecordTakesAConnectionFromItsFirstMessageToItsEnd) {
    demo_record_options.auto_record = true;
    join();
    EXPECT_TRUE(demo_recording());
    players_come();
    pass(4);
    receive(demo_kill(1, 2));
    // An update while still connected must not end the recording.
    demo_record_update();
    EXPECT_TRUE(demo_recording());
    // The server drops us.
    connection.session.connected = false;
    // The lost connection is noticed in the update, which the tests have to call themselves, as
    // there is no frame loop here.
    demo_record_update();
    EXPECT_FALSE(demo_recording());
    const std::string name = saved_file();
    ASSERT_FALSE(name.empty());
    std::vector<uint8_t> bytes = read_bytes(path(name));
    DemoIndex index = demo_index(bytes);
    ASSERT_EQ(index.status, DEMO_OK);
    // Every message, the first one first, each at its time.
    ASSERT_FALSE(index.records.empty());
    EXPECT_EQ(bytes[index.records[0].offset], PACKET_VERSION_GET);
    // The recording began with the first message and 4 s passed before the kill: 4000 ms.
    EXPECT_EQ(index.records.back().time_ms, 4000u);
    const MatchView live = view();
    play_back(path(name));
    EXPECT_EQ(view(), live);
    // The next connection is the next recording.
    demo_play_stop();
    connection.session.connected = true;
    // receive_raw() raises this count only after the recorder has had the message, so a
    // connection's first message is seen at 0. Nothing here really connects, so the test sets it
    // back by hand.
    connection.session.packets_received = 0;
    receive(PacketVersionGet{});
    EXPECT_TRUE(demo_recording());
}

TEST_F(Recording, TheKeyWhileTheMapComesStartsWithTheMapOnceItIsThere) {
    receive(PacketVersionGet{});
    receive(PacketMapStart{uint32_t(vxl_.size()), true, crc_, "hills"});
    std::vector<std::vector<uint8_t>> pieces = demo_map_messages(vxl_, false);
    // The map start and the first piece arrive before the key, so the recorder never sees them.
    // The file can only hold a whole map if it is taken from the client once it has loaded.
    receive_raw(pieces[0]);
    demo_record_toggle(clock_now());
    EXPECT_TRUE(demo_recording());
    for (size_t i = 1; i < pieces.size(); i++) receive_raw(pieces[i]);
    pass(1);
    receive(demo_state(0));
    players_come();
    demo_record_stop();
    const std::string name = saved_file();
    std::vector<uint8_t> bytes = read_bytes(path(name));
    DemoIndex index = demo_index(bytes);
    ASSERT_GE(index.records.size(), 3u);
    // The map start of the snapshot (short form), its pieces, then the state.
    EXPECT_EQ(bytes[index.records[0].offset], PACKET_MAP_START);
    // Five bytes rule out the server's own map start, which also carries the checksum and the
    // name.
    EXPECT_EQ(index.records[0].size, 5u);
    size_t at = 1;
    while (at < index.records.size() && bytes[index.records[at].offset] == PACKET_MAP_CHUNK) at++;
    ASSERT_LT(at, index.records.size());
    EXPECT_EQ(bytes[index.records[at].offset], PACKET_STATE_DATA);
    const MatchView live = view();
    play_back(path(name));
    EXPECT_EQ(view(), live);
    // Equal views would also hold if both lacked the block, so the map's own block is checked by
    // itself.
    EXPECT_TRUE(solid(AX, AY, AZ));
}

TEST_F(Recording, AMapTheServerDidNotSendBecauseItWasCachedGoesIntoTheDemo) {
    // The test writes the cached file itself, so the folder has to exist first. SetUp() pointed
    // the cache at dir_, and the file's name comes from the checksum that join() announces.
    file_dir_create(dir_ + "/cache");
    std::string cached = map_cache_path(crc_);
    std::ofstream(cached, std::ios::binary)
        .write(reinterpret_cast<const char*>(vxl_.data()), std::streamsize(vxl_.size()));
    demo_record_options.auto_record = true;
    join(false);
    EXPECT_TRUE(solid(AX, AY, AZ)) << "the cached map, the server sent none";
    players_come();
    demo_record_stop();
    const std::string name = saved_file();
    // Played where the cache has no such map.
    unlink(cached.c_str());
    play_back(path(name));
    EXPECT_TRUE(solid(AX, AY, AZ));
    EXPECT_STREQ(game.players[2].name, "Bob");
}

TEST_F(Recording, ThePlayersOwnActionsAreKeptAsTheServerPassesThemOn) {
    join();
    players_come();
    demo_record_toggle(clock_now());
    // Hands a message to the recorder in the client's form without running a handler. The live
    // game does not change, so the values checked after the playback can only have come from the
    // file.
    auto sent = [](const Packet& p) {
        std::vector<uint8_t> m = packet_encode(PACKET_FROM_CLIENT, p);
        demo_record_sent(m.data(), m.size());
    };
    sent(PacketSetTool{0, TOOL_BLOCK});
    sent(PacketSetColor{0, {200, 100, 50}});
    sent(PacketInputData{0, PLAYER_KEY_FORWARD});
    sent(PacketWeaponInput{0, PLAYER_BUTTON_PRIMARY});
    sent(PacketPositionData{{1, 2, 3}});
    sent(PacketHit{2, 1});
    sent(PacketChatMessage{0, CHAT_KIND_ALL, "hello"});
    demo_record_stop();
    play_back(path(saved_file()));
    EXPECT_EQ(game.players[0].tool, TOOL_BLOCK);
    EXPECT_EQ(game.players[0].color[0], 200);
    EXPECT_EQ(game.players[0].input_keys, PLAYER_KEY_FORWARD);
    EXPECT_EQ(game.players[0].buttons, PLAYER_BUTTON_PRIMARY);
    // The reset in play_back() cleared the chat, so it may be empty; that has to be tested before
    // back(), which needs at least one line.
    EXPECT_TRUE(seen.chat.empty() || seen.chat.back().find("hello") == std::string::npos)
        << "chat comes back from the server, not from what was sent";
}

TEST_F(Recording, TheKeyNeedsAConnectionAndARecordingOfNothingLeavesNoFile) {
    connection.session.connected = false;
    demo_record_toggle(clock_now());
    EXPECT_FALSE(demo_recording());
    EXPECT_TRUE(seen.chat.empty());
    // Connected, but no map yet: it waits for one, and ends before it came.
    connection.session.connected = true;
    receive(PacketVersionGet{});
    demo_record_toggle(clock_now());
    ASSERT_TRUE(demo_recording());
    ASSERT_EQ(seen.chat.size(), 1u);
    // The announced name is relative to the data folder, so path() is needed to reach the file.
    std::string name = seen.chat.back().substr(strlen("Recording demo to "));
    EXPECT_TRUE(file_exists(path(name)));
    // A chat line that comes before the map does not make the recording worth keeping: the second
    // press deletes the file and no "Saved demo" line appears.
    receive(PacketChatMessage{0, CHAT_KIND_SYSTEM, "not yet"});
    demo_record_toggle(clock_now());
    EXPECT_FALSE(file_exists(path(name)));
    EXPECT_TRUE(saved_file().empty());
}

TEST(DemoWriter, WhatIsWrittenIsReadableWhileTheRecordingRunsAndAfterItIsCut) {
    char tmpl[] = "/tmp/cw_demo_writer_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    DemoHeader h;
    h.map_name = "before";
    DemoWriterPtr w = demo_writer_start(fd, h);
    std::vector<uint8_t> msg(100, 0);
    msg[0] = PACKET_CHAT_MESSAGE;
    // The last message is at 49 * 20 = 980 ms, the length expected in the header.
    for (uint32_t t = 0; t < 50; t++) demo_writer_add(*w, t * 20, msg);
    demo_writer_set_map_name(*w, "after");
    // A program that dies now leaves what the worker wrote: wait for it, then read.
    std::vector<uint8_t> disk;
    // Waits up to 400 times 10 ms, about 4 s, then goes on, so a stuck worker fails the checks
    // below instead of hanging the test. Records, length and map name may reach the disk at
    // different moments, so all three must be there before the wait ends.
    for (int i = 0; i < 400; i++) {
        std::ifstream in(tmpl, std::ios::binary);
        disk.assign(std::istreambuf_iterator<char>(in), {});
        DemoIndex index = demo_index(disk);
        if (index.records.size() == 50 && index.header.length_ms == 980 &&
            index.header.map_name == "after")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DemoIndex index = demo_index(disk);
    EXPECT_EQ(index.records.size(), 50u);
    EXPECT_EQ(index.header.length_ms, 980u) << "the length is kept up to date";
    EXPECT_EQ(index.header.map_name, "after");
    // The writer is moved in, so w must not be used after this line.
    DemoWriterResult r = demo_writer_finish(std::move(w));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.records, 50u);
    EXPECT_EQ(r.bytes, DEMO_HEADER_SIZE + 50 * (DEMO_RECORD_HEAD + 100));
    // Cut anywhere: every whole record before the cut is read.
    for (size_t cut : {DEMO_HEADER_SIZE + 1, DEMO_HEADER_SIZE + 108 * 7 + 5, disk.size() - 1}) {
        std::vector<uint8_t> part(disk.begin(), disk.begin() + long(cut));
        DemoIndex p = demo_index(part);
        EXPECT_EQ(p.status, DEMO_OK);
        EXPECT_EQ(p.records.size(), (cut - DEMO_HEADER_SIZE) / 108) << cut;
        EXPECT_TRUE(p.cut);
    }
    unlink(tmpl);
}

} // namespace
