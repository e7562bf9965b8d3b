// The air connected to the sky: one bit per cell, set for air that face-adjacent air
// links to the top layer, the map repeating past its edges as the store's neighbour rules
// do. A face toward any other air (a closed cave, a sealed room) cannot be seen from
// outside it, so meshing leaves it out. Kept beside the block store and under the same
// lock (world/map.h); the meshing workers copy the bits with their cells.
//
// Store coordinates, maps 64 cells deep only (one 64-bit word per column, like the
// store's solid bits); other depths get no bits, and then every air cell counts as open.
#pragma once

#include "world/vxl.h"

#include <cstdint>
#include <vector>

struct OpenAir {
    int width = 0, height = 0;  // columns; 0 when the map is not 64 deep
    std::vector<uint64_t> bits; // [x + width * y], bit z: open air
};

// Columns whose bits an operation changed, in no particular order (x + width * y).
using OpenAirColumns = std::vector<uint32_t>;

// From scratch: every air cell of the top layer and all air linked to it.
void open_air_build(OpenAir* air, const VxlMap* map);

inline bool open_air_valid(const OpenAir& air) {
    return air.width > 0 && air.height > 0;
}
// Store cell; false outside the map and for solid cells.
bool open_air_is_open(const OpenAir& air, int x, int y, int z);

// After the store's cell (x, y, z) became solid: it is no longer air. A pocket it closes
// keeps its bits (its faces may stay).
void open_air_cell_filled(OpenAir* air, int x, int y, int z);
// After the store's cell became air: when it touches open air (or the sky), it and every
// closed cell it links are opened. Changed columns are appended to changed.
void open_air_cell_emptied(OpenAir* air, const VxlMap* map, int x, int y, int z,
                           OpenAirColumns* changed);
// Opens the air at (x, y, z) and all air linked to it (a player inside a closed room must
// see its walls). Nothing for solid or open cells. Returns whether any bit changed.
bool open_air_open(OpenAir* air, const VxlMap* map, int x, int y, int z, OpenAirColumns* changed);
