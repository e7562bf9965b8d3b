/*
 * Finds which air cells are linked to the sky and updates that set as cells change. A full build
 * seeds each column from its top cell, and spread then carries the open bits sideways through a
 * stack of columns. Opening a single cell later reuses the same spread from that cell's column.
 * The store must already hold the change when an emptied cell is reported, because the air is read
 * from its solid bits.
 */
#include "world/open_air.h"

namespace {

constexpr int DEPTH = 64;

uint64_t air_of(const VxlMap* map, size_t column) {
    return ~((uint64_t)map->solid[2 * column] | (uint64_t)map->solid[2 * column + 1] << 32);
}

// Kogge-Stone fills: the seed bits spread through the set bits of pass, one way each.
uint64_t fill_down(uint64_t seed, uint64_t pass) { // towards larger z
    // Each step doubles the reach, and pass shrinks to cells with a clear path of that length
    // behind them, so a wall is never jumped. With seed 1 and pass 11111 in binary, the seed grows
    // to 11, 1111 and 11111.
    seed |= pass & (seed << 1);
    pass &= pass << 1;
    seed |= pass & (seed << 2);
    pass &= pass << 2;
    seed |= pass & (seed << 4);
    pass &= pass << 4;
    seed |= pass & (seed << 8);
    pass &= pass << 8;
    seed |= pass & (seed << 16);
    pass &= pass << 16;
    return seed | (pass & (seed << 32));
}
uint64_t fill_up(uint64_t seed, uint64_t pass) { // towards smaller z
    seed |= pass & (seed >> 1);
    pass &= pass >> 1;
    seed |= pass & (seed >> 2);
    pass &= pass >> 2;
    seed |= pass & (seed >> 4);
    pass &= pass >> 4;
    seed |= pass & (seed >> 8);
    pass &= pass >> 8;
    seed |= pass & (seed >> 16);
    pass &= pass >> 16;
    return seed | (pass & (seed >> 32));
}
// The air runs of a column that hold a seed.
uint64_t fill_runs(uint64_t seed, uint64_t air) {
    // The fills keep seed bits that lie outside pass, so solid cells are dropped from the seed
    // first.
    seed &= air;
    return fill_down(seed, air) | fill_up(seed, air);
}

// Spreads the open bits of the columns on the stack sideways until nothing changes.
void spread(OpenAir* a, const VxlMap* map, std::vector<uint32_t>& stack, OpenAirColumns* changed) {
    const uint32_t w = (uint32_t)a->width, h = (uint32_t)a->height;
    while (!stack.empty()) {
        uint32_t c = stack.back();
        stack.pop_back();
        uint32_t x = c % w, y = c / w;
        const uint32_t next[4] = {
            y * w + (x + 1 == w ? 0 : x + 1), y * w + (x == 0 ? w - 1 : x - 1),
            (y + 1 == h ? 0 : y + 1) * w + x, (y == 0 ? h - 1 : y - 1) * w + x};
        const uint64_t open = a->bits[c];
        for (uint32_t n : next) {
            uint64_t air = air_of(map, n);
            // Only air that is not open yet counts, so each push adds at least one bit and the
            // loop must end. A column can return to the stack, and to changed, when it gains more
            // bits later.
            uint64_t seed = open & air & ~a->bits[n];
            if (!seed) continue;
            a->bits[n] |= fill_runs(seed, air);
            stack.push_back(n);
            if (changed) changed->push_back(n);
        }
    }
}

bool fits(const OpenAir& a, const VxlMap* map) {
    return open_air_valid(a) && map && map->solid && map->width == a.width &&
           map->height == a.height && map->depth == DEPTH;
}

} // namespace

void open_air_build(OpenAir* a, const VxlMap* map) {
    a->bits.clear();
    a->width = a->height = 0;
    if (!map || !map->solid || map->depth != DEPTH || map->width < 1 || map->height < 1) return;
    a->width = map->width;
    a->height = map->height;
    const size_t columns = (size_t)a->width * (size_t)a->height;
    a->bits.assign(columns, 0);
    std::vector<uint32_t> stack;
    stack.reserve(columns);
    // Each column's run from the top layer first; then whatever reaches sideways.
    for (size_t c = 0; c < columns; c++) {
        uint64_t air = air_of(map, c);
        // Only cell 0 touches the sky directly; a column capped by a solid cell starts with no
        // bits and has to be reached from the side.
        a->bits[c] = fill_down(air & 1, air);
        if (a->bits[c]) stack.push_back((uint32_t)c);
    }
    spread(a, map, stack, nullptr);
}

bool open_air_is_open(const OpenAir& a, int x, int y, int z) {
    if (!open_air_valid(a) || x < 0 || y < 0 || z < 0 || x >= a.width || y >= a.height ||
        z >= DEPTH)
        return false;
    return a.bits[(size_t)x + (size_t)a.width * (size_t)y] >> z & 1;
}

void open_air_cell_filled(OpenAir* a, int x, int y, int z) {
    if (!open_air_valid(*a) || x < 0 || y < 0 || z < 0 || x >= a->width || y >= a->height ||
        z >= DEPTH)
        return;
    a->bits[(size_t)x + (size_t)a->width * (size_t)y] &= ~(1ull << z);
}

bool open_air_open(OpenAir* a, const VxlMap* map, int x, int y, int z, OpenAirColumns* changed) {
    if (!fits(*a, map) || x < 0 || y < 0 || z < 0 || x >= a->width || y >= a->height || z >= DEPTH)
        return false;
    const uint32_t c = (uint32_t)x + (uint32_t)a->width * (uint32_t)y;
    const uint64_t air = air_of(map, c), bit = 1ull << z;
    if (!(air & bit) || (a->bits[c] & bit)) return false;
    // The cell's whole vertical run is opened first, because spread only moves between columns.
    a->bits[c] |= fill_runs(bit, air);
    if (changed) changed->push_back(c);
    std::vector<uint32_t> stack{c};
    spread(a, map, stack, changed);
    return true;
}

void open_air_cell_emptied(OpenAir* a, const VxlMap* map, int x, int y, int z,
                           OpenAirColumns* changed) {
    if (!fits(*a, map) || x < 0 || y < 0 || z < 0 || x >= a->width || y >= a->height || z >= DEPTH)
        return;
    const int w = a->width, h = a->height;
    // Adding the size first turns -1 into the last column; a negative remainder would give a bad
    // index.
    auto open_at = [&](int cx, int cy, int cz) {
        return a->bits[(size_t)((cx + w) % w) + (size_t)w * (size_t)((cy + h) % h)] >> cz & 1;
    };
    // The layer checks come before the lookups above and below, because a shift by -1 or 64 is
    // undefined.
    bool linked = z == 0 || open_at(x, y, z - 1) || (z + 1 < DEPTH && open_at(x, y, z + 1)) ||
                  open_at(x + 1, y, z) || open_at(x - 1, y, z) || open_at(x, y + 1, z) ||
                  open_at(x, y - 1, z);
    if (linked) open_air_open(a, map, x, y, z, changed);
}
