// The block store: one bit per cell and, per 16 x 16 chunk of columns, the sorted
// colours of the visible cells, laid out like the VXL file format. Store coordinates:
// x and y horizontal, z depth (0 = sky side, depth - 1 = bottom layer). Not thread-safe:
// the map module guards it with map_lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr uint32_t VXL_DEFAULT_COLOR = 0x674028;
// Largest sizes the 32-bit entry key and the one-byte span fields can address.
constexpr int VXL_MAX_SIDE = 4096;
constexpr int VXL_MAX_DEPTH = 255;

struct VxlBlock {
    uint32_t key;   // y << 20 | x << 8 | z
    uint32_t color; // 0xAARRGGBB, top byte kept as read, ignored by readers
};

struct VxlChunk {
    VxlBlock* entries;
    uint32_t capacity;
    uint32_t count;
};

struct VxlMap {
    int width;
    int height;
    int depth;
    VxlChunk* chunks; // ((width + 15) / 16) * ((height + 15) / 16), row-major by chunk y
    uint32_t* solid;  // bit z + depth * (x + width * y)
};

struct VxlChunkSnapshot {
    int width;
    int height;
    int depth;
    uint32_t* solid;   // private copy of the whole bit array
    VxlBlock* entries; // private copy of one chunk's entries
    uint32_t count;
};

inline uint32_t vxl_key(int x, int y, int z) {
    return uint32_t(y) << 20 | uint32_t(x) << 8 | uint32_t(z);
}
inline int vxl_key_x(uint32_t key) {
    return int(key >> 8 & 0xFFF);
}
inline int vxl_key_y(uint32_t key) {
    return int(key >> 20);
}
inline int vxl_key_z(uint32_t key) {
    return int(key & 0xFF);
}

// Builds the map from VXL bytes (data may be empty: then only the bottom layer exists,
// in the default colour). Returns 0 when the data ends early or holds a span that does
// not fit the column; the columns read until then are kept, the rest stay solid.
// Sizes outside 1..VXL_MAX_SIDE (depth 1..VXL_MAX_DEPTH) give an empty record and 0.
int vxl_create(VxlMap* map, int width, int height, int depth, const uint8_t* data, size_t length);
inline int vxl_create(VxlMap* map, int width, int height, int depth,
                      std::span<const uint8_t> data) {
    return vxl_create(map, width, height, depth, data.data(), data.size());
}
void vxl_free(VxlMap* map);

// z < 0: empty; no map or z >= depth: solid; x and y wrap.
bool vxl_is_solid(const VxlMap* map, int x, int y, int z);
// Store colour, 0 for empty cells and coordinates outside; the default colour for a
// solid cell without entry.
uint32_t vxl_get_color(const VxlMap* map, int x, int y, int z);
// z = 0, an empty cell above or below, or an empty horizontal neighbour (wrapping).
bool vxl_is_surface(const VxlMap* map, int x, int y, int z);

// Edits outside the map are ignored. The bottom layer cannot be removed.
void vxl_set_block(VxlMap* map, int x, int y, int z, uint32_t color);
void vxl_set_air(VxlMap* map, int x, int y, int z);

// Appends the VXL encoding of the map to out.
void vxl_encode(const VxlMap* map, std::vector<uint8_t>& out);
// Bytes written; 0 when the file cannot be written (an old file is then kept).
size_t vxl_write_file(const VxlMap* map, const char* path);

// Replaces the map's contents by the given solid bits (same layout as VxlMap::solid;
// the bottom layer is forced solid) with color(x, y, z) for every surface cell.
// Returns 0 when the sizes or the bit count do not fit.
int vxl_create_from_solid(VxlMap* map, int width, int height, int depth,
                          std::span<const uint32_t> solid,
                          uint32_t (*color)(void* user, int x, int y, int z), void* user);

// Copies the bit array and the entries of the chunk holding column (x, y); an empty
// snapshot when the column is outside.
void vxl_chunk_snapshot(const VxlMap* map, VxlChunkSnapshot* snapshot, int x, int y);
void vxl_snapshot_free(VxlChunkSnapshot* snapshot);
// Solid outside the map (no wrap: callers wrap).
bool vxl_snapshot_is_solid(const VxlChunkSnapshot* snapshot, int x, int y, int z);
// Low 24 bits of the entry's colour, 0 when the copied chunk has none.
uint32_t vxl_snapshot_get_color(const VxlChunkSnapshot* snapshot, int x, int y, int z);

inline size_t vxl_word_count(int width, int height, int depth) {
    return (size_t(width) * size_t(height) * size_t(depth) + 31) / 32;
}
inline int vxl_chunks_x(const VxlMap* map) {
    return (map->width + 15) / 16;
}
inline int vxl_chunks_y(const VxlMap* map) {
    return (map->height + 15) / 16;
}
