// The world object pass: the visible chunks and what lives in the world but not in
// the map (debris and casings, tracers, grenades, the block-damage overlay, objectives),
// and the cheap light level that darkens objects under overhangs. GL thread only.
#pragma once

#include "game/state.h"
#include "sim/map_query.h"

constexpr float WORLD_RENDER_DISTANCE = 128.0f;

// Creates the pass's tesselators; once, with a current context.
void world_pass_init();

// Draws the pass of `g` with matrix_projection and matrix_view already loaded and the
// frustum extracted. Returns the number of chunks drawn.
int world_objects_draw(const GameState& g);

// Light level of an object at world cell (x, y, z): 0.5 in the open, down to 37/254
// under nine solid cells stepping up and towards -z; 0.5 outside the map.
float model_light_level(int x, int y, int z, const MapQuery& map);
// Sets light 0's ambient and diffuse to that level on the live map.
void model_light_sample(int x, int y, int z);
// The same at a world position from outside (any float, also NaN or huge): positions
// outside the map's reach are lit as in the open.
void model_light_sample_at(float x, float y, float z);
float model_light_level_at(float x, float y, float z);

// The pass's objects, each under its list's lock: cube particles into the debris batch
// (point sprites while the models are drawn as points and the GL has them) and casings,
// tracers, grenades; then the objectives of the game mode.
void world_debris_particles_draw();
void world_tracers_draw();
void world_grenades_draw();
void world_objectives_draw(const MatchState& match);
