// The map module: the one block store of the game behind its reader-writer lock, in
// game coordinates (x, height y with 63 at the top, z) and game-form colours; the frames
// and their conversions are in rules/coords.h.
#pragma once

#include "core/hashtable.h"
#include "rules/coords.h"
#include "world/open_air.h"
#include "world/vxl.h"

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

constexpr uint32_t MAP_REMOVE = 0xFFFFFFFF; // colour given to map_set to remove a block
constexpr int MAP_SIZE = WORLD_SIZE;
constexpr int MAP_HEIGHT = WORLD_HEIGHT;

// Held only around single store operations, one snapshot or one save; never while
// another lock is taken inside it.
extern std::shared_mutex map_lock;
// The store itself, for callers that take map_lock around their own store operation.
VxlMap* map_vxl();

// The air linked to the sky (world/open_air.h), kept with every edit and new map; read
// under map_lock like the store.
const OpenAir* map_open_air();

// Creates the empty map (bottom layer only). Called once at start-up.
void map_init();
// Replaces the map by VXL bytes under the write lock; the result of vxl_create (on 0
// the partly read map stays). The caller re-meshes everything afterwards.
int map_replace(const uint8_t* data, size_t length);
// Writes the map as a VXL file (encoded under the read lock); bytes written, 0 on failure.
size_t map_save(const char* path);
// The map's VXL bytes, encoded under the read lock.
std::vector<uint8_t> map_encode();

// Packed game cell: z << 20 | x << 8 | y. Only for cells inside the map.
inline uint32_t map_key(int x, int y, int z) {
    return uint32_t(z) << 20 | uint32_t(x) << 8 | uint32_t(y);
}
inline int map_key_x(uint32_t key) {
    return int(key >> 8 & 0xFFF);
}
inline int map_key_y(uint32_t key) {
    return int(key & 0xFF);
}
inline int map_key_z(uint32_t key) {
    return int(key >> 20);
}
inline bool map_inside(int x, int y, int z) {
    return x >= 0 && z >= 0 && y >= 0 && x < MAP_SIZE && z < MAP_SIZE && y < MAP_HEIGHT;
}

// Above the map empty, below it solid; x and z wrap.
bool map_is_solid(int x, int y, int z);
inline bool map_is_air(int x, int y, int z) {
    return !map_is_solid(x, y, z);
}
// Game-form colour; 0 for empty cells and cells outside the map.
uint32_t map_get(int x, int y, int z);
// Solid test and colour under one read lock.
bool map_probe(int x, int y, int z, uint32_t* color);

// The only block edit: places a block of the game-form colour, or removes it with
// MAP_REMOVE. Cells outside the map are ignored. After the lock is released
// world_seams.block_changed hears of the edited cell (the chunk mesher marks the chunks
// to rebuild), and world_seams.air_opened of each chunk facing air the edit linked to
// the sky (a removal that breaks into a closed cave).
void map_set(int x, int y, int z, uint32_t color);

// The air at game cell (x, y, z) and all air linked to it count as open from now on (the
// camera's and the players' cells, so that one inside a closed room sees its walls); the
// chunks facing it hear of it through world_seams.air_opened. Cheap when already open.
void map_keep_open(int x, int y, int z);

// After a block was removed at game cell (x, y, z): queues collapse checks for its solid
// neighbours.
void map_update_physics(int x, int y, int z);

// Block damage, keyed by packed game cell; main thread only.
struct BlockDamage {
    int damage; // 0..100
    double last_hit;
    double last_destroy; // of the last destroy request; starts very long ago
};
HashTable<uint32_t, BlockDamage>& map_damage();
// Drops entries older than 10 s or of cells no longer solid (the game step does).
void map_damage_expire(double now);
// For every entry still shown (hit in the last 10 s, its cell solid) calls
// cube(user, x, y, z, alpha) with the game cell and the overlay's alpha (the world pass
// adds the six faces of that unit cube to its tesselator). Changes nothing.
void map_damage_fill(double now, void (*cube)(void* user, int x, int y, int z, int alpha),
                     void* user);
