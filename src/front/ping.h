// The ping and LAN discovery workers, each a thread with its own UDP socket (ENet's socket
// layer) and job channel. A ping job sends "HELLO" to every target and waits for "HI" in
// three windows; a LAN job broadcasts "HELLOLAN" to ten ports and reads JSON replies for
// one window. Results reach the server list only through the callback.
//
//   ping_start(config, callback)   sockets and threads (false when a socket cannot be made)
//   ping_queue(targets)            drops queued jobs, then one ping job and one LAN job
//   ping_clear()                   drops queued jobs (a running job finishes)
//   ping_stop()                    ends both threads within a fraction of a second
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
    double ping_window = 2.5; // seconds, three of them
    double lan_window = 8.0;
};

// (entry, seconds, none) for a LAN server; (none, seconds, identifier) for a ping.
using PingCallback = void (*)(const ServerEntry* entry, float seconds, const char* identifier);

struct PingRequest {
    PingAddress address;
    char identifier[64];
};

bool ping_start(const PingConfig& config, PingCallback callback);
void ping_queue(const std::vector<PingRequest>& targets);
void ping_clear();
void ping_stop();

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
