#include "sim/raycast.h"

#include "rules/coords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Longer directions reach past the map anyway; the cap bounds the walk.
constexpr double MAX_REACH = 2048.0;
constexpr int MAX_STEPS = 3 * 2048 + 8;

bool inside_xz(int64_t x, int64_t z) {
    return x >= 0 && x < MAP_SIZE_X && z >= 0 && z < MAP_SIZE_Z;
}

bool cell_solid(const MapQuery& map, int64_t x, int64_t y, int64_t z) {
    // Above the map is always empty; asking keeps y within int range.
    if (y >= MAP_SIZE_Y) return false;
    return map.solid(int(x), int(y), int(z));
}

// Floor of a finite value, clamped into [lo, hi] before the conversion.
int floor_clamped(float v, int lo, int hi) {
    double f = std::floor(double(v));
    return int(std::clamp(f, double(lo), double(hi)));
}

int ceil_clamped(float v, int lo, int hi) {
    double f = std::ceil(double(v));
    return int(std::clamp(f, double(lo), double(hi)));
}

} // namespace

std::optional<GridHit> map_ray_cast(int kind, glm::vec3 origin, glm::vec3 direction,
                                    const MapQuery& map) {
    if (!finite3(origin) || !finite3(direction)) return std::nullopt;
    double o[3] = {origin.x, origin.y, origin.z};
    double d[3] = {direction.x, direction.y, direction.z};
    double reach = 128.0 * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (reach > MAX_REACH)
        for (double& c : d) c *= MAX_REACH / reach;
    // Start cell outside the map, or too high above it to ever come down into it.
    if (o[0] < 0 || o[0] >= MAP_SIZE_X || o[2] < 0 || o[2] >= MAP_SIZE_Z || o[1] < 0 ||
        o[1] > MAP_SIZE_Y + MAX_REACH + 1)
        return std::nullopt;

    int64_t cell[3], end[3], step[3];
    double span[3];
    for (int i = 0; i < 3; i++) {
        double e = o[i] + 128.0 * d[i];
        cell[i] = int64_t(std::floor(o[i]));
        end[i] = int64_t(std::floor(e));
        step[i] = end[i] > cell[i] ? 1 : end[i] < cell[i] ? -1 : 0;
        span[i] = e - o[i];
        if (span[i] == 0) span[i] = 1;
    }
    double product[3] = {span[1] * span[2], span[0] * span[2], span[0] * span[1]};
    double acc[3];
    for (int i = 0; i < 3; i++) {
        double boundary = double(step[i] == 1 ? cell[i] + 1 : cell[i]);
        acc[i] = (boundary - o[i]) * product[i];
    }

    // The walk starts with the start cell as its own previous cell.
    int64_t prev[3] = {cell[0], cell[1], cell[2]};
    const bool tests = kind == RAY_CAST_SOLID || kind == RAY_CAST_FREE;
    bool prev_solid = tests && cell_solid(map, cell[0], cell[1], cell[2]);
    for (int n = 0; n < MAX_STEPS; n++) {
        bool solid = false;
        if (tests) {
            solid = n == 0 ? prev_solid : cell_solid(map, cell[0], cell[1], cell[2]);
            if (solid && kind == RAY_CAST_SOLID)
                return GridHit{int(cell[0]), int(cell[1]), int(cell[2]),
                               int(prev[0]), int(prev[1]), int(prev[2])};
            if (solid && !prev_solid)
                return GridHit{int(prev[0]), int(prev[1]), int(prev[2]),
                               int(cell[0]), int(cell[1]), int(cell[2])};
        }
        if (cell[0] == end[0] && cell[1] == end[1] && cell[2] == end[2]) return std::nullopt;
        // Nothing is solid above the map: a ray there that does not descend is done.
        if (cell[1] >= MAP_SIZE_Y && step[1] >= 0) return std::nullopt;

        // The exact magnitudes: rounded to integers they decide nothing once a direction
        // component is small (the span products shrink to a few units), and the walk then
        // leaves the ray, building or hitting a cell it never crosses.
        double mag[3];
        for (int i = 0; i < 3; i++) mag[i] = std::fabs(acc[i]);
        int axis;
        if (step[0] != 0 && (step[1] == 0 || mag[0] < mag[1]) && (step[2] == 0 || mag[0] < mag[2]))
            axis = 0;
        else if (step[1] != 0 && (step[2] == 0 || mag[1] < mag[2]))
            axis = 1;
        else
            axis = 2;
        prev[0] = cell[0], prev[1] = cell[1], prev[2] = cell[2];
        prev_solid = solid;
        cell[axis] += step[axis];
        acc[axis] += product[axis] * double(step[axis]);
        if (!inside_xz(cell[0], cell[2]) || cell[1] < 0) return std::nullopt;
    }
    return std::nullopt;
}

int box_hits_map(const Box& b, const MapQuery& map) {
    if (!std::isfinite(b.min_x) || !std::isfinite(b.min_y) || !std::isfinite(b.min_z) ||
        !std::isfinite(b.max_x) || !std::isfinite(b.max_y) || !std::isfinite(b.max_z))
        return 0;
    int x0 = floor_clamped(b.min_x, 1, MAP_SIZE_X + 1) - 1;
    int x1 = ceil_clamped(b.max_x, -1, MAP_SIZE_X - 1) + 1;
    int y0 = floor_clamped(b.min_y, 1, MAP_SIZE_Y + 1) - 1;
    int y1 = ceil_clamped(b.max_y, -1, MAP_SIZE_Y - 1) + 1;
    int z0 = floor_clamped(b.min_z, 1, MAP_SIZE_Z + 1) - 1;
    int z1 = ceil_clamped(b.max_z, -1, MAP_SIZE_Z - 1) + 1;
    for (int x = x0; x < x1; x++) {
        if (x + 1 < b.min_x || x > b.max_x) continue;
        for (int z = z0; z < z1; z++) {
            if (z + 1 < b.min_z || z > b.max_z) continue;
            for (int y = y0; y < y1; y++) {
                if (y + 1 < b.min_y || y > b.max_y) continue;
                if (map.solid(x, y, z)) return 1;
            }
        }
    }
    return 0;
}
