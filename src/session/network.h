// The one connection to a game server: connect with protocol 3 then 4, the per-frame
// update (receive, dispatch by id, send the local player's changes), sending, traffic
// statistics and orderly disconnection. ENet and everything here is main-thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/protocol.h"

#include <enet/enet.h>

// Largest message a peer may send: a map piece well above what servers send, far
// below ENet's 32 MB default.
constexpr size_t NET_MAX_PACKET = 1u << 20;
// Received data ENet may hold for us before the frame takes it.
constexpr size_t NET_MAX_WAITING = 4u << 20;
constexpr int NET_STATS_SECONDS = 40;
// One update dispatches at most this many messages or this long; a flooding server
// cannot stall the frame, the rest waits for the next frame.
constexpr int NET_UPDATE_MAX_MESSAGES = 4096;
constexpr double NET_UPDATE_MAX_SECONDS = 0.05;

struct NetStats {
    uint32_t outgoing;
    uint32_t incoming;
    uint32_t ping;
};

// Handler of one message id: the payload after the id byte.
using NetHandler = void (*)(const uint8_t* data, size_t size);

struct NetLastSent {
    uint8_t keys;
    uint8_t buttons;
    uint8_t tool;
    float pos[3];
    double pos_time;
    float orientation[3];
    double orientation_time;
};

// What the update sends for the local player (client frame).
struct NetLocalState {
    uint8_t id;
    int8_t team;
    bool alive;
    uint8_t keys;
    uint8_t buttons;
    uint8_t tool;
    uint8_t color[3]; // red, green, blue
    float pos[3];
    float orientation[3];
};

// The session's state: the host lives for the run, the rest for one connection.
struct NetSession {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool joined = false;
    uint32_t version = 0; // the protocol version the server took
    NetHandler handlers[256] = {};
    NetStats stats[NET_STATS_SECONDS] = {};
    double stats_time = 0;
    char disconnect_text[17] = {}; // the kick reason a server sent before dropping us
    NetLastSent last_sent = {};
    int packets_received = 0;
};
extern NetSession net_session;

// Forgets one connection's state, the local player's id with it (kept: the host and the
// handler table).
void network_reset();
// The local player's slot as the update sends it; false while there is none (the
// default of session_seams.local_state).
bool network_local_from_players(NetLocalState* out);
// Hands one built message (id byte first) to ENet (the default of session_seams.send).
void network_send_enet(const uint8_t* message, size_t size);

// Encodes and sends one message record (nothing when not connected).
void network_send_packet(const Packet& packet);
// Sends what changed since the last call, with the thresholds of the update.
void network_send_changes(const NetLocalState& local, double now);
// The local player's buttons when they differ from those last sent.
void network_send_buttons(uint8_t id, uint8_t buttons);
// A shot of the local player (each pellet): the buttons when they differ from those last
// sent, then the shot's direction (game frame) as the orientation.
void network_send_shot(uint8_t id, uint8_t buttons, const float direction[3]);

// ENet, the client host (1 peer, 1 channel, range coder) and the handler table.
// False when ENet or the host cannot be made.
bool network_init();
void network_shutdown();
// Parses "kel://host[:port]", disconnects a running session, then tries protocol 3
// and, when refused, 4, each attempt from a new host (socket) of the same kind.
// 1 on success, 0 on failure.
int network_connect_address(const char* text);
// Once per frame: 0 when the server disconnected during this call, else 1.
int network_update();
// One reliable message on channel 0; nothing when not connected.
void network_send(uint8_t id, const void* payload, size_t size);
void network_disconnect();
void network_send_color();
// "Banned", "Kicked", ... for an ENet disconnect value; "Unknown" for the rest.
const char* network_reason_text(uint32_t value);
