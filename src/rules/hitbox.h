// A player's body as shots see it: the fixed hit box of every part, the frames that place
// them (the same chain the player drawing uses: bases at the eye, facings, leg offsets and
// swing, the arms' sprint tilt and spade swing), the ray test against them, which part a
// ray hit first, and how far from the shooter a hit may be. Game frame (x, z horizontal,
// y up).
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

// As PacketHit names them; the spade's hit (4) is no box.
enum BodyPart : uint8_t {
    BODY_TORSO = 0,
    BODY_HEAD = 1,
    BODY_ARMS = 2,
    BODY_LEGS = 3,
};
inline constexpr int BODY_PARTS = 4;

// A box in a part's frame, in voxels and the KV6 order of axes: "x" is the frame's X,
// "y" its Z and "z" its Y (up). Per axis it spans [-scale * pivot, scale * (size - pivot)].
// The same record as the drawing's HitBox (matrix/matrix).
struct BodyBox {
    float pivot_x, pivot_y, pivot_z;
    int size_x, size_y, size_z;
    float scale;
};

extern const BodyBox HITBOX_HEAD;
extern const BodyBox HITBOX_TORSO;
extern const BodyBox HITBOX_TORSO_CROUCHED;
extern const BodyBox HITBOX_LEG;
extern const BodyBox HITBOX_LEG_CROUCHED;
extern const BodyBox HITBOX_ITEM;
extern const BodyBox HITBOX_ARMS;

// The ray (origin, direction; world space) against a box placed by `frame`. On a hit,
// *distance is the entry distance along the ray (0 from inside), in units of the
// direction as the frame sees it. A direction parallel to a slab hits only from inside
// it, also when the origin lies on the slab's plane; non-finite input hits nothing.
bool body_box_hit(const BodyBox& box, const glm::mat4& frame, glm::vec3 origin, glm::vec3 direction,
                  float* distance);

// How far a hit may be, in 3D from the shooter's eye (raised as the shots start) to the
// victim's position: the gun's reach (its scan's 128 and some movement) and the spade's
// (its 4 and a body's height). The client reports no hit beyond them; the server refuses
// one.
inline constexpr float HIT_REACH_GUN = 136.0f;
inline constexpr float HIT_REACH_MELEE = 6.0f;
bool hit_within_reach(glm::vec3 eye, glm::vec3 victim_pos, bool melee);

// What places the parts. Everything else about a player is irrelevant to its boxes; the
// orientation is taken as a unit vector, whatever length a peer sends.
struct BodyPose {
    glm::vec3 eye{0};               // the physics eye (Player::eye)
    glm::vec3 facing{1, 0, 0};      // the drawn view direction (smoothed on clients)
    glm::vec3 velocity{0};
    bool crouch = false;
    bool sprint = false;
    // The local player's own parts sit higher above the eye (1.1 instead of 0.85).
    bool local = false;
    // The slot the camera looks through: its arms hang lower in front of the eye.
    bool looked_through = false;
    float leg_swing = 0;  // -1..1: twice the step phase minus one, negated on the other step
    float spade_tilt = 0; // degrees about x
    float spade_roll = 0; // degrees about y
    // Drawn only (shots see the arms without them): the item raise about x after the sprint
    // tilt, and the first-person bob (up, in the arms' frame).
    float item_pitch = 0;
    float bob = 0;
};

struct BodyFrames {
    glm::mat4 head, torso, legs[2];
    glm::mat4 arms; // as shots see them: sprint tilt and spade swing
    glm::mat4 held; // as drawn: also the item raise and the bob
    glm::mat4 item; // the held item, 0.34 aside and 1 ahead of the drawn arms
};

// The part frames of a pose: the drawing multiplies its models with them and the hit test
// places its boxes with them, so what is seen is what is hit.
BodyFrames body_frames(const BodyPose& pose);
// The leg swing of a player from its walking animation: N = (seconds since the step
// toggled) / interval, 2N - 1, negated when the step phase is clear.
float body_leg_swing(float since_step, bool step_phase, bool sprint);

struct BodyHits {
    bool hit[BODY_PARTS] = {};
    float distance[BODY_PARTS] = {}; // along the ray, for parts hit
};

// Tests every box of the pose against the ray (origin, direction): the head, the torso, both
// legs (the nearer counts), the held item and the arms (either counts as the arms).
BodyHits body_hit_test(const BodyPose& pose, glm::vec3 origin, glm::vec3 direction);
// The same on frames already made (crouched bodies use the crouched torso and leg boxes).
BodyHits body_hit_frames(const BodyFrames& frames, bool crouch, glm::vec3 origin,
                         glm::vec3 direction);
// The part a shot hit: only parts the ray hit compete, taken in the order arms, legs, torso,
// head, each replacing the best only when strictly nearer (a tie goes to the earlier part).
// False when no part was hit.
bool body_nearest_part(const BodyHits& hits, BodyPart* part, float* distance);
