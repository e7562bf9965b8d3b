// The ping and LAN workers against the bundled server on loopback (LAN broadcast to
// 127.255.255.255), and against fake responders for what must and must not count.
#include "../server/harness.h"
#include "../support/fake_udp.h"
#include "front/ping.h"
#include "front/serverlist.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Copies the list under its lock, so a test can inspect the rows while the ping workers go on
// changing the shared ones.
std::vector<ServerEntry> rows() {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    return serverlist.rows;
}

// The pointer leads into the vector passed in, so the caller must keep that vector alive in a
// variable. A temporary from rows() would leave it dangling.
const ServerEntry* find(const std::vector<ServerEntry>& r, const std::string& id) {
    for (const ServerEntry& e : r)
        if (id == e.identifier) return &e;
    return nullptr;
}

template <typename F> bool wait_for(F f, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last try after the deadline, so a condition that came true during the final 10 ms sleep
    // still counts.
    return f();
}

PingRequest request(const std::string& id) {
    PingRequest r{};
    EXPECT_TRUE(ping_request_for(id.c_str(), &r)) << id;
    return r;
}

// A ping of -1 means not measured, so a later value of 0 or more shows that an answer was counted.
ServerEntry public_row(const std::string& id) {
    ServerEntry e{};
    e.ping = -1;
    snprintf(e.identifier, sizeof e.identifier, "%s", id.c_str());
    snprintf(e.name, sizeof e.name, "public");
    return e;
}

class PingTest : public ::testing::Test {
  protected:
    void start(uint16_t lan_port, double ping_window = 0.4) {
        PingConfig config;
        config.lan_broadcast = "127.255.255.255";
        config.lan_port_first = lan_port;
        config.lan_port_count = 1;
        config.ping_window = ping_window;
        config.lan_window = 1.0;
        ASSERT_TRUE(ping_start(config, serverlist_add_or_update, serverlist_lan_end));
    }
    void SetUp() override { serverlist_clear(); }
    void TearDown() override {
        ping_stop();
        serverlist_clear();
    }
};

// Listed and found on the LAN: one row, pinged, marked as both; a second discovery
// updates it again instead of adding one.
TEST_F(PingTest, LocalServerGetsAPingAndOneRowMarkedLanToo) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--name", "Home Server"}));
    start(server.lan_port);
    std::string id = "kel://127.0.0.1:" + std::to_string(server.port);
    serverlist_set_public({public_row(id)});
    ping_targets({request(id)});
    ping_lan(serverlist_lan_begin());
    ASSERT_TRUE(wait_for(
        [&] {
            auto r = rows();
            const ServerEntry* row = find(r, id);
            return row && row->ping >= 0 && (row->origin & SERVER_ON_LAN);
        },
        5s));
    ping_lan(serverlist_lan_begin());
    std::this_thread::sleep_for(1500ms); // the second window is over
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].origin, SERVER_LISTED | SERVER_ON_LAN);
    EXPECT_STREQ(r[0].identifier, id.c_str());
}

TEST_F(PingTest, OnlyAWholeHiFromThePingedAddressCounts) {
    FakeResponder slow("HI", 40ms);
    FakeResponder short_reply("H", 0ms);
    FakeResponder junk("HIYA", 0ms);
    start(1); // nothing answers discovery there
    serverlist_set_public(
        {public_row(slow.id()), public_row(short_reply.id()), public_row(junk.id())});
    ping_targets({request(slow.id()), request(short_reply.id()), request(junk.id())});
    ASSERT_TRUE(wait_for(
        [&] {
            auto r = rows();
            return find(r, slow.id())->ping >= 0;
        },
        3s));
    std::this_thread::sleep_for(1300ms); // every window is over
    auto r = rows();
    EXPECT_GE(find(r, slow.id())->ping, 40);
    EXPECT_LT(find(r, slow.id())->ping, 1000);
    EXPECT_EQ(find(r, short_reply.id())->ping, -1);
    EXPECT_EQ(find(r, junk.id())->ping, -1);
    EXPECT_EQ(short_reply.asked, 3); // one "HELLO" per window
}

// Servers listed by a host name (looked up off the caller's thread) or by an IPv6 address
// are pinged like the others.
TEST_F(PingTest, NamesAndIpv6AddressesArePinged) {
    FakeResponder v4("HI", 0ms);
    FakeResponder v6("HI", 0ms, AF_INET6);
    start(1);
    std::string by_name = "kel://localhost:" + std::to_string(v4.port);
    std::string by_v6 = "kel://[::1]:" + std::to_string(v6.port);
    serverlist_set_public({public_row(by_name), public_row(by_v6)});
    ping_targets({request(by_name), request(by_v6)});
    EXPECT_TRUE(wait_for(
        [&] {
            auto r = rows();
            return find(r, by_name)->ping >= 0 && find(r, by_v6)->ping >= 0;
        },
        3s))
        << "name " << find(rows(), by_name)->ping << ", IPv6 " << find(rows(), by_v6)->ping;
}

// Targets that come while others wait out their windows are asked at once.
TEST_F(PingTest, NewTargetsDoNotWaitForSilentOnes) {
    FakeResponder answers("HI", 0ms);
    start(1, 5.0); // a silent target's windows last 15 s
    serverlist_set_public({public_row("kel://127.0.0.1:9"), public_row(answers.id())});
    ping_targets({request("kel://127.0.0.1:9")});
    std::this_thread::sleep_for(100ms);
    ping_targets({request(answers.id())});
    EXPECT_TRUE(wait_for([&] { return find(rows(), answers.id())->ping >= 0; }, 3s));
}

// A LAN reply may use all of the 512 bytes read; a longer one is dropped.
TEST_F(PingTest, LanRepliesOfUpTo512BytesAreRead) {
    for (size_t size : {size_t(512), size_t(513)}) {
        std::string reply = R"({"name":"padded","players_current":1,"players_max":4})";
        reply.append(size - reply.size(), ' ');
        FakeResponder lan(reply, 0ms, AF_INET, "HELLOLAN", true);
        start(lan.port);
        ping_lan(serverlist_lan_begin());
        bool found = wait_for([&] { return !rows().empty(); }, 1500ms);
        EXPECT_EQ(found, size == 512) << size << " bytes";
        EXPECT_EQ(lan.asked, 1) << size << " bytes";
        if (found) {
            EXPECT_STREQ(rows()[0].name, "padded");
        }
        ping_stop();
        serverlist_clear();
    }
}

TEST_F(PingTest, StopEndsARunningWindowAtOnce) {
    start(1);
    ping_targets({request("kel://127.0.0.1:9")}); // never answers: a full set of windows
    std::this_thread::sleep_for(100ms);
    auto t0 = std::chrono::steady_clock::now();
    ping_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

} // namespace
