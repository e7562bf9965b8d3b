// Where a player's parts are: the model frames of head, torso, legs, arms, held item,
// carried intel and dead body from the slot's state (crouch, sprint, leg swing, spade
// swing, item raise), the muzzle point, and the hit test of the fixed body boxes placed
// by the same frames. Pure arithmetic: the renderer draws the models in these frames.
#pragma once

#include "game/player.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

// Sizes and pivots (in voxels) and scale of a body part's model.
struct PartShape {
    float xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv = 0;
    float scale = 0.1f;
};

// The models that place the parts: the torso and legs in use (standing or crouched)
// move the legs and the carried intel.
struct PlayerBody {
    PartShape head, torso, torso_crouched, leg, leg_crouched, intel;
};

struct PoseOptions {
    float now = 0;
    bool looked_through = false; // the camera sees through this slot's eyes
    bool local = false;          // the local player's slot: part origins 1.1 / 1.05 up
    bool has_eye_y = false;      // draw with this eye height (the first-person one)
    float eye_y = 0;
};

struct PlayerPose {
    bool alive = false;
    bool crouched = false;
    glm::mat4 dead;     // the dead body
    glm::mat4 head;     // head, pitched with the view and scaled by the orientation's length
    glm::mat4 torso;    // torso in use
    glm::mat4 legs[2];  // first (+ side) and second leg in use
    glm::mat4 arms;     // arms as drawn (sprint tilt, item raise, spade swing, bob)
    glm::mat4 item;     // the held item, 0.34 aside and 1 ahead of the arms
    glm::mat4 intel;    // a carried intel, on the back
    glm::mat4 arms_hit; // arms as hit: sprint tilt and spade swing only
};

struct SpadeSwing {
    float tilt = 0; // degrees about x
    float roll = 0; // degrees about y
};

// The spade's swing. Seen through its own eyes a primary swing falls from 90 to 0 in
// 0.2 s, a secondary one winds up, holds and comes back in 1 s, ending level; other
// players holding a button swing along a triangle wave (2.5 or 0.5 per second).
SpadeSwing spade_swing_angles(const Player& p, bool looked_through, float now);

PlayerPose player_pose(const Player& p, const PlayerBody& body, const PoseOptions& options);

// The muzzle point and the casing's ejection direction (towards the gun's side) of a
// gun held in the item frame.
void player_muzzle(const glm::mat4& item, glm::vec3* muzzle, glm::vec3* casing_dir);

// Body parts as the hit message counts them.
enum BodyPart {
    BODY_TORSO = 0,
    BODY_HEAD = 1,
    BODY_ARMS = 2,
    BODY_LEGS = 3,
};

struct PartHits {
    bool hit[4] = {false, false, false, false};
    float distance[4] = {0, 0, 0, 0}; // along the ray, in its direction's units
};

// The ray (origin, direction) against the fixed boxes of head, torso, both legs, held
// item and arms (the last two count as the arms).
PartHits player_hit_test(const PlayerPose& pose, glm::vec3 origin, glm::vec3 direction);
// The part a hit counts as: the arms' distance, replaced when strictly smaller by a
// leg's, the torso's, then the head's. -1 when nothing was hit.
int player_hit_part(const PartHits& hits, float* distance);

// The player under the crosshair this frame, for the HUD (-1: none).
struct CrosshairTarget {
    int player = -1;
    int part = -1;
    float distance = 0;
};
extern CrosshairTarget crosshair_target;
