// A run of messages from clients through the server's decode and its rules, against a
// small running match. The first byte picks the mode; then each message is a sender byte
// (the slot in the low three bits, the ticks the match runs first in the rest), a length
// byte and the message, id byte first. A slot joins with PacketExistingPlayer as a client
// in the lobby does. Whatever the match sends must decode as a client reads it, and the
// players' counters stay within the game's bounds. The map is a hilly 512 x 512 x 64 one;
// only the chunks an input edited are put back.
#include "fuzz.h"
#include "net/protocol.h"
#include "rules/block_line.h"
#include "server/client_rules.h"
#include "server/match.h"
#include "vxl_same.h"
#include "world/vxl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int SLOTS = 8;
constexpr int GROUND = 50; // the lowest surface, wire z

VxlMap pristine{};
VxlMap map{};
Match start[2]; // capture the intel, territory control
Match match;
std::vector<uint8_t> dirty; // by chunk of `map`: to put back
std::vector<size_t> edited; // those chunks

int surface(int x, int y) {
    // Terraces of 16 x 16 columns, one to four cells above the lowest.
    return GROUND - 1 - (x / 16 + y / 16) % 4;
}

void build_map() {
    std::vector<uint32_t> bits(vxl_word_count(512, 512, 64), 0);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = surface(x, y); z < 64; z++) {
                size_t bit = size_t(z) + 64 * (size_t(x) + 512 * size_t(y));
                bits[bit / 32] |= 1u << (bit % 32);
            }
    auto colour = [](void*, int x, int y, int z) -> uint32_t {
        return uint32_t(0x406020 + x + (y << 8) + z);
    };
    FUZZ_CHECK(vxl_create_from_solid(&pristine, 512, 512, 64, bits, colour, nullptr));
    FUZZ_CHECK(vxl_create_from_solid(&map, 512, 512, 64, bits, colour, nullptr));
    dirty.assign(size_t(vxl_chunks_x(&map)) * size_t(vxl_chunks_y(&map)), 0);
}

void mark(int x, int y) {
    if (x < -2 || y < -2 || x > map.width + 1 || y > map.height + 1) return;
    // Neighbours wrap at the edges: an edit at x = 0 bares a colour at x = 511.
    x = (x + map.width) % map.width;
    y = (y + map.height) % map.height;
    size_t i = size_t(y / 16) * size_t(vxl_chunks_x(&map)) + size_t(x / 16);
    if (!dirty[i]) edited.push_back(i);
    dirty[i] = 1;
}

// An edit reaches one cell around each cell it changes (a block hides or bares its
// neighbours' colours); a group that falls was built by earlier edits of the same input
// (the terraces stand on the bottom layer).
void mark_around(int x, int y) {
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) mark(x + dx, y + dy);
}

void mark_edit(const Packet& packet) {
    if (auto* a = std::get_if<PacketBlockAction>(&packet)) {
        // A grenade's cube reaches one column further.
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) mark_around(a->x + dx, a->y + dy);
    } else if (auto* l = std::get_if<PacketBlockLine>(&packet)) {
        BlockLineCells cells;
        int n = block_line_walk(l->start, l->end, cells);
        for (int i = 0; i < n; i++) mark_around(cells[i].x, cells[i].y);
    } else {
        FUZZ_CHECK(!"an edit that is neither a block action nor a line");
    }
}

void put_back() {
    const int cw = vxl_chunks_x(&map);
    for (size_t i : edited) {
        dirty[i] = 0;
        const VxlChunk& from = pristine.chunks[i];
        VxlChunk& to = map.chunks[i];
        if (to.capacity < from.count) {
            void* p = realloc(to.entries, from.capacity * sizeof(VxlBlock));
            FUZZ_CHECK(p);
            to.entries = static_cast<VxlBlock*>(p);
            to.capacity = from.capacity;
        }
        memcpy(to.entries, from.entries, from.count * sizeof(VxlBlock));
        to.count = from.count;
        int cx = int(i) % cw * 16, cy = int(i) / cw * 16;
        for (int y = cy; y < cy + 16; y++) {
            size_t word = (size_t(cx) + 512 * size_t(y)) * 2; // 64 cells: two words a column
            memcpy(map.solid + word, pristine.solid + word, 32 * sizeof(uint32_t));
        }
    }
    edited.clear();
}

// What a client reads of what the server says, and the players' counters.
void check_out() {
    for (const Outgoing& o : match.out) {
        std::vector<uint8_t> bytes = packet_encode(PACKET_FROM_SERVER, o.packet);
        Packet back;
        FUZZ_CHECK(packet_decode(PACKET_FROM_SERVER, bytes, back, false) == DECODE_OK);
        if (o.edit) mark_edit(o.packet);
    }
    match.out.clear();
    match.map_edited = false;
    for (const MatchPlayer& p : match.players) {
        if (!p.joined) continue;
        FUZZ_CHECK(p.health >= 0 && p.health <= 100);
        FUZZ_CHECK(p.blocks >= 0 && p.blocks <= 50);
        FUZZ_CHECK(p.grenades >= 0 && p.grenades <= 3);
        FUZZ_CHECK(p.tool <= TOOL_GRENADE && p.weapon <= WEAPON_SHOTGUN);
        FUZZ_CHECK(p.team >= TEAM_SPECTATOR && p.team <= TEAM_SECOND);
        const glm::vec3& b = p.body.pos;
        FUZZ_CHECK(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z));
        const glm::vec3& o = p.body.orientation;
        FUZZ_CHECK(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z));
    }
    for (const ServerGrenade& g : match.grenades)
        FUZZ_CHECK(std::isfinite(g.flight.pos.x) && std::isfinite(g.flight.pos.y) &&
                   std::isfinite(g.flight.pos.z));
}

void handle(int id, std::span<const uint8_t> message) {
    Packet packet;
    if (packet_decode(PACKET_FROM_CLIENT, message, packet, false) != DECODE_OK) return;
    std::visit(
        [&]<class T>(const T& p) {
            if constexpr (std::is_same_v<T, PacketExistingPlayer>) {
                // Only a slot in the lobby may join; the server's join checks decide.
                if (match.players[id].joined) return;
                std::string name;
                ClientJoin r = client_join(match, id, p, name);
                if (r == CLIENT_JOIN_OK) {
                    // Spawns are far apart, and a position is taken only near the
                    // server's own: the slots stand ten apart on one row, within reach.
                    const float x = 100.5f + 10 * id;
                    match_place(match, id, {x, 100.5f, float(surface(int(x), 100)) - 2.255f});
                    FUZZ_CHECK(match.players[id].joined && match.players[id].name == name);
                    FUZZ_CHECK(!name.empty() && name.size() <= 15);
                    for (int o = 0; o < SLOTS; o++)
                        if (o != id && match.players[o].joined)
                            FUZZ_CHECK(match.players[o].name != name);
                }
            } else if constexpr (ClientRuled<T>) {
                if (match.players[id].joined) client_rules_apply(match, id, p);
            }
        },
        packet);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    build_map();
    for (int mode = 0; mode < 2; mode++) {
        MatchConfig c;
        c.mode = uint8_t(mode);
        c.respawn_time = 1;
        c.capture_limit = 2;
        match_init(start[mode], &map, c, SLOTS, 7);
        start[mode].out.clear();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    match = start[data[0] & 1];
    size_t at = 1;
    while (size - at >= 2) {
        int id = data[at] & (SLOTS - 1);
        int ticks = data[at] >> 3;
        size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        at += 2;
        if (ticks > 0) {
            // A tick is a step of the match: up to half a second passes per message, so
            // the input spends its time on messages rather than on the simulation.
            match_update(match, match.now + ticks * MATCH_STEP);
            check_out();
        }
        // A copy of its own size: a read past the message is a finding.
        std::vector<uint8_t> message(data + at, data + at + length);
        handle(id, message);
        check_out();
        at += length;
    }
    put_back();
    static unsigned inputs = 0;
    if (++inputs % 4096 == 0) FUZZ_CHECK(vxl_same(map, pristine));
    return 0;
}
