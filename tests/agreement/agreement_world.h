// The agreement cases' world: one fixture map held twice (the server's store and the
// client's live map), the server's match in this process, and the link between them with
// a one-way lag, carrying the real message bytes both ways. The client's own modules run
// as the program runs them; the server's match judges what arrives.
#pragma once

#include "game/camera.h"
#include "game/grenades.h"
#include "game/live_map.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "net/protocol.h"
#include "server/client_rules.h"
#include "server/flood.h"
#include "server/match.h"
#include "session/handlers.h"
#include "session/network.h"
#include "session/seams.h"
#include "world/map.h"
#include "world/vxl.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace agreement {

// The fixture, in game cells: a plateau (top face at height 58) east of x = 200 with a
// shaft down to height 10, and a lowland (top face at height 2) west of it.
constexpr int PLATEAU_X = 200;
constexpr int PLATEAU_TOP = 58;
constexpr int LOWLAND_TOP = 2;
constexpr int SHAFT_X0 = 260, SHAFT_X1 = 263, SHAFT_Z0 = 100, SHAFT_Z1 = 103;
constexpr int SHAFT_BOTTOM = 10;

// A standing player's position (and physics eye) on a top face at height h.
inline float standing(int top) {
    return float(top) + 1.25f;
}

inline bool fixture_solid(int x, int y, int z) {
    if (x < PLATEAU_X) return y < LOWLAND_TOP;
    if (x >= SHAFT_X0 && x <= SHAFT_X1 && z >= SHAFT_Z0 && z <= SHAFT_Z1) return y < SHAFT_BOTTOM;
    return y < PLATEAU_TOP;
}
// Every block its own colour (store form), so a picked colour tells which block it was.
inline uint32_t fixture_colour(int x, int y, int z) {
    return uint32_t((x * 7) & 0xFF) << 16 | uint32_t((z * 5) & 0xFF) << 8 | uint32_t(40 + y);
}

struct Arrival {
    double at;
    std::vector<uint8_t> bytes;
};

struct ServerBlast {
    glm::vec3 pos; // game frame, where the client's grenade list keeps it
};

// What one run saw, for the table.
struct Figures {
    long refusals = 0;
    long hits_sent = 0;    // PacketHit the client sent
    long hits_applied = 0; // hits the server applied
    long hits_shown = 0;   // hit sounds the client played on players
    long edits_sent = 0;   // block actions and lines the client sent
    long edits_applied = 0;
    int blocks_client = 0, blocks_server = 0;
    int magazine_client = 0, magazine_server = 0;
    int grenades_client = 0, grenades_server = 0;
    std::vector<glm::vec3> client_blasts, server_blasts;
    int cells_differ = 0; // cells of the arena the two maps disagree on
};

struct World {
    VxlMap server_map{};
    Match m;
    NetHandler handlers[256] = {};
    double lag = 0;
    double now = 0;
    std::deque<Arrival> up, down;             // client to server, server to client
    std::vector<std::vector<uint8_t>> outbox; // the client's messages since its last update
    FloodGuard flood;                         // the server's rate limits on the client's messages
    Figures fig;
};
inline World* g_world = nullptr;

// The fixture as map bytes, made once: each run loads both maps from them.
inline const std::vector<uint8_t>& fixture_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint32_t> bits(vxl_word_count(512, 512, 64), 0);
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 512; z++)
                for (int y = 0; y < 64; y++)
                    if (fixture_solid(x, y, z)) {
                        // Store: bit (63 - y) + 64 * (x + 512 * z).
                        size_t bit = size_t(63 - y) + 64 * (size_t(x) + 512 * size_t(z));
                        bits[bit / 32] |= 1u << (bit % 32);
                    }
        auto colour = [](void*, int x, int y, int z) -> uint32_t {
            return fixture_colour(x, 63 - z, y);
        };
        VxlMap map{};
        vxl_create_from_solid(&map, 512, 512, 64, bits, colour, nullptr);
        std::vector<uint8_t> out;
        vxl_encode(&map, out);
        vxl_free(&map);
        return out;
    }();
    return bytes;
}

inline void build_maps(World& w) {
    const std::vector<uint8_t>& bytes = fixture_bytes();
    vxl_create(&w.server_map, 512, 512, 64, bytes.data(), bytes.size());
    map_init();
    map_replace(bytes.data(), bytes.size());
    map_damage().clear();
}

// The server's view of one client message, arriving at `t`. A message past the server's
// rate limits counts as refused.
inline void server_receive(World& w, const std::vector<uint8_t>& bytes, double t) {
    Packet p;
    if (packet_decode(PACKET_FROM_CLIENT, bytes, p) != DECODE_OK) return;
    if (flood_check(w.flood, FLOOD_ANY, t) != FLOOD_PASS) {
        w.fig.refusals++;
        return;
    }
    std::visit(
        [&](const auto& msg) {
            using T = std::decay_t<decltype(msg)>;
            constexpr FloodKind kind = flood_kind<T>();
            if (kind != FLOOD_ANY && flood_check(w.flood, kind, t) != FLOOD_PASS) {
                w.fig.refusals++;
                return;
            }
            if constexpr (ClientRuled<T>) {
                if constexpr (std::is_same_v<T, PacketHit>) w.fig.hits_sent++;
                if constexpr (std::is_same_v<T, PacketBlockAction> ||
                              std::is_same_v<T, PacketBlockLine>)
                    w.fig.edits_sent++;
                client_rules_apply(w.m, 0, msg);
            }
        },
        p);
}

inline bool audience_has_client(const Outgoing& o, const Match& m) {
    switch (o.to) {
    case TO_ALL:
        return true;
    case TO_ONE:
        return o.id == 0;
    case TO_OTHERS:
        return o.id != 0;
    case TO_TEAM:
        return o.team == m.players[0].team;
    }
    return false;
}

// The server runs up to `t`, takes what arrived by then, and sends what it says.
inline void server_run(World& w, double t) {
    while (w.m.stepped + MATCH_STEP <= t) {
        size_t live = w.m.grenades.size();
        std::vector<glm::vec3> was;
        for (const ServerGrenade& g : w.m.grenades) was.push_back(g.flight.pos);
        std::vector<double> created;
        for (const ServerGrenade& g : w.m.grenades) created.push_back(g.created);
        // A hit that came a moment ahead of its shot counts in the step that fires it.
        long hits = w.m.counts.hits;
        match_update(w.m, w.m.stepped + MATCH_STEP);
        w.fig.hits_applied += w.m.counts.hits - hits;
        // A grenade goes off before it flies: it left from where it was.
        for (size_t i = 0; i < live; i++) {
            bool kept = false;
            for (const ServerGrenade& g : w.m.grenades) kept = kept || g.created == created[i];
            if (!kept) w.fig.server_blasts.push_back(was[i]);
        }
    }
    w.m.now = std::max(w.m.now, t);
    while (!w.up.empty() && w.up.front().at <= t) {
        long hits = w.m.counts.hits, edits = w.m.counts.edits;
        server_receive(w, w.up.front().bytes, w.up.front().at);
        w.fig.hits_applied += w.m.counts.hits - hits;
        w.fig.edits_applied += w.m.counts.edits - edits;
        w.up.pop_front();
    }
    for (const Outgoing& o : w.m.out)
        if (audience_has_client(o, w.m))
            w.down.push_back({t + w.lag, packet_encode(PACKET_FROM_SERVER, o.packet)});
    w.m.out.clear();
}

// The client's network update: what arrived is dispatched, what the frame made leaves.
inline void client_network(World& w, double t) {
    while (!w.down.empty() && w.down.front().at <= t) {
        const std::vector<uint8_t>& b = w.down.front().bytes;
        if (!b.empty() && w.handlers[b[0]]) w.handlers[b[0]](game, b.data() + 1, b.size() - 1);
        w.down.pop_front();
    }
    NetLocalState local;
    if (network_local_from_players(&local) && local.alive) network_send_changes(local, t);
    for (auto& bytes : w.outbox) w.up.push_back({t + w.lag, std::move(bytes)});
    w.outbox.clear();
}

} // namespace agreement
