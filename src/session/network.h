// The one connection to a game server: the join stepped from the frame loop (the name
// looked up on a worker, protocol 3 then 4), the per-frame update (receive, dispatch by
// id, send the local player's changes), sending, traffic statistics and orderly
// disconnection, whose answer is waited for beside the frame too. ENet and everything here
// but the name lookup is main-thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.h"
#include "game/state.h"
#include "net/protocol.h"
#include "session/address.h"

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

// Handler of one message id: the payload after the id byte, into the game state it is
// given.
using NetHandler = void (*)(GameState& game, const uint8_t* data, size_t size);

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

// A goodbye said to a server the player left, waiting for the server's answer with the
// host it was said from; each update takes what arrived, so leaving never holds the frame.
struct NetGoodbye {
    ENetHost* host;
    ENetPeer* peer;
    double said;        // clock_now() when it was said
    std::string server; // "host:port", for the log
};
constexpr double NET_GOODBYE_WAIT = 3.0; // seconds for the server's answer
// At exit, after the window has gone: how long the answers may keep the process.
constexpr double NET_GOODBYE_EXIT_WAIT = 1.0;

// What lasts as long as the program: the client host (made anew for each attempt and
// after each goodbye), the handler table, and the goodbyes that outlive their connection.
struct NetHost {
    ENetHost* host = nullptr;
    NetHandler handlers[256] = {};
    std::vector<NetGoodbye> goodbyes;
};
extern NetHost net_host;

// The session's state of one connection (session/connection holds it).
struct NetSession {
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool joined = false;
    uint32_t version = 0; // the protocol version the server took
    NetStats stats[NET_STATS_SECONDS] = {};
    double stats_time = 0;
    char disconnect_text[17] = {}; // the kick reason a server sent before dropping us
    NetLastSent last_sent = {};
    int packets_received = 0;
};

// A join under way. Nothing in it waits: each network_update takes the next step.
enum NetConnectPhase : uint8_t {
    NET_CONNECT_IDLE,      // no join under way (it succeeded, failed or was cancelled)
    NET_CONNECT_RESOLVING, // the host name on the lookup worker
    NET_CONNECT_WAITING,   // an attempt waits for the server to answer
    NET_CONNECT_SETTLING,  // answered: the first second, in which a server refuses the version
};
constexpr int NET_CONNECT_ATTEMPTS = 2;    // protocol 3, then 4
constexpr double NET_CONNECT_WAIT = 2.5;   // seconds for an answer
constexpr double NET_CONNECT_SETTLE = 1.0; // seconds a refusal may take
constexpr uint32_t NET_CONNECT_VERSIONS[NET_CONNECT_ATTEMPTS] = {PROTOCOL_VERSION_3,
                                                                 PROTOCOL_VERSION_4};

struct NetLookup {
    bool ok;
    ENetAddress address;
};

struct NetConnect {
    NetConnectPhase phase = NET_CONNECT_IDLE;
    NetAddress address = {};
    int attempt = 0;          // 1 or 2 once an attempt runs
    double phase_started = 0; // clock_now() when this phase began
    std::string failure;      // why the last attempt (or the join) failed; empty while none did
    ENetAddress resolved = {};
    // The lookup's answer; the worker keeps its own reference, so a join given up while
    // the lookup runs leaves it nothing to touch.
    std::shared_ptr<Channel<NetLookup>> lookup;
};
extern NetConnect net_connect;

// How a join ends, through session_seams.connect_done.
enum NetConnectResult : uint8_t {
    NET_CONNECT_JOINED,
    NET_CONNECT_FAILED,
};
// The name lookup the worker runs (ENet's; tests put a slow one in). 0 on success.
extern int (*net_lookup)(ENetAddress* address, const char* host);

// The local player's slot as the update sends it; false while there is none (the
// program's session_seams.local_state).
bool network_local_from_players(NetLocalState* out);
// Hands one built message (id byte first) to ENet (the program's session_seams.send).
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
// The exit's end: the open connection's goodbye said, then the goodbyes' answers waited for
// up to NET_GOODBYE_EXIT_WAIT, the rest reset, the host destroyed.
void network_shutdown();
// Parses "kel://host[:port]", ends a running session or join, then starts a join that
// network_update steps: protocol 3 and, when refused or unanswered, 4, each attempt from
// a new host (socket). False, with nothing sent, when the text holds no address.
bool network_connect_start(const char* text);
// Gives up the join under way (the player's Escape): the attempt's peer is dropped at
// once and nothing more is sent to the server; session_seams.connect_done is not called.
void network_connect_cancel();
// Once per frame: steps a join under way and the goodbyes, then receives (each message's
// handler writes into `g`) and sends the local player's changes. 0 when the server
// disconnected during this call (also when it refused a join's version), else 1.
int network_update(GameState& g);
// One reliable message on channel 0; nothing when not connected.
void network_send(uint8_t id, const void* payload, size_t size);
// Leaves the server without waiting: gives up a join under way, or says the goodbye (ENet's
// disconnect, sent at once) and hands the connection's host to the goodbyes, which the
// updates step until the server answers or NET_GOODBYE_WAIT runs out (a new host waits for
// the next join); then resets all the connection owned (session/connection).
void network_disconnect();
void network_send_color();
// "Banned", "Kicked", ... for an ENet disconnect value; "Unknown" for the rest.
const char* network_reason_text(uint32_t value);
