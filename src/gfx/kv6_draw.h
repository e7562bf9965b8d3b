// KV6 models on the GL side: the 21 models of the game loaded at start-up, their
// geometry built on first draw in the form the settings ask for (cubes or point sprites),
// and drawing with a per-draw team colour under the caller's matrices and light.
// GL thread only.
#pragma once

#include "gfx/gpu_buffer.h"
#include "model/kv6.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <string>

// Where a built cube form's faces lie in its buffer (Kv6Geometry's face_start and planes).
struct Kv6FaceRanges {
    std::array<uint32_t, 7> start{};
    std::array<float, 6> lo{}, hi{};
};

struct KV6Model : Kv6Data {
    uint8_t built = 0;  // both buffers hold geometry
    uint8_t tinted = 0; // voxel colours replaced by (red, green, blue)
    uint8_t points = 0; // built as point sprites
    GpuBuffer solid{}, team{};
    Kv6FaceRanges solid_faces, team_faces; // cube form
    float red = 1, green = 1, blue = 1;
};

// What draws take from the frame: the teams' colours (red, green, blue), the fog and
// camera of the point sprites' shader, and the viewport height that sizes the sprites.
struct Kv6Scene {
    uint8_t team_colours[2][3] = {{0, 0, 0}, {0, 0, 0}};
    float fog[3] = {0, 0, 0};
    float camera[3] = {0, 0, 0};
    bool fog_on = false; // points fade into the fog with distance
    float render_distance = 128;
    int viewport_height = 600;
};
extern Kv6Scene kv6_scene;

// The game's models, in loading order.
struct Kv6Models {
    KV6Model playerdead, playerhead, playertorso, playertorsoc, playerarms, playerleg, playerlegc;
    KV6Model intel, cp;
    KV6Model semi, smg, shotgun, spade, block, grenade;
    KV6Model semitracer, smgtracer, shotguntracer;
    KV6Model semicasing, smgcasing, shotguncasing;
};
extern Kv6Models kv6_models;

// Reads the model (a missing file ends the program; a bad one stays empty), not built.
void kv6_load(KV6Model* model, const std::string& path, float scale);
// All 21 models from the asset tree with their scales and size limits; the block model
// is tinted.
void kv6_models_init();

// Team 0 and 1 colour the team voxels in that team's colour × 0.75, any other team draws
// them black. Builds the model first when needed. A null model is ignored. The caller
// has loaded matrix_model (matrix_apply_modelview) and the light level; the GL state is
// left as it was found.
void kv6_draw(KV6Model* model, int team);
// Many draws at once (the players): kv6_batch_add keeps a draw of model placed by place
// (what matrix_model would hold) with its team and light level (as model_light_sample
// sets it) and, for a tinted model, its tint as it is now; kv6_batch_draw then draws them
// model by model, each model's state and buffers set up once, and forgets them. The
// pixels are those of the same draws made one by one with kv6_draw. With hides, a draw
// whose model box (widened by what the point form's sprites reach past it) lies inside a
// convex hull that hides answers true for is left out; returns how many were.
void kv6_batch_add(KV6Model* model, const glm::mat4& place, int team, float light);
using Kv6Hides = bool (*)(const glm::vec3* corners, int count);
int kv6_batch_draw(Kv6Hides hides = nullptr);
// Frees the geometry; the next draw builds it with the settings then in force.
void kv6_release(KV6Model* model);
void kv6_release_all();

// Models of weapon 0..2; none for any other weapon.
KV6Model* kv6_gun(int weapon);
KV6Model* kv6_tracer(int weapon);
KV6Model* kv6_casing(int weapon);
// The model of a tool in hand (the gun by weapon, the block tinted in `colour`); none for a
// tool or weapon we do not know.
KV6Model* kv6_tool(int tool, int weapon, const uint8_t colour[3]);

// The point sprites' GLSL program: -1 not built yet, 0 failed (per-vertex lit points
// are drawn instead), otherwise the program name.
int kv6_shader();
// Forgets the program without deleting it (tests: its context is gone).
void kv6_reset();
