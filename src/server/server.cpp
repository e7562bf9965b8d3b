#include "server/server.h"

#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "net/protocol.h"
#include "server/blocks.h"
#include "server/bots.h"
#include "server/client_rules.h"
#include "server/hostile.h"
#include "server/match.h"
#include "server/services.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <enet/enet.h>
#include <libdeflate.h>
#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr size_t MAP_CHUNK_SIZE = 8192;
constexpr size_t MAP_STREAM_BUDGET = 64 * 1024; // bytes per client per loop pass
constexpr double QUERY_TIMEOUT = 2.0;           // waiting for version and extension answers
constexpr double CACHED_TIMEOUT = 2.0;          // waiting for PacketMapCached
constexpr double HANDSHAKE_TIMEOUT = 10.0;      // a silent peer must not hold a slot
constexpr double WORLD_UPDATE_INTERVAL = 0.1;
constexpr int HOSTILE_CASES_PER_UPDATE = 8;
constexpr size_t HOSTILE_QUEUE_MAX = 512; // ENet commands (fragments) waiting to go out
// A map start in the stream undoes a join the client has not handled yet.
constexpr double HOSTILE_DELAY = 0.5;

volatile sig_atomic_t g_stop = 0;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

struct MapBlob {
    std::vector<uint8_t> zlib;
    uint32_t crc = 0;
};

struct Slot {
    SlotState state = SLOT_FREE;
    ENetPeer* peer = nullptr;
    std::string address;
    double state_time = 0;
    uint8_t challenge[4] = {};
    bool version_seen = false;
    bool ext_seen = false;
    std::bitset<256> extensions;
    std::shared_ptr<const MapBlob> map;
    size_t map_offset = 0;
    // Edits made while this client downloads the older map, sent once it has the state.
    std::vector<std::vector<uint8_t>> pending_edits;
    // The player is the match's (Server::match.players, same index).
    // Warnings about this client's messages: a bucket of 20, refilled by 10 a second.
    double warn_tokens = 20;
    double warn_time = 0;
    bool warn_muted = false;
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
    std::shared_ptr<const MapBlob> blob; // the current map, compressed; null after edits
    // The map file as read, sent as it is (and its CRC announced) until the first edit, so
    // the CRC matches the file players may have in their cache.
    std::vector<uint8_t> file_bytes;
    std::vector<Slot> slots;
    std::mt19937_64 rng;
    double next_world_update = 0;
    Services services;
    ServiceInfo info;
    Match match;
    Bots bots;
    double start_time = 0; // the match clock counts from here
    std::atomic<bool> hold{false};
};

namespace {

const char* mode_name(uint8_t mode) {
    return mode == MODE_TC ? "tc" : "ctf";
}

int slot_index(const Server& s, const Slot& slot) {
    return int(&slot - s.slots.data());
}

void set_state(Slot& slot, SlotState st) {
    slot.state = st;
    slot.state_time = now_seconds();
}

// ---- Sending ------------------------------------------------------------------------------

void send_bytes(Slot& slot, const std::vector<uint8_t>& bytes) {
    if (!slot.peer) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(slot.peer, 0, p) != 0) enet_packet_destroy(p);
}

void send(Slot& slot, const Packet& packet) {
    send_bytes(slot, packet_encode(PACKET_FROM_SERVER, packet));
}

// ---- The map ------------------------------------------------------------------------------

std::shared_ptr<const MapBlob> current_map(Server& s) {
    if (s.blob) return s.blob;
    auto blob = std::make_shared<MapBlob>();
    std::vector<uint8_t> vxl;
    if (!s.file_bytes.empty())
        vxl = s.file_bytes;
    else
        vxl_encode(&s.map, vxl);
    blob->crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if (!c) CW_ALLOC_FAILED();
    blob->zlib.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
    size_t n =
        libdeflate_zlib_compress(c, vxl.data(), vxl.size(), blob->zlib.data(), blob->zlib.size());
    libdeflate_free_compressor(c);
    blob->zlib.resize(n);
    log_info("Map %s: %zu bytes, %zu compressed, crc32 0x%08X", s.map_name.c_str(), vxl.size(), n,
             blob->crc);
    s.blob = blob;
    return blob;
}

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

void start_map(Server& s, Slot& slot) {
    slot.map = current_map(s);
    slot.map_offset = 0;
    PacketMapStart start;
    start.size = uint32_t(slot.map->zlib.size());
    if (!s.config.short_map_start) {
        start.has_crc = true;
        start.crc = slot.map->crc;
        start.name = s.map_name;
    }
    send(slot, start);
    set_state(slot, start.has_crc ? SLOT_MAP_CACHED : SLOT_MAP_STREAM);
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

void stream_map(Server& s, Slot& slot) {
    size_t budget = MAP_STREAM_BUDGET;
    const std::vector<uint8_t>& z = slot.map->zlib;
    while (slot.map_offset < z.size() && budget > 0) {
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

// Clients that speak the kick-reason extension show `why` (16 bytes at most) instead of
// the reason's own text. Queued messages still go out first.
void kick(Slot& slot, uint32_t reason, const char* why) {
    if (!slot.peer) return;
    if (slot.extensions.test(EXT_KICK_REASON))
        send(slot, PacketChatMessage{255, CHAT_KIND_SYSTEM, why});
    enet_peer_disconnect_later(slot.peer, reason);
}

// A client sending garbage must not flood the console.
bool may_warn(Slot& slot) {
    double now = now_seconds();
    slot.warn_tokens = std::min(20.0, slot.warn_tokens + (now - slot.warn_time) * 10);
    slot.warn_time = now;
    if (slot.warn_tokens >= 1) {
        slot.warn_tokens -= 1;
        slot.warn_muted = false;
        return true;
    }
    if (!slot.warn_muted) log_warn("Further warnings about %s muted for now", slot.address.c_str());
    slot.warn_muted = true;
    return false;
}

double match_clock(const Server& s) {
    return now_seconds() - s.start_time;
}

// Sends what the match said to whom it said it.
void flush(Server& s) {
    for (const Outgoing& o : s.match.out) {
        std::vector<uint8_t> bytes = packet_encode(PACKET_FROM_SERVER, o.packet);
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
            if (to && enet_peer_send(slot.peer, 0, p) == 0) sent = true;
        }
        if (!sent) enet_packet_destroy(p);
    }
    s.match.out.clear();
    if (s.match.map_edited) {
        // The next joiner gets the edited map, encoded afresh.
        s.blob.reset();
        s.file_bytes.clear();
        s.match.map_edited = false;
    }
}

// ---- Client messages ------------------------------------------------------------------------

struct Context {
    Server& s;
    Slot& slot;
    int id;
    bool playing() const { return slot.state == SLOT_PLAYING; }
};

void on(Context& c, const PacketHandshakeReturn& p) {
    if (c.slot.state != SLOT_HANDSHAKE) return;
    if (p.challenge.size() != 4 || memcmp(p.challenge.data(), c.slot.challenge, 4) != 0) {
        log_warn("%s returned a wrong challenge", c.slot.address.c_str());
        kick(c.slot, DISCONNECT_KICKED, "Bad handshake");
        return;
    }
    send(c.slot, PacketVersionGet{});
    send(c.slot, client_ext_info()); // the server speaks the same four extensions
    set_state(c.slot, SLOT_QUERIES);
}

void on(Context& c, const PacketVersionSend& p) {
    log_info("%s runs \"%s\" %d.%d.%d (client 0x%02X)", c.slot.address.c_str(),
             text_printable(p.text).c_str(), p.major, p.minor, p.revision, p.client);
    c.slot.version_seen = true;
}

void on(Context& c, const PacketExtInfo& p) {
    c.slot.extensions.reset();
    for (const ExtensionEntry& e : p.extensions) {
        c.slot.extensions.set(e.id);
        log_info("%s announces extension 0x%02X of version %d", c.slot.address.c_str(), e.id,
                 e.version);
    }
    c.slot.ext_seen = true;
}

void on(Context& c, const PacketMapCached& p) {
    if (c.slot.state == SLOT_MAP_CACHED || c.slot.state == SLOT_MAP_STREAM) {
        if (p.cached == 1) {
            log_info("%s has the map cached", c.slot.address.c_str());
            finish_map(c.s, c.slot);
        } else {
            set_state(c.slot, SLOT_MAP_STREAM);
        }
    }
}

void on(Context& c, const PacketExistingPlayer& p) {
    Slot& slot = c.slot;
    if (slot.state != SLOT_LOBBY) {
        if (may_warn(slot)) log_warn("Unexpected join from %s", slot.address.c_str());
        return;
    }
    std::string name;
    switch (client_join(c.s.match, c.id, p, name)) {
    case CLIENT_JOIN_BAD_TEAM:
        log_warn("%s joins with team %d and weapon %d: kicked", slot.address.c_str(), p.team,
                 p.weapon);
        kick(slot, DISCONNECT_KICKED, "Bad team/weapon");
        return;
    case CLIENT_JOIN_BAD_NAME:
        log_warn("%s joins with an invalid name \"%s\"", slot.address.c_str(),
                 text_printable(p.name).c_str());
        kick(slot, DISCONNECT_INVALID_NAME, "Invalid name");
        return;
    case CLIENT_JOIN_FULL:
        // The reason went out as a chat line; the player may choose again.
        return;
    case CLIENT_JOIN_OK:
        break;
    }
    set_state(slot, SLOT_PLAYING);
    log_info("%s joins as %s (#%d) on team %d with weapon %d", slot.address.c_str(),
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
                // Decoding quietly first: a warning is only spent on a message that is bad.
                DecodeStatus st = packet_read(payload, m, false);
                if (st == DECODE_OK) {
                    on(c, m);
                } else if ((st == DECODE_SHORT || st == DECODE_INVALID) && may_warn(c.slot)) {
                    packet_warn(*packet_info(PACKET_FROM_CLIENT, PacketTraits<T>::id), st,
                                payload.size());
                }
            };
        });
        return t;
    }();
    return table;
}

void handle_receive(Server& s, Slot& slot, const ENetPacket* packet) {
    std::span<const uint8_t> bytes(packet->data, packet->dataLength);
    ClientHandler handler = bytes.empty() ? nullptr : client_handlers()[bytes[0]];
    if (!handler) {
        if (may_warn(slot))
            log_warn("Unknown message id %d (%zu bytes) from %s", bytes.empty() ? -1 : bytes[0],
                     bytes.size(), slot.address.c_str());
        return;
    }
    Context c{s, slot, slot_index(s, slot)};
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

void handle_connect(Server& s, ENetPeer* peer, uint32_t data) {
    std::string address = peer_address(peer);
    peer->data = nullptr;
    if (data != s.config.protocol) {
        log_info("%s speaks protocol %u, not %u: disconnected", address.c_str(), data,
                 s.config.protocol);
        enet_peer_disconnect(peer, DISCONNECT_WRONG_PROTOCOL);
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
        log_info("%s: server full", address.c_str());
        enet_peer_disconnect(peer, DISCONNECT_SERVER_FULL);
        return;
    }
    *slot = Slot{};
    slot->warn_time = now_seconds();
    slot->peer = peer;
    slot->address = address;
    peer->data = slot;
    for (uint8_t& b : slot->challenge) b = uint8_t(s.rng());
    log_info("%s connected (slot %d)", address.c_str(), slot_index(s, *slot));
    send(*slot, PacketHandshakeInit{{slot->challenge, slot->challenge + 4}});
    set_state(*slot, SLOT_HANDSHAKE);
}

void handle_disconnect(Server& s, ENetPeer* peer) {
    Slot* slot = static_cast<Slot*>(peer->data);
    peer->data = nullptr;
    if (!slot) return;
    int id = slot_index(s, *slot);
    bool was_playing = slot->state == SLOT_PLAYING;
    log_info("%s (%s) disconnected", slot->address.c_str(),
             was_playing ? text_printable(s.match.players[id].name).c_str() : "not joined");
    *slot = Slot{};
    s.match.now = std::max(s.match.now, match_clock(s));
    if (was_playing) match_leave(s.match, id); // what it carried drops; everyone hears
    flush(s);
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
    std::shared_ptr<const MapBlob> map = current_map(s);
    HostileContext ctx{uint8_t(slot_index(s, slot)), map->zlib, map->crc};
    for (int i = 0; i < HOSTILE_CASES_PER_UPDATE; i++) {
        const char* name = "";
        HostileMessages msgs = hostile_next(slot.hostile, ctx, &name);
        log_debug("Hostile case %s (%zu messages)", name, msgs.size());
        for (const auto& m : msgs) {
            ENetPacket* p = enet_packet_create(m.data(), m.size(), ENET_PACKET_FLAG_RELIABLE);
            if (enet_peer_send(slot.peer, 0, p) != 0) enet_packet_destroy(p);
        }
    }
}

void tick(Server& s) {
    double now = now_seconds();
    for (Slot& slot : s.slots) {
        switch (slot.state) {
        case SLOT_HANDSHAKE:
            if (now - slot.state_time > HANDSHAKE_TIMEOUT) {
                log_warn("%s did not answer the handshake", slot.address.c_str());
                kick(slot, DISCONNECT_KICKED, "No handshake");
                set_state(slot, SLOT_HANDSHAKE); // asks again only if ENet never ends it
            }
            break;
        case SLOT_QUERIES:
            if ((slot.version_seen && slot.ext_seen) || now - slot.state_time > QUERY_TIMEOUT)
                start_map(s, slot);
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
    }
    if (!s.hold) match_update(s.match, match_clock(s), {bots_step, &s.bots});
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
        s->file_bytes.assign(data->begin(), data->end());
    } else {
        mapgen_build(&s->map, config.seed);
        s->map_name = "gen" + std::to_string(config.seed);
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
    current_map(*s);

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
    // Room for a few connections beyond the slots, so full and wrong-version peers hear why.
    s->host = enet_host_create(&address, s->slots.size() + 8, 1, 0, 0);
    if (!s->host) {
        log_error("Cannot listen on port %d", config.port);
        return nullptr;
    }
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
