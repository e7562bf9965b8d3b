// The client against a small ENet server on loopback, run on its own thread.
#include "bytes.h"
#include "fixture.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "maps.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "world/map.h"
#include "world/mapgen.h"

#include <libdeflate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Message = std::vector<uint8_t>;

// The server's thread alone services the ENet host, because a host may only be used by one thread
// at a time. The test's thread reaches it through lock-guarded vectors and atomics: a message or a
// disconnect is left there, and run() picks it up on its next round.
class FakeServer {
  public:
    // refuse: protocol versions answered with a "Wrong protocol" disconnect.
    explicit FakeServer(uint32_t refuse = 0) : refuse_(refuse) {
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        // Port 0 lets the system choose a free one. The number is read back from the bound socket
        // below, so several servers can live side by side in one test.
        address.port = 0;
        host_ = enet_host_create(&address, 4, 1, 0, 0);
        // Both ends need the same compressor: a host without one cannot read compressed datagrams,
        // and the client's host has the range coder on.
        enet_host_compress_with_range_coder(host_);
        ENetAddress bound;
        enet_socket_get_address(host_->socket, &bound);
        port_ = bound.port;
        // Started in the body and not in the initialiser list: run() needs host_, and the members
        // declared after thread_ are set up by now.
        thread_ = std::thread([this] { run(); });
    }
    ~FakeServer() {
        // The order matters: the thread must have ended before the host it services is destroyed.
        // A client still connected is not told, as enet_host_destroy sends no disconnect.
        stop_ = true;
        thread_.join();
        enet_host_destroy(host_);
    }
    std::string address() const { return "kel://127.0.0.1:" + std::to_string(port_); }
    uint16_t port() const { return port_; }

    // Queued for the connected client.
    void send(Message message) {
        // The lock is held only to append. run() empties the outbox once a client has been
        // accepted, so a message may be queued before the join is through.
        std::lock_guard<std::mutex> g(lock_);
        outbox_.push_back(std::move(message));
    }
    // Takes effect in run() after the outbox has been handed to ENet. With no accepted client the
    // reason waits until there is one.
    void disconnect(uint32_t reason) { disconnect_with_ = static_cast<int>(reason); }
    // A muted server hears nothing and answers nothing until unmuted (what came meanwhile
    // waits in its socket): a server that hangs, or a slow one.
    void mute(bool muted) {
        // Muting blocks until run() confirms it through paused_, so nothing the client sends after
        // this returns is handled by a service call still in progress. Unmuting returns at once
        // and the thread notices within about 5 ms.
        muted_ = muted;
        while (muted && !paused_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::vector<uint32_t> versions() {
        // Returns a copy made under the lock, so a test can compare it while the server's thread
        // goes on appending.
        std::lock_guard<std::mutex> g(lock_);
        return versions_;
    }
    std::vector<Message> received() {
        std::lock_guard<std::mutex> g(lock_);
        return received_;
    }
    // Counts each DISCONNECT event of the host, those of refused peers included, so tests that
    // expect an exact number start a server that refuses nothing.
    int disconnects() const { return disconnects_; }

    // Runs the client's updates on the calling thread while waiting, for at most 1500 rounds of 10
    // ms, about 15 s. The recorder's clock is not moved. The predicate is evaluated once more for
    // the result, so it must still hold, and may have side effects, after it first came true.
    template <typename F> bool wait_for(F done) {
        for (int i = 0; i < 1500 && !done(); i++) { // sanitizer builds under load are slow
            network_update(game);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

  private:
    void run() {
        while (!stop_) {
            // The confirmation mute() waits for. It is stored outside enet_host_service, so once
            // it reads true the host stays untouched until the server is unmuted.
            paused_ = muted_.load();
            if (paused_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ENetEvent e;
            // Waits up to 5 ms for an event, then drains the rest. The lock is taken after each
            // event and not around the wait, so the test's thread is not held up by an idle
            // server.
            while (enet_host_service(host_, &e, 5) > 0) {
                std::lock_guard<std::mutex> g(lock_);
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    // Recorded before the version is judged: a refused 3 followed by an accepted 4
                    // reads {3, 4}.
                    versions_.push_back(e.data);
                    // A refused peer never becomes peer_, so queued messages are kept for the
                    // connection that is accepted. The default of 0 matches neither version 3 nor
                    // 4 and refuses nobody.
                    if (e.data == refuse_)
                        enet_peer_disconnect(e.peer, 3);
                    else
                        peer_ = e.peer;
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    // The whole packet is kept, its leading id byte included. ENet hands the
                    // packet over with the event, so it is copied and then destroyed here.
                    received_.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                    // The end of a refused connection must not clear the accepted one, which may
                    // already be in place.
                    if (e.peer == peer_) peer_ = nullptr;
                    disconnects_++;
                }
            }
            std::lock_guard<std::mutex> g(lock_);
            // Without an accepted client the outbox and the pending disconnect both stay as they
            // are for a later round.
            if (!peer_) continue;
            for (const Message& m : outbox_)
                enet_peer_send(peer_, 0,
                               enet_packet_create(m.data(), m.size(), ENET_PACKET_FLAG_RELIABLE));
            outbox_.clear();
            // Exchanging with -1 takes the request exactly once, so a later round does not
            // disconnect again.
            int reason = disconnect_with_.exchange(-1);
            if (reason >= 0) enet_peer_disconnect(peer_, static_cast<uint32_t>(reason));
        }
    }

    // Belongs to the server's thread from the end of the constructor until the join in the
    // destructor.
    ENetHost* host_;
    uint16_t port_;
    uint32_t refuse_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // A request and its answer: the test's thread writes muted_, the server's thread writes
    // paused_.
    std::atomic<bool> muted_{false}, paused_{false};
    // -1 means no request, which leaves 0 free to be sent as a real reason.
    std::atomic<int> disconnect_with_{-1};
    std::atomic<int> disconnects_{0};
    // Guards versions_, received_ and outbox_, which both threads use.
    std::mutex lock_;
    // Null until a client is accepted and again after it has gone; touched by the server's thread
    // only.
    ENetPeer* peer_ = nullptr;
    std::vector<uint32_t> versions_;
    std::vector<Message> received_;
    std::vector<Message> outbox_;
};

// A UDP relay between the client and a server, one upstream socket per client address
// as a NAT keeps them, that replays the server's goodbye to a refused connection once
// more, late: a retransmission that crossed the client's acknowledgement reaches the
// first connection's address just after the client has asked again with protocol 4.
class LateGoodbyeRelay {
  public:
    // The client talks to down_, and each client address gets its own upstream socket. The server
    // therefore sees the two attempts come from two ports, as it would without the relay between.
    explicit LateGoodbyeRelay(uint16_t server_port) : server_(loopback(server_port)) {
        down_ = udp_socket();
        sockaddr_in bound{};
        socklen_t n = sizeof bound;
        getsockname(down_, reinterpret_cast<sockaddr*>(&bound), &n);
        port_ = ntohs(bound.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LateGoodbyeRelay() {
        // The sockets are closed only after the join, because the thread polls them until it ends.
        stop_ = true;
        thread_.join();
        close(down_);
        for (const Route& r : routes_) close(r.up);
    }
    std::string address() const { return "kel://127.0.0.1:" + std::to_string(port_); }
    bool replayed() const { return replayed_; }

  private:
    // Pairs a client address with the socket that stands for it towards the server; replies
    // arriving on that socket go back to that client.
    struct Route {
        sockaddr_in client;
        int up;
    };
    static int udp_socket() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        // Bound to port 0 on loopback, so each call yields a socket with a port of its own.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    }
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // The sender does not know its peer id yet: a connection request.
    static bool is_connect(const uint8_t* d, ssize_t n) {
        // The first two bytes of an ENet datagram hold the receiver's peer id in their low 12 bits
        // and flags above them. All 12 bits set means no id yet: bytes 8F FF give 0x8FFF, which
        // masks to 0x0FFF. The length check comes first so that a one-byte datagram is not read
        // past its end.
        return n >= 2 && ((d[0] << 8 | d[1]) & 0x0FFF) == 0x0FFF;
    }
    // The port is enough as the key, since the clients are all on loopback. The reference is good
    // only until another route is added, as the vector may move; the caller uses it at once.
    Route& route(const sockaddr_in& client) {
        for (Route& r : routes_)
            if (r.client.sin_port == client.sin_port) return r;
        routes_.push_back({client, udp_socket()});
        return routes_.back();
    }
    void send_down(const uint8_t* d, size_t n, const sockaddr_in& to) {
        sendto(down_, d, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Forwards both ways and keeps a copy of the server's latest datagram with the address it went
    // to. A connection request that arrives when such a copy exists is taken for the second try,
    // and the copy is sent once more.
    void run() {
        uint8_t buf[4096];
        std::vector<uint8_t> last; // the server's latest datagram before the second try
        sockaddr_in last_to{};
        while (!stop_) {
            // Rebuilt each round because routes are added as clients appear. Entry 0 is the client
            // side and entry i belongs to routes_[i - 1].
            std::vector<pollfd> fds{{down_, POLLIN, 0}};
            for (const Route& r : routes_) fds.push_back({r.up, POLLIN, 0});
            // The 5 ms limit lets the loop see stop_ when no datagram comes.
            if (poll(fds.data(), fds.size(), 5) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                ssize_t n =
                    recvfrom(down_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n > 0) {
                    // For the very first request `last` is still empty, so nothing is replayed.
                    // The replay goes to last_to, the first attempt's address, and leaves before
                    // the new request is forwarded, so it precedes any answer the server gives to
                    // the second try.
                    if (is_connect(buf, n) && !last.empty() && !replayed_) {
                        send_down(last.data(), last.size(), last_to);
                        replayed_ = true;
                    }
                    sendto(route(from).up, buf, static_cast<size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
                }
            }
            for (size_t i = 1; i < fds.size(); i++) {
                if (!(fds[i].revents & POLLIN)) continue;
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) continue;
                // A route added earlier in this round does not shift the indices: routes are only
                // appended, and fds covers the ones that existed when it was built.
                const sockaddr_in& client = routes_[i - 1].client;
                // Recording stops after the replay, so traffic of the second connection never
                // replaces the saved datagram.
                if (!replayed_) {
                    last.assign(buf, buf + n);
                    last_to = client;
                }
                send_down(buf, static_cast<size_t>(n), client);
            }
        }
    }

    int down_;
    sockaddr_in server_;
    uint16_t port_;
    std::vector<Route> routes_; // relay thread only
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Written by the relay's thread and read by the test's, which uses it to show that the late
    // goodbye really took place.
    std::atomic<bool> replayed_{false};
};

// Real ENet traffic on loopback with everything else recorded. The client's state is global and
// outlives a test, so each test starts with a fresh recorder and ends by leaving its server.
class Connection : public ::testing::Test {
  protected:
    void SetUp() override {
        record();
        // The host is kept from one test to the next, so start-up is needed only when there is
        // none yet.
        if (!net_host.host) {
            ASSERT_TRUE(network_init());
        }
    }
    void TearDown() override {
        // Leaving comes before the server is destroyed; otherwise nobody would answer the goodbye
        // and the loop in leave() would run until the client gives up on it.
        leave();
        server_.reset();
        net_lookup = lookup_default_;
    }
    // The server outlives the client's connection, so the goodbye is answered.
    FakeServer& start(uint32_t refuse = 0) {
        // The client leaves the previous server here, before the assignment below destroys it.
        leave();
        server_ = std::make_unique<FakeServer>(refuse);
        return *server_;
    }
    // Leaves as the program does, then runs the frame's updates until the goodbyes end.
    static void leave() {
        // Each round moves the clock by the 2 ms it sleeps. The 2000 rounds make 4 s on the clock,
        // enough to pass the 3 s after which an unanswered goodbye is dropped.
        network_disconnect();
        for (int i = 0; i < 2000 && !net_host.goodbyes.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rec.now += 0.002f;
            network_update(game);
        }
    }
    // The recorder behind every seam but the transport: messages go over ENet.
    static void record() {
        // The recorder has to go in first: the two assignments after it replace seams that it has
        // just set.
        install_recorder();
        session_seams.send = network_send_enet;
        session_seams.local_state = network_local_from_players;
    }
    std::unique_ptr<FakeServer> server_;
    // Read when the fixture is constructed, before a test can put its own lookup in place, so
    // TearDown restores the one that was there.
    int (*lookup_default_)(ENetAddress*, const char*) = net_lookup;
};

} // namespace

// The limits are checked on two different hosts: the one made at start-up and the one made by the
// second connection attempt.
TEST_F(Connection, HostLimitsFitTheProtocol) {
    EXPECT_LT(NET_MAX_PACKET, 32u << 20);
    // An ASSERT inside the lambda returns from the lambda only. The null check thus protects the
    // lines after it without ending the test, and the trace tells which of the two calls failed.
    auto expect_limits = [](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NE(net_host.host, nullptr);
        EXPECT_EQ(net_host.host->maximumPacketSize, NET_MAX_PACKET);
        EXPECT_EQ(net_host.host->maximumWaitingData, NET_MAX_WAITING);
        EXPECT_EQ(net_host.host->peerCount, 1u);
        EXPECT_EQ(net_host.host->channelLimit, 1u);
        EXPECT_NE(net_host.host->compressor.context, nullptr) << "range coder on";
    };
    expect_limits("after start-up");
    // Every connection attempt makes its own host: the limits come with it.
    FakeServer& server = start(3);
    ASSERT_TRUE(join_server(server.address()));
    expect_limits("after the fallback");
}

TEST_F(Connection, RefusedVersionThreeFallsBackToFour) {
    LogCapture log;
    FakeServer& server = start(3);
    // The + 1 skips the dash again, so the join gets the plain address from the middle of a
    // temporary string. That string lives until the end of the whole expression, which covers the
    // call.
    ASSERT_TRUE(join_server(("-" + server.address()).c_str() + 1));
    EXPECT_TRUE(connection.session.connected);
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3, 4}));
    // The refusal answers the first attempt: the join shows it and goes on, it is not a
    // session the server dropped.
    EXPECT_EQ(net_connect.attempt, 2);
    EXPECT_EQ(net_connect.failure, "Wrong protocol");
    // Neither the centre message nor the server list may appear, as they do when a running session
    // is dropped.
    EXPECT_TRUE(rec.center.empty());
    EXPECT_EQ(rec.server_list, 0);
    ASSERT_EQ(rec.joins.size(), 1u);
    EXPECT_EQ(rec.joins[0].result, NET_CONNECT_JOINED);
    std::string text = log.text();
    EXPECT_NE(text.find("Connecting to 127.0.0.1 at port"), std::string::npos);
    EXPECT_NE(text.find("server disconnected! reason: Wrong protocol"), std::string::npos);
}

TEST_F(Connection, ALateGoodbyeToTheRefusedVersionDoesNotEndTheFallback) {
    FakeServer& server = start(3);
    LateGoodbyeRelay relay(server.port());
    ASSERT_TRUE(join_server(relay.address()));
    // Without this check the test could pass with no late goodbye at all.
    EXPECT_TRUE(relay.replayed()) << "the old goodbye reached the client during the second try";
    EXPECT_TRUE(connection.session.connected);
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(net_connect.failure, "Wrong protocol") << "only the refusal, no \"No response\"";
}

TEST_F(Connection, MessagesBothWaysAndUnknownIds) {
    LogCapture log;
    FakeServer& server = start();
    ASSERT_TRUE(join_server(server.address()));
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3}));

    uint8_t chat[] = {5, 0, 'h', 'i', 0};
    network_send(17, chat, sizeof chat);
    // Six bytes for a payload of five: the message id is sent in front and counted.
    EXPECT_EQ(connection.session.stats[0].outgoing, 6u);
    ASSERT_TRUE(server.wait_for([&] { return server.received().size() == 1; }));
    EXPECT_EQ(server.received()[0], (Message{17, 5, 0, 'h', 'i', 0}));

    // The test compares with the count before, since the session may already have counted packets.
    int before = connection.session.packets_received;
    server.send({29, 1, 2, 3});
    ASSERT_TRUE(server.wait_for([&] { return connection.session.packets_received == before + 1; }));
    EXPECT_TRUE(connection.session.connected) << "unknown ids keep the connection";
    // The id byte counts here, 1 + 3 = 4, while the log line below gives the payload's length, 3.
    EXPECT_EQ(connection.session.stats[0].incoming, 4u);
    EXPECT_NE(log.text().find("Invalid packet id 29, length: 3"), std::string::npos);
}

TEST_F(Connection, ServerDisconnectShowsTheReason) {
    struct Case {
        // The two known values map to their own text; 7 and 0 stand for values without one, and 0
        // also shows that a disconnect carrying no reason is still reported.
        uint32_t value;
        const char* text;
    } cases[] = {{10, "Kicked"}, {20, "Invalid name"}, {7, "Unknown"}, {0, "Unknown"}};
    for (const Case& c : cases) {
        // A fresh recorder for each case, because the exact counts below would otherwise include
        // the cases before.
        record();
        LogCapture log;
        FakeServer& server = start();
        ASSERT_TRUE(join_server(server.address()));
        server.disconnect(c.value);
        int result = 1;
        // The predicate runs an update of its own besides the one in wait_for, so the end of the
        // connection is seen either through the return value or through the session's state.
        ASSERT_TRUE(server.wait_for(
            [&] { return (result = network_update(game)) == 0 || !connection.session.connected; }));
        EXPECT_FALSE(connection.session.connected);
        EXPECT_FALSE(connection.session.joined);
        EXPECT_EQ(rec.server_list, 1);
        ASSERT_EQ(rec.center.size(), 1u);
        EXPECT_EQ(rec.center[0].text, c.text);
        EXPECT_EQ(rec.center[0].color, 255u);
        EXPECT_EQ(rec.center[0].seconds, 10.0f);
        EXPECT_NE(log.text().find(std::string("server disconnected! reason: ") + c.text),
                  std::string::npos);
    }
}

TEST_F(Connection, DisconnectReachesTheServer) {
    FakeServer& server = start();
    ASSERT_TRUE(join_server(server.address()));
    network_disconnect();
    EXPECT_FALSE(connection.session.connected);
    // No update runs in this loop, so the server can only count the disconnect if the goodbye went
    // out within network_disconnect itself.
    for (int i = 0; i < 100 && server.disconnects() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.disconnects(), 1);
    uint8_t b = 1;
    network_send(31, &b, 1); // not connected: nothing
    // An update without a connection still returns 1; 0 is kept for a connection that was lost.
    EXPECT_EQ(network_update(game), 1);
}

namespace {

// A bound UDP socket that never answers; what reaches it, by sender port.
class SilentServer {
  public:
    SilentServer() {
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        // A bare socket and not an ENet host: a host would acknowledge the request and the client
        // would not see silence.
        socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        enet_socket_bind(socket_, &address);
        // Non-blocking, so the loop in senders() ends when the queue is empty instead of waiting
        // for another datagram.
        enet_socket_set_option(socket_, ENET_SOCKOPT_NONBLOCK, 1);
        enet_socket_get_address(socket_, &address);
        port_ = address.port;
    }
    ~SilentServer() { enet_socket_destroy(socket_); }
    std::string address() const { return "kel://127.0.0.1:" + std::to_string(port_); }
    // The source ports of the datagrams that arrived since the last call.
    std::vector<uint16_t> senders() {
        // Each call drains the socket. One port can appear several times, since ENet repeats a
        // request that gets no answer.
        std::vector<uint16_t> out;
        uint8_t data[2048];
        ENetBuffer buffer{data, sizeof data};
        ENetAddress from;
        while (enet_socket_receive(socket_, &from, &buffer, 1) > 0) out.push_back(from.port);
        return out;
    }

  private:
    ENetSocket socket_;
    uint16_t port_;
};

// Runs the frame's update for a while of real time, the clock following it.
template <typename F> bool update_until(F done, double seconds) {
    // The limit is real time, while the clock moves 5 ms for each sleep of at least 5 ms. The
    // clock can therefore lag behind but not run ahead: 1.5 s real is at most about 300 rounds, or
    // 1.5 s on the clock.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rec.now += 0.005f;
        network_update(game);
    }
    return done();
}

} // namespace

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Waits for the fake server's thread (real time) while the client does nothing.
template <typename F> bool eventually(F done) {
    // Gives up after 300 rounds of 10 ms, about 3 s. No network_update is called, so the condition
    // has to come from the server's side alone.
    for (int i = 0; i < 300 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

// Leaving returns at once and the goodbye's answer is waited for by the frame's updates, none
// of which waits: a server that answers is left at once, a silent one after 3 s of the clock,
// and one that only wakes later still hears a goodbye, not a time-out.
TEST_F(Connection, LeavingSaysGoodbyeWithoutHoldingTheFrame) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a silent server" : "a server that answers");
        LogCapture log;
        FakeServer& server = start();
        ASSERT_TRUE(join_server(server.address()));
        const std::string name = "127.0.0.1:" + std::to_string(server.port());
        // Muted before the client leaves, so the server cannot have answered by the time the
        // goodbye is counted below.
        server.mute(silent);
        auto t = std::chrono::steady_clock::now();
        network_disconnect();
        EXPECT_LT(seconds_since(t), 0.25) << "leaving waited for the server";
        EXPECT_FALSE(connection.session.connected);
        ASSERT_EQ(net_host.goodbyes.size(), 1u);
        // Frames of 10 ms on the clock until the goodbye ends.
        const float said = rec.now;
        double longest = 0;
        t = std::chrono::steady_clock::now();
        // The clock moves 10 ms for each 2 ms slept, so the 3 s wait takes about 300 frames and
        // well under the 30 s of real time that guard against a goodbye that never ends.
        while (!net_host.goodbyes.empty() && seconds_since(t) < 30) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rec.now += 0.01f;
            auto frame = std::chrono::steady_clock::now();
            EXPECT_EQ(network_update(game), 1);
            longest = std::max(longest, seconds_since(frame));
        }
        EXPECT_TRUE(net_host.goodbyes.empty());
        EXPECT_LT(longest, 0.25) << "an update waited for the server";
        if (!silent) {
            EXPECT_NE(log.text().find("Left " + name), std::string::npos) << "answered";
            EXPECT_TRUE(eventually([&] { return server.disconnects() == 1; }));
            continue;
        }
        // The tolerance of 0.05 s is five of these frames.
        EXPECT_NEAR(rec.now - said, NET_GOODBYE_WAIT, 0.05) << "given its 3 s, no more";
        EXPECT_NE(log.text().find("No answer from " + name + " to the goodbye"), std::string::npos);
        // Nothing has been read from the socket yet; the count can change only after the unmute
        // that follows.
        EXPECT_EQ(server.disconnects(), 0);
        server.mute(false);
        EXPECT_TRUE(eventually([&] { return server.disconnects() == 1; }))
            << "the goodbye waited in its socket";
    }
}

// A join started while connected says goodbye to the last server and does not wait for it:
// both go on side by side, and the last server hears the goodbye.
TEST_F(Connection, ANewJoinLeavesTheLastServerBesideIt) {
    LogCapture log;
    FakeServer& first = start();
    ASSERT_TRUE(join_server(first.address()));
    // A local object and not start(), which would make the client leave the first server before
    // the new join begins.
    FakeServer second;
    auto t = std::chrono::steady_clock::now();
    ASSERT_TRUE(network_connect_start(second.address().c_str()));
    EXPECT_LT(seconds_since(t), 0.25) << "the new join waited for the last server";
    EXPECT_EQ(net_host.goodbyes.size(), 1u);
    ASSERT_TRUE(update_until([] { return net_connect.phase == NET_CONNECT_IDLE; }, 20.0));
    // The recorder holds both joins: entry 0 is the first server's, entry 1 the one under test.
    ASSERT_EQ(rec.joins.size(), 2u);
    EXPECT_EQ(rec.joins[1].result, NET_CONNECT_JOINED);
    EXPECT_TRUE(net_host.goodbyes.empty());
    EXPECT_NE(log.text().find("Left 127.0.0.1:" + std::to_string(first.port())), std::string::npos);
    EXPECT_TRUE(eventually([&] { return first.disconnects() == 1; }));
    EXPECT_EQ(second.disconnects(), 0);
    EXPECT_EQ(second.versions(), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(connection.session.connected);
    leave(); // while the second server is there to answer
}

// The exit says goodbye and waits a moment for the answer (the window has gone by then):
// no longer than the answer takes, and never past NET_GOODBYE_EXIT_WAIT.
TEST_F(Connection, TheExitWaitsForTheGoodbyesAnswerOnlyAMoment) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a silent server" : "a server that answers");
        FakeServer& server = start();
        ASSERT_TRUE(join_server(server.address()));
        server.mute(silent);
        auto t = std::chrono::steady_clock::now();
        network_shutdown();
        double took = seconds_since(t);
        EXPECT_EQ(net_host.host, nullptr);
        EXPECT_TRUE(net_host.goodbyes.empty());
        if (silent) {
            // The small margin below the full wait allows for the rounding of timers.
            EXPECT_GE(took, NET_GOODBYE_EXIT_WAIT * 0.99);
            EXPECT_LT(took, NET_GOODBYE_EXIT_WAIT + 0.5);
            // Lets the server read the goodbye that has been waiting in its socket, so the count
            // below is reached in this case too.
            server.mute(false);
        } else {
            EXPECT_LT(took, 0.5 * NET_GOODBYE_EXIT_WAIT) << "waited past the answer";
        }
        EXPECT_TRUE(eventually([&] { return server.disconnects() == 1; }));
        // The shutdown destroyed the host, and the next round needs one to join with.
        ASSERT_TRUE(network_init());
    }
}

// No answer: both attempts wait their 2.5 s on the clock, each from its own socket, and no
// update ever holds the frame meanwhile.
TEST_F(Connection, ASilentServerFailsBothAttemptsWithoutHoldingTheFrame) {
    SilentServer silent;
    double longest = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(join_server(silent.address(), 25.0, &longest));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(connection.session.connected);
    ASSERT_EQ(rec.joins.size(), 1u);
    EXPECT_EQ(rec.joins[0].result, NET_CONNECT_FAILED);
    EXPECT_EQ(rec.joins[0].reason, "No response");
    EXPECT_EQ(net_connect.attempt, 2);
    EXPECT_TRUE(rec.center.empty()) << "the join's screen says it";
    // Requests of both attempts have piled up in the socket. Each attempt repeats its own from the
    // same port, so sorting and removing duplicates leaves one entry per attempt.
    std::vector<uint16_t> ports = silent.senders();
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    EXPECT_EQ(ports.size(), 2u) << "one socket per attempt";
    printf("silent server: the longest update took %.4f s; 5 s of the clock in %.2f s\n", longest,
           seconds);
    EXPECT_LT(longest, 0.25) << "an update waited for the server";

    // An address that does not parse is refused at once: no join starts and the phase stays idle.
    EXPECT_FALSE(network_connect_start("127.0.0.1:1")) << "no kel://";
    EXPECT_EQ(net_connect.phase, NET_CONNECT_IDLE);
}

// The player gives up (Escape): whatever the join was doing, it ends at once, silently.
TEST_F(Connection, GivingUpAJoinEndsItAtOnce) {
    SilentServer silent;
    ASSERT_TRUE(network_connect_start(silent.address().c_str()));
    std::vector<uint16_t> heard;
    ASSERT_TRUE(update_until(
        [&] {
            // Reading drains the socket, so the ports are gathered outside the predicate;
            // otherwise a later call would forget that a request had come.
            for (uint16_t p : silent.senders()) heard.push_back(p);
            return !heard.empty();
        },
        2.0));
    network_connect_cancel();
    EXPECT_EQ(net_connect.phase, NET_CONNECT_IDLE);
    // Empties the socket, so that whatever arrives during the next 1.5 s can only come from an
    // attempt still running.
    silent.senders(); // the goodbye
    // An attempt still running would ask again within a second.
    update_until([] { return false; }, 1.5);
    EXPECT_TRUE(silent.senders().empty()) << "the attempt went on after the cancel";

    // Connected and in its first second: the server hears the goodbye at once.
    FakeServer& server = start();
    ASSERT_TRUE(network_connect_start(server.address().c_str()));
    // In this phase the transport is connected but the join has not been reported yet, so the
    // cancel has a real connection to end.
    ASSERT_TRUE(update_until([] { return net_connect.phase == NET_CONNECT_SETTLING; }, 10.0));
    network_connect_cancel();
    EXPECT_FALSE(connection.session.connected);
    for (int i = 0; i < 200 && server.disconnects() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.disconnects(), 1);
    // Runs past the first second, at the end of which a join still alive would have been reported.
    update_until([] { return false; }, 1.2);
    EXPECT_TRUE(rec.joins.empty()) << "a join given up does not end again";
}

namespace {

// A name lookup that takes as long as the test wants; "game.test" is loopback.
struct SlowLookup {
    static inline std::atomic<bool> release{false};
    static inline std::atomic<int> started{0}, finished{0};
    static int lookup(ENetAddress* address, const char* host) {
        // Counted before the wait, so the test can tell that a worker is really held inside the
        // lookup.
        started++;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int r = -1;
        if (strcmp(host, "game.test") == 0) {
            // ENet keeps the host in network byte order. The port is left alone, and a name other
            // than the known one returns -1 with the address untouched.
            address->host = htonl(INADDR_LOOPBACK);
            r = 0;
        }
        // Counted after the address is written, so equal counters mean that no lookup is still
        // using its arguments.
        finished++;
        return r;
    }
};

} // namespace

// Names are looked up on a worker: the frame goes on meanwhile, an unknown name ends the
// join, and a join given up during the lookup leaves the worker nothing to touch.
TEST_F(Connection, NamesAreLookedUpBesideTheFrame) {
    net_lookup = SlowLookup::lookup;
    FakeServer& server = start();
    struct Case {
        std::string address;
        bool cancel;
        bool joined;
        const char* reason;
    } cases[] = {
        {"kel://game.test:" + std::to_string(server.port()), false, true, ""},
        {"kel://nowhere.test:32887", false, false, "Unknown host"},
        {"kel://game.test:" + std::to_string(server.port()), true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        network_disconnect();
        rec.joins.clear();
        // The gate is closed before the join starts. The case before has waited for its worker to
        // finish, so none is left behind to be caught by this.
        SlowLookup::release = false;
        int before = SlowLookup::started;
        auto t = std::chrono::steady_clock::now();
        ASSERT_TRUE(network_connect_start(c.address.c_str()));
        // Twenty updates with the lookup held: if one waited for the worker, the loop would never
        // end, as release is set only further down.
        for (int i = 0; i < 20; i++) network_update(game);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(), 0.5);
        EXPECT_EQ(net_connect.phase, NET_CONNECT_RESOLVING);
        ASSERT_TRUE(update_until([&] { return SlowLookup::started > before; }, 5.0));
        // Cancelled while the worker is held in the lookup, so its answer comes back to a join
        // that no longer exists.
        if (c.cancel) network_connect_cancel();
        SlowLookup::release = true;
        ASSERT_TRUE(update_until([&] { return SlowLookup::finished == SlowLookup::started; }, 5.0));
        update_until([] { return net_connect.phase == NET_CONNECT_IDLE; }, 10.0);
        EXPECT_EQ(net_connect.phase, NET_CONNECT_IDLE);
        // A null reason marks the cancelled case, which must not report a result of any kind.
        if (!c.reason) {
            EXPECT_TRUE(rec.joins.empty());
            continue;
        }
        ASSERT_EQ(rec.joins.size(), 1u);
        EXPECT_EQ(rec.joins[0].result == NET_CONNECT_JOINED, c.joined);
        EXPECT_EQ(rec.joins[0].reason, c.reason);
    }
    EXPECT_EQ(server.versions(), (std::vector<uint32_t>{3})) << "only the first case reached it";
}

TEST_F(Connection, StatisticsRollOverEverySecond) {
    FakeServer& server = start();
    // Dirties a slot on purpose, so the zero after the join proves a reset and not merely a slot
    // nobody had used.
    connection.session.stats[5].incoming = 99; // from an earlier session
    ASSERT_TRUE(join_server(server.address()));
    EXPECT_EQ(connection.session.stats[5].incoming, 0u) << "zeroed on connect";
    uint8_t b[3] = {0, 0, 0};
    network_send(4, b, 2);
    // Two bytes of payload and one of id make 3.
    EXPECT_EQ(connection.session.stats[0].outgoing, 3u);
    // A full second on the clock moves slot 0 to slot 1 and starts slot 0 again from zero.
    rec.now += 1.0f;
    network_update(game);
    EXPECT_EQ(connection.session.stats[0].outgoing, 0u);
    EXPECT_EQ(connection.session.stats[1].outgoing, 3u);
    // Only half a second since the last shift, so the 3 bytes must still be in slot 1.
    rec.now += 0.5f;
    network_update(game);
    EXPECT_EQ(connection.session.stats[1].outgoing, 3u) << "not yet a second";
}

namespace {

// What a server sends for a join: map start, the stream in pieces, the state, the spawn.
void send_join(FakeServer& server, bool with_crc) {
    const GeneratedMap& g = generated(7);
    Bytes start;
    // The size announced is that of the compressed stream. The checksum is taken over the
    // uncompressed map, so it can name a cached copy.
    start.u8(18).u32(static_cast<uint32_t>(g.zlib.size()));
    if (with_crc) start.u32(g.crc).text("generated");
    server.send(start.b);
    // Pieces carry up to 8192 bytes each: a stream of 20000 bytes would go out as 8192, 8192 and
    // 3616.
    for (size_t off = 0; off < g.zlib.size(); off += 8192) {
        size_t n = std::min<size_t>(8192, g.zlib.size() - off);
        // Fills the n + 1 bytes with 19 and then copies the data over all but the first, which
        // stays as the message id.
        Message piece(n + 1, 19);
        std::copy_n(g.zlib.begin() + static_cast<long>(off), n, piece.begin() + 1);
        server.send(piece);
    }
    Bytes state;
    // The slot 2 given here is used again in the spawn message below, and the test looks for the
    // name in that slot.
    state.u8(15).u8(2).bgr(128, 232, 255).bgr(0, 0, 255).bgr(0, 255, 0);
    state.fixed("Blue", 10).fixed("Green", 10).u8(0);
    state.u8(0).u8(0).u8(10).u8(0).zeros(48);
    server.send(state.b);
    server.send(Bytes().u8(12).u8(2).u8(0).u8(0).vec(256, 256, 30).text("Me").b);
}

} // namespace

TEST_F(Connection, JoinDownloadsTheMapThenTakesItFromTheCache) {
    // The process id keeps test programs that run at the same time out of each other's
    // directories.
    std::string root = ::testing::TempDir() + "cw_join_" + std::to_string(getpid());
    std::filesystem::create_directories(root + "/cache");
    map_cache_set_root(root);
    map_init();
    install_recorder();
    // Replaces seams of the recorder installed just above, so it has to come second.
    session_seams_install_live(); // the store's own map this time
    const GeneratedMap& g = generated(7);

    FakeServer& server = start();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(join_server(server.address()));
    send_join(server, true);
    ASSERT_TRUE(server.wait_for([] { return connection.session.joined; }));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("join with a %zu-byte download: %.2f s (1 s of it the version wait)\n", g.zlib.size(),
           seconds);
    EXPECT_FALSE(connection.transfer.loading);
    EXPECT_TRUE(map_equals(g.vxl));
    EXPECT_EQ(game.local.slot, 2);
    EXPECT_STREQ(game.players[2].name, "Me");
    EXPECT_FLOAT_EQ(game.match.fog_color[1], 232 / 255.0f);
    EXPECT_EQ(rec.rebuild_all, 1);
    ASSERT_TRUE(server.wait_for([&] { return !server.received().empty(); }));
    // The client's first message answers the announced checksum: 31 with 0 asks for the download.
    EXPECT_EQ(server.received()[0], (Message{31, 0})) << "not in the cache";
    network_disconnect();

    // The same map in the cache: announced, found, answered with 1, nothing inflated.
    FILE* f = fopen((root + "/" + map_cache_name(g.crc)).c_str(), "wb");
    // The cached file holds the uncompressed map under a name made from its checksum, the same
    // checksum that the server announces.
    fwrite(g.vxl.data(), 1, g.vxl.size(), f);
    fclose(f);
    map_init();
    // Set back to zero, so the count below belongs to the second join alone.
    rec.rebuild_all = 0;
    FakeServer& again = start();
    ASSERT_TRUE(join_server(again.address()));
    // The fake server streams the pieces whatever the client answers, so this join also shows that
    // they do not disturb the map taken from the cache.
    send_join(again, true);
    ASSERT_TRUE(again.wait_for([] { return connection.session.joined; }));
    EXPECT_TRUE(connection.transfer.from_cache);
    EXPECT_TRUE(map_equals(g.vxl));
    EXPECT_EQ(rec.rebuild_all, 1) << "once, for the cached map";
    ASSERT_TRUE(again.wait_for([&] { return !again.received().empty(); }));
    EXPECT_EQ(again.received()[0], (Message{31, 1}));

    map_cache_set_root("");
    std::filesystem::remove_all(root);
}

TEST_F(Connection, KickReasonFromTheServerIsShown) {
    FakeServer& server = start();
    ASSERT_TRUE(join_server(server.address()));
    server.send(Bytes().u8(17).u8(255).u8(2).text("Too many pings").b);
    // Read after the send without a race: the count changes only in network_update, which runs on
    // this thread.
    int before = connection.session.packets_received;
    // The words must have arrived before the disconnect is asked for, because enet_peer_disconnect
    // discards packets still queued for the peer.
    ASSERT_TRUE(server.wait_for([&] { return connection.session.packets_received > before; }));
    server.disconnect(10);
    ASSERT_TRUE(server.wait_for([] { return !connection.session.connected; }));
    ASSERT_FALSE(rec.center.empty());
    EXPECT_EQ(rec.center.back().text, "Too many pings") << "the server's own words over Kicked";
    EXPECT_EQ(rec.center.back().seconds, 10.0f);
}

TEST_F(Connection, FloodIsSpreadOverFrames) {
    FakeServer& server = start();
    ASSERT_TRUE(join_server(server.address()));
    int before = connection.session.packets_received;
    // Three times the limit for one update, so the messages need at least three updates to get
    // through.
    const int total = 3 * NET_UPDATE_MAX_MESSAGES;
    for (int i = 0; i < total; i++) server.send({29, uint8_t(i)});
    int most = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Calls network_update directly instead of through wait_for, so that the messages of each
    // single update can be measured.
    while (connection.session.packets_received - before < total &&
           std::chrono::steady_clock::now() < end) {
        int at = connection.session.packets_received;
        network_update(game);
        most = std::max(most, connection.session.packets_received - at);
        // The pause lets messages pile up between updates, so that the limit is put to the test
        // and not just the pace of the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(connection.session.packets_received - before, total) << "nothing lost";
    printf("most messages in one update: %d\n", most);
    EXPECT_LE(most, NET_UPDATE_MAX_MESSAGES);
    EXPECT_TRUE(connection.session.connected);
}
