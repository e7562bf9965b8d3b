// What the update sends for the local player, and when.
#include "bytes.h"
#include "fixture.h"
#include "game/player.h"
#include "game/state.h"
#include "session/connection.h"
#include "session/network.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the bytes network_update sends when the local player changes. SetUp puts a living, joined
// player in slot 3 and runs one update, so each test starts with that state already sent and an
// empty record. A test then edits the player, moves rec.now by hand where an interval matters,
// updates and reads rec.sent. ids() reduces the record to message ids and empties it, so
// successive checks see only new messages.
class Send : public ::testing::Test {
  protected:
    void SetUp() override {
        install_recorder();
        if (!net_host.host) {
            ASSERT_TRUE(network_init());
        }
        connection_reset();
        capture_sends();
        game.local.slot = 3;
        Player& p = game.players[3];
        p.connected = p.alive = 1;
        p.team = 0;
        p.tool = TOOL_GUN;
        p.pos = glm::vec3(0);
        p.orientation = glm::vec3(0);
        connection.session.joined = true;
        network_update(game); // take the joined state as the last sent one
        rec.sent.clear();
    }
    void TearDown() override {
        release_sends();
        connection.session.joined = false;
    }
    std::vector<uint8_t> ids() {
        std::vector<uint8_t> out;
        for (auto& m : rec.sent) out.push_back(m[0]);
        rec.sent.clear();
        return out;
    }
};

} // namespace

TEST_F(Send, ChangesGoOutInOrderWithTheirLayouts) {
    Player& p = game.players[3];
    rec.sent.clear();
    p.input_keys = 0x01;
    p.buttons = 0x03;
    p.tool = TOOL_BLOCK;
    p.pos = glm::vec3(10, 20, 30);
    p.orientation = glm::vec3(0, 0.6f, 0.8f);
    // Two seconds exceed both the position's interval of one second and the orientation's 1/120 s,
    // so a single update sends all five.
    rec.now += 2;
    network_update(game);
    ASSERT_EQ(rec.sent.size(), 5u);
    EXPECT_EQ(rec.sent[0], (std::vector<uint8_t>{3, 3, 0x01}));
    EXPECT_EQ(rec.sent[1], (std::vector<uint8_t>{4, 3, 0x03}));
    EXPECT_EQ(rec.sent[2], (std::vector<uint8_t>{7, 3, 1}));
    // Position (10, 20, 30) becomes 10, 30 and 63 - 20 = 43: height goes last and counts
    // downwards.
    EXPECT_EQ(rec.sent[3], Bytes().u8(0).vec(10, 30, 43).b) << "(x, z, 63 - y)";
    EXPECT_EQ(rec.sent[4], Bytes().u8(1).vec(0, 0.8f, -0.6f).b) << "(x, z, -y)";
    rec.sent.clear();
    network_update(game);
    EXPECT_TRUE(rec.sent.empty()) << "nothing changed";
}

TEST_F(Send, ThresholdsOfPositionAndOrientation) {
    Player& p = game.players[3];
    p.orientation = glm::vec3(1, 0, 0);
    rec.now += 1;
    network_update(game);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{1}));

    // Within 1/120 s nothing, then a turn of 0.01 rad goes out, one of 0.005 not.
    p.orientation = glm::vec3(std::cos(0.01f), std::sin(0.01f), 0);
    rec.now += 0.005f;
    network_update(game);
    EXPECT_TRUE(ids().empty());
    rec.now += 0.005f;
    network_update(game);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{1}));
    // Measured from the last sent direction, at 0.01 rad, this is a turn of only 0.005.
    p.orientation = glm::vec3(std::cos(0.015f), std::sin(0.015f), 0);
    rec.now += 0.1f;
    network_update(game);
    EXPECT_TRUE(ids().empty());

    // Position: once a second and only after moving more than 0.1.
    p.pos = glm::vec3(0.2f, 0, 0);
    // No clock step is needed: those above already add up to 1.11 s.
    network_update(game);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{0}));
    p.pos = glm::vec3(1, 0, 0);
    rec.now += 0.5f;
    network_update(game);
    EXPECT_TRUE(ids().empty()) << "not a second yet";
    rec.now += 0.6f;
    network_update(game);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{0}));
    p.pos = glm::vec3(1.05f, 0, 0);
    rec.now += 5;
    network_update(game);
    EXPECT_TRUE(ids().empty());
}

TEST_F(Send, FireWaitsForTheSprintToEnd) {
    Player& p = game.players[3];
    p.input_keys = 0x80;
    network_update(game);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{3}));
    p.buttons = 1;
    network_update(game);
    EXPECT_TRUE(ids().empty());
    p.input_keys = 0;
    // The button is not touched again, so the press held back during the sprint must still count
    // as unsent. It follows the key message in the same update.
    network_update(game);
    ASSERT_EQ(rec.sent.size(), 2u);
    EXPECT_EQ(rec.sent[1], (std::vector<uint8_t>{4, 3, 1}));
}

TEST_F(Send, OnlyAJoinedLivingPlayerOnATeamSends) {
    Player& p = game.players[3];
    struct Case {
        bool joined;
        int team;
        int alive;
    } cases[] = {{false, 0, 1}, {true, -1, 1}, {true, 1, 0}};
    for (const Case& c : cases) {
        connection.session.joined = c.joined;
        p.team = static_cast<int8_t>(c.team);
        p.alive = static_cast<uint8_t>(c.alive);
        // The flip gives each refused update a change it could send. Three flips leave the bit
        // unlike the last sent one, so the update after the loop has a key change to send; an even
        // number of cases would cancel out.
        p.input_keys ^= 0x01;
        network_update(game);
        EXPECT_TRUE(ids().empty()) << c.joined << c.team << c.alive;
    }
    connection.session.joined = true;
    p.team = 1;
    p.alive = 1;
    network_update(game);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{3}));
    EXPECT_GE(rec.chunks_flushed, 4) << "the chunk hand-over runs every update";

    p.color[0] = 1;
    p.color[1] = 2;
    p.color[2] = 3;
    // Colour goes out by this direct call, with no update; ids() above emptied the record, so it
    // holds this message alone.
    network_send_color();
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0], (std::vector<uint8_t>{8, 3, 3, 2, 1})) << "blue, green, red";
}
