#include "sim/hitscan.h"

#include "sim/raycast.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace {

// Entry distance of a ray into the unit cube at `cell`, when it enters it at all.
bool cube_entry(glm::ivec3 cell, glm::vec3 o, glm::vec3 d, float* entry) {
    float lo = -INFINITY, hi = INFINITY;
    for (int i = 0; i < 3; i++) {
        float a = float(cell[i]), b = float(cell[i] + 1);
        if (d[i] == 0) {
            if (o[i] < a || o[i] > b) return false;
            continue;
        }
        float t1 = (a - o[i]) / d[i], t2 = (b - o[i]) / d[i];
        lo = std::max(lo, std::min(t1, t2));
        hi = std::min(hi, std::max(t1, t2));
    }
    if (!(lo < hi)) return false;
    *entry = std::max(lo, 0.0f);
    return true;
}

} // namespace

HitResult hit_scan(const MapQuery& map, std::span<const HitTarget> targets, int exclude,
                   glm::vec3 origin, glm::vec3 direction, float range, float reach) {
    HitResult r;
    float best = INFINITY;
    const float length = glm::length(direction);
    if (!std::isfinite(length) || length == 0) return r;
    if (auto g = map_ray_cast(RAY_CAST_SOLID, origin, direction, map)) {
        glm::ivec3 cell(g->x, g->y, g->z);
        glm::vec3 corner = glm::vec3(cell) - origin;
        float entry = 0;
        if (glm::dot(corner, corner) <= range * range &&
            cube_entry(cell, origin, direction, &entry)) {
            r.kind = HIT_MAP;
            r.distance = best = entry * length;
            r.cell = cell;
            r.prev = glm::ivec3(g->prev_x, g->prev_y, g->prev_z);
        }
    }
    for (const HitTarget& t : targets) {
        if (t.id == exclude) continue;
        // In 3D, as the server measures it: a body far below or beyond is out of reach
        // however close it stands on the map.
        glm::vec3 to = t.pos - origin;
        if (!(glm::dot(to, to) <= reach * reach)) continue;
        BodyPart part;
        float d = 0;
        if (!body_nearest_part(body_hit_test(t.pose, origin, direction), &part, &d)) continue;
        if (d <= range && d < best) {
            best = d;
            r.kind = HIT_PLAYER;
            r.distance = d;
            r.player = t.id;
            r.part = part;
        }
    }
    return r;
}
