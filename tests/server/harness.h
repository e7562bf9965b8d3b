// The server tests' tools: a running cubewright-server process on free loopback ports,
// and a small scripted ENet client that records every message it gets.
#pragma once

#include "net/protocol.h"

#include <enet/enet.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A free port for both UDP and TCP on 127.0.0.1.
uint16_t free_port();

struct ServerProcess {
    int pid = -1;
    uint16_t port = 0, lan_port = 0, http_port = 0;
    std::string log_path;
    // Starts the server with the given extra arguments and waits until it answers pings
    // (on other free ports when one was taken before the server bound it).
    bool start(const std::vector<std::string>& args);
    // SIGTERM, then the exit status (-1 when it had to be killed).
    int stop();
    bool running();
    std::string log();
    ~ServerProcess();

  private:
    bool launch(const std::vector<std::string>& args);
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
