// Writes the seed corpus of every fuzz target from the project's own encoders:
// `cw_fuzz_seeds <tests/fuzz folder>` (`make fuzz-seeds`). Each corpus is replaced whole,
// so the seeds stay what this program makes; inputs found by fuzzing go to regressions/.
#include "config/settings.h"
#include "demo/format.h"
#include "models/voxel.h"
#include "net/protocol.h"
#include "server/hostile.h"
#include "server/services.h"
#include "sounds/wav.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <libdeflate.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Set once by main before any seed is written; put builds each path from it, so nothing here may
// write a seed earlier.
fs::path root;

// Writes one seed as root/target/corpus/name. The folder is made on demand because main removes it
// beforehand, and a name used twice keeps only the later bytes. A file that cannot be opened ends
// the program with status 1, so an incomplete corpus is not reported as success.
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::path dir = root / target / "corpus";
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        exit(1);
    }
}

// Takes the bytes by length, so zeros inside the text and values above 127 reach the file
// unchanged and no terminator is added.
void put_text(const std::string& target, const std::string& name, const std::string& text) {
    put(target, name, Bytes(text.begin(), text.end()));
}

// Makes a whole zlib stream in memory. Level 0 stores the bytes without packing them, and an empty
// input still gives a valid stream, with header and checksum, which the empty-stream seed relies
// on.
Bytes compress(const Bytes& raw, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, raw.size()));
    // The compressor writes into the buffer at its full bound first; the size it returns then cuts
    // the buffer down to the stream.
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// ---- Messages ---------------------------------------------------------------------------

void protocol_seeds() {
    PacketStateData ctf;
    ctf.player_id = 7;
    ctf.fog = {128, 232, 255};
    ctf.team_colors[0] = {0, 0, 255};
    ctf.team_colors[1] = {0, 255, 0};
    ctf.team_names[0] = "Blue";
    ctf.team_names[1] = "GreenTeam!";
    ctf.mode = MODE_CTF;
    ctf.ctf.scores[0] = 3;
    ctf.ctf.capture_limit = 10;
    // The value 2 has bit 1 set and bit 0 clear, in step with the lines below: intel[1] gets a
    // carrier, intel[0] a position.
    ctf.ctf.intel_flags = 2;
    ctf.ctf.intel[0].position = {100.5f, 256, 30};
    ctf.ctf.intel[1].carrier = 12;
    ctf.ctf.bases[0] = {64, 256, 40};
    ctf.ctf.bases[1] = {448, 256, 41};
    PacketStateData tc = ctf;
    // The CTF values came along with the copy. Left in, they would have to survive a TC message
    // for the comparison at the end of this function to hold, or the sample would give no seed.
    tc.ctf = {};
    tc.mode = MODE_TC;
    tc.tc.count = 5;
    // Fills all 16 slots although count is 5. The x runs from 0 to 480 in steps of 32 and the last
    // value cycles through 0, 1 and 2.
    for (int i = 0; i < 16; i++) tc.tc.territories[i] = {{float(i * 32), 256, 20}, uint8_t(i % 3)};
    PacketWorldUpdate wu24;
    for (uint8_t k = 0; k < 3; k++)
        wu24.entries.push_back({k, {k + 0.5f, 2.0f * k, 30}, {1, 0, 0}});
    // In wu24 the ids 0, 1 and 2 equal the entries' positions. Here the middle one becomes 200, an
    // id that could not be told from its position.
    PacketWorldUpdate wu25 = wu24;
    wu25.with_ids = true;
    wu25.entries[1].player_id = 200;
    // Holds a zero before its last byte, so code that took the challenge for a text would cut it
    // short.
    const Bytes challenge{1, 2, 3, 0, 255};

    // Each sample is tried for both senders. The order here sets the numbers in the file names, so
    // a sample inserted in the middle renames the seeds after it.
    const Packet samples[] = {
        PacketPositionData{{1.5f, 2.5f, 3.5f}},
        PacketOrientationData{{0.6f, -0.8f, 0}},
        wu24,
        wu25,
        PacketInputData{3, 0x91},
        PacketWeaponInput{9, 3},
        PacketSetHP{75, 1, {10, 20, 30}},
        PacketHit{33, 1},
        PacketGrenade{2, 2.5f, {1, 2, 3}, {-1, 0.5f, 0}},
        PacketSetTool{5, TOOL_BLOCK},
        PacketSetColor{5, {10, 20, 30}},
        PacketExistingPlayer{8, 1, 1, 3, 1234567, {4, 5, 6}, "Other"},
        PacketShortPlayerData{},
        PacketMoveObject{2, 1, {5, 6, 7}},
        PacketCreatePlayer{4, 2, 0, {100, 200, 30.5f}, "Name"},
        PacketBlockAction{1, BLOCK_ACTION_GRENADE, 511, 2, 62},
        PacketBlockLine{4, {1, 2, 3}, {40, 5, 60}},
        ctf,
        tc,
        PacketKillAction{1, 2, KILL_HEADSHOT, 5},
        PacketChatMessage{3, CHAT_KIND_TEAM, "hello team"},
        PacketMapStart{123456, false, 0, ""},
        PacketMapStart{123456, true, 0x12345678, "island"},
        PacketMapChunk{{0x78, 0x9c, 1, 2, 3}},
        PacketPlayerLeft{31},
        PacketTerritoryCapture{3, 1, 0},
        PacketProgressBar{2, 1, -3, 0.25f},
        PacketIntelCapture{6, 1},
        PacketIntelPickup{6},
        PacketIntelDrop{6, {1, 2, 3}},
        PacketRestock{6},
        PacketFogColor{{1, 2, 3}},
        PacketWeaponReload{6, 10, 50},
        PacketChangeTeam{6, -1},
        PacketChangeWeapon{6, WEAPON_SHOTGUN},
        PacketHandshakeInit{challenge},
        PacketMapCached{1},
        PacketHandshakeReturn{challenge},
        PacketVersionGet{},
        client_version_send(),
        client_ext_info(),
        PacketPlayerProperties{0, 9, 80, 40, 2, 8, 32, 77777},
    };
    // Counts the seeds written, not the samples tried, so the numbers have no gaps.
    int n = 0;
    for (const Packet& p : samples)
        for (PacketSender from : {PACKET_FROM_SERVER, PacketSender(PACKET_FROM_CLIENT)}) {
            // Null when this sender has no message under the sample's id; the other sender may
            // still have one.
            const PacketInfo* info = packet_info(from, packet_id(p));
            if (!info) continue;
            // Only the side that sends a message under this id gets its seed.
            Packet probe;
            Bytes bytes = packet_encode(from, p);
            // One id can stand for different messages depending on the sender, so the bytes must
            // decode to the very same record. A sample that comes back changed, for instance with
            // a value the message cannot carry, is dropped without a word: after editing a sample,
            // look whether its file is still made.
            if (packet_decode(from, bytes, probe, false) != DECODE_OK || !(probe == p)) continue;
            char name[64];
            // The number keeps names apart when several samples share one message name, as the two
            // world updates do.
            snprintf(name, sizeof name, "%02d-%s-%s", n++, info->name,
                     from == PACKET_FROM_SERVER ? "server" : "client");
            put("protocol", name, bytes);
        }
}

// ---- Message runs -------------------------------------------------------------------------

Bytes small_map(int w, int h, int d);
Bytes compress(const Bytes& raw, int level);

// Each message as a length byte (255: a 16-bit length follows) and its bytes.
void frame(Bytes& out, const Bytes& message) {
    // A length of exactly 255 must take the long form too, since that byte value announces it. A
    // message of 254 bytes gets the one byte 254; one of 300 gets 255, 44, 1, low byte first (1 *
    // 256 + 44). The long form holds at most 65535.
    if (message.size() < 255) {
        out.push_back(uint8_t(message.size()));
    } else {
        out.push_back(255);
        out.push_back(uint8_t(message.size()));
        out.push_back(uint8_t(message.size() >> 8));
    }
    out.insert(out.end(), message.begin(), message.end());
}

// Encodes the run as the server would and frames the messages back to back in the order given,
// with no count in front.
Bytes from_server(std::initializer_list<Packet> run) {
    Bytes out;
    for (const Packet& p : run) frame(out, packet_encode(PACKET_FROM_SERVER, p));
    return out;
}

// Builds a state message for the given mode with `local` as the receiving player's id. Any mode
// other than MODE_CTF fills the territory part instead.
PacketStateData state(uint8_t mode, uint8_t local) {
    PacketStateData st;
    st.player_id = local;
    st.fog = {128, 232, 255};
    st.team_colors[0] = {44, 117, 179};
    st.team_colors[1] = {137, 179, 44};
    st.team_names[0] = "Blue";
    st.team_names[1] = "Green";
    st.mode = mode;
    if (mode == MODE_CTF) {
        st.ctf.capture_limit = 3;
        st.ctf.intel[0].position = {100, 256, 40};
        st.ctf.intel[1].position = {400, 256, 40};
        st.ctf.bases[0] = {90, 256, 40};
        st.ctf.bases[1] = {420, 256, 40};
    } else {
        st.tc.count = 4;
        // The x repeats after four slots (64, 160, 256, 352), so the four that count covers lie
        // apart.
        for (int i = 0; i < 16; i++)
            st.tc.territories[i] = {{float(64 + 96 * (i % 4)), 256, 40}, uint8_t(i % 3)};
    }
    return st;
}

// Builds runs of server messages. One small map is compressed once and shared by the runs; the map
// starts below announce the size of that compressed stream, not of the map.
void session_seeds() {
    Bytes map = small_map(5, 3, 64);
    Bytes z = compress(map, 6);
    // The CTF join sends the stream in two chunks cut here, so the receiver has to put them
    // together. With an odd size the second chunk is the longer by one byte.
    size_t half = z.size() / 2;
    PacketWorldUpdate wu;
    // Ids equal the positions 0 to 3, with x at 0, 10.5, 21 and 31.5. The copy below sends the
    // same entries with their ids.
    for (uint8_t k = 0; k < 4; k++) wu.entries.push_back({k, {k * 10.5f, 256, 40}, {1, 0, 0}});
    PacketWorldUpdate wu25 = wu;
    wu25.with_ids = true;
    // A join: the map, the state, the players, then the game going on.
    put("session", "join-ctf",
        from_server({
            PacketHandshakeInit{{1, 2, 3, 4}},
            PacketVersionGet{},
            client_ext_info(),
            PacketMapStart{uint32_t(z.size()), true, 0x12345678, "island"},
            PacketMapChunk{Bytes(z.begin(), z.begin() + long(half))},
            PacketMapChunk{Bytes(z.begin() + long(half), z.end())},
            state(MODE_CTF, 2),
            PacketExistingPlayer{0, 0, 0, 0, 12, {200, 10, 10}, "Alpha"},
            PacketExistingPlayer{1, 1, 1, 2, 3, {10, 200, 10}, "Beta"},
            PacketCreatePlayer{2, WEAPON_SHOTGUN, 1, {12, 12, 58}, "Me"},
            wu,
            PacketPositionData{{12.5f, 12.5f, 57}},
            PacketOrientationData{{0, 1, 0}},
            PacketInputData{0, 0x11},
            PacketWeaponInput{1, 1},
            PacketSetTool{1, TOOL_BLOCK},
            PacketSetColor{1, {1, 2, 3}},
            PacketBlockAction{1, BLOCK_ACTION_BUILD, 20, 20, 62},
            PacketBlockAction{1, BLOCK_ACTION_BUILD, 20, 20, 61},
            PacketBlockLine{1, {21, 20, 62}, {21, 20, 55}},
            PacketBlockAction{0, BLOCK_ACTION_DESTROY, 20, 20, 62},
            PacketBlockAction{0, BLOCK_ACTION_SPADE, 10, 10, 60},
            PacketBlockAction{0, BLOCK_ACTION_GRENADE, 12, 12, 59},
            PacketGrenade{0, 2.5f, {30, 30, 50}, {0.5f, 0, -0.2f}},
            PacketHit{1, 1},
            PacketSetHP{60, 1, {30, 30, 50}},
            PacketKillAction{2, 0, KILL_HEADSHOT, 5},
            PacketRestock{2},
            PacketWeaponReload{2, 6, 24},
            PacketWeaponReload{1, 10, 50},
            PacketChangeWeapon{1, WEAPON_SMG},
            PacketChatMessage{0, CHAT_KIND_ALL, "hello"},
            PacketChatMessage{1, CHAT_KIND_TEAM, "team"},
            PacketChatMessage{255, CHAT_KIND_SYSTEM, "kicked"},
            PacketChatMessage{0, CHAT_KIND_WARNING, "warning"},
            PacketIntelPickup{0},
            PacketIntelDrop{0, {200, 200, 50}},
            PacketIntelPickup{0},
            PacketIntelCapture{0, 1},
            PacketMoveObject{1, 1, {300, 300, 40}},
            PacketMoveObject{2, 0, {90, 250, 40}},
            PacketFogColor{{10, 20, 30}},
            PacketPlayerProperties{0, 2, 80, 40, 2, 8, 32, 77777},
            PacketKillAction{1, 0, KILL_WEAPON, 5},
            PacketPlayerLeft{1},
        }));
    // Unlike the CTF join, the map comes in a single chunk and its start carries no CRC or name.
    // The state has to follow the chunk, because it is what closes the download. The two kill
    // messages name first two different players, then player 6 twice.
    put("session", "join-tc",
        from_server({
            PacketMapStart{uint32_t(z.size()), false, 0, ""},
            PacketMapChunk{z},
            state(MODE_TC, 5),
            PacketCreatePlayer{5, WEAPON_RIFLE, 0, {100, 100, 40}, "Me"},
            PacketCreatePlayer{6, WEAPON_SMG, 1, {110, 100, 40}, "Other"},
            wu25,
            PacketProgressBar{1, 0, 2, 0.25f},
            PacketTerritoryCapture{1, 0, 0},
            PacketMoveObject{2, 1, {100, 100, 40}},
            PacketTerritoryCapture{2, 1, 1},
            PacketKillAction{6, 5, KILL_GRENADE, 3},
            PacketKillAction{6, 6, KILL_FALL, 3},
            PacketChangeTeam{6, 0},
        }));
    // The server's hostile cases, each as one run (the very large ones left out).
    HostileContext ctx{3, z, 0x12345678};
    int n = 0;
    for (const HostileCase& c : hostile_cases()) {
        // Seeded afresh for each case, so a case's bytes do not depend on how many random numbers
        // the cases before it drew.
        std::mt19937_64 rng(1);
        Bytes run;
        for (const auto& m : c.make(rng, ctx)) frame(run, m);
        // Counted before the size test: the number in the name is the case's place in
        // hostile_cases(), from 1, and a case left out leaves a gap.
        n++;
        // Measures the whole framed run, length bytes included; exactly 2048 is still kept.
        if (run.size() > 2048) continue;
        char name[32];
        snprintf(name, sizeof name, "hostile-%02d", n);
        put("session", name, run);
    }
    // A second map mid-game, then the state closes it.
    put("session", "map-again",
        from_server({state(MODE_CTF, 0), PacketCreatePlayer{0, 0, 0, {5, 5, 50}, "Me"},
                     PacketMapStart{uint32_t(z.size()), false, 0, ""}, PacketMapChunk{z},
                     PacketBlockAction{0, BLOCK_ACTION_BUILD, 3, 3, 60}, state(MODE_TC, 0)}));
}

// Each message as a sender byte (slot, and ticks to run first), a length byte and its bytes.
struct ClientMessage {
    // Goes into the low three bits of the sender byte, so it must be 0 to 7.
    uint8_t slot;
    // Goes into the upper five bits, so one message can ask for at most 31 ticks; a longer wait
    // needs several messages.
    uint8_t ticks;
    Packet packet;
};

// Starts the run with the mode byte, then adds each message encoded as a client sends it.
Bytes from_clients(uint8_t mode, std::initializer_list<ClientMessage> run) {
    Bytes out{mode};
    for (const ClientMessage& m : run) {
        Bytes bytes = packet_encode(PACKET_FROM_CLIENT, m.packet);
        // Slot 1 with 4 ticks gives 1 | 4 << 3 = 33; slot 0 with 31 ticks gives 248. A larger slot
        // would run into the tick bits.
        out.push_back(uint8_t(m.slot | m.ticks << 3));
        // One plain length byte, without the long form that frame has, so an encoded message must
        // not exceed 255 bytes here.
        out.push_back(uint8_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Builds runs of client messages for the server, one per mode. In each the slots send their
// PacketExistingPlayer before anything else, and the player ids inside the messages match the slot
// that sends them.
void server_seeds() {
    // The terraces' surface at (100, 100) and (110, 100) is wire z 49, where the target
    // puts the first two slots; a player stands 2.255 above.
    const float stand = 49 - 2.255f;
    // Slots 0 and 1 join on opposite teams and fight; slot 2 joins with team -1 and the first
    // player's name padded with spaces, and changes team near the end. After the grenade, four
    // messages of 31 ticks let 124 ticks pass, more than a single message could ask for.
    put("server", "ctf-fight",
        from_clients(MODE_CTF,
                     {
                         {0, 0, PacketExistingPlayer{0, 0, WEAPON_RIFLE, 0, 0, {1, 2, 3}, "A"}},
                         {1, 0, PacketExistingPlayer{1, 1, WEAPON_SMG, 0, 0, {3, 2, 1}, "B"}},
                         {2, 0, PacketExistingPlayer{2, -1, WEAPON_SHOTGUN, 0, 0, {}, " A "}},
                         {0, 1, PacketPositionData{{100.5f, 100.5f, stand}}},
                         {1, 0, PacketPositionData{{110.5f, 100.5f, stand}}},
                         {0, 0, PacketOrientationData{{1, 0, 0}}},
                         {1, 0, PacketOrientationData{{-1, 0, 0}}},
                         {0, 0, PacketWeaponInput{0, 1}},
                         {0, 0, PacketHit{1, 1}},
                         {0, 0, PacketWeaponInput{0, 0}},
                         {0, 2, PacketWeaponReload{0, 0, 0}},
                         {1, 0, PacketSetTool{1, TOOL_BLOCK}},
                         {1, 0, PacketSetColor{1, {9, 9, 9}}},
                         {1, 0, PacketBlockAction{1, BLOCK_ACTION_BUILD, 109, 101, 45}},
                         {1, 4, PacketBlockLine{1, {108, 101, 45}, {108, 101, 42}}},
                         {1, 4, PacketSetTool{1, TOOL_SPADE}},
                         {1, 0, PacketBlockAction{1, BLOCK_ACTION_DESTROY, 108, 101, 45}},
                         {1, 0, PacketBlockAction{1, BLOCK_ACTION_SPADE, 109, 100, 46}},
                         {1, 0, PacketWeaponInput{1, 1}},
                         {1, 0, PacketHit{0, 4}},
                         {0, 0, PacketSetTool{0, TOOL_GRENADE}},
                         {0, 0, PacketGrenade{0, 2.0f, {100.5f, 100.5f, stand}, {0.3f, 0, 0}}},
                         {0, 31, PacketInputData{0, 0x11}},
                         {0, 31, PacketInputData{0, 0x11}},
                         {0, 31, PacketInputData{0, 0x01}},
                         {0, 31, PacketInputData{0, 0x01}},
                         {0, 1, PacketChatMessage{0, CHAT_KIND_ALL, "hi"}},
                         {1, 0, PacketChatMessage{1, CHAT_KIND_TEAM, "team"}},
                         {1, 0, PacketChangeWeapon{1, WEAPON_RIFLE}},
                         {1, 0, PacketChangeTeam{1, 0}},
                         {2, 0, PacketChangeTeam{2, 1}},
                         {0, 20, PacketInputData{0, 0}},
                     }));
    // Two players join under the same name, then slot 3 alone acts. Its three messages with 31
    // ticks add up to 93, and the version message comes last, well after the join.
    put("server", "tc-walk",
        from_clients(MODE_TC,
                     {
                         {3, 0, PacketExistingPlayer{3, 0, WEAPON_SMG, 0, 0, {1, 2, 3}, "Walker"}},
                         {4, 0, PacketExistingPlayer{4, 0, WEAPON_SMG, 0, 0, {1, 2, 3}, "Walker"}},
                         {3, 0, PacketInputData{3, 0x81}},
                         {3, 31, PacketOrientationData{{0, 1, 0}}},
                         {3, 31, PacketPositionData{{256, 256, 40}}},
                         {3, 31, PacketInputData{3, 0x20}},
                         {3, 0, client_version_send()},
                     }));
}

// ---- Maps -------------------------------------------------------------------------------

// A small map with a bit of everything: a floor at several heights, an overhang, a cave
// and a floating block, coloured by position.
uint32_t cell_colour(void*, int x, int y, int z) {
    // Depends on the position alone, so the same map always gets the same colours. The cell (1, 2,
    // 3) gives 46, 106 and 33, that is 0x2E6A21. The parts are joined without a mask, so from z =
    // 24 on (24 * 11 = 264) the lowest one reaches into the next. The first parameter is the
    // callback's context, passed as null.
    return uint32_t(x * 37 + z * 3) << 16 | uint32_t(y * 53) << 8 | uint32_t(z * 11);
}

// Marks the solid cells in a bit field, lets vxl_create_from_solid build a map from it and returns
// that map encoded. Nothing is random, so equal sizes give equal bytes. z grows downwards: d - 1
// is the bottom.
Bytes small_map(int w, int h, int d) {
    // One bit per cell, starting as air.
    std::vector<uint32_t> solid(vxl_word_count(w, h, d), 0);
    auto set = [&](int x, int y, int z) {
        // z runs fastest, then x, then y, the order the map builder has to read. With w = 5 and d
        // = 64 the cell (1, 2, 3) is 3 + 64 * (1 + 5 * 2) = 707: word 22, bit 3.
        size_t i = size_t(z) + size_t(d) * (size_t(x) + size_t(w) * size_t(y));
        solid[i >> 5] |= 1u << (i & 31);
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The ground steps through d / 4 heights: with d = 64 it lies between z 48 and 63, and
            // column (4, 2) gets 63 - 8 = 55. Below a depth of 8 the divisor is fixed at 1, which
            // keeps the ground flat and avoids a remainder by zero when d is under 4.
            int ground = d - 1 - (x + 2 * y) % (d < 8 ? 1 : d / 4);
            // The cell at d - 1 is set in each column, so even one with a cave keeps its floor.
            for (int z = ground; z < d; z++)
                if (!(z == d - 2 && x % 3 == 1)) set(x, y, z); // a cave under the surface
            // One cell per row at a third of the depth, for d = 64 at z 21, with the highest
            // ground at 48: it hangs free in the air. Depths up to 6 go without it.
            if (d > 6 && x == w / 2) set(x, y, d / 3);         // an overhang
        }
    VxlMap m{};
    vxl_create_from_solid(&m, w, h, d, solid, cell_colour, nullptr);
    Bytes out;
    vxl_encode(&m, out);
    // The encoded bytes are in a vector of their own by now, so the map can be released.
    vxl_free(&m);
    return out;
}

// Bytes of the first n columns of a VXL stream.
size_t column_bytes(const Bytes& vxl, size_t columns) {
    // Walks the spans by their headers alone, so the stream must be whole and hold at least that
    // many columns.
    size_t off = 0;
    for (size_t c = 0; c < columns; c++)
        for (;;) {
            int n = vxl[off], s = vxl[off + 1], e = vxl[off + 2];
            // A first byte of 0 marks a column's last span: a 4-byte header, then one 4-byte
            // colour for each z from s to e. With s = 50 and e = 52 that is 4 * (52 - 50 + 2) = 16
            // bytes.
            if (n == 0) {
                off += 4 * size_t(e - s + 2);
                break;
            }
            // For the other spans the first byte is the length in 4-byte words, header included,
            // so it leads straight to the next header.
            off += 4 * size_t(n);
        }
    return off;
}

// Puts the three sizes in front of the columns, each less one so that 1 to 256 fits a byte: 17 x 2
// x 33 becomes 16, 1, 32. A size of 0 would wrap to 255. The sizes are not compared with the
// columns, which the cut and empty seeds make use of.
Bytes with_sizes(int w, int h, int d, const Bytes& vxl) {
    Bytes out(3 + vxl.size());
    out[0] = uint8_t(w - 1);
    out[1] = uint8_t(h - 1);
    out[2] = uint8_t(d - 1);
    std::copy(vxl.begin(), vxl.end(), out.begin() + 3);
    return out;
}

void map_seeds() {
    // Real columns: the generated map's first 16 x 16, read as a map of that size.
    Bytes generated = mapgen_generate(7);
    // Takes 16 * 16 = 256 columns in stream order. column_bytes finds where the last one ends, as
    // columns differ in length.
    Bytes corner(generated.begin(), generated.begin() + long(column_bytes(generated, 256)));
    put("vxl", "generated-16x16x64", with_sizes(16, 16, 64, corner));
    struct Size {
        // The depths reach the special cases of small_map: 1 is a single solid cell without cave
        // or overhang, 7 has flat ground but an overhang at z 2, and 255 gives ground steps that
        // are no power of two.
        int w, h, d;
    } sizes[] = {{1, 1, 1},    {5, 3, 64},  {17, 2, 33}, {16, 16, 64},
                 {20, 20, 64}, {2, 3, 255}, {6, 6, 100}, {1, 1, 7}};
    for (const Size& s : sizes) {
        char name[48];
        snprintf(name, sizeof name, "small-%dx%dx%d", s.w, s.h, s.d);
        put("vxl", name, with_sizes(s.w, s.h, s.d, small_map(s.w, s.h, s.d)));
    }
    Bytes cut = small_map(17, 2, 33);
    // The sizes written in front still promise the full 17 x 2 x 33, while half of the bytes are
    // missing.
    cut.resize(cut.size() / 2);
    put("vxl", "cut-17x2x33", with_sizes(17, 2, 33, cut));
    put("vxl", "empty-8x8x64", with_sizes(8, 8, 64, {}));

    // Downloads: the piece size byte, then the zlib stream.
    Bytes map = small_map(16, 16, 64);
    // Fills the whole buffer with the piece size, then copies the stream over all but the first
    // byte. A piece size of 0 makes the target send the stream in one piece.
    auto download = [](uint8_t piece, const Bytes& z) {
        Bytes out(1 + z.size(), piece);
        std::copy(z.begin(), z.end(), out.begin() + 1);
        return out;
    };
    put("map_transfer", "whole-level6", download(0, compress(map, 6)));
    put("map_transfer", "pieces7-level1", download(7, compress(map, 1)));
    // Level 0 leaves the map bytes unpacked inside a valid stream, sent here in pieces of 255.
    put("map_transfer", "pieces255-stored", download(255, compress(map, 0)));
    put("map_transfer", "corner-level9", download(100, compress(corner, 9)));
    // A valid stream that inflates to nothing, as opposed to the next one, which is raw map data
    // and no stream.
    put("map_transfer", "empty-stream", download(0, compress({}, 6)));
    put("map_transfer", "not-zlib", download(0, Bytes(map.begin(), map.begin() + 64)));

    // Cache files: the relation byte, then the file.
    Bytes small = small_map(5, 3, 64);
    // 0 is a file matching the announced CRC, 1 a file under another CRC, 2 no file at all. Both
    // bits together, 3, are not seeded.
    for (uint8_t relation = 0; relation < 3; relation++) {
        Bytes file(1 + small.size(), relation);
        std::copy(small.begin(), small.end(), file.begin() + 1);
        put("map_cache", "relation" + std::to_string(relation), file);
    }
    put("map_cache", "empty-file", Bytes{0});
}

// ---- Text -------------------------------------------------------------------------------

void config_seeds() {
    // Loads an empty text first, so that config_render writes the settings as they stand with
    // nothing configured.
    config_reload_text("");
    put_text("config", "defaults", config_render());
    // Gathers what a hand-written file may hold: a byte order mark, a key before any section,
    // uneven spaces, a comment after a value, an indented line without a key, numbers in hex and
    // with a leading zero, an unknown key, and CR LF line ends in the last section alone.
    put_text("config", "hand-edited",
             "\xEF\xBB\xBF; settings\n"
             "top = level\n"
             "[client]\n"
             "   xres   :   1280   \n"
             "yres = 720 ; inline comment\n"
             "name=a;b\n"
             "vsync = 3\n"
             "  144\n"
             "vol = 15\n"
             "camera_fov = 120\n"
             "mouse_sensitivity = 0.5\n"
             "windowed = 0\n"
             "# comment\n"
             "[controls]\n"
             "jump = 0x20\n"
             "sprint = 0101\n"
             "nonsense = 1\n"
             "[services]\n"
             "lan_broadcast = 127.255.255.255\n"
             "serverlist_host = 127.0.0.1:8080\n"
             "[debug]\r\n"
             "log_level = debug\r\n");
    // Puts the sections in another order and uses the key name in two of them, so a reader must
    // keep track of the section it is in.
    put_text("config", "controls-first",
             "[controls]\njump = 32\n[client]\nname = Me\n[misc]\nname = x\n");
    // The section name has 37 characters, the key 36 and the value 40, each past the 31 that the
    // names speak of; the player name is 26 letters long.
    put_text("config", "long-fields",
             "[a_section_name_that_is_longer_than_31]\n"
             "a_key_that_is_longer_than_thirty_one = " +
                 std::string(40, 'v') + "\n[client]\nname = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
}

void address_seeds() {
    const char* addresses[] = {
        "kel://127.0.0.1:32887",   "kel://127.0.0.1",
        "kel://16777343:4000",     "-kel://localhost.localdomain:1234",
        "join kel://127.0.0.3:5x", "kel://4294967295",
    };
    int n = 0;
    for (const char* a : addresses) put_text("address", "address" + std::to_string(n++), a);
}

// ---- Models, images, sounds -------------------------------------------------------------

void kv6_seeds() {
    VoxelGrid box(3, 3, 3);
    vox_box(box, 0, 0, 0, 2, 2, 2, 0x808080);
    box.xpiv = box.ypiv = box.zpiv = 1.5f;
    put("kv6", "box-3x3x3", kv6_encode(box));
    VoxelGrid ball(9, 7, 11);
    vox_ellipsoid(ball, 4.5f, 3.5f, 5.5f, 4, 3, 5, 0x40A0E0);
    // Marks a part of the ball with VOX_TEAM, so that the model has voxels for the team mesh as
    // well as for the solid one.
    vox_paint_box(ball, 0, 0, 0, 8, 6, 3, VOX_TEAM);
    vox_grain(ball, 0.2f, 5);
    ball.xpiv = 4.5f;
    ball.zpiv = 2;
    put("kv6", "ball-team-9x7x11", kv6_encode(ball));
    VoxelGrid one(1, 1, 1);
    one.set(0, 0, 0, 0xFF0000);
    put("kv6", "one-voxel", kv6_encode(one));
    VoxelGrid rod(20, 2, 3);
    vox_capsule(rod, 1, 1, 1.5f, 18, 1, 1.5f, 1, 0x303030);
    Bytes rod_file = kv6_encode(rod);
    put("kv6", "rod-20x2x3", rod_file);
    // Only the tail goes: the header still announces the sizes and voxels of the full rod.
    Bytes cut(rod_file.begin(), rod_file.begin() + long(rod_file.size() - 7));
    put("kv6", "rod-cut", cut);
    // A grid with sizes but no voxels, which differs from a refused file, where the target expects
    // the sizes to be 0 as well.
    put("kv6", "empty-4x4x4", kv6_encode(VoxelGrid(4, 4, 4)));
}

Bytes png_encode(unsigned w, unsigned h, LodePNGColorType type, unsigned depth, bool interlace,
                 uint32_t seed) {
    Bytes rgba(size_t(w) * h * 4);
    // A fixed pattern varied by the seed. The shifted index changes every 32 bytes, so the bytes
    // do not simply repeat after 256.
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t((i * 37 + seed * 11) ^ (i >> 5));
    lodepng::State state;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = depth;
    state.info_png.interlace_method = interlace ? 1 : 0;
    // Left on, lodepng would choose a colour type that suits the pixels, and the type and depth
    // asked for would be lost.
    state.encoder.auto_convert = 0;
    if (type == LCT_PALETTE) {
        for (unsigned i = 0; i < (1u << depth); i++) {
            // Spreads the entries over 0 to 255: steps of 17 at depth 4, just 0 and 255 at depth
            // 1.
            uint8_t v = uint8_t(i * 255 / ((1u << depth) - 1));
            lodepng_palette_add(&state.info_png.color, v, uint8_t(255 - v), uint8_t(v / 2), 255);
            // The raw side gets the same palette as the file, since the pixels handed over below
            // are indexes into it.
            lodepng_palette_add(&state.info_raw, v, uint8_t(255 - v), uint8_t(v / 2), 255);
        }
        state.info_raw.colortype = LCT_PALETTE;
        state.info_raw.bitdepth = 8;
        // Replaces the colours by one index byte per pixel, kept below the number of palette
        // entries; the buffer is then cut from four bytes a pixel to one.
        for (size_t i = 0; i < size_t(w) * h; i++) rgba[i] = uint8_t(i % (1u << depth));
        rgba.resize(size_t(w) * h);
    }
    Bytes png;
    // lodepng returns 0 on success. Anything else stops the program instead of leaving an empty
    // seed.
    if (lodepng::encode(png, rgba, w, h, state) != 0) {
        fprintf(stderr, "cannot encode a %ux%u PNG of type %d\n", w, h, int(type));
        exit(1);
    }
    return png;
}

void png_seeds() {
    put("png", "rgba-4x4", png_encode(4, 4, LCT_RGBA, 8, false, 1));
    put("png", "rgb16-5x3", png_encode(5, 3, LCT_RGB, 16, false, 2));
    // With a side of 1, the target's second decode runs under a limit of 0.
    put("png", "grey-1x1", png_encode(1, 1, LCT_GREY, 8, false, 3));
    put("png", "grey-alpha-7x2-interlaced", png_encode(7, 2, LCT_GREY_ALPHA, 8, true, 4));
    put("png", "palette4-9x9", png_encode(9, 9, LCT_PALETTE, 4, false, 5));
    put("png", "palette1-16x1-interlaced", png_encode(16, 1, LCT_PALETTE, 1, true, 6));
    // One pixel above the target's limit of 1024. A single row at one bit per pixel keeps the file
    // tiny all the same.
    put("png", "wider-than-the-limit", png_encode(1025, 1, LCT_GREY, 1, false, 7));
}

// A sine that fades in a straight line from full gain at the first sample to 1/n of it at the
// last.
std::vector<float> tone(size_t n, float frequency, float gain) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; i++)
        out[i] = gain * std::sin(float(i) * frequency) * (1.0f - float(i) / float(n));
    return out;
}

// The same samples in a Wave64 container: each chunk's four letters become its GUID and
// its size a 64-bit one with the header, every chunk on an 8-byte boundary.
Bytes to_wave64(const Bytes& wav) {
    static const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                     0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    static const uint8_t riff_tail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                          0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    auto u64 = [](Bytes& b, uint64_t v) {
        // Appends the number in eight bytes, lowest first.
        for (int i = 0; i < 8; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    Bytes body;
    for (const uint8_t c : {'w', 'a', 'v', 'e'}) body.push_back(c);
    body.insert(body.end(), tail, tail + 12);
    // Starts past the 12 bytes of the RIFF header and goes on while a full 8-byte chunk header is
    // left.
    for (size_t pos = 12; pos + 8 <= wav.size();) {
        uint32_t size = wav[pos + 4] | uint32_t(wav[pos + 5]) << 8 | uint32_t(wav[pos + 6]) << 16 |
                        uint32_t(wav[pos + 7]) << 24;
        body.insert(body.end(), wav.begin() + long(pos), wav.begin() + long(pos + 4));
        body.insert(body.end(), tail, tail + 12);
        // The new size counts its own header, 16 bytes of GUID and 8 of size: a chunk of 16 bytes
        // gets 40. The zeros added after the data are not counted.
        u64(body, 24 + uint64_t(size));
        body.insert(body.end(), wav.begin() + long(pos + 8), wav.begin() + long(pos + 8 + size));
        while (body.size() % 8 != 0) body.push_back(0);
        // RIFF pads an odd chunk with one byte that its size leaves out: 75 data bytes move on by
        // 8 + 75 + 1 = 84.
        pos += 8 + size + (size & 1);
    }
    Bytes out{'r', 'i', 'f', 'f'};
    out.insert(out.end(), riff_tail, riff_tail + 12);
    // Counts the whole file, with the 24 bytes written ahead of the body. As 24 is a multiple of
    // 8, chunks aligned within the body are aligned in the file too.
    u64(out, 24 + body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void wav_seeds() {
    // With a gain of 1.2 the second tone passes full scale: near sample 31 it reaches about 1.08,
    // so the encoders also meet samples above 1.
    std::vector<float> a = tone(300, 0.3f, 0.8f), b = tone(300, 0.05f, 1.2f);
    put("wav", "pcm8-mono", wav_encode({a}, 11025, WAV_PCM8));
    put("wav", "pcm16-stereo", wav_encode({a, b}, 22050, WAV_PCM16));
    put("wav", "pcm24-mono-titled", wav_encode({a}, 44100, WAV_PCM24, "seed"));
    put("wav", "float32-stereo", wav_encode({a, b}, 48000, WAV_FLOAT32));
    put("wav", "extensible-three", wav_encode({a, b, a}, 8000, WAV_EXTENSIBLE));
    put("wav", "wave64-pcm16", to_wave64(wav_encode({a}, 22050, WAV_PCM16)));
    put("wav", "wave64-float", to_wave64(wav_encode({b, a}, 44100, WAV_FLOAT32)));
    Bytes cut = wav_encode({b}, 22050, WAV_PCM16);
    // The sizes in the header still count the 100 bytes taken off the end.
    cut.resize(cut.size() - 100);
    put("wav", "pcm16-cut", cut);
}

// ---- Services ---------------------------------------------------------------------------

ServiceInfo service_info() {
    ServiceInfo info;
    // Quotes, a two-byte UTF-8 letter and a final backslash: written into JSON without escaping,
    // that backslash would swallow the closing quote.
    info.name = "Seed \"server\" \xC3\xA9\\";
    info.game_mode = "ctf";
    info.map = "generated";
    info.players_current = 3;
    info.players_max = 32;
    info.bots = 2;
    info.game_port = 32887;
    info.news_png = png_encode(6, 2, LCT_RGBA, 8, false, 9);
    return info;
}

void service_seeds() {
    ServiceInfo info = service_info();
    const std::string host = "127.0.0.1:8080";

    // HTTP: the body cap byte (times 16), then the answer.
    auto http = [](uint8_t cap, const std::string& answer) {
        // The cap is added as a one-character string, so a cap of 0 stays a real byte in front of
        // the answer. 255 allows 4080 body bytes, 16 allows 256.
        return std::string(1, char(cap)) + answer;
    };
    const char* paths[] = {"/serverlist.json", "/cw/version", "/cw/news", "/missing"};
    int n = 0;
    for (const char* path : paths)
        put_text("http", "served" + std::to_string(n++),
                 http(255, services_http_response("GET " + std::string(path) +
                                                      " HTTP/1.0\r\nHost: " + host + "\r\n\r\n",
                                                  info, host)));
    put_text("http", "chunked",
             http(16, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
    put_text("http", "length-and-type",
             http(1, "HTTP/1.0 200 Fine\r\nContent-Type: application/json; charset=utf-8\r\n"
                     "Content-Length: 2\r\n\r\n[]"));
    // The cap is 0 and no length is announced, so the seven body bytes show themselves as too many
    // only on arrival.
    put_text("http", "over-the-cap", http(0, "HTTP/1.0 200 OK\r\n\r\n[1,2,3]"));
    put_text("http", "redirect",
             http(8, "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n"));
    // The last header line ends, but the empty line that closes the headers never comes.
    put_text("http", "no-end-of-headers", http(8, "HTTP/1.0 200 OK\r\nServer: x\r\n"));

    put_text("server_list", "served", services_serverlist(info, host));
    put_text("server_list", "empty", "[]");
    // Valid JSON with wrong types and sizes: a number for a name, a player count far beyond any
    // integer, a negative fraction, and array elements that are no objects.
    put_text("server_list", "mistyped",
             "\xEF\xBB\xBF[{\"name\": 5, \"map\": [\"x\"], \"players_current\": 1e300,"
             " \"players_max\": -7.9, \"identifier\": \"kel://1.2.3.4:5\","
             " \"country\": \"DEUTSCHLAND\", \"game_mode\": null}, 3, [], {}]");
    put_text("server_list", "not-an-array", "{\"name\": \"x\"}");
    // 40 arrays inside each other, to test how the reader takes depth.
    put_text("server_list", "deep", std::string(40, '[') + std::string(40, ']'));

    put_text("news", "served", services_news(info, host));
    put_text("news", "empty", "[]");
    // The doubled backslash leaves the escape to the JSON reader, which turns it into a zero
    // inside the caption; the target checks that no zero remains there.
    put_text("news", "mistyped",
             "[{\"caption\": \"a\\u0000b\", \"url\": 1, \"tilesize\": 1e9, \"color\": -1e20,"
             " \"image\": \"iVBORw0KGgo=\"}, {\"image\": \"not base64!\"}, null]");

    // LAN replies: the sender's address and port as the socket gives them, then the reply.
    Bytes lan{127, 0, 0, 1, 0x77, 0x80};
    std::string reply = services_lan_reply(info);
    Bytes with_reply = lan;
    with_reply.insert(with_reply.end(), reply.begin(), reply.end());
    put("lan_reply", "served", with_reply);
    // The last two bytes make the port 0, for which the target accepts no row even though the
    // reply itself is well formed.
    Bytes no_port{10, 0, 0, 9, 0, 0};
    no_port.insert(no_port.end(), reply.begin(), reply.end());
    put("lan_reply", "no-port", no_port);
    Bytes array = lan;
    // Goes through a std::string because a loop over the literal itself would also add its closing
    // zero.
    for (char c : std::string("[{\"name\": \"x\"}]")) array.push_back(uint8_t(c));
    put("lan_reply", "array", array);

    // Ping replies: datagrams, each a length byte and its bytes (255: a datagram too long).
    put("ping", "nothing-first", Bytes{});
    put("ping", "reply-with-zeros", Bytes{4, 'H', 'I', 0, 0});
    // Three datagrams: HELLO, then HI with a third character that is not zero, then an empty one.
    // None is a valid reply.
    put("ping", "hello-and-junk", Bytes{5, 'H', 'E', 'L', 'L', 'O', 3, 'H', 'I', '!', 0});
    // Only two bytes follow the 255; the target lengthens them to 600 by repeating the first.
    put("ping", "too-long", Bytes{255, 'H', 'I'});
}

} // namespace

// ---- Demos ------------------------------------------------------------------------------

void demo_seeds() {
    DemoHeader h;
    h.client_version = "0.1.5";
    h.server_address = "kel://127.0.0.1:32887";
    h.server_name = "Cubewright server";
    h.map_name = "gen1";
    // A fixed time, so that each run of this program writes the same bytes.
    h.start_time = 1700000000;
    Bytes file = demo_header_encode(h);
    put("demo", "header-only", file);
    auto message = [](const Packet& p) { return packet_encode(PACKET_FROM_SERVER, p); };
    // Records are appended to the same buffer after the header. Their times never go back: 0 three
    // times, 250, then 1800 twice.
    demo_record_append(file, 0, message(PacketMapStart{4, false, 0, ""}));
    demo_record_append(file, 0, message(PacketMapChunk{{1, 2, 3, 4}}));
    demo_record_append(file, 0, message(PacketExistingPlayer{3, 1, 0, 2, 7, {1, 2, 3}, "Bob"}));
    demo_record_append(file, 250, message(PacketChatMessage{3, CHAT_KIND_ALL, "hello"}));
    demo_record_append(file, 1800, message(PacketKillAction{3, 3, KILL_FALL, 5}));
    demo_record_append(file, 1800, message(PacketWorldUpdate{true, {{3, {1, 2, 3}, {1, 0, 0}}}}));
    put("demo", "match", file);
    put("demo", "cut", Bytes(file.begin(), file.end() - 5));
    Bytes damaged = file;
    damaged[file.size() - 40] = 0xFF; // a length or a time out of order
    put("demo", "damaged", damaged);
    Bytes newer = file;
    // The rest of the file equals the match seed, so a reader's different answer can come only
    // from this byte.
    newer[8] = 2;
    put("demo", "newer-version", newer);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: cw_fuzz_seeds <tests/fuzz folder>\n");
        return 2;
    }
    // Has to come before the removal and the seed functions, which build their paths on it.
    root = argv[1];
    // Names each target that the functions below write to. One left out would keep seeds no longer
    // made, as put replaces only files of the same name. Just the corpus folder is removed, so
    // what lies beside it stays, and a folder that does not exist yet is no error.
    for (const char* t :
         {"protocol", "vxl", "map_transfer", "map_cache", "config", "address", "session", "server",
          "kv6", "png", "wav", "http", "server_list", "news", "lan_reply", "ping", "demo"})
        fs::remove_all(root / t / "corpus");
    protocol_seeds();
    map_seeds();
    session_seeds();
    server_seeds();
    config_seeds();
    address_seeds();
    kv6_seeds();
    png_seeds();
    wav_seeds();
    service_seeds();
    demo_seeds();
    return 0;
}
