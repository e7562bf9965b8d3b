#include "server/server.h"

#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "net/protocol.h"
#include "server/blocks.h"
#include "server/bots.h"
#include "server/client_rules.h"
#include "server/flood.h"
#include "server/hostile.h"
#include "server/map_feed.h"
#include "server/match.h"
#include "server/services.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <enet/enet.h>
#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>

namespace {

constexpr size_t MAP_CHUNK_SIZE = 8192;
constexpr size_t MAP_STREAM_BUDGET = 64 * 1024; // bytes per client per loop pass
constexpr double QUERY_TIMEOUT = 2.0;           // waiting for version and extension answers
constexpr double CACHED_TIMEOUT = 2.0;          // waiting for PacketMapCached
constexpr double HANDSHAKE_TIMEOUT = 10.0;      // a silent peer must not hold a slot
constexpr double JOIN_TIMEOUT = 30.0;           // the state sent, no join: the slot goes
constexpr double STALL_TIMEOUT = 5.0;           // nothing acknowledged while data waits
constexpr double DOWNLOAD_TIMEOUT = 120.0;      // the whole map: 11 KB a second at least
// An ENet peer without a slot (a connection request never completed, a refused or dropped
// client that does not acknowledge its disconnect) is let go after this.
constexpr double ORPHAN_TIMEOUT = 5.0;
// ENet peers beyond the slots, for the connections on their way in or out: more than a
// flood of requests that are never completed can hold for ORPHAN_TIMEOUT.
constexpr size_t HOST_MARGIN = 256;
// Map fragments queued but not yet acknowledged: the stream goes as fast as the client
// reads, and one that stops reading holds no more than this.
constexpr size_t MAP_WINDOW = 96;
constexpr double WORLD_UPDATE_INTERVAL = 0.1;
constexpr double BOT_REFILL_INTERVAL = 1.0;
constexpr int HOSTILE_CASES_PER_UPDATE = 8;
constexpr size_t HOSTILE_QUEUE_MAX = 512; // ENet commands (fragments) waiting to go out
// A map start in the stream undoes a join the client has not handled yet.
constexpr double HOSTILE_DELAY = 0.5;

volatile sig_atomic_t g_stop = 0;

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double now_seconds() {
    return server_seams.time();
}

enum SlotState {
    SLOT_FREE,
    SLOT_HANDSHAKE,  // challenge sent
    SLOT_QUERIES,    // version and extensions asked
    SLOT_MAP_CACHED, // long map start sent, waiting for PacketMapCached
    SLOT_MAP_STREAM, // sending chunks
    SLOT_LOBBY,      // state sent, waiting for the join
    SLOT_PLAYING,    // joined
    SLOT_BOT,        // a bot of the server's own: no peer
};

// What the log says about a client, by kind; each kind has its gate per address.
enum ClientLog { CLOG_CONNECTION, CLOG_QUERY, CLOG_EXTENSIONS, CLOG_BAD, CLOG_FLOOD, CLOG_KINDS };

// What the server keeps of an address across its connections: the log's gates and the
// flood buckets (a client that reconnects goes on where it left off), and a flood kick's
// cool-down.
struct AddressRecord {
    LogGate log[CLOG_KINDS];
    FloodGuard flood;
    double kicked_until = 0;
    double used = 0;
};

struct Slot {
    SlotState state = SLOT_FREE;
    ENetPeer* peer = nullptr;
    std::string address;
    uint32_t host = 0; // the peer's address, for the limit per address
    double state_time = 0;
    uint8_t challenge[4] = {};
    bool version_seen = false;
    bool ext_seen = false;
    std::bitset<256> extensions;
    std::shared_ptr<const MapBlob> map;
    size_t map_offset = 0;
    double map_time = 0;
    // Edits newer than the map it downloads, sent once it has the state.
    std::vector<std::vector<uint8_t>> pending_edits;
    // Progress before the join: the commands queued for the peer since the map started,
    // the most of them acknowledged at once, and when that last grew.
    uint64_t queued = 0, acked_most = 0;
    double progress_time = 0;
    // The player is the match's (Server::match.players, same index).
    FloodGuard flood;
    int asked = 0; // questions sent that the client may answer
    Bucket told;   // "Too fast" answers
    // Hostile mode.
    bool hostile_on = false;
    double hostile_from = 0; // the client sees its own join before the stream begins
    HostileStream hostile;
};

} // namespace

struct Server {
    ServerConfig config;
    ENetHost* host = nullptr;
    VxlMap map{};
    std::string map_name;
    MapFeed feed; // what joiners download
    std::vector<Slot> slots;
    std::unordered_map<uint32_t, AddressRecord> addresses;
    LogGate half_open_log;            // peers let go without ever having had a slot
    std::vector<double> orphan_since; // by ENet peer: first seen without a slot, or -1
    std::mt19937_64 rng;
    double next_world_update = 0;
    Services services;
    ServiceInfo info;
    Match match;
    Bots bots;
    double start_time = 0; // the match clock counts from here
    double next_bot = 0;   // bots come back one at a time
    std::atomic<bool> hold{false};
};

ServerSeams server_seams{steady_seconds};

void server_seams_reset() {
    server_seams.time = steady_seconds;
}

namespace {

constexpr double KICK_COOLDOWN = 30.0;   // a flood kick's address waits this long to come back
constexpr size_t ADDRESS_RECORDS = 4096; // beyond this, records unused for a while go
constexpr double ADDRESS_RECORD_AGE = 120.0;

const char* mode_name(uint8_t mode) {
    return mode == MODE_TC ? "tc" : "ctf";
}

int slot_index(const Server& s, const Slot& slot) {
    return int(&slot - s.slots.data());
}

// A step forward is progress too (see stalled()).
void set_state(Slot& slot, SlotState st) {
    slot.state = st;
    slot.state_time = slot.progress_time = now_seconds();
}

AddressRecord& address_record(Server& s, uint32_t host) {
    double now = now_seconds();
    if (s.addresses.size() >= ADDRESS_RECORDS && !s.addresses.count(host)) {
        std::erase_if(s.addresses, [&](const auto& e) {
            return now - e.second.used > ADDRESS_RECORD_AGE && now >= e.second.kicked_until;
        });
        if (s.addresses.size() >= ADDRESS_RECORDS) s.addresses.clear();
    }
    AddressRecord& r = s.addresses[host];
    r.used = now;
    return r;
}

// ---- The log --------------------------------------------------------------------------------

// Writes the line when the gate lets it through, with the count of those held back.
__attribute__((format(printf, 6, 7))) void gated_line(LogGate& gate, Rate rate, int level,
                                                      const char* file, int line,
                                                      const char* format, ...) {
    if (level < log_threshold()) return;
    long held = 0;
    GateVerdict v = log_gate(gate, rate, now_seconds(), &held);
    if (v == GATE_HOLD) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (v == GATE_MUTE)
        log_message(level, file, line, "%s (more like it held back for a while)", text);
    else if (held > 0)
        log_message(level, file, line, "%s (%ld more like it held back)", text, held);
    else
        log_message(level, file, line, "%s", text);
}

// A line about what came from an address, gated per address and kind.
#define client_log(s, host, kind, level, ...)                                                      \
    gated_line(address_record(s, host).log[kind], LOG_GATE_CLIENT, level, __FILE_NAME__, __LINE__, \
               __VA_ARGS__)

// ---- Sending ------------------------------------------------------------------------------

// Commands queued for the peer or sent and not yet acknowledged.
size_t waiting(const ENetPeer* peer) {
    return enet_list_size(const_cast<ENetList*>(&peer->outgoingCommands)) +
           enet_list_size(const_cast<ENetList*>(&peer->sentReliableCommands));
}

// Queues a packet for the client. Before the join it counts the commands (fragments) the
// packet adds: what of them leaves the queue was acknowledged (see note_progress()). It
// counts the questions asked too (the hostile mode asks again): each may be answered.
bool queue(Slot& slot, ENetPacket* p) {
    if (!slot.peer) return false;
    bool watch = slot.state != SLOT_PLAYING;
    size_t before = watch ? waiting(slot.peer) : 0;
    if (enet_peer_send(slot.peer, 0, p) != 0) return false;
    if (watch) slot.queued += waiting(slot.peer) - before;
    switch (p->dataLength ? p->data[0] : 0) {
    case PACKET_HANDSHAKE_INIT:
    case PACKET_VERSION_GET:
    case PACKET_EXT_INFO:
    case PACKET_MAP_START:
        slot.asked = std::min(slot.asked + 1, 1000);
        break;
    default:
        break;
    }
    return true;
}

void send_bytes(Slot& slot, const std::vector<uint8_t>& bytes) {
    if (!slot.peer) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!queue(slot, p)) enet_packet_destroy(p);
}

void send(Slot& slot, const Packet& packet) {
    send_bytes(slot, packet_encode(PACKET_FROM_SERVER, packet));
}

void flush(Server& s);

// Lets a client go at once: its slot is free for the next, and the peer hears why (after
// what is queued, if it still reads; a peer that never acknowledges is let go later).
void drop(Server& s, Slot& slot, uint32_t reason, const char* why) {
    int id = slot_index(s, slot);
    bool was_playing = slot.state == SLOT_PLAYING;
    if (slot.peer) {
        if (slot.extensions.test(EXT_KICK_REASON))
            send(slot, PacketChatMessage{255, CHAT_KIND_SYSTEM, why});
        enet_peer_disconnect_later(slot.peer, reason);
        slot.peer->data = nullptr;
        address_record(s, slot.host).flood = slot.flood;
    }
    slot = Slot{};
    if (was_playing) {
        s.match.now = std::max(s.match.now, now_seconds() - s.start_time);
        match_leave(s.match, id); // what it carried drops; everyone hears
    }
    flush(s);
}

// ---- The map ------------------------------------------------------------------------------

std::vector<uint8_t> news_tile(const VxlMap& map) {
    // The middle of the map from above, 256 x 128 cells at half size.
    std::vector<uint8_t> full = mapgen_preview(&map);
    const unsigned w = 128, h = 64;
    std::vector<uint8_t> tile(size_t(w) * h * 4);
    for (unsigned y = 0; y < h; y++) {
        for (unsigned x = 0; x < w; x++) {
            size_t src = (size_t(192 + y * 2) * unsigned(map.width) + 128 + x * 2) * 4;
            if (src + 4 > full.size()) continue;
            memcpy(&tile[(size_t(y) * w + x) * 4], &full[src], 4);
        }
    }
    std::vector<uint8_t> png;
    if (lodepng::encode(png, tile, w, h) != 0) png.clear();
    return png;
}

// ---- Join sequence ------------------------------------------------------------------------

// False while the map a joiner should get is still being made.
bool start_map(Server& s, Slot& slot) {
    std::shared_ptr<const MapBlob> blob;
    if (!map_feed_take(s.feed, &s.map, now_seconds(), blob, slot.pending_edits)) return false;
    slot.map = blob;
    slot.map_offset = 0;
    slot.map_time = now_seconds();
    PacketMapStart start;
    start.size = uint32_t(slot.map->zlib.size());
    if (!s.config.short_map_start) {
        start.has_crc = true;
        start.crc = slot.map->crc;
        start.name = s.map_name;
    }
    send(slot, start);
    set_state(slot, start.has_crc ? SLOT_MAP_CACHED : SLOT_MAP_STREAM);
    return true;
}

void finish_map(Server& s, Slot& slot) {
    PacketStateData st = s.match.state;
    st.player_id = uint8_t(slot_index(s, slot));
    send(slot, st);
    for (size_t i = 0; i < s.match.players.size(); i++) {
        const MatchPlayer& o = s.match.players[i];
        if (!o.joined) continue;
        send(slot,
             PacketExistingPlayer{uint8_t(i), o.team, o.weapon, o.tool, o.kills, o.color, o.name});
    }
    for (const auto& edit : slot.pending_edits) send_bytes(slot, edit);
    slot.pending_edits.clear();
    slot.map.reset();
    set_state(slot, SLOT_LOBBY);
}

// As fast as the client reads: a window of fragments in flight, refilled as they are
// acknowledged.
void stream_map(Server& s, Slot& slot) {
    size_t budget = MAP_STREAM_BUDGET;
    const std::vector<uint8_t>& z = slot.map->zlib;
    while (slot.map_offset < z.size() && budget > 0 && waiting(slot.peer) < MAP_WINDOW) {
        size_t n = std::min({MAP_CHUNK_SIZE, z.size() - slot.map_offset, budget});
        std::vector<uint8_t> msg;
        msg.reserve(n + 1);
        msg.push_back(PACKET_MAP_CHUNK);
        msg.insert(msg.end(), z.begin() + long(slot.map_offset),
                   z.begin() + long(slot.map_offset + n));
        send_bytes(slot, msg);
        slot.map_offset += n;
        budget -= n;
    }
    if (slot.map_offset >= z.size()) finish_map(s, slot);
}

// Before the join, a client reads when what the server queued for it is acknowledged:
// nothing waits, or more of it was acknowledged than ever before. (Its own messages do not
// count: a client can send without reading.)
void note_progress(Slot& slot, double now) {
    size_t w = waiting(slot.peer);
    uint64_t acked = slot.queued > w ? slot.queued - w : 0;
    if (w == 0 || acked > slot.acked_most) slot.progress_time = now;
    slot.acked_most = std::max(slot.acked_most, acked);
}

bool stalled(const Slot& slot, double now) {
    return now - slot.progress_time > STALL_TIMEOUT;
}

double match_clock(const Server& s) {
    return now_seconds() - s.start_time;
}

// Sends what the match said to whom it said it.
void flush(Server& s) {
    for (const Outgoing& o : s.match.out) {
        std::vector<uint8_t> bytes = packet_encode(PACKET_FROM_SERVER, o.packet);
        if (o.edit) map_feed_edit(s.feed, bytes);
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        bool sent = false;
        for (size_t i = 0; i < s.slots.size(); i++) {
            Slot& slot = s.slots[i];
            if (slot.state == SLOT_MAP_CACHED || slot.state == SLOT_MAP_STREAM) {
                if (o.edit) slot.pending_edits.push_back(bytes);
                continue;
            }
            if (slot.state != SLOT_LOBBY && slot.state != SLOT_PLAYING) continue;
            bool to = false;
            switch (o.to) {
            case TO_ALL:
                to = true;
                break;
            case TO_ONE:
                to = int(i) == o.id;
                break;
            case TO_OTHERS:
                to = int(i) != o.id;
                break;
            case TO_TEAM:
                to = slot.state == SLOT_PLAYING && s.match.players[i].team == o.team;
                break;
            }
            if (to && queue(slot, p)) sent = true;
        }
        if (!sent) enet_packet_destroy(p);
    }
    s.match.out.clear();
    s.match.map_edited = false; // the feed has the edits
}

// ---- Client messages ------------------------------------------------------------------------

struct Context {
    Server& s;
    Slot& slot;
    int id;
    bool playing() const { return slot.state == SLOT_PLAYING; }
};

void flood_kick(Context& c, FloodKind kind) {
    const FloodLimit& l = flood_limit(kind);
    client_log(c.s, c.slot.host, CLOG_CONNECTION, LOG_WARN, "%s sends %ss too fast: kicked",
               c.slot.address.c_str(), l.name);
    address_record(c.s, c.slot.host).kicked_until = now_seconds() + KICK_COOLDOWN;
    drop(c.s, c.slot, DISCONNECT_KICKED, l.kick_why);
}

// Counts the message against its limit: false when it is dropped or its sender kicked.
bool admit(Context& c, FloodKind kind) {
    double now = now_seconds();
    switch (flood_check(c.slot.flood, kind, now)) {
    case FLOOD_PASS:
        return true;
    case FLOOD_DROP:
        client_log(c.s, c.slot.host, CLOG_FLOOD, LOG_INFO, "Dropped a %s from %s: too many",
                   flood_limit(kind).name, c.slot.address.c_str());
        // A person typing or choosing too fast hears why, now and then.
        if ((kind == FLOOD_CHAT || kind == FLOOD_TEAM) &&
            (c.slot.state == SLOT_LOBBY || c.slot.state == SLOT_PLAYING) &&
            bucket_take(c.slot.told, Rate{0.2, 1}, now))
            send(c.slot, PacketChatMessage{uint8_t(c.id), CHAT_KIND_SYSTEM, "Too fast: not sent"});
        return false;
    case FLOOD_KICK:
        flood_kick(c, kind);
        return false;
    }
    return false;
}

// Takes one of the questions the server asked (see queue()).
bool take_question(Slot& slot) {
    if (slot.asked == 0) return false;
    slot.asked--;
    return true;
}

// A handshake answer the server is not waiting for (a second extension list, say) and did
// not ask for: only those count, so neither reconnecting nor answering is one.
void unexpected_answer(Context& c, bool asked) {
    if (!asked && flood_check(c.slot.flood, FLOOD_QUERY, now_seconds()) == FLOOD_KICK)
        flood_kick(c, FLOOD_QUERY);
}

void on(Context& c, const PacketHandshakeReturn& p) {
    bool asked = take_question(c.slot);
    if (c.slot.state != SLOT_HANDSHAKE) return unexpected_answer(c, asked);
    if (p.challenge.size() != 4 || memcmp(p.challenge.data(), c.slot.challenge, 4) != 0) {
        client_log(c.s, c.slot.host, CLOG_CONNECTION, LOG_WARN, "%s returned a wrong challenge",
                   c.slot.address.c_str());
        drop(c.s, c.slot, DISCONNECT_KICKED, "Bad handshake");
        return;
    }
    send(c.slot, PacketVersionGet{});
    send(c.slot, client_ext_info()); // the server speaks the same four extensions
    set_state(c.slot, SLOT_QUERIES);
}

// The answers count once, while the server waits for them.
void on(Context& c, const PacketVersionSend& p) {
    bool asked = take_question(c.slot);
    if (c.slot.state != SLOT_QUERIES || c.slot.version_seen) return unexpected_answer(c, asked);
    client_log(c.s, c.slot.host, CLOG_QUERY, LOG_INFO, "%s runs \"%s\" %d.%d.%d (client 0x%02X)",
               c.slot.address.c_str(), text_printable(p.text).c_str(), p.major, p.minor, p.revision,
               p.client);
    c.slot.version_seen = true;
}

void on(Context& c, const PacketExtInfo& p) {
    bool asked = take_question(c.slot);
    if (c.slot.state != SLOT_QUERIES || c.slot.ext_seen) return unexpected_answer(c, asked);
    c.slot.extensions.reset();
    for (const ExtensionEntry& e : p.extensions) {
        c.slot.extensions.set(e.id);
        client_log(c.s, c.slot.host, CLOG_EXTENSIONS, LOG_INFO,
                   "%s announces extension 0x%02X of version %d", c.slot.address.c_str(), e.id,
                   e.version);
    }
    c.slot.ext_seen = true;
}

void on(Context& c, const PacketMapCached& p) {
    bool question = take_question(c.slot);
    bool asked = c.slot.state == SLOT_MAP_CACHED;
    // A late "cached" still saves the rest of the download.
    if (p.cached == 1 && (asked || c.slot.state == SLOT_MAP_STREAM)) {
        client_log(c.s, c.slot.host, CLOG_QUERY, LOG_INFO, "%s has the map cached",
                   c.slot.address.c_str());
        finish_map(c.s, c.slot);
    } else if (p.cached != 1 && asked) {
        set_state(c.slot, SLOT_MAP_STREAM);
    } else {
        unexpected_answer(c, question);
    }
}

void on(Context& c, const PacketExistingPlayer& p) {
    Slot& slot = c.slot;
    if (slot.state != SLOT_LOBBY) {
        client_log(c.s, slot.host, CLOG_BAD, LOG_WARN, "Unexpected join from %s",
                   slot.address.c_str());
        return;
    }
    std::string name;
    switch (client_join(c.s.match, c.id, p, name)) {
    case CLIENT_JOIN_BAD_TEAM:
        client_log(c.s, slot.host, CLOG_CONNECTION, LOG_WARN,
                   "%s joins with team %d and weapon %d: kicked", slot.address.c_str(), p.team,
                   p.weapon);
        drop(c.s, slot, DISCONNECT_KICKED, "Bad team/weapon");
        return;
    case CLIENT_JOIN_BAD_NAME:
        client_log(c.s, slot.host, CLOG_CONNECTION, LOG_WARN,
                   "%s joins with a name kept for bots \"%s\"", slot.address.c_str(),
                   text_printable(p.name).c_str());
        drop(c.s, slot, DISCONNECT_INVALID_NAME, "Invalid name");
        return;
    case CLIENT_JOIN_FULL:
        // The reason went out as a chat line; the player may choose again.
        return;
    case CLIENT_JOIN_OK:
        break;
    }
    set_state(slot, SLOT_PLAYING);
    client_log(c.s, slot.host, CLOG_CONNECTION, LOG_INFO,
               "%s joins as %s (#%d) on team %d with weapon %d", slot.address.c_str(),
               text_printable(name).c_str(), c.id, p.team, p.weapon);
    if (c.s.config.hostile) {
        slot.hostile_on = true;
        slot.hostile_from = now_seconds() + HOSTILE_DELAY;
        hostile_start(slot.hostile, c.s.config.hostile_seed);
        log_warn("Hostile mode: sending malformed traffic to %s", text_printable(name).c_str());
    }
}

// Everything a joined player does is the match's to judge.
template <ClientRuled T> void on(Context& c, const T& p) {
    if (c.playing()) client_rules_apply(c.s.match, c.id, p);
}

template <class T> void on(Context& c, const T&) {
    log_debug("Ignored %s from %s", PacketTraits<T>::name, c.slot.address.c_str());
}

using ClientHandler = void (*)(Context& c, std::span<const uint8_t> payload);

// The dispatch table of client messages, filled from the protocol's message list.
const std::array<ClientHandler, 256>& client_handlers() {
    static const std::array<ClientHandler, 256> table = [] {
        std::array<ClientHandler, 256> t{};
        packet_for_each<PACKET_FROM_CLIENT>([&]<class T>() {
            t[PacketTraits<T>::id] = [](Context& c, std::span<const uint8_t> payload) {
                T m;
                // Decoding quietly: a bad message is logged here, through the gate.
                DecodeStatus st = packet_read(payload, m, false);
                if (st == DECODE_OK) {
                    constexpr FloodKind kind = flood_kind<T>();
                    if (kind == FLOOD_ANY || admit(c, kind)) on(c, m);
                } else if (st == DECODE_SHORT || st == DECODE_INVALID) {
                    client_log(c.s, c.slot.host, CLOG_BAD, LOG_WARN, "Dropped %s from %s: %s",
                               PacketTraits<T>::name, c.slot.address.c_str(),
                               st == DECODE_SHORT ? "shorter than its layout"
                                                  : "a value out of range");
                }
            };
        });
        return t;
    }();
    return table;
}

void handle_receive(Server& s, Slot& slot, const ENetPacket* packet) {
    std::span<const uint8_t> bytes(packet->data, packet->dataLength);
    Context c{s, slot, slot_index(s, slot)};
    if (flood_check(slot.flood, FLOOD_ANY, now_seconds()) == FLOOD_KICK) {
        flood_kick(c, FLOOD_ANY);
        return;
    }
    ClientHandler handler = bytes.empty() ? nullptr : client_handlers()[bytes[0]];
    if (!handler) {
        client_log(s, slot.host, CLOG_BAD, LOG_WARN, "Unknown message id %d (%zu bytes) from %s",
                   bytes.empty() ? -1 : bytes[0], bytes.size(), slot.address.c_str());
        return;
    }
    s.match.now = std::max(s.match.now, match_clock(s));
    if (slot.peer) s.match.players[c.id].lag = std::min(slot.peer->roundTripTime, 1000u) / 2000.0;
    handler(c, bytes.subspan(1));
    flush(s);
}

// ---- Connections ------------------------------------------------------------------------------

std::string peer_address(const ENetPeer* peer) {
    char host[64] = "?";
    enet_address_get_host_ip(&peer->address, host, sizeof host);
    return std::string(host) + ":" + std::to_string(peer->address.port);
}

int connections_from(const Server& s, uint32_t host) {
    int n = 0;
    for (const Slot& o : s.slots) n += o.peer && o.host == host;
    return n;
}

// `why` follows the peer's address in the log.
void refuse(Server& s, ENetPeer* peer, uint32_t reason, const char* why) {
    client_log(s, peer->address.host, CLOG_CONNECTION, LOG_INFO, "%s%s", peer_address(peer).c_str(),
               why);
    enet_peer_disconnect(peer, reason);
}

void handle_connect(Server& s, ENetPeer* peer, uint32_t data) {
    peer->data = nullptr;
    if (data != s.config.protocol) {
        char why[64];
        snprintf(why, sizeof why, " speaks protocol %u, not %u: disconnected", data,
                 s.config.protocol);
        refuse(s, peer, DISCONNECT_WRONG_PROTOCOL, why);
        return;
    }
    const uint32_t host = peer->address.host;
    if (now_seconds() < address_record(s, host).kicked_until) {
        refuse(s, peer, DISCONNECT_KICKED, ": kicked for a flood a moment ago");
        return;
    }
    if (s.config.max_per_address > 0 && connections_from(s, host) >= s.config.max_per_address) {
        refuse(s, peer, DISCONNECT_CONNECTION_LIMIT, ": too many connections from that address");
        return;
    }
    Slot* slot = nullptr;
    for (Slot& o : s.slots) {
        if (o.state == SLOT_FREE) {
            slot = &o;
            break;
        }
    }
    if (!slot) {
        // A bot makes room for a person.
        for (int i = int(s.slots.size()) - 1; i >= 0 && !slot; i--) {
            if (s.slots[i].state != SLOT_BOT) continue;
            log_info("%s leaves to make room", text_printable(s.match.players[i].name).c_str());
            match_leave(s.match, i);
            bots_forget(s.bots, i);
            flush(s);
            slot = &s.slots[i];
        }
    }
    if (!slot) {
        refuse(s, peer, DISCONNECT_SERVER_FULL, ": server full");
        return;
    }
    *slot = Slot{};
    slot->peer = peer;
    slot->host = host;
    slot->address = peer_address(peer);
    slot->flood = flood_carry_over(address_record(s, host).flood);
    peer->data = slot;
    for (uint8_t& b : slot->challenge) b = uint8_t(s.rng());
    client_log(s, host, CLOG_CONNECTION, LOG_INFO, "%s connected (slot %d)", slot->address.c_str(),
               slot_index(s, *slot));
    send(*slot, PacketHandshakeInit{{slot->challenge, slot->challenge + 4}});
    set_state(*slot, SLOT_HANDSHAKE);
}

void handle_disconnect(Server& s, ENetPeer* peer) {
    Slot* slot = static_cast<Slot*>(peer->data);
    peer->data = nullptr;
    if (!slot) return;
    int id = slot_index(s, *slot);
    bool was_playing = slot->state == SLOT_PLAYING;
    client_log(s, slot->host, CLOG_CONNECTION, LOG_INFO, "%s (%s) disconnected",
               slot->address.c_str(),
               was_playing ? text_printable(s.match.players[id].name).c_str() : "not joined");
    address_record(s, slot->host).flood = slot->flood;
    *slot = Slot{};
    s.match.now = std::max(s.match.now, match_clock(s));
    if (was_playing) match_leave(s.match, id); // what it carried drops; everyone hears
    flush(s);
}

// ENet peers without a slot (connection requests never completed, refused or dropped
// clients that never acknowledge) go after a few seconds instead of ENet's half minute.
void sweep_orphans(Server& s, double now) {
    for (size_t i = 0; i < s.host->peerCount; i++) {
        ENetPeer& p = s.host->peers[i];
        double& since = s.orphan_since[i];
        if (p.state == ENET_PEER_STATE_DISCONNECTED || p.data) {
            since = -1;
            continue;
        }
        if (since < 0) {
            since = now;
            continue;
        }
        if (now - since <= ORPHAN_TIMEOUT) continue;
        if (p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT)
            gated_line(s.half_open_log, LOG_GATE_SERVER, LOG_INFO, __FILE_NAME__, __LINE__,
                       "A connection request from %s was never completed",
                       peer_address(&p).c_str());
        enet_peer_reset(&p);
        since = -1;
    }
}

// ---- Periodic work ----------------------------------------------------------------------------

void send_world_updates(Server& s) {
    PacketWorldUpdate with_ids, by_slot;
    with_ids.with_ids = true;
    int last = -1;
    for (size_t i = 0; i < s.match.players.size(); i++) {
        if (!match_alive(s.match, int(i))) continue;
        const MatchPlayer& o = s.match.players[i];
        with_ids.entries.push_back(
            {uint8_t(i), match_wire_position(o), client_direction_to_wire(o.body.orientation)});
        last = int(i);
    }
    if (last < 0) return;
    by_slot.entries.resize(size_t(last) + 1);
    for (const WorldUpdateEntry& e : with_ids.entries) by_slot.entries[e.player_id] = e;
    std::vector<uint8_t> long_form = packet_encode(PACKET_FROM_SERVER, with_ids);
    std::vector<uint8_t> short_form = packet_encode(PACKET_FROM_SERVER, by_slot);
    for (Slot& o : s.slots) {
        if (o.state != SLOT_LOBBY && o.state != SLOT_PLAYING) continue;
        send_bytes(o, o.extensions.test(EXT_256_PLAYERS) ? long_form : short_form);
    }
}

void send_hostile(Server& s, Slot& slot) {
    HostileContext ctx{uint8_t(slot_index(s, slot)), s.feed.blob->zlib, s.feed.blob->crc};
    for (int i = 0; i < HOSTILE_CASES_PER_UPDATE; i++) {
        const char* name = "";
        HostileMessages msgs = hostile_next(slot.hostile, ctx, &name);
        log_debug("Hostile case %s (%zu messages)", name, msgs.size());
        for (const auto& m : msgs) {
            ENetPacket* p = enet_packet_create(m.data(), m.size(), ENET_PACKET_FLAG_RELIABLE);
            if (!queue(slot, p)) enet_packet_destroy(p);
        }
    }
}

// Bots come back: while fewer than --bots play, a free slot gets one, one a second, so
// the practice match fills again after people (or a burst of connections) leave.
void refill_bots(Server& s, double now) {
    if (now < s.next_bot) return;
    int bots = 0;
    for (const Slot& slot : s.slots) bots += slot.state == SLOT_BOT;
    if (bots >= s.config.bots) return;
    for (size_t i = 0; i < s.slots.size(); i++) {
        if (s.slots[i].state != SLOT_FREE) continue;
        s.next_bot = now + BOT_REFILL_INTERVAL;
        s.match.now = std::max(s.match.now, match_clock(s));
        if (!bots_join(s.bots, s.match, int(i))) return;
        s.slots[i] = Slot{};
        s.slots[i].state = SLOT_BOT;
        flush(s);
        return;
    }
}

// A client that has not come far enough in time goes: why (the kick's text) and what
// (for the log), or null.
struct Overdue {
    const char* why = nullptr;
    const char* what = nullptr;
};

Overdue overdue(Slot& slot, double now) {
    switch (slot.state) {
    case SLOT_HANDSHAKE:
        if (now - slot.state_time > HANDSHAKE_TIMEOUT)
            return {"No handshake", "did not answer the handshake"};
        break;
    case SLOT_MAP_STREAM:
        if (stalled(slot, now)) return {"Download stalled", "stopped reading the map"};
        if (now - slot.map_time > DOWNLOAD_TIMEOUT)
            return {"Slow download", "took too long over the map"};
        break;
    case SLOT_LOBBY:
        if (stalled(slot, now)) return {"Stopped reading", "stopped reading before joining"};
        if (now - slot.state_time > JOIN_TIMEOUT) return {"Join timed out", "did not join in time"};
        break;
    default:
        break;
    }
    return {};
}

void time_limits(Server& s, Slot& slot, double now) {
    Overdue o = overdue(slot, now);
    if (!o.why) return;
    client_log(s, slot.host, CLOG_CONNECTION, LOG_INFO, "%s %s: dropped", slot.address.c_str(),
               o.what);
    drop(s, slot, DISCONNECT_KICKED, o.why);
}

void tick(Server& s) {
    double now = now_seconds();
    map_feed_poll(s.feed, &s.map, now);
    for (Slot& slot : s.slots) {
        if (slot.peer && slot.state != SLOT_PLAYING) note_progress(slot, now);
        switch (slot.state) {
        case SLOT_QUERIES:
            if ((slot.version_seen && slot.ext_seen) || now - slot.state_time > QUERY_TIMEOUT)
                start_map(s, slot); // waits while the map is being made
            break;
        case SLOT_MAP_CACHED:
            if (now - slot.state_time > CACHED_TIMEOUT) set_state(slot, SLOT_MAP_STREAM);
            break;
        case SLOT_MAP_STREAM:
            stream_map(s, slot);
            break;
        default:
            break;
        }
        time_limits(s, slot, now);
    }
    if (!s.hold) {
        refill_bots(s, now);
        match_update(s.match, match_clock(s), {bots_step, &s.bots});
    }
    flush(s);
    if (now >= s.next_world_update) {
        // Keep ten a second on average; after a stall start afresh instead of bursting.
        s.next_world_update += WORLD_UPDATE_INTERVAL;
        if (s.next_world_update < now) s.next_world_update = now + WORLD_UPDATE_INTERVAL;
        send_world_updates(s);
        for (Slot& slot : s.slots) {
            // Only as fast as the client takes it: ENet's queue has no bound of its own.
            if (slot.state == SLOT_PLAYING && slot.hostile_on && now >= slot.hostile_from &&
                enet_list_size(&slot.peer->outgoingCommands) < HOSTILE_QUEUE_MAX)
                send_hostile(s, slot);
        }
    }
    sweep_orphans(s, now);
    int players = 0, bots = 0;
    for (const Slot& slot : s.slots) {
        players += slot.state == SLOT_PLAYING || slot.state == SLOT_BOT;
        bots += slot.state == SLOT_BOT;
    }
    s.info.players_current = players;
    s.info.bots = bots;
    services_poll(s.services, s.info, now);
}

std::string base_name(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vxl") == 0)
        name.resize(name.size() - 4);
    return name;
}

int intercept(ENetHost* host, ENetEvent*) {
    // "HELLO" on the game port is a ping; it never reaches the connection protocol.
    if (host->receivedDataLength == 5 && memcmp(host->receivedData, "HELLO", 5) == 0) {
        static char hi[] = "HI";
        ENetBuffer reply;
        reply.data = hi;
        reply.dataLength = 2;
        enet_socket_send(host->socket, &host->receivedAddress, &reply, 1);
        return 1;
    }
    return 0;
}

} // namespace

Server* server_create(const ServerConfig& config) {
    auto s = std::make_unique<Server>();
    s->config = config;
    s->rng.seed(std::random_device{}());
    s->slots.resize(size_t(std::clamp(config.max_players, 1, 256)));
    std::vector<uint8_t> vxl;
    if (!config.map_path.empty()) {
        // A 512 x 512 x 64 map cannot need more than about 70 MB.
        std::optional<std::string> data = file_try_load(config.map_path, 128u << 20);
        if (!data) {
            log_error("Cannot read the map %s", config.map_path.c_str());
            return nullptr;
        }
        if (!vxl_create(&s->map, 512, 512, 64, reinterpret_cast<const uint8_t*>(data->data()),
                        data->size())) {
            log_error("%s is not a 512 x 512 x 64 VXL map", config.map_path.c_str());
            vxl_free(&s->map);
            return nullptr;
        }
        s->map_name = base_name(config.map_path).substr(0, PROTOCOL_MAP_NAME_MAX);
        vxl.assign(data->begin(), data->end());
    } else {
        mapgen_build(&s->map, config.seed);
        s->map_name = "gen" + std::to_string(config.seed);
        vxl_encode(&s->map, vxl);
    }
    MatchConfig mc;
    mc.mode = config.mode;
    mc.respawn_time = config.respawn_time;
    mc.capture_limit = config.capture_limit;
    for (int team = 0; team < 2; team++)
        mc.spawn[team] = {config.spawn[team][0], config.spawn[team][1]};
    mc.server_name = config.name;
    match_init(s->match, &s->map, mc, s->slots.size(), s->rng());
    s->start_time = now_seconds();
    bots_init(s->bots, config.bot_seed ? uint32_t(config.bot_seed) : uint32_t(s->rng()));
    for (int i = 0, added = 0; i < int(s->slots.size()) && added < config.bots; i++) {
        if (!bots_join(s->bots, s->match, i)) break;
        s->slots[i].state = SLOT_BOT;
        added++;
    }
    s->match.out.clear(); // nobody is there to hear it yet
    s->match.map_edited = false;
    map_feed_start(s->feed, s->map_name, vxl);

    if (enet_initialize() != 0) {
        log_error("ENet cannot start");
        return nullptr;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (!config.bind.empty() && enet_address_set_host_ip(&address, config.bind.c_str()) != 0) {
        log_error("Bad bind address %s", config.bind.c_str());
        return nullptr;
    }
    address.port = config.port;
    // Room beyond the slots for connections on their way in or out (full and wrong-version
    // peers hear why), more than a flood of requests never completed fills before they go.
    size_t peers = std::min<size_t>(s->slots.size() + HOST_MARGIN, ENET_PROTOCOL_MAXIMUM_PEER_ID);
    s->host = enet_host_create(&address, peers, 1, 0, 0);
    if (!s->host) {
        log_error("Cannot listen on port %d", config.port);
        return nullptr;
    }
    // One address holds at most its own share of the peers (a few over its limit, so the
    // ones over it hear why).
    if (config.max_per_address > 0) s->host->duplicatePeers = size_t(config.max_per_address) + 4;
    s->orphan_since.assign(peers, -1);
    enet_host_compress_with_range_coder(s->host);
    // The largest message is a map chunk; clients send small ones. Hostile tests need room
    // for very long messages.
    s->host->maximumPacketSize = config.hostile ? 4 * 1024 * 1024 : 64 * 1024;
    s->host->maximumWaitingData = 256 * 1024;
    s->host->intercept = intercept;

    if (!services_open(s->services, config.bind, config.lan_port, config.http_port)) return nullptr;
    s->services.reply_fd = s->host->socket;
    s->info.name = config.name;
    s->info.game_mode = mode_name(config.mode);
    s->info.map = s->map_name;
    s->info.players_max = int(s->slots.size());
    s->info.game_port = s->host->address.port;
    s->info.news_png = news_tile(s->map);

    log_info("Serving %s (%s, %d slots, protocol %u) on port %d", config.name.c_str(),
             mode_name(config.mode), int(s->slots.size()), config.protocol, s->host->address.port);
    if (s->services.lan_port) log_info("LAN answers on port %d", s->services.lan_port);
    if (s->services.http_port) log_info("HTTP services on port %d", s->services.http_port);
    return s.release();
}

void server_destroy(Server* s) {
    if (!s) return;
    services_close(s->services);
    if (s->host) enet_host_destroy(s->host);
    vxl_free(&s->map);
    delete s;
}

void server_step(Server* s, int timeout_ms) {
    ENetEvent ev;
    int r = enet_host_service(s->host, &ev, enet_uint32(timeout_ms));
    while (r > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            handle_connect(*s, ev.peer, ev.data);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            handle_disconnect(*s, ev.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (Slot* slot = static_cast<Slot*>(ev.peer->data))
                handle_receive(*s, *slot, ev.packet);
            enet_packet_destroy(ev.packet);
            break;
        default:
            break;
        }
        r = enet_host_check_events(s->host, &ev);
    }
    tick(*s);
}

void server_request_stop() {
    g_stop = 1;
}

void server_run(Server* s) {
    while (!g_stop) server_step(s, 5);
    log_info("Shutting down");
    int open = 0;
    for (Slot& slot : s->slots) {
        if (slot.state != SLOT_FREE && slot.peer) {
            enet_peer_disconnect(slot.peer, DISCONNECT_SERVER_SHUTDOWN);
            open++;
        }
    }
    // Give the disconnects a moment to be acknowledged.
    double until = now_seconds() + 1.0;
    ENetEvent ev;
    while (open > 0 && now_seconds() < until) {
        if (enet_host_service(s->host, &ev, 20) > 0) {
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) open--;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
    }
    enet_host_flush(s->host);
    log_info("Server stopped");
}

const VxlMap* server_map(const Server* s) {
    return &s->map;
}

void server_hold_match(Server* s, bool hold) {
    s->hold = hold;
}

uint16_t server_game_port(const Server* s) {
    return s->host->address.port;
}
uint16_t server_lan_port(const Server* s) {
    return s->services.lan_port;
}
uint16_t server_http_port(const Server* s) {
    return s->services.http_port;
}
