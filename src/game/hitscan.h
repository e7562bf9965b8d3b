// The hit scan of shots, the spade and the crosshair: a ray against the map and against
// the body parts of the players in its way, whichever is nearer. Client and server scan
// with this one function, so a hit the client reports is one the server can see.
#pragma once

#include "game/map_query.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "rules/hitbox.h"

#include <glm/vec3.hpp>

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

// Where a player's shots start: the eye raised by 1.05 when crouching, else 1.1.
glm::vec3 hit_scan_origin(const Player& p);

// Every slot of the 256 a shot can hit: connected, alive, on a team, at a finite place,
// posed as others see it (player_body_pose). Returns how many were written to out.
int hit_targets_of_players(const Player (&slots)[PLAYERS_MAX], double now,
                           HitTarget (&out)[PLAYERS_MAX]);

// The nearest of: the first solid cell along the ray within `range` (entered through its
// faces), and the nearest body part of a target other than `exclude` within `range` along
// the ray, whose position lies within `reach` of the origin in 3D (HIT_REACH_GUN or
// HIT_REACH_MELEE: what the server takes).
HitResult hit_scan(const MapQuery& map, std::span<const HitTarget> targets, int exclude,
                   glm::vec3 origin, glm::vec3 direction, float range, float reach);
