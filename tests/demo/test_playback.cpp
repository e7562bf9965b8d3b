// A fixture demo played back as the Demos tab plays it: messages at their recorded times
// through the client's handlers, the viewer nobody in the match, pause and speed acting on
// the game's clock, seeking on and back, and files that are cut, damaged or not demos.
#include "demo_fixture.h"
#include "game/state.h"
#include "session/connection.h"

#include <gtest/gtest.h>

namespace {

// Wire cell (100, 100, 62): one above the bottom layer.
constexpr int BX = 100, BY = 100, BZ = 62;

bool built() {
    glm::ivec3 c = wire_cell_to_client(BX, BY, BZ);
    return map_is_solid(c.x, c.y, c.z);
}

class Playback : public DemoTest {
  protected:
    void SetUp() override {
        DemoTest::SetUp();
        DemoFile f;
        f.raw(0, packet_encode(PACKET_FROM_SERVER, PacketVersionGet{}));
        f.add(0, PacketExtInfo{{{EXT_256_PLAYERS, 1}}});
        f.map(0, map_encode());
        f.add(0, demo_state(0));
        f.add(0, PacketExistingPlayer{1, 0, WEAPON_RIFLE, TOOL_GUN, 3, {1, 2, 3}, "Alice"});
        f.add(0, PacketExistingPlayer{2, 1, WEAPON_SMG, TOOL_GUN, 0, {4, 5, 6}, "Bob"});
        f.add(0, PacketCreatePlayer{0, WEAPON_RIFLE, 0, {100, 250, 60}, "Me"});
        f.add(3000, PacketWeaponInput{1, PLAYER_BUTTON_PRIMARY});
        f.add(5000, demo_kill(2, 1));
        f.add(6000, PacketCreatePlayer{2, WEAPON_SMG, 1, {400, 250, 60}, "Bob"});
        f.add(12000, PacketBlockAction{1, BLOCK_ACTION_BUILD, BX, BY, BZ});
        f.add(20000, demo_kill(1, 2));
        f.add(25000, PacketBlockAction{2, BLOCK_ACTION_DESTROY, BX, BY, BZ});
        f.add(30000, PacketChatMessage{1, CHAT_KIND_ALL, "gg"});
        demo_ = f.write(path("match.cwdemo"));
        whole_ = f.bytes();
    }
    // What the match looks like to a player: the feed, the kills, the block.
    struct Seen {
        std::vector<std::string> feed;
        int32_t kills[3];
        bool block;
        bool operator==(const Seen&) const = default;
    };
    Seen now_seen() const {
        return {seen.feed,
                {game.players[0].kills, game.players[1].kills, game.players[2].kills},
                built()};
    }
    std::string demo_;
    std::vector<uint8_t> whole_;
};

TEST_F(Playback, MessagesRunAtTheirTimesWithTheViewerNobodyInTheMatch) {
    ASSERT_EQ(demo_play_start(demo_), DEMO_OK);
    EXPECT_EQ(seen.resets, 1) << "the connection's state first";
    EXPECT_TRUE(demo_playing());
    EXPECT_DOUBLE_EQ(demo_play_state().length, 30.0);
    EXPECT_EQ(demo_play_state().header.server_name, "Test server");
    // The start: the map, the state and the players at once.
    EXPECT_FALSE(connection.transfer.loading);
    EXPECT_STREQ(game.match.team_names[1], "Green");
    EXPECT_STREQ(game.players[2].name, "Bob");
    EXPECT_EQ(game.players[1].kills, 3);
    // The recording player is one of the others; the viewer, a spectator, is nobody.
    EXPECT_FALSE(game.local.slot);
    EXPECT_TRUE(game.players[0].connected);
    EXPECT_EQ(camera.mode, CAM_FREE_FLY);
    EXPECT_EQ(seen.sends, 0) << "the version and extension questions get no answer";
    EXPECT_FALSE(connection.session.connected);

    play_for(4.9);
    EXPECT_TRUE(seen.feed.empty());
    play_for(0.2);
    EXPECT_EQ(seen.feed, std::vector<std::string>{"Alice killed Bob (Rifle)"});
    EXPECT_FALSE(game.players[2].alive);
    play_for(7);
    EXPECT_TRUE(built());
    EXPECT_TRUE(game.players[2].alive);
    play_for(13);
    EXPECT_FALSE(built());
    EXPECT_EQ(camera.mode, CAM_FREE_FLY) << "a kill of the recording player moves no camera";
    EXPECT_FALSE(demo_play_state().ended);
    play_for(5);
    EXPECT_EQ(seen.chat.back(), "Alice (Blue): gg");
    // At the end it holds still.
    EXPECT_TRUE(demo_play_state().ended);
    EXPECT_DOUBLE_EQ(demo_play_position(), 30.0);
    double held = clock_now();
    play_for(3);
    EXPECT_EQ(clock_now(), held);

    demo_play_stop();
    EXPECT_FALSE(demo_playing());
    EXPECT_EQ(seen.resets, 2);
    EXPECT_EQ(clock_rate(), 1.0);
    play_for(1);
    EXPECT_DOUBLE_EQ(clock_now(), held + 1) << "the clock goes on from where it was";
}

TEST_F(Playback, PauseHoldsTheGameAndTheSpeedScalesIt) {
    ASSERT_EQ(demo_play_start(demo_), DEMO_OK);
    play_for(2);
    demo_play_toggle_pause();
    EXPECT_TRUE(demo_play_state().paused);
    double held = clock_now();
    play_for(10);
    EXPECT_EQ(clock_now(), held) << "the game's clock holds";
    EXPECT_DOUBLE_EQ(demo_play_position(), 2.0);
    EXPECT_TRUE(seen.feed.empty());
    demo_play_toggle_pause();
    demo_play_speed_step(1);
    demo_play_speed_step(1);
    EXPECT_EQ(DEMO_SPEEDS[demo_play_state().speed], 4.0);
    play_for(1);
    EXPECT_DOUBLE_EQ(demo_play_position(), 6.0);
    EXPECT_EQ(seen.feed.size(), 1u);
    for (int i = 0; i < 5; i++) demo_play_speed_step(1);
    EXPECT_EQ(DEMO_SPEEDS[demo_play_state().speed], 8.0) << "no faster than 8x";
    for (int i = 0; i < 9; i++) demo_play_speed_step(-1);
    EXPECT_EQ(DEMO_SPEEDS[demo_play_state().speed], 0.25) << "no slower than a quarter";
    play_for(4);
    EXPECT_DOUBLE_EQ(demo_play_position(), 7.0);
    // Space at the end starts it again.
    demo_play_seek(1000);
    EXPECT_TRUE(demo_play_state().ended);
    demo_play_toggle_pause();
    EXPECT_FALSE(demo_play_state().ended);
    EXPECT_DOUBLE_EQ(demo_play_position(), 0.0);
    EXPECT_TRUE(seen.feed.empty());
}

TEST_F(Playback, SeekingRunsWhatItPassesSilentlyAndBackStartsOverFromTheReset) {
    // The match as plain playing leaves it at 5, 21 and 26 s.
    std::vector<Seen> linear;
    ASSERT_EQ(demo_play_start(demo_), DEMO_OK);
    for (double t : {5.0, 16.0, 5.0}) {
        play_for(t);
        linear.push_back(now_seen());
    }
    demo_play_stop();

    ASSERT_EQ(demo_play_start(demo_), DEMO_OK);
    camera.pos = glm::vec3(10, 50, 20);
    camera.mode = CAM_THIRD_PERSON;
    camera.follow_id = 2;
    const int sounds = seen.sounds, particles = seen.particles, resets = seen.resets;
    demo_play_seek(26);
    EXPECT_DOUBLE_EQ(demo_play_position(), 26.0);
    EXPECT_EQ(now_seen(), linear[2]);
    EXPECT_EQ(seen.sounds, sounds) << "the block, the deaths: nothing heard on the way";
    EXPECT_EQ(seen.particles, particles);
    EXPECT_EQ(seen.resets, resets) << "forward needs no reset";
    // Back: from the start, to what plain playing had there.
    demo_play_seek(21);
    EXPECT_EQ(seen.resets, resets + 1);
    EXPECT_EQ(now_seen(), linear[1]);
    demo_play_seek(demo_play_position() - 16);
    EXPECT_EQ(now_seen(), linear[0]);
    EXPECT_EQ(seen.sounds, sounds);
    // The viewer stays where it was, following whom it followed.
    EXPECT_EQ(camera.pos, glm::vec3(10, 50, 20));
    EXPECT_EQ(camera.mode, CAM_THIRD_PERSON);
    EXPECT_EQ(camera.follow_id, 2);
    EXPECT_FALSE(game.local.slot);
    // Messages passed over ran at their own times: Alice pulled the trigger 5 s before 8 s.
    demo_play_seek(8);
    EXPECT_EQ(seen.feed.size(), 1u);
    EXPECT_NEAR(clock_now() - game.players[1].primary_time, 5.0, 1e-6);
    // And plain playing goes on from there.
    play_for(4.5);
    EXPECT_TRUE(built());
}

TEST_F(Playback, CutAndDamagedFilesPlayUpToWhereTheyAreSound) {
    // Cut inside the last record, as a recording whose program died: no word about it.
    std::vector<uint8_t> cut(whole_.begin(), whole_.end() - 3);
    std::ofstream(path("cut.cwdemo"), std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    ASSERT_EQ(demo_play_start(path("cut.cwdemo")), DEMO_OK);
    EXPECT_DOUBLE_EQ(demo_play_state().length, 25.0);
    demo_play_seek(30);
    EXPECT_TRUE(demo_play_state().ended);
    EXPECT_TRUE(seen.center.empty());
    demo_play_stop();

    // A length that cannot be, after the first kill's record: the rest is not played, and
    // the end says so.
    DemoIndex index = demo_index(whole_);
    std::vector<uint8_t> bad = whole_;
    auto respawn = std::find_if(index.records.begin(), index.records.end(),
                                [](const DemoRecordRef& r) { return r.time_ms == 6000; });
    ASSERT_NE(respawn, index.records.end());
    bad[respawn->offset - 1] = 0x7F; // its length's top byte
    std::ofstream(path("bad.cwdemo"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
    testing::internal::CaptureStderr();
    ASSERT_EQ(demo_play_start(path("bad.cwdemo")), DEMO_DAMAGED);
    EXPECT_DOUBLE_EQ(demo_play_state().length, 5.0);
    play_for(4);
    EXPECT_TRUE(seen.center.empty());
    play_for(2);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(demo_play_state().ended);
    EXPECT_EQ(seen.feed.size(), 1u);
    EXPECT_EQ(seen.center, std::vector<std::string>{"The demo is damaged: it ends here"});
    EXPECT_NE(log.find("is damaged at byte"), std::string::npos) << log;
}

TEST_F(Playback, FilesThatAreNotDemosAreRefusedAndChangeNothing) {
    std::ofstream(path("text.cwdemo")) << "just some text that is long enough to be a header";
    std::vector<uint8_t> newer = whole_;
    newer[8] = 9;
    std::ofstream(path("newer.cwdemo"), std::ios::binary)
        .write(reinterpret_cast<const char*>(newer.data()), std::streamsize(newer.size()));
    struct Case {
        std::string file;
        DemoStatus want;
    } cases[] = {
        {path("missing.cwdemo"), DEMO_UNREADABLE},
        {path("text.cwdemo"), DEMO_NOT_A_DEMO},
        {path("newer.cwdemo"), DEMO_TOO_NEW},
        {dir_, DEMO_UNREADABLE},
    };
    game.players[7].connected = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(demo_play_start(c.file), c.want) << c.file;
        EXPECT_FALSE(demo_playing()) << c.file;
    }
    EXPECT_EQ(seen.resets, 0);
    EXPECT_TRUE(game.players[7].connected);
}

} // namespace
