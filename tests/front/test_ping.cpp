// The ping and LAN workers against the bundled server on loopback (LAN broadcast to
// 127.255.255.255), and against a fake responder for the replies that must not count.
#include "../server/harness.h"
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
    EXPECT_TRUE(serverlist_ping_target(id, &r.address)) << id;
    snprintf(r.identifier, sizeof r.identifier, "%s", id.c_str());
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

// A UDP socket on loopback that answers every datagram with a fixed reply after a delay.
struct FakeResponder {
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    FakeResponder(std::string reply, std::chrono::milliseconds delay) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the system picks a free one and getsockname reads it
        // back. Responders can therefore run side by side.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Receives give up after 50 ms. Without that limit the thread could sit in recvfrom
        // forever and never see the stop flag.
        timeval tv{0, 50000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The thread holds its own copy of the reply but reaches fd and stop through this, so the
        // destructor must join it before the members go.
        thread = std::thread([this, reply, delay] {
            while (!stop) {
                char buf[64];
                sockaddr_in from{};
                socklen_t flen = sizeof from;
                ssize_t n =
                    recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
                // A time-out gives -1 and lands here too, which leads back to the check of stop.
                if (n != 5 || memcmp(buf, "HELLO", 5) != 0) continue;
                std::this_thread::sleep_for(delay);
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
            }
        });
    }
    ~FakeResponder() {
        stop = true;
        // Join before close, or the thread could still be using a descriptor that is already
        // closed.
        thread.join();
        close(fd);
    }
    std::string id() const { return "kel://127.0.0.1:" + std::to_string(port); }
};

class PingTest : public ::testing::Test {
  protected:
    void start(uint16_t lan_port) {
        PingConfig config;
        config.lan_broadcast = "127.255.255.255";
        config.lan_port_first = lan_port;
        config.lan_port_count = 1;
        // The fixed sleeps in the tests depend on these windows: 1300 ms and 1500 ms both outlast
        // the longer one of 1.0 s.
        config.ping_window = 0.4;
        config.lan_window = 1.0;
        ASSERT_TRUE(ping_start(config, serverlist_add_or_update));
    }
    void SetUp() override { serverlist_clear(); }
    void TearDown() override {
        // The workers stop before the list is cleared, so no late result lands in the next test's
        // list. One test has already stopped them itself, so a second stop must be harmless.
        ping_stop();
        serverlist_clear();
    }
};

TEST_F(PingTest, LocalServerGetsAPingAndOneLanRow) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--name", "Home Server"}));
    start(server.lan_port);
    std::string id = "kel://127.0.0.1:" + std::to_string(server.port);
    serverlist_set_public({public_row(id)});
    ping_queue({request(id)});
    // The LAN identifier holds the address as one decimal number, first byte lowest: 127 + 1 *
    // 16777216 = 16777343 for 127.0.0.1.
    std::string lan_id = "kel://16777343:" + std::to_string(server.port);
    ASSERT_TRUE(wait_for(
        [&] {
            auto r = rows();
            const ServerEntry* pub = find(r, id);
            return pub && pub->ping >= 0 && find(r, lan_id);
        },
        5s));
    auto r = rows();
    const ServerEntry* lan = find(r, lan_id);
    EXPECT_STREQ(lan->country, "LAN");
    EXPECT_STREQ(lan->name, "Home Server");
    EXPECT_GE(lan->ping, 0);
    EXPECT_EQ(r.front().identifier, lan_id); // LAN rows sort first

    // A second discovery answers again: the same row is updated, not doubled.
    ping_queue({});
    std::this_thread::sleep_for(1500ms);
    int lan_rows = 0;
    for (const ServerEntry& e : rows())
        lan_rows += strcmp(e.country, "LAN") == 0 && lan_id == e.identifier;
    EXPECT_EQ(lan_rows, 1);
}

TEST_F(PingTest, OnlyAWholeHiFromThePingedAddressCounts) {
    FakeResponder slow("HI", 40ms);
    FakeResponder short_reply("H", 0ms);
    FakeResponder junk("HIYA", 0ms);
    start(1); // nothing answers discovery there
    serverlist_set_public(
        {public_row(slow.id()), public_row(short_reply.id()), public_row(junk.id())});
    ping_queue({request(slow.id()), request(short_reply.id()), request(junk.id())});
    ASSERT_TRUE(wait_for(
        [&] {
            auto r = rows();
            return find(r, slow.id())->ping >= 0;
        },
        3s));
    std::this_thread::sleep_for(1300ms); // every window is over
    auto r = rows();
    // The reply is held back 40 ms, so a smaller ping would mean the round trip was measured
    // wrongly.
    EXPECT_GE(find(r, slow.id())->ping, 40);
    EXPECT_LT(find(r, slow.id())->ping, 1000);
    // These replies were sent without delay, so -1 means they were refused for their content, not
    // for being late.
    EXPECT_EQ(find(r, short_reply.id())->ping, -1);
    EXPECT_EQ(find(r, junk.id())->ping, -1);
}

TEST_F(PingTest, StopEndsARunningWindowAtOnce) {
    start(1);
    PingConfig config;
    ping_queue({request("kel://127.0.0.1:9")}); // never answers: a full set of windows
    // Gives the worker time to take up the request, so that the stop meets an open window and not
    // an idle worker.
    std::this_thread::sleep_for(100ms);
    auto t0 = std::chrono::steady_clock::now();
    ping_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

} // namespace
