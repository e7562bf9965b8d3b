/*
 * Keeps the block store and its record of sky-linked air in step behind one reader-writer lock.
 * Queries hold it shared; edits and whole-map replacement hold it exclusively and update both
 * before letting go. An edit also works out, still locked, which chunks face newly opened air. The
 * world_seams callbacks run only after the release, since the lock is not recursive and a callback
 * that read the map would otherwise block. Damage entries lie in a table of their own, outside the
 * lock.
 */
#include "world/map.h"

#include "core/file.h"
#include "core/log.h"
#include "world/collapse.h"
#include "world/open_air.h"
#include "world/seams.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

std::shared_mutex map_lock;

namespace {

VxlMap the_map{};
OpenAir the_open_air;
HashTable<uint32_t, BlockDamage> damage_table(16);

// The chunks whose meshes face the opened columns: their own and their four neighbours'
// (wrapping), as a set of store chunk indices.
std::vector<int> chunks_facing(const OpenAirColumns& columns) {
    // Reads the store's size, so callers hold map_lock. Neighbour columns count because the faces
    // that border the opened air belong to blocks beside it: column x = 15 lies in chunk 0, but
    // its neighbour x = 16 is in chunk 1.
    std::vector<int> out;
    if (columns.empty()) return out;
    const int w = the_map.width, h = the_map.height, cw = vxl_chunks_x(&the_map);
    std::vector<bool> seen(size_t(cw) * size_t(vxl_chunks_y(&the_map)), false);
    for (uint32_t c : columns) {
        int x = int(c % uint32_t(w)), y = int(c / uint32_t(w));
        const int around[5][2] = {{x, y}, {x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& p : around) {
            // The size is added before the remainder so that -1 wraps: on a 512-wide map x = -1
            // becomes 511, chunk column 31.
            int i = ((p[1] + h) % h >> 4) * cw + ((p[0] + w) % w >> 4);
            if (seen[size_t(i)]) continue;
            seen[size_t(i)] = true;
            out.push_back(i);
        }
    }
    return out;
}

void report_opened(const std::vector<int>& chunks) {
    const int cw = vxl_chunks_x(&the_map);
    // Undoes the index from chunks_facing: with 32 chunks in a row, index 37 is chunk (5, 1).
    for (int i : chunks) world_seams.air_opened(i % cw, i / cw);
}

} // namespace

VxlMap* map_vxl() {
    return &the_map;
}

void map_init() {
    std::unique_lock lock(map_lock);
    vxl_free(&the_map);
    vxl_create(&the_map, MAP_SIZE, MAP_SIZE, MAP_HEIGHT, nullptr, 0);
    // Built under the same lock as the new store, so no reader meets new blocks with old air.
    open_air_build(&the_open_air, &the_map);
}

const OpenAir* map_open_air() {
    return &the_open_air;
}

int map_replace(const uint8_t* data, size_t length) {
    std::unique_lock lock(map_lock);
    vxl_free(&the_map);
    int ok = vxl_create(&the_map, MAP_SIZE, MAP_SIZE, MAP_HEIGHT, data, length);
    // Runs even when ok is 0: the partly read map stays in use and its open air has to match it.
    open_air_build(&the_open_air, &the_map);
    return ok;
}

std::vector<uint8_t> map_encode() {
    std::vector<uint8_t> bytes;
    std::shared_lock lock(map_lock);
    vxl_encode(&the_map, bytes);
    return bytes;
}

size_t map_save(const char* path) {
    // Encoded under the lock; the disk is written without holding up edits.
    std::vector<uint8_t> bytes = map_encode();
    if (!file_write(path, std::span<const uint8_t>(bytes))) {
        log_error("could not write map file %s", path);
        return 0;
    }
    return bytes.size();
}

bool map_is_solid(int x, int y, int z) {
    // Heights far outside cannot overflow the conversion.
    if (y >= MAP_HEIGHT) return false;
    if (y < 0) return true;
    std::shared_lock lock(map_lock);
    return vxl_is_solid(&the_map, x, z, height_to_store_depth(y));
}

uint32_t map_get(int x, int y, int z) {
    // Unlike map_is_solid, x and z do not wrap here: x = -1 gives 0 although column 511 may be
    // solid.
    if (!map_inside(x, y, z)) return 0;
    std::shared_lock lock(map_lock);
    return color_store_to_game(vxl_get_color(&the_map, x, z, height_to_store_depth(y)));
}

bool map_probe(int x, int y, int z, uint32_t* color) {
    if (y >= MAP_HEIGHT || y < 0) {
        *color = 0;
        return y < 0;
    }
    std::shared_lock lock(map_lock);
    // Solidity wraps in x and z but colour does not, so a solid cell at x = 512 returns true with
    // colour 0.
    bool solid = vxl_is_solid(&the_map, x, z, height_to_store_depth(y));
    *color = solid && map_inside(x, y, z)
                 ? color_store_to_game(vxl_get_color(&the_map, x, z, height_to_store_depth(y)))
                 : 0;
    return solid;
}

void map_set(int x, int y, int z, uint32_t color) {
    if (!map_inside(x, y, z)) return;
    std::vector<int> opened;
    {
        std::unique_lock lock(map_lock);
        const int d = height_to_store_depth(y);
        // The full 32 bits are compared, so 0x00FFFFFF still places a white block.
        if (color == MAP_REMOVE) {
            vxl_set_air(&the_map, x, z, d);
            // The store is asked again rather than assumed to have obeyed: the air record may
            // change only if the cell really became empty.
            if (!vxl_is_solid(&the_map, x, z, d)) {
                OpenAirColumns columns;
                open_air_cell_emptied(&the_open_air, &the_map, x, z, d, &columns);
                opened = chunks_facing(columns);
            }
        } else {
            vxl_set_block(&the_map, x, z, d, color_game_to_store(color & 0xFFFFFF));
            // Filling a cell opens no air, so the list of opened chunks stays empty on this path.
            open_air_cell_filled(&the_open_air, x, z, d);
        }
    }
    // Sent for every edit inside the map, even one that left the cell as it was.
    world_seams.block_changed(x, y, z);
    report_opened(opened);
}

void map_keep_open(int x, int y, int z) {
    if (!map_inside(x, y, z)) return;
    const int d = height_to_store_depth(y);
    {
        // The common case ends here under the shared lock, without holding up other readers. A
        // shared_mutex cannot be upgraded, so this lock is dropped before the exclusive one is
        // taken.
        std::shared_lock lock(map_lock);
        if (vxl_is_solid(&the_map, x, z, d) || open_air_is_open(the_open_air, x, z, d) ||
            !open_air_valid(the_open_air))
            return;
    }
    std::vector<int> opened;
    {
        std::unique_lock lock(map_lock);
        OpenAirColumns columns;
        if (open_air_open(&the_open_air, &the_map, x, z, d, &columns))
            opened = chunks_facing(columns);
    }
    report_opened(opened);
}

void map_update_physics(int x, int y, int z) {
    if (!map_inside(x, y, z)) return;
    auto check = [](int nx, int ny, int nz) {
        if (map_is_solid(nx, ny, nz)) collapse_request(nx, ny, nz);
    };
    // Neighbours across the map edge are not checked, although map_is_solid would wrap to them.
    if (x + 1 < MAP_SIZE) check(x + 1, y, z);
    if (x > 0) check(x - 1, y, z);
    if (z + 1 < MAP_SIZE) check(x, y, z + 1);
    if (z > 0) check(x, y, z - 1);
    // Heights 0 and 1 are ground and cannot fall: for y = 2 the cell below is at height 1 and
    // needs no check, for y = 3 it is at 2 and does.
    if (y > 2) check(x, y - 1, z);
    if (y + 1 <= MAP_HEIGHT - 1) check(x, y + 1, z);
}

HashTable<uint32_t, BlockDamage>& map_damage() {
    return damage_table;
}

namespace {

bool damage_shown(uint32_t key, const BlockDamage& d, double now) {
    // A hit exactly 10 s old still counts. The time is tested first, which spares stale entries
    // the lock inside map_is_solid.
    return !(now - d.last_hit > 10.0) &&
           map_is_solid(map_key_x(key), map_key_y(key), map_key_z(key));
}

} // namespace

void map_damage_expire(double now) {
    // The callback answers true for entries to drop, hence the negation.
    damage_table.filter([&](uint32_t key, const BlockDamage& d) { return !damage_shown(key, d, now); });
}

void map_damage_fill(double now, void (*cube)(void* user, int x, int y, int z, int alpha),
                     void* user) {
    damage_table.foreach([&](uint32_t key, const BlockDamage& d) {
        if (!damage_shown(key, d, now) || !cube) return;
        // Full damage of 100 gives alpha 191, about three quarters opaque; 50 gives 95.
        int alpha = int(float(std::clamp(d.damage, 0, 100)) * 1.9125f);
        cube(user, map_key_x(key), map_key_y(key), map_key_z(key), alpha);
    });
}
