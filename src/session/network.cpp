/*
 * Carries one server connection from join to goodbye over ENet, in small steps so that no frame
 * waits on the network. A join passes from lookup_start to attempt_start, then waiting_step takes
 * the server's answer; attempt_failed goes on to the next version or ends the join through
 * connect_finish. Once connected, network_update hands payloads to the handler table and sends
 * what differs from last_sent. Leaving moves the host and its peer into the goodbye list and puts
 * a new host in place. The steps share net_host, net_connect and connection.session without locks;
 * the lookup worker gets only copies.
 */
#include "session/network.h"

#include "core/clock.h"
#include "core/events.h"
#include "core/log.h"
#include "core/text.h"
#include "game/player.h"
#include "game/state.h"
#include "net/protocol.h"
#include "session/address.h"
#include "session/connection.h"
#include "session/handlers.h"
#include "session/map_transfer.h"
#include "session/seams.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

NetHost net_host;
NetConnect net_connect;

namespace {

// Id byte and payload of the message being sent; a challenge echo may be long.
std::vector<uint8_t> net_send_buffer;

// Blocks for as long as the system resolver takes, which is why lookup_start runs it on a worker
// and not in the frame.
int lookup_with_enet(ENetAddress* address, const char* host) {
    return enet_address_set_host(address, host);
}

} // namespace

// lookup_start copies this pointer when it starts a worker, so a change affects the next lookup
// and not one already running.
int (*net_lookup)(ENetAddress* address, const char* host) = lookup_with_enet;

namespace {

// Least time in seconds between two position messages; the orientation interval below is 1/120 s.
constexpr float POSITION_INTERVAL = 1.0f;
constexpr float ORIENTATION_INTERVAL = 0.008333334f;
// In radians, half a degree: smaller turns are not sent until they add up to more than this.
constexpr float ORIENTATION_ANGLE = 0.008726389f;

// The client host: one peer, one channel, bounded packets, range coder.
ENetHost* host_create() {
    // No address to bind, so the system picks the port; one peer and one channel; the two zeros
    // leave the bandwidth unlimited in both directions.
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host) return nullptr;
    // ENet's defaults accept 32 MB packets and as much waiting data.
    host->maximumPacketSize = NET_MAX_PACKET;
    host->maximumWaitingData = NET_MAX_WAITING;
    enet_host_compress_with_range_coder(host);
    return host;
}

// The single end of a join that ran its course, good or bad. The phase goes idle before
// connect_done is called, so that callback already sees no join under way. The address stays in
// net_connect, because network_disconnect names the server from it later.
void connect_finish(int result, const std::string& reason) {
    net_connect.phase = NET_CONNECT_IDLE;
    net_connect.lookup.reset();
    if (result != NET_CONNECT_JOINED) {
        connection.session.connected = false;
        log_warn("Could not connect to %s:%u: %s", text_printable(net_connect.address.host).c_str(),
                 net_connect.address.port, reason.c_str());
    }
    session_seams.connect_done(result, reason.c_str());
}

// enet_peer_reset tells the server nothing and raises no event. The peer may already be null, as
// when network_update has just taken its disconnect event.
void drop_peer() {
    if (connection.session.peer) enet_peer_reset(connection.session.peer);
    connection.session.peer = nullptr;
    connection.session.connected = false;
}

// Declared early because attempt_start and attempt_failed call each other; the attempt count
// bounds that recursion.
void attempt_start(int attempt);

// The next attempt, or the end of the join when this was the last.
void attempt_failed(const std::string& reason) {
    drop_peer();
    net_connect.failure = reason;
    if (net_connect.attempt < NET_CONNECT_ATTEMPTS)
        attempt_start(net_connect.attempt + 1);
    else
        connect_finish(NET_CONNECT_FAILED, reason);
}

// Attempts count from 1, so attempt 1 offers NET_CONNECT_VERSIONS[0] and attempt 2 offers
// NET_CONNECT_VERSIONS[1]. The caller must have filled in c.resolved, port included, and the
// previous attempt's peer must be gone, since destroying the host frees the memory its peers live
// in.
void attempt_start(int attempt) {
    NetConnect& c = net_connect;
    c.attempt = attempt;
    c.phase = NET_CONNECT_WAITING;
    c.phase_started = clock_now();
    // A new server knows nothing of what the last one was told, and nothing of the last
    // connection stays here.
    connection_reset();
    // A peer that is still connecting takes any datagram from the server's address as
    // its own, so a late copy of the refusal sent to the last attempt would end this
    // one. A new socket per attempt never receives what was sent to the old one.
    if (net_host.host) enet_host_destroy(net_host.host);
    net_host.host = host_create();
    if (!net_host.host) {
        log_error("could not create the network host");
        connect_finish(NET_CONNECT_FAILED, "No network");
        return;
    }
    // The version travels as the connect request's data. This call only queues the request; it
    // goes out when waiting_step services the host.
    connection.session.peer =
        enet_host_connect(net_host.host, &c.resolved, 1, NET_CONNECT_VERSIONS[attempt - 1]);
    if (!connection.session.peer) attempt_failed("No response");
}

void lookup_start() {
    NetConnect& c = net_connect;
    // Addresses written as numbers need no lookup.
    if (enet_address_set_host_ip(&c.resolved, c.address.host) == 0) {
        // ENet's address functions fill in the host part only, so the port is set by hand here and
        // again in lookup_step.
        c.resolved.port = c.address.port;
        attempt_start(1);
        return;
    }
    c.phase = NET_CONNECT_RESOLVING;
    c.phase_started = clock_now();
    // Room for one entry is enough: a worker sends exactly one answer, and each lookup gets a
    // channel of its own, so a late answer to an abandoned join cannot be taken for this one's.
    c.lookup = std::make_shared<Channel<NetLookup>>(1);
    std::string host = c.address.host;
    try {
        // The worker captures copies of the channel reference, the host name and the function
        // pointer. It is detached and may outlive this join, so it must not read net_connect,
        // which the next join overwrites.
        std::thread([answer = c.lookup, host, lookup = net_lookup] {
            NetLookup r{};
            r.ok = lookup(&r.address, host.c_str()) == 0;
            answer->send(r);
        }).detach();
    } catch (const std::system_error&) {
        c.lookup.reset();
        log_error("cannot start the name lookup");
        connect_finish(NET_CONNECT_FAILED, "No name lookup");
    }
}

// Polls without blocking. This phase has no deadline of its own: it lasts until the worker answers
// or the join is given up.
void lookup_step() {
    NetConnect& c = net_connect;
    std::optional<NetLookup> r = c.lookup->try_receive();
    if (!r) return;
    c.lookup.reset();
    if (!r->ok) {
        log_error("cannot resolve host %s", text_printable(c.address.host).c_str());
        connect_finish(NET_CONNECT_FAILED, "Unknown host");
        return;
    }
    c.resolved = r->address;
    c.resolved.port = c.address.port;
    attempt_start(1);
}

// Only this peer's own connect event answers; whatever else arrives is dropped.
void waiting_step(double now) {
    NetConnect& c = net_connect;
    ENetEvent event{};
    int got;
    // Drains the events with a zero timeout. The value left in got tells the exits apart: 0 when
    // nothing is waiting, negative when the call failed, positive when the loop broke off on our
    // peer's disconnect.
    while ((got = enet_host_service(net_host.host, &event, 0)) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            // A received packet belongs to the caller, so even an unwanted one must be destroyed
            // or it leaks.
            enet_packet_destroy(event.packet);
            continue;
        }
        if (event.peer != connection.session.peer) continue;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connection.session.connected = true;
            connection.session.version = NET_CONNECT_VERSIONS[c.attempt - 1];
            connection.session.packets_received = 0;
            // Starts the first statistics second now; network_update shifts the history once this
            // is a second old.
            connection.session.stats_time = now;
            c.phase = NET_CONNECT_SETTLING;
            c.phase_started = now;
            return;
        }
    }
    // A failed call or a disconnect ends the attempt at once; silence ends it after
    // NET_CONNECT_WAIT. With two silent attempts of 2.5 s each, a join fails after about 5 s plus
    // the lookup.
    if (got != 0 || now - c.phase_started >= NET_CONNECT_WAIT) attempt_failed("No response");
}

// A goodbye that got no answer: its peer is dropped without another word.
void goodbye_unanswered(NetGoodbye& g) {
    log_warn("No answer from %s to the goodbye", g.server.c_str());
    enet_peer_reset(g.peer);
}

// Takes what reached each goodbye's host, waiting up to wait_ms on each: a goodbye ends
// with the server's answer (or its own disconnect), or unanswered after NET_GOODBYE_WAIT or
// a failed call. What else arrives is dropped unread.
void goodbyes_step(double now, enet_uint32 wait_ms) {
    std::vector<NetGoodbye>& list = net_host.goodbyes;
    // The index advances only past a goodbye that stays. Erasing moves the next one into the same
    // place, so advancing there would skip it.
    for (size_t i = 0; i < list.size();) {
        NetGoodbye& g = list[i];
        ENetEvent event{};
        bool answered = false;
        int got = 0;
        // Only the first call may wait; the later ones use 0 and just drain what has arrived, so
        // one entry costs a single wait_ms however many packets come.
        for (enet_uint32 wait = wait_ms;
             !answered && (got = enet_host_service(g.host, &event, wait)) > 0; wait = 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            answered = event.type == ENET_EVENT_TYPE_DISCONNECT;
        }
        if (answered) {
            log_info("Left %s", g.server.c_str());
        } else if (got < 0 || now - g.said >= NET_GOODBYE_WAIT) {
            goodbye_unanswered(g);
        } else {
            i++;
            continue;
        }
        // The peer lives inside this host, so the host goes last, after the log line or the reset
        // has used the entry.
        enet_host_destroy(g.host);
        list.erase(list.begin() + static_cast<long>(i));
    }
}

// Before the update receives anything: the steps that do not need the connection.
void connect_step(double now) {
    switch (net_connect.phase) {
    case NET_CONNECT_RESOLVING:
        lookup_step();
        break;
    case NET_CONNECT_WAITING:
        waiting_step(now);
        break;
    default:
        break;
    }
}
} // namespace

// Leaves *out untouched when it returns false. The slot number is read only after local_slot has
// found a connected player.
bool network_local_from_players(NetLocalState* out) {
    const Player* me = local_slot(game);
    if (!me || !me->connected) return false;
    const Player& p = *me;
    out->id = *game.local.slot;
    out->team = p.team;
    out->alive = p.alive;
    out->keys = p.input_keys;
    out->buttons = p.buttons;
    out->tool = p.tool;
    memcpy(out->color, p.color, 3);
    for (int i = 0; i < 3; i++) {
        out->pos[i] = p.pos[i];
        out->orientation[i] = p.orientation[i];
    }
    return true;
}

const char* network_reason_text(uint32_t value) {
    return disconnect_reason_text(value);
}

bool network_init() {
    if (enet_initialize() != 0) {
        log_error("ENet could not be initialised");
        return false;
    }
    // Needs ENet initialised first. The handler table is filled once here and survives the later
    // replacements of the host.
    net_host.host = host_create();
    if (!net_host.host) {
        log_error("could not create the network host");
        return false;
    }
    session_handlers_install(net_host.handlers);
    return true;
}

void network_shutdown() {
    network_disconnect();
    using clock = std::chrono::steady_clock;
    // Real time bounds the whole wait, not each goodbye: with the limit at 1 s, one said just now
    // is cut off here before its own 3 s run out. Each pass may wait 5 ms per goodbye, which keeps
    // the loop from spinning.
    const auto end = clock::now() + std::chrono::duration<double>(NET_GOODBYE_EXIT_WAIT);
    while (!net_host.goodbyes.empty() && clock::now() < end) goodbyes_step(clock_now(), 5);
    // Those still unanswered are reset and their hosts destroyed here, since no later update will
    // step them.
    for (NetGoodbye& g : net_host.goodbyes) {
        goodbye_unanswered(g);
        enet_host_destroy(g.host);
    }
    net_host.goodbyes.clear();
    if (net_host.host) enet_host_destroy(net_host.host);
    net_host.host = nullptr;
    connection.session.peer = nullptr;
}

bool network_connect_start(const char* text) {
    NetAddress address;
    // Parsed before anything is ended, so a mistyped address leaves the running session or join as
    // it was.
    if (!text || !net_address_parse(text, &address)) return false;
    log_info("Connecting to %s at port %i", text_printable(address.host).c_str(), address.port);
    network_connect_cancel();
    // Must come before net_connect is cleared below: network_disconnect takes the old server's
    // name for the goodbye from net_connect.address.
    if (connection.session.connected) network_disconnect();
    if (!net_host.host) return false;
    net_connect = NetConnect{};
    net_connect.address = address;
    lookup_start();
    return true;
}

void network_connect_cancel() {
    NetConnect& c = net_connect;
    if (c.phase == NET_CONNECT_IDLE) return;
    log_info("Connecting to %s at port %u given up", text_printable(c.address.host).c_str(),
             c.address.port);
    // Said once, without waiting for an answer: the player is leaving now.
    if (connection.session.peer) enet_peer_disconnect_now(connection.session.peer, 0);
    connection.session.peer = nullptr;
    connection.session.connected = false;
    connection.session.joined = false;
    map_transfer_abort();
    c.phase = NET_CONNECT_IDLE;
    // Drops only this side's reference; a worker still running keeps the channel alive and its
    // answer goes unread.
    c.lookup.reset();
}

void network_send_packet(const Packet& packet) {
    std::vector<uint8_t> m = packet_encode(PACKET_FROM_CLIENT, packet);
    // An encoding that comes back empty is skipped, since m[0] would not exist. network_send wants
    // the id apart from the payload and joins them again.
    if (!m.empty()) network_send(m[0], m.data() + 1, m.size() - 1);
}

void network_send(uint8_t id, const void* payload, size_t size) {
    // The limit counts the id byte, so the largest payload is NET_MAX_PACKET - 1 bytes.
    if (!connection.session.connected || size + 1 > NET_MAX_PACKET) return;
    // The buffer is reused by the next message, so the pointer handed to the two seams below holds
    // this message only until then.
    net_send_buffer.resize(size + 1);
    net_send_buffer[0] = id;
    if (size) memcpy(net_send_buffer.data() + 1, payload, size);
    connection.session.stats[0].outgoing += static_cast<uint32_t>(size + 1);
    session_seams.send(net_send_buffer.data(), size + 1);
    session_seams.message_sent(net_send_buffer.data(), size + 1);
}

void network_send_enet(const uint8_t* message, size_t size) {
    if (!connection.session.peer) return;
    ENetPacket* packet = enet_packet_create(message, size, ENET_PACKET_FLAG_RELIABLE);
    // ENet takes ownership of the packet only when the send succeeds; after a failure it is still
    // ours to destroy.
    if (packet && enet_peer_send(connection.session.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

// Each field is compared with what was last sent and recorded as it goes out, so an unchanged
// state sends nothing.
void network_send_changes(const NetLocalState& local, double now) {
    NetLastSent& last = connection.session.last_sent;
    if (local.keys != last.keys) {
        last.keys = local.keys;
        network_send_packet(PacketInputData{local.id, local.keys});
    }
    // While sprinting a change of the buttons waits until the sprint ends.
    if (local.buttons != last.buttons && !(local.keys & 0x80)) {
        last.buttons = local.buttons;
        network_send_packet(PacketWeaponInput{local.id, static_cast<uint8_t>(local.buttons & 3)});
    }
    if (local.tool != last.tool) {
        last.tool = local.tool;
        network_send_packet(PacketSetTool{local.id, local.tool});
    }
    if (now - last.pos_time > POSITION_INTERVAL) {
        float dx = local.pos[0] - last.pos[0], dy = local.pos[1] - last.pos[1],
              dz = local.pos[2] - last.pos[2];
        // The distance is squared, so the threshold is 0.1 units, measured from the last position
        // sent. Slow drift therefore adds up: 0.06 units gives 0.0036 and waits, 0.12 gives 0.0144
        // and is sent. The time is stamped only on a send, so a player who stood still is reported
        // without a further wait.
        if (dx * dx + dy * dy + dz * dz > 0.01f) {
            memcpy(last.pos, local.pos, sizeof(last.pos));
            last.pos_time = now;
            glm::vec3 pos(local.pos[0], local.pos[1], local.pos[2]);
            network_send_packet(PacketPositionData{client_position_to_wire(pos)});
        }
    }
    if (now - last.orientation_time > ORIENTATION_INTERVAL) {
        const float* o = local.orientation;
        float dot =
            o[0] * last.orientation[0] + o[1] * last.orientation[1] + o[2] * last.orientation[2];
        // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos
        // gives NaN. NaN compares false, so without the clamp a full turn-around could go unsent.
        // A zeroed last orientation gives a dot of 0, about 1.57 radians, so the first view is
        // sent.
        dot = std::fmax(-1.0f, std::fmin(1.0f, dot));
        if (std::acos(dot) > ORIENTATION_ANGLE) {
            memcpy(last.orientation, o, sizeof(last.orientation));
            last.orientation_time = now;
            glm::vec3 dir(o[0], o[1], o[2]);
            network_send_packet(PacketOrientationData{client_direction_to_wire(dir)});
        }
    }
}

// Does not hold the change back while sprinting, unlike network_send_changes. Recording the
// buttons here keeps the next update from sending them again.
void network_send_buttons(uint8_t id, uint8_t buttons) {
    NetLastSent& last = connection.session.last_sent;
    if (buttons == last.buttons) return;
    last.buttons = buttons;
    network_send_packet(PacketWeaponInput{id, static_cast<uint8_t>(buttons & 3)});
}

void network_send_shot(uint8_t id, uint8_t buttons, const float direction[3]) {
    NetLastSent& last = connection.session.last_sent;
    // Buttons go first, so on the one reliable, ordered channel the server learns of them before
    // the direction of the shot.
    network_send_buttons(id, buttons);
    // The next update compares with this, so the view itself follows the shot.
    memcpy(last.orientation, direction, sizeof(last.orientation));
    glm::vec3 d(direction[0], direction[1], direction[2]);
    network_send_packet(PacketOrientationData{client_direction_to_wire(d)});
}

int network_update(GameState& g) {
    const double now = clock_now();
    if (!net_host.goodbyes.empty()) goodbyes_step(now, 0);
    // Runs before the receive loop because an attempt that waits is not connected yet and services
    // the host itself. When the answer comes, connected turns true and the loop below already
    // reads this frame's messages.
    connect_step(now);
    if (connection.session.connected && net_host.host) {
        if (now - connection.session.stats_time >= 1.0f) {
            // Entry 0 is the second being counted and higher entries are older. The 40 entries
            // shift by one, which drops the oldest; memmove is needed because the ranges overlap.
            memmove(connection.session.stats + 1, connection.session.stats,
                    sizeof(NetStats) * (NET_STATS_SECONDS - 1));
            connection.session.stats[0] = {
                0, 0, connection.session.peer ? connection.session.peer->roundTripTime : 0};
            connection.session.stats_time = now;
        }

        ENetEvent event;
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(NET_UPDATE_MAX_SECONDS);
        int dispatched = 0;
        // The limits are tested before enet_host_service, so an event is never taken out and then
        // left unhandled. The connected flag is tested on every turn because a handler may run in
        // between.
        while (connection.session.connected && dispatched < NET_UPDATE_MAX_MESSAGES &&
               std::chrono::steady_clock::now() < deadline &&
               enet_host_service(net_host.host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                // A kick text received earlier is preferred to the numeric value. The pointer may
                // lead into the session, so it must be used before connection_reset clears it.
                const char* reason = connection.session.disconnect_text[0]
                                         ? connection.session.disconnect_text
                                         : network_reason_text(event.data);
                log_error("server disconnected! reason: %s", text_printable(reason).c_str());
                connection.session.connected = false;
                connection.session.joined = false;
                map_transfer_abort();
                event.peer->data = nullptr;
                connection.session.peer = nullptr;
                // A refusal in a join's first second is that attempt's answer: the join
                // goes on with the next version, and only its end is shown.
                if (net_connect.phase == NET_CONNECT_SETTLING) {
                    // The argument becomes a std::string here, a copy that outlives the reset of
                    // the session in attempt_start.
                    attempt_failed(reason);
                } else {
                    event_emit({.kind = EVENT_DISCONNECTED, .text = reason});
                    session_seams.center_message(reason, 255, 10.0f);
                    connection_reset();
                }
                return 0;
            }
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            ENetPacket* packet = event.packet;
            connection.session.stats[0].incoming += static_cast<uint32_t>(packet->dataLength);
            if (packet->dataLength == 0) {
                log_error("Empty packet dropped");
            } else {
                // One byte can't exceed the table's 256 entries, so only a null handler needs
                // checking. An id with no payload reaches its handler with size 0.
                uint8_t id = packet->data[0];
                size_t size = packet->dataLength - 1;
                if (net_host.handlers[id]) {
                    log_debug("Packet id %i", id);
                    net_host.handlers[id](g, packet->data + 1, size);
                    session_seams.message_received(packet->data, packet->dataLength);
                } else {
                    log_error("Invalid packet id %i, length: %zu", id, size);
                }
            }
            connection.session.packets_received++;
            dispatched++;
            // The payload is freed here, after the handler and message_received have run, so
            // whatever they want to keep must be copied.
            enet_packet_destroy(packet);
        }

        NetLocalState local;
        // The connection is tested again because the loop above may have changed it. Spectators,
        // dead players and clients that have not finished joining send no changes.
        if (connection.session.connected && connection.session.joined &&
            session_seams.local_state(&local) && team_is_playing(local.team) && local.alive)
            network_send_changes(local, now);
    }
    // Checked after receiving, so a refusal that arrives in the very frame the second runs out
    // still counts: that path has already returned 0.
    if (net_connect.phase == NET_CONNECT_SETTLING &&
        now - net_connect.phase_started >= NET_CONNECT_SETTLE)
        connect_finish(NET_CONNECT_JOINED, "");
    session_seams.chunks_flush();
    return 1;
}

void network_disconnect() {
    network_connect_cancel();
    // A join that was still settling was connected too, but the cancel above has cleared the flag,
    // so only an established session goes on to the goodbye.
    if (!connection.session.connected) return;
    connection.session.connected = false;
    connection.session.joined = false;
    if (connection.session.peer && net_host.host) {
        enet_peer_disconnect(connection.session.peer, 0);
        // Out now, not at the next update: the server hears it even when the program ends
        // first.
        enet_host_flush(net_host.host);
        const NetAddress& a = net_connect.address;
        // The goodbye now owns both the host and the peer inside it. The session's pointers must
        // let go of them, or the next attempt would destroy a host that goodbyes_step still
        // services.
        net_host.goodbyes.push_back({net_host.host, connection.session.peer, clock_now(),
                                     text_printable(a.host) + ":" + std::to_string(a.port)});
        connection.session.peer = nullptr;
        net_host.host = host_create();
        if (!net_host.host) log_error("could not create the network host");
    }
    // Nothing of the connection stays: neither the session nor the game it played.
    connection_reset();
}

// Sends nothing when there is no local player; the colour comes from the same seam that
// network_update reads.
void network_send_color() {
    NetLocalState local;
    if (!session_seams.local_state(&local)) return;
    network_send_packet(
        PacketSetColor{local.id, Rgb{local.color[0], local.color[1], local.color[2]}});
}
