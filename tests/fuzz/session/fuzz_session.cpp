// A run of messages from a server through the client's decode and handler table: a map
// transfer, a join, then world updates, as one connection would bring them. Each message
// is a length byte (255: a 16-bit length follows) and the message, id byte first. Every
// seam is harmless; the map is the empty one with a small block of ground, and only the
// cells an input touched are put back, so each input starts from the same state quickly.
#include "core/clock.h"
#include "fuzz.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "session/connection.h"
#include "session/handlers.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "session/seams.h"
#include "vxl_same.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/seams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// A block of ground to dig into and build on: game x, z 8..15, heights 1..4.
constexpr int HILL_LO = 8, HILL_HI = 15, HILL_TOP = 4;
constexpr uint32_t HILL_COLOR = 0x2060A0;
uint32_t bottom_color = 0;

bool in_hill(int x, int y, int z) {
    return x >= HILL_LO && x <= HILL_HI && z >= HILL_LO && z <= HILL_HI && y >= 1 && y <= HILL_TOP;
}

CameraState camera_start;
VxlMap map_start{};

struct Touched {
    std::vector<uint32_t> cells; // map_key of every edited game cell
    bool restoring = false;
} touched;

double g_time = 0;
int maps_handed = 0;

void put_back() {
    touched.restoring = true;
    VxlMap* store = map_vxl();
    const int cw = vxl_chunks_x(store);
    std::vector<size_t> chunks;
    std::sort(touched.cells.begin(), touched.cells.end());
    touched.cells.erase(std::unique(touched.cells.begin(), touched.cells.end()),
                        touched.cells.end());
    for (uint32_t key : touched.cells) {
        int x = map_key_x(key), y = map_key_y(key), z = map_key_z(key);
        if (y == 0)
            map_set(x, y, z, bottom_color);
        else if (in_hill(x, y, z))
            map_set(x, y, z, HILL_COLOR);
        else
            map_set(x, y, z, MAP_REMOVE);
        // An edit also gives a colour entry to the cells it laid bare, next door too.
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++) {
                int cx = (x + dx) & (MAP_SIZE - 1), cz = (z + dz) & (MAP_SIZE - 1);
                chunks.push_back(size_t(cz >> 4) * size_t(cw) + size_t(cx >> 4));
            }
    }
    std::sort(chunks.begin(), chunks.end());
    chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
    for (size_t i : chunks) {
        const VxlChunk& from = map_start.chunks[i];
        VxlChunk& to = store->chunks[i];
        if (to.capacity < from.count) {
            to.entries = static_cast<VxlBlock*>(realloc(to.entries, from.count * sizeof(VxlBlock)));
            FUZZ_CHECK(to.entries);
            to.capacity = from.count;
        }
        memcpy(to.entries, from.entries, from.count * sizeof(VxlBlock));
        to.count = from.count;
    }
    touched.cells.clear();
    touched.restoring = false;
}

bool finite(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void check_state() {
    for (const Player& p : game.players) {
        FUZZ_CHECK(p.kills >= 0);
        FUZZ_CHECK(p.tool <= 3);
        if (p.connected) FUZZ_CHECK(finite(&p.pos.x, 3));
    }
    const MatchState& g = game.match;
    FUZZ_CHECK(g.territory_count <= GAME_TERRITORIES);
    for (const TerritoryPlace& t : g.territories) FUZZ_CHECK(finite(t.pos, 3));
    for (int t = 0; t < 2; t++) {
        FUZZ_CHECK(finite(g.intel[t].pos, 3));
        FUZZ_CHECK(finite(g.bases[t], 3));
    }
    FUZZ_CHECK(finite(g.damage_source, 2));
    FUZZ_CHECK(finite(g.killer_pos, 2));
    FUZZ_CHECK(std::isfinite(g.progress.progress) && std::isfinite(g.progress.rate));
}

void wire_seams() {
    session_seams_reset();
    clock_set_source([] { return g_time; });
    session_seams.map_replace = [](const uint8_t*, size_t size) {
        FUZZ_CHECK(size <= MAP_VXL_LIMIT);
        maps_handed++;
    };
    session_seams.send = [](const uint8_t* m, size_t n) { FUZZ_CHECK(m && n > 0); };
    // Debris flies from a block that was in the map.
    session_seams.particles = [](float x, float y, float z, uint32_t, float, float) {
        FUZZ_CHECK(x >= 0 && x <= MAP_SIZE && z >= 0 && z <= MAP_SIZE);
        FUZZ_CHECK(y >= 0 && y <= MAP_HEIGHT);
    };
    session_seams.sound_at = [](const char* file, float x, float y, float z, int) {
        FUZZ_CHECK(file && std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
    };
    session_seams.grenade_add = [](int, float fuse, const float* p, const float* v, double) {
        FUZZ_CHECK(std::isfinite(fuse) && finite(p, 3) && finite(v, 3));
    };
    world_seams_reset();
    world_seams.block_changed = [](int x, int y, int z) {
        FUZZ_CHECK(map_inside(x, y, z));
        if (!touched.restoring) touched.cells.push_back(map_key(x, y, z));
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    // The map cache lives in a folder of its own, never the working directory.
    static char cache[] = "/tmp/cw_fuzz_session_XXXXXX";
    FUZZ_CHECK(mkdtemp(cache));
    map_cache_set_root(cache);
    atexit([] { std::filesystem::remove_all(cache); });
    map_init();
    bottom_color = map_get(0, 0, 0);
    for (int x = HILL_LO; x <= HILL_HI; x++)
        for (int z = HILL_LO; z <= HILL_HI; z++)
            for (int y = 1; y <= HILL_TOP; y++) map_set(x, y, z, HILL_COLOR);
    vxl_copy(*map_vxl(), map_start);
    camera_start = camera;
    wire_seams();
    session_handlers_install(net_host.handlers);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh connection, as the session starts one.
    connection_reset();
    connection.session.connected = true;
    camera = camera_start;
    g_time = 100;
    maps_handed = 0;

    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length == 255) {
            if (size - at < 2) break;
            length = data[at] | size_t(data[at + 1]) << 8;
            at += 2;
        }
        length = std::min(length, size - at);
        if (length > 0) {
            const uint8_t* m = data + at;
            // A copy of its own size: a read past the message is a finding.
            std::vector<uint8_t> payload(m + 1, m + length);
            if (NetHandler h = net_host.handlers[m[0]]) h(game, payload.data(), payload.size());
            // Any map start with its size starts a transfer, whatever follows the size.
            if (m[0] == PACKET_MAP_START && payload.size() >= 4)
                FUZZ_CHECK(connection.transfer.loading);
        }
        at += length;
        g_time += 0.05f;
    }
    // The worker takes the collapse checks whenever it gets to them: here, after the run.
    collapse_run_pending();
    check_state();
    map_transfer_abort();
    collapse_results().clear();
    put_back();
    static unsigned inputs = 0;
    if (++inputs % 4096 == 0) FUZZ_CHECK(vxl_same(*map_vxl(), map_start));
    return 0;
}
