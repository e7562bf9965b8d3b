// The ping and LAN discovery workers, each a thread with its own UDP sockets and job
// channel. The ping worker sends "HELLO" to every target (IPv4 or IPv6; host names are
// looked up on threads of their own first) and waits for "HI" in up to three windows per
// target, taking new targets while it waits; the LAN worker broadcasts "HELLOLAN" to ten
// ports and reads JSON replies for one window. Results reach the server list only through
// the callbacks.
//
//   ping_start(config, callback, lan_done)  sockets and threads (false when one cannot be made)
//   ping_targets(targets)                   pings these too (a target of the same address is
//   replaced) ping_lan(round)                         one discovery (one still queued is dropped)
//   ping_clear()                            drops queued jobs (running pings and a discovery
//   finish) ping_stop()                             ends both threads within a fraction of a second
#pragma once

#include "front/serverlist.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PingConfig {
    std::string lan_broadcast = "255.255.255.255";
    uint16_t lan_port_first = 32882;
    int lan_port_count = 10;
    double ping_window = 2.5; // seconds, three of them per target
    double lan_window = 8.0;
};

// LAN replies read whole up to this size; a longer datagram is dropped.
constexpr size_t PING_DATAGRAM_MAX = 512;

// (entry, seconds, none) for a LAN server; (none, seconds, identifier) for a ping.
using PingCallback = void (*)(const ServerEntry* entry, float seconds, const char* identifier);
// A discovery's window is over (its rows carry the round in lan_round).
using PingLanDone = void (*)(uint8_t round);

struct PingRequest {
    char identifier[64]; // the row to update
    char host[64];       // as serverlist_host_of gives it: dotted, IPv6 or a name
    uint16_t port;
};

bool ping_start(const PingConfig& config, PingCallback callback, PingLanDone lan_done = nullptr);
void ping_targets(const std::vector<PingRequest>& targets);
void ping_lan(uint8_t round);
void ping_clear();
void ping_stop();

// The request for a row's identifier; false when it names no server we can ping.
bool ping_request_for(const char* identifier, PingRequest* out);

// A datagram counts as a ping reply when it is "HI", perhaps followed by zero bytes.
bool ping_reply_valid(const uint8_t* data, size_t size);
// A datagram of the LAN window as a row: a JSON object (see doc_lan_reply) from a sender
// with a port, its identifier from the sender's address and its ping from the seconds
// since the broadcast. False for anything else.
bool ping_lan_row(std::string_view payload, uint32_t host_network_order, uint16_t port,
                  double elapsed, ServerEntry* out);
// "kel://<host>:<port>" with the host as the 32-bit value of its network-order bytes
// read least significant first (127.0.0.1 is 16777343).
std::string ping_lan_identifier(uint32_t host_network_order, uint16_t port);
