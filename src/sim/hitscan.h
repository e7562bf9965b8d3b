// The hit scan of shots, the spade and the crosshair: a ray against the map and against
// the body parts of the players in its way, whichever is nearer. Client and server scan
// with this one function, so a hit the client reports is one the server can see.
#pragma once

#include "rules/hitbox.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <span>

enum HitKind : uint8_t {
    HIT_NOTHING = 0,
    HIT_MAP = 1,
    HIT_PLAYER = 2,
};

struct HitResult {
    HitKind kind = HIT_NOTHING;
    float distance = 0;          // along the ray
    glm::ivec3 cell{0}, prev{0}; // map hit: the cell and the one before it (game cells)
    int player = -1;             // player hit
    BodyPart part = BODY_TORSO;
};

// A player that can be hit: its slot id, its position (for the range test) and its pose.
struct HitTarget {
    int id;
    glm::vec3 pos;
    BodyPose pose;
};

// The nearest of: the first solid cell along the ray within `range` (entered through its
// faces), and the nearest body part of a target other than `exclude` within `range` along
// the ray, whose position lies within `reach` of the origin in 3D (HIT_REACH_GUN or
// HIT_REACH_MELEE: what the server takes).
HitResult hit_scan(const MapQuery& map, std::span<const HitTarget> targets, int exclude,
                   glm::vec3 origin, glm::vec3 direction, float range, float reach);
