// The players in the world pass: every connected slot drawn from its pose (body parts
// in the team colour, the held item, a carried intel, the dead body), name tags in
// spectator flight, the local player's first-person item. Reads the const game state it
// is given and changes nothing (the game step keeps muzzles and the crosshair target). GL
// thread only.
#pragma once

#include "game/player_pose.h"
#include "game/state.h"

// The carried intel's shape, from its loaded model.
PartShape players_intel_shape();

// How the camera sees slot id of `g` this frame (looked through, local, first-person eye).
PoseOptions players_pose_options(const GameState& g, int id, double now);

// Draws slot id of `g` in the pose the options give, with the current view.
void player_render(const GameState& g, const Player& p, int id, const PoseOptions& options);

// A whole player of the team standing at the origin of model (the team menu's figures):
// alive, holding the spade, facing +x, lit as the caller set the light.
void frame_player_figure(int team, const glm::mat4& model);

// The local player's own model (arms and item in first person) moved down by 0.25 and
// kept in front of walls; none just after sprinting, none without a local slot.
void frame_first_person_item_draw(const GameState& g);
// Every other connected player of `g` on a team inside the frustum and the render
// distance (spectators are not drawn); batched, the parts that this frame's depth
// picture (chunk_depth_hides) puts behind the world are left out.
void frame_players_draw(const GameState& g);

// Whether frame_players_draw batches the players' parts model by model (the default) or
// draws them one by one (the reference its pictures are compared with).
void players_batch(bool on);
// Whether the batched draw leaves out the hidden parts (the default; measurements).
void players_leave_out_hidden(bool on);

// Players drawn by the last frame_players_draw (tests, measurements), and their parts
// left out as hidden behind the world drawn before them.
int players_drawn_last_frame();
int players_parts_hidden_last_frame();
