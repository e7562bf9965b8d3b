// Geometric queries against the map in game coordinates (x, z horizontal, y up).
#pragma once

#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <optional>

// A cell hit by a ray and the cell visited just before it.
struct GridHit {
    int x, y, z;
    int prev_x, prev_y, prev_z;
};

enum RayCastKind {
    // The free cell in front of the first solid cell (where a block would be built).
    RAY_CAST_FREE = 0,
    // The first solid cell and the cell before it.
    RAY_CAST_SOLID = 1,
};

// Grid walk from origin to origin + 128 * direction (the direction's length scales the
// reach). RAY_CAST_FREE answers the free cell in x/y/z and the solid cell behind it in
// prev_*; a solid cell entered from a solid cell does not stop it. Nothing when the start
// cell is outside the map (x or z beyond 0..511, y below 0), when the walk leaves the map
// or reaches its end without a hit, or for non-finite input. The reach is capped at 2048.
std::optional<GridHit> map_ray_cast(int kind, glm::vec3 origin, glm::vec3 direction,
                                    const MapQuery& map);

// Axis-aligned box in game coordinates.
struct Box {
    float min_x, min_y, min_z;
    float max_x, max_y, max_z;
};

inline Box box_around(glm::vec3 centre, float half_x, float half_y, float half_z) {
    return {centre.x - half_x, centre.y - half_y, centre.z - half_z,
            centre.x + half_x, centre.y + half_y, centre.z + half_z};
}

// Non-zero when a solid map cell overlaps or touches the box; only cells inside the map
// count (x, z in 0..511, y in 0..63). A box with non-finite bounds hits nothing.
int box_hits_map(const Box& box, const MapQuery& map);
