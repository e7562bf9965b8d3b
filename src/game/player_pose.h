// How a player slot stands this frame: the pose of its body (rules/hitbox) from the slot's
// state (crouch, sprint, leg swing, spade swing, item raise, bob) and how the camera sees
// it, the frames the drawing adds (dead body, carried intel), the muzzle point, and the
// player under the crosshair. One chain of part frames serves the drawing, the client's
// hit tests and the server's. Pure arithmetic: the renderer draws the models in these frames.
#pragma once

#include "game/player.h"
#include "rules/hitbox.h"
#include "sim/hitscan.h"
#include "sim/pose.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

// Sizes and pivots (in voxels) and scale of a model (the carried intel's).
struct PartShape {
    float xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv = 0;
    float scale = 0.1f;
};

struct PoseOptions {
    double now = 0;
    bool looked_through = false; // the camera sees through this slot's eyes
    bool local = false;          // the local player's slot: part origins 1.1 / 1.05 up
    bool has_eye_y = false;      // draw with this eye height (the first-person one)
    float eye_y = 0;
};

// The spade's swing. Seen through its own eyes a primary swing falls from 90 to 0 in
// 0.2 s, a secondary one winds up, holds and comes back in 1 s, ending level; other
// players holding a button swing along a triangle wave (2.5 or 0.5 per second).
SpadeArc spade_swing_angles(const Player& p, bool looked_through, double now);

// The body of slot p as the options see it: as others see it (body_pose) and what the
// view adds (looked through, the local heights, the item raise, the bob).
BodyPose player_body_pose(const Player& p, const PoseOptions& options);
// How others see a living slot (not looked through, remote heights), the item raise drawn.
BodyPose player_body_pose(const Player& p, double now);

// Every slot of the 256 a shot can hit: connected, alive, on a team, at a finite place,
// posed as others see it (player_body_pose). Returns how many were written to out.
int hit_targets_of_players(const Player (&slots)[PLAYERS_MAX], double now,
                           HitTarget (&out)[PLAYERS_MAX]);

struct PlayerPose {
    bool alive = false;
    bool crouched = false;
    BodyFrames body; // head, torso, legs, arms as hit and as drawn, held item
    glm::mat4 dead;  // the dead body
    glm::mat4 intel; // a carried intel, on the back
};

PlayerPose player_pose(const Player& p, const PartShape& intel, const PoseOptions& options);

struct GameState;
// How the camera sees slot id of `g` now: looked through (the local player in first
// person, or the followed player's eyes), the local player's part heights, the
// first-person eye height.
PoseOptions player_view_options(const GameState& g, int id, double now);

// The muzzle point and the casing's ejection direction (towards the gun's side) of a
// gun held in the item frame.
void player_muzzle(const glm::mat4& item, glm::vec3* muzzle, glm::vec3* casing_dir);
// Slot id's muzzle and casing direction where its gun is seen now (Player::gun_muzzle,
// Player::casing_dir), for a shot's casing.
void player_muzzle_update(int id, double now);

// The player under the crosshair, for the HUD (-1: none); the game step keeps it.
struct CrosshairTarget {
    int player = -1;
    int part = -1;
    float distance = 0;
};
// The nearest body part of a living player on a team other than the one looked through,
// within `reach` horizontally, along the camera's view.
void crosshair_target_update(GameState& g, double now, float reach);
