// The server's slots and its ENet host under squatters, stalled downloads, too many
// connections from one address and requests never completed: the server in this process
// on its own thread, with a clock the test moves on, and clients on loopback addresses of
// their own.
#include "floods.h"

#include "server/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<double> g_ahead{0}; // how far the server's clock is ahead of the steady one

double test_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() + g_ahead;
}

struct Live : ::testing::Test {
    Server* server = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    uint16_t port = 0;

    void start(ServerConfig config) {
        server_seams.time = test_clock;
        config.seed = 5;
        config.port = 0;
        config.bind = "127.0.0.1";
        config.lan_port = 0;
        config.http_port = 0;
        server = server_create(config);
        ASSERT_TRUE(server);
        port = server_game_port(server);
        thread = std::thread([this] {
            while (!stop) server_step(server, 1);
        });
    }
    void TearDown() override {
        stop = true;
        if (thread.joinable()) thread.join();
        server_destroy(server);
        server_seams_reset();
        g_ahead = 0;
    }
    // Moves the server's clock on to `until` (test_clock()), half a second at a time, while
    // the `reading` clients keep up with what comes.
    void pass_until(double until, std::vector<TestClient*> reading) {
        while (test_clock() < until) {
            g_ahead = g_ahead + std::min(0.5, until - test_clock());
            for (TestClient* c : reading) c->pump(15);
            if (reading.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    void pass(double seconds, std::vector<TestClient*> reading) {
        pass_until(test_clock() + seconds, reading);
    }
    // A newcomer from `from`: does it get a slot (the challenge)?
    bool gets_in(const std::string& from, uint32_t* refused = nullptr) {
        TestClient c(from);
        if (!c.connect(port, 3, 1000)) {
            if (refused) *refused = c.disconnected ? c.disconnect_data : 0;
            return false;
        }
        bool in = bool(as<PacketHandshakeInit>(c.next(1000)));
        if (!in && refused) {
            c.wait_disconnect(1000);
            *refused = c.disconnect_data;
        }
        c.disconnect();
        return in;
    }
};

// The kick's text, sent to clients that speak the kick-reason extension: a system line
// from id 255.
std::string kick_text(const TestClient& c) {
    std::string text;
    for (const Bytes& m : c.received)
        if (auto why = as<PacketChatMessage>(m); why && why->player_id == 255) text = why->text;
    return text;
}

} // namespace

// A client that stops reading mid-download goes after a few seconds, one that fetched the
// state and never joined after half a minute; a player who joined and a spectator who
// reads stay. Four slots, all taken until then.
TEST_F(Live, StalledDownloadsAndLobbySquattersLoseTheirSlots) {
    ServerConfig config;
    config.max_players = 4;
    start(config);
    TestClient player(flood_address(50, 1)), watcher(flood_address(50, 2));
    ASSERT_TRUE(player.connect(port, 3) && join(player, TEAM_FIRST, 0, "Player"));
    ASSERT_TRUE(watcher.connect(port, 3) && join(watcher, TEAM_SPECTATOR, 0, "Watcher"));
    auto squatter = squat(port, flood_address(50, 3));
    const double squatted = test_clock();
    auto staller = stall_download(port, flood_address(50, 4));
    const double stalled = test_clock();
    ASSERT_TRUE(squatter && staller);
    uint32_t refused = 0;
    EXPECT_FALSE(gets_in(flood_address(50, 5), &refused));
    EXPECT_EQ(refused, DISCONNECT_SERVER_FULL);

    std::vector<TestClient*> reading{&player, &watcher, squatter.get()};
    pass_until(stalled + 4, reading);
    EXPECT_FALSE(gets_in(flood_address(50, 6))) << "the staller went before its time";
    pass_until(stalled + 6, reading);
    EXPECT_TRUE(gets_in(flood_address(50, 7))) << "the staller still holds its slot";

    pass_until(squatted + 28, reading);
    EXPECT_FALSE(squatter->disconnected);
    pass_until(squatted + 31, reading);
    ASSERT_TRUE(squatter->wait_disconnect(1000));
    EXPECT_EQ(squatter->disconnect_data, DISCONNECT_KICKED);
    EXPECT_EQ(kick_text(*squatter), "Join timed out");
    EXPECT_FALSE(player.disconnected);
    EXPECT_FALSE(watcher.disconnected);
}

// A slow reader is not a stalled one: it takes longer than the stall limit for the map, but
// something is acknowledged all the while.
TEST_F(Live, ASlowDownloadIsNotAStall) {
    start(ServerConfig{});
    TestClient slow(flood_address(51, 1));
    ASSERT_TRUE(slow.connect(port, 3));
    auto init = as<PacketHandshakeInit>(slow.next());
    ASSERT_TRUE(init);
    slow.send(client_handshake_return(*init));
    slow.send(client_version_send());
    slow.send(client_ext_info());
    ASSERT_TRUE(slow.next_with_id(PACKET_MAP_START));
    slow.send(PacketMapCached{0});
    // A look every four seconds of the server's clock, reading briefly: 60 s in all.
    for (int i = 0; i < 15 && !slow.disconnected; i++) {
        pass(4, {});
        slow.pump(3);
    }
    EXPECT_FALSE(slow.disconnected);
    // And it gets the whole map in the end.
    for (;;) {
        auto m = slow.next(5000);
        ASSERT_TRUE(m) << "no state data";
        if ((*m)[0] == PACKET_STATE_DATA) break;
        ASSERT_EQ((*m)[0], PACKET_MAP_CHUNK) << kick_text(slow);
    }
}

// Four connections from one address, the fifth refused with "Connection limit"; other
// addresses are not affected, and a place freed is a place again.
TEST_F(Live, ConnectionsPerAddressAreLimited) {
    start(ServerConfig{});
    std::vector<std::unique_ptr<TestClient>> same;
    for (int i = 0; i < 4; i++) {
        same.push_back(std::make_unique<TestClient>(flood_address(52, 1)));
        ASSERT_TRUE(same.back()->connect(port, 3));
        ASSERT_TRUE(as<PacketHandshakeInit>(same.back()->next())) << i;
    }
    uint32_t refused = 0;
    EXPECT_FALSE(gets_in(flood_address(52, 1), &refused));
    EXPECT_EQ(refused, DISCONNECT_CONNECTION_LIMIT);
    EXPECT_TRUE(gets_in(flood_address(52, 2)));
    same.back()->disconnect();
    for (int i = 0; i < 100 && !gets_in(flood_address(52, 1)); i++) same[0]->pump(10);
    EXPECT_TRUE(gets_in(flood_address(52, 1)));
}

// A flood kick: the kicked address stays out for half a minute.
TEST_F(Live, AFloodKickKeepsTheAddressOutForAWhile) {
    start(ServerConfig{});
    TestClient flooder(flood_address(53, 1));
    ASSERT_TRUE(flooder.connect(port, 3));
    auto p = join(flooder, TEAM_SPECTATOR, 0, "Loud");
    ASSERT_TRUE(p);
    for (int i = 0; i < 100; i++) flooder.send(PacketChatMessage{p->player_id, CHAT_KIND_ALL, "x"});
    ASSERT_TRUE(flooder.wait_disconnect());
    EXPECT_EQ(flooder.disconnect_data, DISCONNECT_KICKED);
    EXPECT_EQ(kick_text(flooder), "Chat flood");
    uint32_t refused = 0;
    EXPECT_FALSE(gets_in(flood_address(53, 1), &refused));
    EXPECT_EQ(refused, DISCONNECT_KICKED);
    EXPECT_TRUE(gets_in(flood_address(53, 2)));
    pass(31, {});
    EXPECT_TRUE(gets_in(flood_address(53, 1)));
}

// Connection requests that are never completed: one address holds only a few peers, and
// those go after a few seconds; many addresses do not fill the host before they go.
TEST_F(Live, RequestsNeverCompletedDoNotLockNewcomersOut) {
    start(ServerConfig{});
    HalfOpenFlood one;
    one.send(port, 40, 40, 54, 1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(gets_in(flood_address(54, 1))) << "the address holds more than its share";
    EXPECT_TRUE(gets_in(flood_address(54, 2)));
    pass(6, {});
    EXPECT_TRUE(gets_in(flood_address(54, 1))) << "the requests still hold their peers";

    // 44 every four seconds from addresses of their own, as long as they would have held
    // ENet's peers (half a minute): newcomers all get in.
    HalfOpenFlood many;
    for (int round = 0; round < 8; round++) {
        many.send(port, 44, 1, 55, round * 44 + 1, 44);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(gets_in(flood_address(56, round + 1))) << "round " << round;
        pass(4, {});
    }
    // Random connection requests from thousands of ports of one address are held to its
    // share too.
    flood_connect_datagrams(port, 10000, 64, flood_address(57, 1), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(gets_in(flood_address(58, 1)));
}
