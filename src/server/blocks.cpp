/*
 * Applies block edits to the server's map and drops whatever those edits leave unsupported. An
 * action is checked against the bounds, changes its cells, and records what it took out; the
 * neighbours of those cells then seed a flood fill that deletes groups no longer reaching the
 * ground. Building skips that step, since adding a block cannot detach anything. z grows
 * downwards, so a larger z is deeper.
 */
#include "server/blocks.h"

#include <cstdlib>
#include <queue>
#include <unordered_set>
#include <vector>

bool block_inside(const VxlMap* map, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < map->width && y < map->height && z < map->depth;
}

// Above the bottom layer: the only cells an action may change.
static bool editable(const VxlMap* map, int x, int y, int z) {
    return block_inside(map, x, y, z) && z < map->depth - 1;
}

// Spade columns and grenades leave the layer above the bottom alone, as clients do.
static bool diggable(const VxlMap* map, int x, int y, int z) {
    return block_inside(map, x, y, z) && z < map->depth - 2;
}

// Records a cell only if it was solid, so that collapse_around starts from real changes; cells
// that were already air cost no search.
static void remove(VxlMap* map, int x, int y, int z, std::vector<BlockCell>& removed) {
    if (!vxl_is_solid(map, x, y, z)) return;
    vxl_set_air(map, x, y, z);
    removed.push_back({x, y, z});
}

// Groups that lost their hold on the ground (the two bottom layers) fall away, as they do
// in every client: the search climbs down first, so supported groups end quickly.
static int collapse_from(VxlMap* map, int sx, int sy, int sz) {
    const int ground = map->depth - 2;
    if (!block_inside(map, sx, sy, sz) || sz >= ground || !vxl_is_solid(map, sx, sy, sz)) return 0;
    auto key = [](int x, int y, int z) {
        // Packs z into the low 8 bits, x into the next 12 and y above them, so width and height
        // must stay within 4096 and depth within 256. Cell (3, 2, 5) becomes 2 << 20 | 3 << 8 | 5.
        return uint32_t(y) << 20 | uint32_t(x) << 8 | uint32_t(z);
    };
    // Makes the queue hand out the largest z first, the cell nearest the ground.
    auto deeper = [](uint32_t a, uint32_t b) { return (a & 0xFF) < (b & 0xFF); };
    std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(deeper)> open(deeper);
    std::unordered_set<uint32_t> seen;
    open.push(key(sx, sy, sz));
    seen.insert(key(sx, sy, sz));
    const size_t limit = 1u << 20; // beyond this much the group is taken as supported
    while (!open.empty()) {
        uint32_t k = open.top();
        open.pop();
        int x = int(k >> 8 & 0xFFF), y = int(k >> 20), z = int(k & 0xFF);
        // Returning here leaves the map untouched, because cells are cleared only once the whole
        // group has been explored. With a depth of 64, reaching z 62 proves support.
        if (z >= ground || seen.size() > limit) return 0;
        const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& o : d) {
            int nx = x + o[0], ny = y + o[1], nz = z + o[2];
            if (!block_inside(map, nx, ny, nz) || !vxl_is_solid(map, nx, ny, nz)) continue;
            if (seen.insert(key(nx, ny, nz)).second) open.push(key(nx, ny, nz));
        }
    }
    for (uint32_t k : seen) vxl_set_air(map, int(k >> 8 & 0xFFF), int(k >> 20), int(k & 0xFF));
    return int(seen.size());
}

static void collapse_around(VxlMap* map, const std::vector<BlockCell>& removed) {
    const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Runs after all the cells are out; searching between removals could find a group still held
    // by a cell about to go. A group that already fell is air by now, so a second start in it
    // returns at once.
    for (const BlockCell& c : removed)
        for (const auto& o : d) collapse_from(map, c.x + o[0], c.y + o[1], c.z + o[2]);
}

bool block_action_apply(VxlMap* map, const PacketBlockAction& a, uint32_t color) {
    if (!editable(map, a.x, a.y, a.z)) return false;
    std::vector<BlockCell> removed;
    switch (a.action) {
    case BLOCK_ACTION_BUILD:
        if (vxl_is_solid(map, a.x, a.y, a.z)) return false;
        vxl_set_block(map, a.x, a.y, a.z, color);
        return true;
    case BLOCK_ACTION_DESTROY:
        if (!vxl_is_solid(map, a.x, a.y, a.z)) return false;
        remove(map, a.x, a.y, a.z, removed);
        break;
    case BLOCK_ACTION_SPADE:
        // At a.z = 61 in a 64-deep map this takes 60 and 61 and leaves 62. The action succeeds
        // even if all three were air.
        for (int z = a.z - 1; z <= a.z + 1; z++) {
            if (diggable(map, a.x, a.y, z)) remove(map, a.x, a.y, z, removed);
        }
        break;
    case BLOCK_ACTION_GRENADE:
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                for (int z = a.z - 1; z <= a.z + 1; z++) {
                    if (diggable(map, a.x + dx, a.y + dy, z))
                        remove(map, a.x + dx, a.y + dy, z, removed);
                }
            }
        }
        break;
    default:
        return false;
    }
    collapse_around(map, removed);
    return true;
}

bool block_line_apply(VxlMap* map, const PacketBlockLine& line, uint32_t color) {
    if (!editable(map, line.start[0], line.start[1], line.start[2])) return false;
    if (!editable(map, line.end[0], line.end[1], line.end[2])) return false;
    BlockLineCells cells;
    int n = block_line_walk(line.start, line.end, cells);
    const BlockCell& last = cells[n - 1];
    // A walk that stops short of the end is rejected here, before any block is placed.
    if (last.x != line.end[0] || last.y != line.end[1] || last.z != line.end[2]) return false;
    for (int i = 0; i < n; i++) {
        const BlockCell& c = cells[i];
        if (editable(map, c.x, c.y, c.z) && !vxl_is_solid(map, c.x, c.y, c.z))
            vxl_set_block(map, c.x, c.y, c.z, color);
    }
    return true;
}

int block_top(const VxlMap* map, int x, int y) {
    for (int z = 0; z < map->depth; z++) {
        if (vxl_is_solid(map, x, y, z)) return z;
    }
    return map->depth - 1;
}
