// The server tests' tools: a running cubewright-server process on loopback ports of its
// own, and a small scripted ENet client that records every message it gets.
#pragma once

#include "net/protocol.h"

#include <enet/enet.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A loopback port nothing answers on, held (UDP and TCP, bound, not listening: connections
// are refused) for as long as it lives, so nothing else starts listening there meanwhile.
struct QuietPort {
    uint16_t port = 0;
    QuietPort();
    ~QuietPort();
    QuietPort(const QuietPort&) = delete;
    QuietPort& operator=(const QuietPort&) = delete;

  private:
    int udp_ = -1, tcp_ = -1;
};

struct ServerProcess {
    int pid = -1;
    // The ports the server bound: it picks free ones itself and names them in its log, so
    // no other process on the machine can take them first.
    uint16_t port = 0, lan_port = 0, http_port = 0;
    std::string log_path;
    // Called with the whole command line just before the program starts (a test plays the
    // machine's other processes there).
    std::function<void(const std::vector<std::string>&)> before_start;
    // Starts the server with the given extra arguments and waits until it answers pings.
    bool start(const std::vector<std::string>& args);
    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop();
    bool running();
    std::string log();
    ~ServerProcess();
};

// A UDP relay on loopback that holds every datagram `delay_ms` on its way either way: a
// client that connects to `port` is on a slow line to the server on `to`. One client.
struct SlowLine {
    uint16_t port = 0;
    SlowLine(uint16_t to, int delay_ms);
    ~SlowLine();
    SlowLine(const SlowLine&) = delete;
    SlowLine& operator=(const SlowLine&) = delete;

  private:
    struct Held {
        double due;
        bool up; // towards the server
        Bytes bytes;
    };
    int down_ = -1, up_ = -1; // the client's side, the server's side
    uint32_t client_host_ = 0;
    uint16_t client_port_ = 0, to_ = 0;
    double delay_ = 0;
    std::deque<Held> held_; // in due order: the delay is the same for all
    std::atomic<bool> stop_{false};
    std::thread thread_;
    void run();
};

struct TestClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    uint32_t disconnect_data = 0;
    std::vector<Bytes> received;
    size_t cursor = 0; // next message handed out by next()

    // local: the loopback address it sends from (any 127.x.y.z; empty for the usual one).
    // Clients with addresses of their own stand for players on other machines.
    explicit TestClient(const std::string& local = "");
    ~TestClient();
    bool connect(uint16_t port, uint32_t version, int timeout_ms = 3000);
    void send(const Bytes& message);
    void send(const Packet& packet) { send(packet_encode(PACKET_FROM_CLIENT, packet)); }
    // Services the host for up to ms milliseconds (returns early on disconnect).
    void pump(int ms);
    // The next message in arrival order, waiting up to timeout_ms.
    std::optional<Bytes> next(int timeout_ms = 5000);
    // Skips messages until one with this id; earlier ones are passed over.
    std::optional<Bytes> next_with_id(uint8_t id, int timeout_ms = 5000);
    // Waits for the disconnect event.
    bool wait_disconnect(int timeout_ms = 5000);
    void disconnect();
};

// Decodes a message the server sent; fails the test when it does not decode as T.
template <class T> std::optional<T> as(const std::optional<Bytes>& m) {
    if (!m) return std::nullopt;
    Packet p;
    if (packet_decode(PACKET_FROM_SERVER, *m, p) != DECODE_OK) return std::nullopt;
    if (!std::holds_alternative<T>(p)) return std::nullopt;
    return std::get<T>(p);
}

// Runs the join up to the state data: handshake, version, extensions (the client's own
// list, or none when ext is false), the map (cached or streamed). Returns the map stream.
struct JoinResult {
    bool ok = false;
    PacketMapStart start;
    Bytes zlib;
    PacketStateData state;
    std::vector<PacketExistingPlayer> existing;
};
JoinResult join_until_state(TestClient& c, bool announce_extensions = true, bool cached = false);
// The whole join with the client's PacketExistingPlayer; returns the PacketCreatePlayer.
std::optional<PacketCreatePlayer> join(TestClient& c, int8_t team, uint8_t weapon,
                                       const std::string& name, bool announce_extensions = true);

Bytes inflate_zlib(const Bytes& z);
std::string http_get(uint16_t port, const std::string& path);
// Sends a datagram from a fresh 127.0.0.1 socket and waits for one answer.
// from_port receives the answer's source port.
std::optional<std::string> udp_ask(uint16_t port, const std::string& payload, int timeout_ms = 2000,
                                   uint16_t* from_port = nullptr);
// The same to 127.255.255.255 with broadcasting on.
std::optional<std::string> udp_broadcast_ask(uint16_t port, const std::string& payload,
                                             uint16_t* from_port = nullptr);
std::string server_binary();
