/*
 * Builds batches of malformed, extreme and out-of-order server messages to feed to a client.
 * hostile_start seeds the generator in a HostileStream; each hostile_next then takes the next
 * entry of a shuffled order over CASES and runs its builder with that generator and the caller's
 * context. Builders encode packet structs through enc, or put bytes together by hand where the
 * contents must contradict themselves. Random choices all come from the stream's generator, so
 * within one build the same seed and contexts repeat the same messages; adding or moving a draw
 * changes what follows it.
 */
#include "server/hostile.h"

#include "net/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Bytes = std::vector<uint8_t>;
using Rng = std::mt19937_64;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Encodes in the server's direction, since these messages play the server's part.
Bytes enc(const Packet& p) {
    return packet_encode(PACKET_FROM_SERVER, p);
}

// `n` counts the payload alone: the result has n + 1 bytes with the id in front, and n = 0 gives a
// bare id.
Bytes random_bytes(Rng& rng, uint8_t id, size_t n) {
    Bytes b(n + 1);
    b[0] = id;
    for (size_t i = 1; i <= n; i++) b[i] = uint8_t(rng());
    return b;
}

// Not every value is non-finite. 1e30 passes a finiteness check, yet its square overflows a float
// to infinity; the smallest denormal squares to zero, so a length taken from it can end as a
// divisor of zero.
float bad_float(Rng& rng) {
    const float values[] = {NaN,   INF,    -INF,
                            1e30f, -1e30f, std::numeric_limits<float>::denorm_min()};
    return values[rng() % 6];
}

WireVec3 bad_vec(Rng& rng) {
    return {bad_float(rng), bad_float(rng), bad_float(rng)};
}

// A player id at 0, at the top of the range, or somewhere past any used slot.
uint8_t edge_id(Rng& rng, const HostileContext& ctx) {
    // The client's own id is in the list, so some draws hit the local player's slot.
    const uint8_t ids[] = {0, 31, 32, 254, 255, ctx.player_id};
    return ids[rng() % 6];
}

// Ids a server sends and ids it never sends: everything the client can be handed.
std::vector<uint8_t> all_ids() {
    std::vector<uint8_t> ids;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int id = 0; id < 256; id++) ids.push_back(uint8_t(id));
    return ids;
}

// Cuts the compressed map into chunk messages in stream order, each an id byte and up to `piece`
// bytes. 20000 bytes at 8192 give payloads of 8192, 8192 and 3616. Empty input gives no messages,
// so no chunk has an empty payload; corrupt_stream relies on that. `piece` must not be zero, or
// the loop would stand still.
std::vector<Bytes> chunks_of(std::span<const uint8_t> z, size_t piece) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < z.size(); at += piece) {
        Bytes m{PACKET_MAP_CHUNK};
        size_t n = std::min(piece, z.size() - at);
        m.insert(m.end(), z.begin() + long(at), z.begin() + long(at + n));
        out.push_back(std::move(m));
    }
    return out;
}

// The long form of the map start, with CRC and name. `size` is the compressed size, as the callers
// pass it.
Bytes map_start(uint32_t size, uint32_t crc, const std::string& name) {
    return enc(PacketMapStart{size, true, crc, name});
}

// A plain state message. The stream cases send it after their chunks, so the client is told to go
// on whatever became of the map.
Bytes state_data(const HostileContext& ctx) {
    PacketStateData s;
    s.player_id = ctx.player_id;
    s.team_names[0] = "Blue";
    s.team_names[1] = "Green";
    s.ctf.capture_limit = 10;
    return enc(s);
}

// ---- The cases --------------------------------------------------------------------------------

HostileMessages every_id_empty(Rng&, const HostileContext&) {
    HostileMessages m;
    for (uint8_t id : all_ids()) m.push_back({id});
    return m;
}

// Packets that may be empty have no shorter form; without the check, 0 - 1u would wrap to a huge
// length.
HostileMessages every_id_one_short(Rng& rng, const HostileContext&) {
    HostileMessages m;
    for (const PacketInfo& e : packet_table())
        if (e.min_payload > 0) m.push_back(random_bytes(rng, e.id, e.min_payload - 1u));
    return m;
}

HostileMessages every_id_one_long(Rng& rng, const HostileContext&) {
    HostileMessages m;
    for (const PacketInfo& e : packet_table())
        m.push_back(random_bytes(rng, e.id, e.min_payload + 1u));
    return m;
}

HostileMessages every_id_random(Rng& rng, const HostileContext&) {
    HostileMessages m;
    for (uint8_t id : all_ids()) m.push_back(random_bytes(rng, id, rng() % 300));
    return m;
}

HostileMessages every_id_very_long(Rng& rng, const HostileContext&) {
    HostileMessages m;
    for (const PacketInfo& e : packet_table()) {
        if (e.id == PACKET_MAP_CHUNK) continue; // the stream cases cover long chunks
        // 16384 to 32767 random payload bytes, far above the minimum the table gives.
        m.push_back(random_bytes(rng, e.id, 16384 + rng() % 16384));
    }
    m.push_back(random_bytes(rng, 200, 65536));
    return m;
}

// Puts bad_float values into packets that carry positions, directions, fuses or progress. Since
// some of those values are finite, which fields are NaN or infinite differs from run to run.
HostileMessages non_finite_floats(Rng& rng, const HostileContext& ctx) {
    uint8_t id = ctx.player_id;
    PacketWorldUpdate wu{true, {{id, bad_vec(rng), bad_vec(rng)}, {0, bad_vec(rng), bad_vec(rng)}}};
    PacketWorldUpdate wu24{false, {{0, bad_vec(rng), bad_vec(rng)}}};
    PacketStateData st;
    st.player_id = id;
    st.ctf.intel[0].position = bad_vec(rng);
    st.ctf.bases[1] = bad_vec(rng);
    return {enc(PacketPositionData{bad_vec(rng)}),
            enc(PacketOrientationData{bad_vec(rng)}),
            enc(wu),
            enc(wu24),
            enc(PacketSetHP{50, 1, bad_vec(rng)}),
            enc(PacketGrenade{id, bad_float(rng), bad_vec(rng), bad_vec(rng)}),
            enc(PacketMoveObject{0, 0, bad_vec(rng)}),
            enc(PacketCreatePlayer{id, 0, 0, bad_vec(rng), "nan"}),
            enc(PacketIntelDrop{id, bad_vec(rng)}),
            enc(PacketProgressBar{0, 0, 1, bad_float(rng)}),
            enc(st)};
}

HostileMessages id_fields_at_edges(Rng& rng, const HostileContext& ctx) {
    HostileMessages m;
    // The first round pins the tool to 4, the kill and chat kinds to 7, so these values turn up
    // with every seed; later rounds draw them at random.
    for (int i = 0; i < 4; i++) {
        uint8_t id = edge_id(rng, ctx);
        m.push_back(enc(PacketInputData{id, uint8_t(rng())}));
        m.push_back(enc(PacketWeaponInput{id, 0xFF}));
        m.push_back(enc(PacketSetTool{id, uint8_t(i == 0 ? 4 : rng())}));
        m.push_back(enc(PacketSetColor{id, {1, 2, 3}}));
        m.push_back(enc(PacketExistingPlayer{
            id, int8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0xFFFFFFFFu, {}, "edge"}));
        m.push_back(enc(PacketKillAction{id, edge_id(rng, ctx), uint8_t(i == 0 ? 7 : rng()), 255}));
        // Weapons 3 to 6, just past the 0 to 2 that damage_hit knows.
        m.push_back(enc(PacketChangeWeapon{id, uint8_t(3 + i)}));
        m.push_back(enc(PacketWeaponReload{id, 255, 255}));
        m.push_back(enc(PacketPlayerLeft{id}));
        m.push_back(enc(PacketIntelPickup{id}));
        m.push_back(enc(PacketIntelCapture{id, uint8_t(rng())}));
        m.push_back(enc(PacketRestock{id}));
        m.push_back(enc(PacketPlayerProperties{0, id, 255, 255, 255, 255, 255, 0xFFFFFFFFu}));
        m.push_back(enc(PacketChatMessage{id, uint8_t(i == 0 ? 7 : rng()), "edge"}));
        // 3 + (0 to 252) ends at 255, so the second field does not wrap round to a value below 3.
        // The third runs from 2 to 5.
        m.push_back(
            enc(PacketCreatePlayer{id, uint8_t(3 + rng() % 253), int8_t(2 + i), {1, 1, 1}, "x"}));
    }
    return m;
}

HostileMessages indices_at_edges(Rng& rng, const HostileContext&) {
    HostileMessages m;
    for (uint8_t idx :
         {uint8_t(0), uint8_t(3), uint8_t(4), uint8_t(15), uint8_t(16), uint8_t(255)}) {
        m.push_back(enc(PacketMoveObject{idx, uint8_t(rng()), {100, 100, 30}}));
        m.push_back(enc(PacketTerritoryCapture{idx, uint8_t(rng() & 1), uint8_t(rng())}));
        // Progress lies outside 0 to 1 on either side: -1 for index 255, 2 for the others.
        m.push_back(
            enc(PacketProgressBar{idx, uint8_t(rng()), int8_t(rng()), idx == 255 ? -1.0f : 2.0f}));
    }
    // 255 pairs are the most a one-byte count can announce.
    PacketExtInfo many;
    for (int i = 0; i < 255; i++) many.extensions.push_back({uint8_t(i), uint8_t(rng())});
    m.push_back(enc(many));
    // Written by hand, so that the count can disagree with the pairs that follow.
    m.push_back({PACKET_EXT_INFO, 255});              // count without pairs
    m.push_back({PACKET_EXT_INFO, 2, 0xC0, 1, 0xC1}); // one byte short
    return m;
}

HostileMessages block_fields_at_edges(Rng& rng, const HostileContext& ctx) {
    // The list serves x and y: 0 and 511 are the first and last cell, -1 and 512 their outer
    // neighbours. The z list does the same around 0 and 63.
    const int32_t xs[] = {
        -1, 0, 511, 512, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    const int32_t zs[] = {-1, 0, 62, 63, 64, std::numeric_limits<int32_t>::max()};
    HostileMessages m;
    for (int i = 0; i < 12; i++) {
        PacketBlockAction a{ctx.player_id, uint8_t(rng() % 6), xs[rng() % 6], xs[rng() % 6],
                            zs[rng() % 6]};
        // The draw above gives actions 0 to 5; one far outside is forced in once.
        if (i == 0) a.action = 255;
        m.push_back(enc(a));
        PacketBlockLine l{ctx.player_id,
                          {xs[rng() % 6], xs[rng() % 6], zs[rng() % 6]},
                          {xs[rng() % 6], xs[rng() % 6], zs[rng() % 6]}};
        m.push_back(enc(l));
    }
    m.push_back(enc(PacketBlockLine{255, {0, 0, 0}, {511, 511, 62}})); // far longer than 64 cells
    return m;
}

HostileMessages names_and_texts(Rng& rng, const HostileContext& ctx) {
    std::string longtext(4000, 'A');
    // Holds a terminal colour sequence, a delete and line breaks, which would act on a console if
    // printed raw.
    std::string control = "a\x01\x1b[31mred\x7f\n\r\t";
    // One character more than the 15 that client_settle_name leaves.
    std::string sixteen(16, 'N');
    HostileMessages m;
    for (const std::string& name : {std::string(), sixteen, std::string(200, 'L'), control}) {
        m.push_back(enc(PacketCreatePlayer{uint8_t(rng() % 32), 0, 0, {100, 100, 30}, name}));
        m.push_back(enc(PacketExistingPlayer{uint8_t(rng() % 32), 1, 0, 2, 0, {}, name}));
    }
    m.push_back(enc(PacketChatMessage{0, CHAT_KIND_ALL, longtext}));
    m.push_back(enc(PacketChatMessage{0, CHAT_KIND_ALL, control}));
    m.push_back(enc(PacketChatMessage{255, CHAT_KIND_SYSTEM, longtext})); // a kick reason, too long
    m.push_back(enc(PacketChatMessage{0, CHAT_KIND_BIG, longtext}));
    // Zero bytes inside and after the text: a reader that stops at the first sees "a", one that
    // takes the whole payload also gets the "b".
    Bytes nul{PACKET_CHAT_MESSAGE, 0, CHAT_KIND_ALL, 'a', 0, 'b', 0, 0};
    m.push_back(nul);
    m.push_back(enc(PacketVersionGet{}));
    Bytes hs{PACKET_HANDSHAKE_INIT};
    // The resize keeps the id already there and fills up to 8192 bytes in all.
    hs.resize(8192, 0xAB);
    m.push_back(hs);
    // Team names filling all ten bytes, with control characters.
    PacketStateData st;
    st.player_id = ctx.player_id;
    st.team_names[0] = "0123456789";
    st.team_names[1] = "\x1b[2J\x01\x02\x03\x04\x05\x06\x07";
    st.mode = uint8_t(rng() % 2);
    Bytes s = enc(st);
    m.push_back(s);
    // 2 + (0 to 253) stays within a byte, so it cannot wrap back to mode 0 or 1.
    st.mode = 2 + uint8_t(rng() % 254); // a mode that does not exist
    m.push_back(enc(st));
    return m;
}

HostileMessages world_update_sizes(Rng& rng, const HostileContext& ctx) {
    HostileMessages m;
    PacketWorldUpdate big{false, {}};
    big.entries.resize(300); // past the last slot
    m.push_back(enc(big));
    PacketWorldUpdate ids{true, {}};
    // 400 entries share 256 possible ids, so at least 144 of them repeat an id within the one
    // message.
    for (int i = 0; i < 400; i++) ids.entries.push_back({uint8_t(rng()), {1, 1, 1}, {1, 0, 0}});
    m.push_back(enc(ids));
    // Finite but far-off position, with an orientation of length zero that cannot be normalized.
    m.push_back(enc(PacketWorldUpdate{true, {{ctx.player_id, {1e9f, -1e9f, 1e9f}, {0, 0, 0}}}}));
    // An entry is two vectors of three 4-byte floats: 24 bytes, or 25 with its id. None of these
    // lengths divides by either; 600 divides by both, hence its two neighbours.
    for (size_t len : {1, 23, 49, 599, 601})
        m.push_back(random_bytes(rng, PACKET_WORLD_UPDATE, len));
    PacketStateData tc;
    tc.player_id = ctx.player_id;
    tc.mode = MODE_TC;
    tc.tc.count = uint8_t(rng() % 2 ? 17 : 255); // more territories than records
    m.push_back(enc(tc));
    return m;
}

// ---- The game's own messages at and past their bounds ---------------------------------------

constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();

// One axis at a time past its edge (the others inside), for every action; then lines with
// one end inside and one outside, and both ends far apart.
HostileMessages blocks_outside_the_map(Rng& rng, const HostileContext& ctx) {
    // I32_MIN has no positive counterpart in an int32_t, so negating it overflows; I32_MIN + 1 is
    // the lowest value that can be negated.
    const int32_t past[] = {-1, I32_MIN, I32_MIN + 1, 600, I32_MAX};
    const int32_t past_z[] = {-1, -64, I32_MIN, 64, I32_MAX};
    HostileMessages m;
    for (int axis = 0; axis < 3; axis++)
        for (int k = 0; k < 5; k++) {
            int32_t cell[3] = {int32_t(rng() % 512), int32_t(rng() % 512), int32_t(rng() % 62)};
            // Only this axis leaves the map. With axis 2 and k = 3 the cell is a random x and y
            // inside, at z = 64.
            cell[axis] = axis == 2 ? past_z[k] : past[k];
            for (uint8_t action = 0; action < 4; action++)
                m.push_back(
                    enc(PacketBlockAction{ctx.player_id, action, cell[0], cell[1], cell[2]}));
            PacketBlockLine l{edge_id(rng, ctx), {100, 100, 50}, {cell[0], cell[1], cell[2]}};
            m.push_back(enc(l));
            // The same line again from its other end, so the outside cell is once the end and once
            // the start.
            std::swap(l.start, l.end);
            m.push_back(enc(l));
        }
    // The ends lie 4294967295 apart on each axis, a difference that does not fit an int32_t.
    m.push_back(enc(PacketBlockLine{0, {I32_MIN, I32_MIN, I32_MIN}, {I32_MAX, I32_MAX, I32_MAX}}));
    m.push_back(enc(PacketBlockAction{0, BLOCK_ACTION_DESTROY, 511, 511, 62})); // the edges hold
    m.push_back(enc(PacketBlockAction{0, BLOCK_ACTION_GRENADE, 0, 0, 0}));
    return m;
}

// Hits on the local player, grenades with impossible flights and fuses.
HostileMessages hits_and_grenades(Rng& rng, const HostileContext& ctx) {
    HostileMessages m;
    for (uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(255)})
        m.push_back(enc(PacketSetHP{uint8_t(rng()), kind, {1e30f, -1e30f, 0}}));
    m.push_back(enc(PacketSetHP{0, 1, {256, 256, 32}}));
    m.push_back(enc(PacketSetHP{255, 0, {0, 0, 0}}));
    const float fuses[] = {0, -1, 1e30f, 3, std::numeric_limits<float>::denorm_min()};
    for (int i = 0; i < 40; i++) {
        // x and y run from -300 to 899 and z from -200 to 199, on both sides of the map. The
        // conversion to float must come before the subtraction: rng() is unsigned, and 5 - 300
        // would wrap.
        WireVec3 pos{float(rng() % 1200) - 300, float(rng() % 1200) - 300,
                     float(rng() % 400) - 200};
        WireVec3 v{float(rng() % 200) - 100, 1e20f, -1e20f};
        // Odd rounds start at rest. Even ones keep speeds of 1e20, whose square is beyond a
        // float's range.
        if (i % 2) v = {0, 0, 0};
        m.push_back(enc(PacketGrenade{edge_id(rng, ctx), fuses[rng() % 5], pos, v}));
    }
    return m;
}

// Every tool, weapon and colour for the client's own slot and the edge slots.
HostileMessages tools_weapons_and_colours(Rng& rng, const HostileContext& ctx) {
    HostileMessages m;
    for (uint8_t id : {ctx.player_id, uint8_t(0), uint8_t(255), edge_id(rng, ctx)}) {
        // 127 and 128 lie on either side of a signed byte's top.
        for (int v : {0, 1, 2, 3, 4, 5, 127, 128, 255}) {
            m.push_back(enc(PacketSetTool{id, uint8_t(v)}));
            m.push_back(enc(PacketChangeWeapon{id, uint8_t(v)}));
            // The two ammunition counts run against each other: 0 goes with 255, 255 with 0.
            m.push_back(enc(PacketWeaponReload{id, uint8_t(v), uint8_t(255 - v)}));
        }
        m.push_back(enc(PacketSetColor{id, {255, 255, 255}}));
        m.push_back(enc(PacketSetColor{id, {0, 0, 0}}));
        m.push_back(enc(PacketRestock{id}));
    }
    return m;
}

// Scores at the top of their range, then kills and captures that count on from there.
HostileMessages kills_and_captures_at_the_top(Rng& rng, const HostileContext& ctx) {
    HostileMessages m;
    // Differs from the client's own id: 1, or 2 when the client is 1.
    uint8_t other = ctx.player_id == 1 ? 2 : 1;
    // Full 32 bits: one more point wraps an unsigned score to 0. The next player's 0x7FFFFFFF is
    // the signed top, where one more overflows an int32_t.
    m.push_back(enc(PacketExistingPlayer{other, 0, 0, 0, 0xFFFFFFFFu, {9, 9, 9}, "Top"}));
    m.push_back(enc(PacketExistingPlayer{uint8_t(other + 2), 1, 1, 0, 0x7FFFFFFFu, {}, "Edge"}));
    m.push_back(enc(PacketPlayerProperties{0, ctx.player_id, 100, 50, 3, 10, 50, 0xFFFFFFFFu}));
    // Seven below the signed top, so the eighth point crosses it.
    m.push_back(
        enc(PacketPlayerProperties{0, uint8_t(other + 2), 100, 50, 3, 10, 50, 0x7FFFFFF8u}));
    for (int i = 0; i < 6; i++) {
        m.push_back(enc(PacketKillAction{uint8_t(other + 2), other, uint8_t(i), 5}));
        m.push_back(
            enc(PacketKillAction{ctx.player_id, uint8_t(other + 2), uint8_t(rng() % 7), 0}));
        m.push_back(enc(PacketIntelCapture{other, 0}));
        // The last field is 1 in the final round only.
        m.push_back(enc(PacketIntelCapture{uint8_t(other + 2), uint8_t(i == 5)}));
    }
    m.push_back(enc(PacketKillAction{ctx.player_id, ctx.player_id, KILL_FALL, 255}));
    for (uint8_t team : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(255)}) {
        m.push_back(enc(PacketTerritoryCapture{uint8_t(rng() % 17), uint8_t(rng() & 1), team}));
        m.push_back(enc(PacketIntelDrop{other, {1e30f, -5, 600}}));
        m.push_back(enc(PacketIntelPickup{uint8_t(other + 2)}));
    }
    m.push_back(enc(PacketCreatePlayer{other, 0, 0, {100, 100, 40}, "Top"})); // back to life
    m.push_back(enc(PacketCreatePlayer{uint8_t(other + 2), 1, 1, {400, 100, 40}, "Edge"}));
    return m;
}

// State data whose unused territory records and intel places hold nonsense, around counts
// that are legal: the join must go on as if they held nothing.
HostileMessages state_with_bad_territories(Rng& rng, const HostileContext& ctx) {
    HostileMessages m;
    for (uint8_t count : {uint8_t(0), uint8_t(1), uint8_t(15), uint8_t(16), uint8_t(17)}) {
        PacketStateData st;
        st.player_id = ctx.player_id;
        st.team_names[0] = "Blue";
        st.team_names[1] = "Green";
        st.mode = MODE_TC;
        st.tc.count = count;
        // Every record is filled, whatever the count says. With count 1, record 0 is at x = 0 and
        // the rest hold nonsense; with 16 or more all are sane, the last at x = 450, inside the
        // map.
        for (size_t i = 0; i < PROTOCOL_TERRITORIES; i++) {
            Territory& t = st.tc.territories[i];
            t.team = uint8_t(rng());
            t.position = i >= count ? bad_vec(rng) : WireVec3{float(i * 30), 256, 40};
        }
        m.push_back(enc(st));
        // Index `count` is the first territory beyond those just announced.
        m.push_back(enc(PacketTerritoryCapture{uint8_t(count), 1, 0}));
        // The last announced territory; the check keeps count 0 at index 0, as -1 would become
        // 255.
        m.push_back(enc(PacketProgressBar{uint8_t(count ? count - 1 : 0), 1, -128, 0.5f}));
    }
    PacketStateData ctf;
    ctf.player_id = ctx.player_id;
    ctf.mode = MODE_CTF;
    ctf.ctf.intel_flags = 0xFF; // both carried, the other bits unused
    ctf.ctf.intel[0].carrier = 255;
    ctf.ctf.intel[1].carrier = ctx.player_id;
    ctf.ctf.bases[0] = bad_vec(rng);
    ctf.ctf.scores[0] = 255;
    ctf.ctf.capture_limit = 0;
    m.push_back(enc(ctf));
    m.push_back(enc(PacketIntelCapture{ctx.player_id, 1}));
    m.push_back(enc(PacketMoveObject{uint8_t(rng() % 5), uint8_t(rng()), bad_vec(rng)}));
    m.push_back(state_data(ctx)); // back to a sane state
    return m;
}

// ---- Order and map-stream abuses --------------------------------------------------------------

HostileMessages state_before_map(Rng&, const HostileContext& ctx) {
    // No map start and no chunk comes first, so the state arrives with nothing to build a map
    // from.
    return {state_data(ctx)};
}

HostileMessages chunks_after_state(Rng& rng, const HostileContext& ctx) {
    HostileMessages m{state_data(ctx)};
    // The length is capped by the map's size because a subspan longer than its source is
    // undefined. 20000 bytes make three chunks.
    auto c = chunks_of(ctx.map_zlib.subspan(0, std::min<size_t>(ctx.map_zlib.size(), 20000)), 8192);
    m.insert(m.end(), c.begin(), c.end());
    m.push_back(random_bytes(rng, PACKET_MAP_CHUNK, 1000));
    return m;
}

HostileMessages second_start_mid_transfer(Rng&, const HostileContext& ctx) {
    auto c = chunks_of(ctx.map_zlib, 8192);
    // A fixed CRC in place of the real one, with which a client that has the map cached would load
    // its copy.
    HostileMessages m{map_start(uint32_t(ctx.map_zlib.size()), 0xDEADBEEF, "first")};
    m.insert(m.end(), c.begin(), c.begin() + long(c.size() / 2));
    m.push_back(map_start(uint32_t(ctx.map_zlib.size()), 0xDEADBEEF, "second"));
    // The whole stream follows the second start. Bytes kept from the first transfer would stand in
    // front of it and spoil the decompression.
    m.insert(m.end(), c.begin(), c.end());
    m.push_back(state_data(ctx));
    return m;
}

HostileMessages truncated_stream(Rng&, const HostileContext& ctx) {
    auto c = chunks_of(ctx.map_zlib, 8192);
    HostileMessages m{map_start(uint32_t(ctx.map_zlib.size()), 0xDEADBEEF, "truncated")};
    // Half the chunks, rounded down, while the start announced the full size; the state then comes
    // in mid-stream.
    m.insert(m.end(), c.begin(), c.begin() + long(c.size() / 2));
    m.push_back(state_data(ctx));
    return m;
}

HostileMessages corrupt_stream(Rng& rng, const HostileContext& ctx) {
    auto c = chunks_of(ctx.map_zlib, 8192);
    for (Bytes& b : c) {
        // Index 0 is left out, so the message stays a map chunk and the damage falls on its data.
        // XOR with 1 to 255 changes the byte hit, though two draws may meet in one place. The
        // modulus is at least 1 because chunks_of makes no empty payload.
        for (int i = 0; i < 8; i++) b[1 + rng() % (b.size() - 1)] ^= uint8_t(1 + rng() % 255);
    }
    HostileMessages m{map_start(uint32_t(ctx.map_zlib.size()), 0xDEADBEEF, "corrupt")};
    m.insert(m.end(), c.begin(), c.end());
    m.push_back(state_data(ctx));
    return m;
}

HostileMessages bomb_stream(Rng&, const HostileContext& ctx) {
    // Built on the first call and kept, as it takes millions of bit writes. The compressed form is
    // about 3.4 MB, cut below into 57 chunks, and that small size is what the map start announces.
    static const Bytes bomb = hostile_zlib_bomb(uint64_t(1) << 29); // 512 MiB of zeros
    auto c = chunks_of(bomb, 60000);
    HostileMessages m{map_start(uint32_t(bomb.size()), 0xDEADBEEF, "bomb")};
    m.insert(m.end(), c.begin(), c.end());
    m.push_back(state_data(ctx));
    return m;
}

HostileMessages huge_announced_size(Rng& rng, const HostileContext& ctx) {
    // Three starts in a row: the largest size in the short form with a random chunk after it, the
    // largest again with an overlong name, then size 0, which the state follows at once.
    return {enc(PacketMapStart{0xFFFFFFFFu, false, 0, ""}),
            random_bytes(rng, PACKET_MAP_CHUNK, 100),
            enc(PacketMapStart{0xFFFFFFFFu, true, 0xFFFFFFFFu, std::string(300, 'n')}),
            enc(PacketMapStart{0, true, 0, ""}), state_data(ctx)};
}

// A map start of 5 to 7 payload bytes is the short form: the transfer runs.
HostileMessages short_map_start_with_extra_bytes(Rng& rng, const HostileContext& ctx) {
    Bytes start = enc(PacketMapStart{uint32_t(ctx.map_zlib.size()), false, 0, ""});
    // The short form's payload is the four-byte size, so 1 to 3 more bytes make 5 to 7; 8 would
    // have room for a CRC.
    for (size_t n = 0, extra = 1 + rng() % 3; n < extra; n++) start.push_back(uint8_t(rng()));
    HostileMessages m{start};
    auto c = chunks_of(ctx.map_zlib, 8192);
    m.insert(m.end(), c.begin(), c.end());
    m.push_back(state_data(ctx));
    return m;
}

HostileMessages cached_map_abuse(Rng&, const HostileContext& ctx) {
    // The real map's CRC: a client with it cached loads it, then gets chunks anyway.
    auto c = chunks_of(ctx.map_zlib.subspan(0, std::min<size_t>(ctx.map_zlib.size(), 30000)), 8192);
    HostileMessages m{map_start(uint32_t(ctx.map_zlib.size()), ctx.map_crc, "cached")};
    m.insert(m.end(), c.begin(), c.end());
    m.push_back(state_data(ctx));
    // The name holds steps up the directory tree, which matter to a client that makes a file path
    // of it.
    m.push_back(enc(PacketMapStart{1, true, 0x00000000, "../../../etc/passwd"}));
    m.push_back(state_data(ctx));
    return m;
}

// A builder runs only if it has a row here. Adding or moving rows changes which case a given seed
// yields at each step.
const HostileCase CASES[] = {
    {"every id empty", every_id_empty},
    {"every id one byte short", every_id_one_short},
    {"every id one byte long", every_id_one_long},
    {"every id random bytes", every_id_random},
    {"every id very long", every_id_very_long},
    {"non-finite floats", non_finite_floats},
    {"player ids, teams, weapons, tools and kinds at their bounds", id_fields_at_edges},
    {"object, territory and extension counts at their bounds", indices_at_edges},
    {"block coordinates and actions at their bounds", block_fields_at_edges},
    {"unterminated, overlong and control-character names and texts", names_and_texts},
    {"world update and territory sizes", world_update_sizes},
    {"state before the map", state_before_map},
    {"chunks after the state", chunks_after_state},
    {"second map start mid-transfer", second_start_mid_transfer},
    {"truncated map stream", truncated_stream},
    {"corrupt map stream", corrupt_stream},
    {"decompression bomb", bomb_stream},
    {"huge announced map size", huge_announced_size},
    {"cached map abuse", cached_map_abuse},
    {"block actions and lines outside the map", blocks_outside_the_map},
    {"hits and grenades at their bounds", hits_and_grenades},
    {"every tool, weapon and colour", tools_weapons_and_colours},
    {"kills and captures counting from the top", kills_and_captures_at_the_top},
    {"state data with bad territories", state_with_bad_territories},
    {"short map start with extra bytes", short_map_start_with_extra_bytes},
};

// Deflate bits go out least significant first; Huffman codes most significant first.
struct BitWriter {
    Bytes out;
    // Holds the `n` bits not yet written out, lowest first; between calls `n` is 0 to 7.
    uint32_t acc = 0;
    int n = 0;
    // Appends the low `count` bits of `v`, lowest first. After the bomb's bits(1, 1) and bits(1,
    // 2) acc is 3 and n is 3; the literal code 0x30 then fills up the first byte as 0x63.
    void bits(uint32_t v, int count) {
        for (int i = 0; i < count; i++) {
            acc |= ((v >> i) & 1u) << n;
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    // Feeds the bits singly from the top down, which turns round the order that bits() would give
    // them.
    void code(uint32_t v, int count) {
        for (int i = count - 1; i >= 0; i--) bits((v >> i) & 1u, 1);
    }
    // Pads the last partial byte with zero bits; on a byte boundary it adds nothing.
    void flush() {
        if (n) out.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
    }
};

} // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const HostileCase> hostile_cases() {
    return CASES;
}

// Emptying the order makes the next hostile_next shuffle before it picks, so a stream can be
// restarted with a new seed.
void hostile_start(HostileStream& s, uint64_t seed) {
    s.rng.seed(seed);
    s.order.clear();
    s.next = 0;
    s.rounds = 0;
}

HostileMessages hostile_next(HostileStream& s, const HostileContext& ctx, const char** name) {
    // True on the first call and whenever a round is used up. Each round runs every case once, and
    // `rounds` counts the rounds begun, the current one included.
    if (s.next >= s.order.size()) {
        s.order.resize(std::size(CASES));
        // Starting again from the plain order makes the shuffle depend on the generator alone and
        // not on the round before.
        for (size_t i = 0; i < s.order.size(); i++) s.order[i] = i;
        std::shuffle(s.order.begin(), s.order.end(), s.rng);
        s.next = 0;
        s.rounds++;
    }
    const HostileCase& c = CASES[s.order[s.next++]];
    // `name` may be null; the text belongs to the table and needs no freeing.
    if (name) *name = c.name;
    return c.make(s.rng, ctx);
}

// Writes a zlib stream that inflates to `size` zero bytes without ever holding them. `size` must
// be at least 1: the first zero is written unconditionally, and size - done would wrap for 0.
std::vector<uint8_t> hostile_zlib_bomb(uint64_t size) {
    BitWriter w;
    w.out = {0x78, 0x01};
    w.bits(1, 1);    // final block
    w.bits(1, 2);    // fixed Huffman codes
    // The matches below copy from one byte back, so one real byte must come first.
    w.code(0x30, 8); // literal 0
    uint64_t done = 1;
    while (size - done >= 258) {
        // These 13 bits stand for 258 bytes. For 2^29 bytes the loop runs 2080895 times and leaves
        // one byte for the literals.
        w.code(0xC5, 8); // length 258 (code 285)
        w.code(0, 5);    // distance 1
        done += 258;
    }
    while (done < size) { // the rest as literals
        w.code(0x30, 8);
        done++;
    }
    w.code(0, 7); // end of block
    // The checksum must start on a byte boundary, so the partial byte goes out first.
    w.flush();
    // Adler-32 of zeros: a stays 1, b adds 1 per byte.
    uint32_t a = 1, b = uint32_t(size % 65521);
    // For 2^29 bytes b is 536870912 % 65521 = 57359, giving 0xE00F0001.
    uint32_t adler = b << 16 | a;
    // The checksum goes out highest byte first, unlike the deflate bits before it.
    for (int i = 3; i >= 0; i--) w.out.push_back(uint8_t(adler >> (8 * i)));
    return w.out;
}
