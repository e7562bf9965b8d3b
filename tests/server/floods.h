// Flooding tools for the server's limits, shared by the tests and the flood soak
// (bench/server): the attacks a public server meets, each aimed at a server on loopback
// (every address is in 127.0.0.0/8), and the honest player that must not notice them.
#pragma once

#include "harness.h"

#include <memory>
#include <string>
#include <vector>

// Machine `n` (from 1) of group `group`: 127.<group>.<n / 250>.<1 + n % 250>, so distinct
// groups and machines send from distinct addresses.
std::string flood_address(int group, int n);

// `count` datagrams of random bytes (1 to 1200 each) to `port`, from `sockets` source
// ports of address `from`, as fast as the sockets take them.
void flood_random_datagrams(uint16_t port, int count, int sockets, const std::string& from,
                            uint32_t seed);

// The same, each a connection request with random contents (ids, sizes, throttle) in
// ENet's own layout: from unknown ports, each asks for a peer of its own.
void flood_connect_datagrams(uint16_t port, int count, int sockets, const std::string& from,
                             uint32_t seed);

// Connection requests that are never completed: each is sent once, its answer never read.
struct HalfOpenFlood {
    std::vector<ENetHost*> hosts;
    // `count` requests, `per_host` from each source port, the ports on `machines`
    // addresses of `group` from machine `first` on, in turn.
    void send(uint16_t port, int count, int per_host, int group, int first, int machines);
    ~HalfOpenFlood();
};

// A client that fetches the game state and never joins; it keeps reading, so the
// connection itself stays up.
std::unique_ptr<TestClient> squat(uint16_t port, const std::string& from);

// A client that asks for the map and stops reading at its first chunk. ack_delay_ms: how
// long it lets each answer wait until then, so the server measures a long round trip
// (a slow line), against which ENet's own time-out is long too.
std::unique_ptr<TestClient> stall_download(uint16_t port, const std::string& from,
                                           int ack_delay_ms = 0);

// A joined player as the client plays, counting the world updates it gets.
struct HonestPlayer {
    TestClient client;
    uint8_t id = 0;
    WireVec3 position{};
    float yaw = 0;
    double next_turn = 0, next_fire = 0, next_position = 0, next_chat = 0;
    bool firing = false;
    std::vector<double> updates; // arrival times of world updates, seconds
    long chat_lines = 0;         // player chat heard (kinds 0 and 1)
    explicit HonestPlayer(const std::string& from) : client(from) {}
    bool join(uint16_t port, int8_t team, uint8_t weapon, const std::string& name);
    // Reads what came (for up to ms) and plays on: turns, fires, reports its position and
    // now and then says something. Times count from t0 (flood_now()).
    void play(double t0, int ms);
};

// The largest gap between world updates from `from` on, and the fewest in any whole
// second of [from, to).
struct UpdateFigures {
    double max_gap = 0;
    int min_per_second = 0;
};
UpdateFigures update_figures(const std::vector<double>& times, double from, double to);

// Seconds on a steady clock.
double flood_now();
// The CPU time (user and system) process `pid` has used, seconds.
double process_cpu_seconds(int pid);
