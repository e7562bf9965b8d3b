#include "world/map.h"

#include "core/file.h"
#include "core/log.h"
#include "world/collapse.h"
#include "world/seams.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

std::shared_mutex map_lock;

namespace {

VxlMap the_map{};
HashTable<uint32_t, BlockDamage> damage_table(16);

} // namespace

VxlMap* map_vxl() {
    return &the_map;
}

void map_init() {
    std::unique_lock lock(map_lock);
    vxl_free(&the_map);
    vxl_create(&the_map, MAP_SIZE, MAP_SIZE, MAP_HEIGHT, nullptr, 0);
}

int map_replace(const uint8_t* data, size_t length) {
    std::unique_lock lock(map_lock);
    vxl_free(&the_map);
    return vxl_create(&the_map, MAP_SIZE, MAP_SIZE, MAP_HEIGHT, data, length);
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
    bool solid = vxl_is_solid(&the_map, x, z, height_to_store_depth(y));
    *color = solid && map_inside(x, y, z)
                 ? color_store_to_game(vxl_get_color(&the_map, x, z, height_to_store_depth(y)))
                 : 0;
    return solid;
}

void map_set(int x, int y, int z, uint32_t color) {
    if (!map_inside(x, y, z)) return;
    {
        std::unique_lock lock(map_lock);
        if (color == MAP_REMOVE)
            vxl_set_air(&the_map, x, z, height_to_store_depth(y));
        else
            vxl_set_block(&the_map, x, z, height_to_store_depth(y),
                          color_game_to_store(color & 0xFFFFFF));
    }
    world_seams.block_changed(x, y, z);
}

void map_update_physics(int x, int y, int z) {
    if (!map_inside(x, y, z)) return;
    auto check = [](int nx, int ny, int nz) {
        if (map_is_solid(nx, ny, nz)) collapse_request(nx, ny, nz);
    };
    if (x + 1 < MAP_SIZE) check(x + 1, y, z);
    if (x > 0) check(x - 1, y, z);
    if (z + 1 < MAP_SIZE) check(x, y, z + 1);
    if (z > 0) check(x, y, z - 1);
    if (y > 2) check(x, y - 1, z);
    if (y + 1 <= MAP_HEIGHT - 1) check(x, y + 1, z);
}

HashTable<uint32_t, BlockDamage>& map_damage() {
    return damage_table;
}

void map_damage_fill(double now, void (*cube)(void* user, int x, int y, int z, int alpha),
                     void* user) {
    damage_table.filter([&](uint32_t key, const BlockDamage& d) {
        if (now - d.last_hit > 10.0f) return true;
        int x = map_key_x(key), y = map_key_y(key), z = map_key_z(key);
        if (!map_is_solid(x, y, z)) return true;
        int alpha = int(float(std::clamp(d.damage, 0, 100)) * 1.9125f);
        if (cube) cube(user, x, y, z, alpha);
        return false;
    });
}
