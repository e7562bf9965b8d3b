/*
 * Draws one frame of the world in a fixed order: the chunks, then debris and casings, tracers,
 * grenades, the block-damage overlay and last the objectives. The steps share matrix_model, light
 * 0 and the batches declared below, so later ones lean on what earlier ones left behind. The
 * overlay needs the chunks' depth in the buffer, and tracers keep the light set after the chunks.
 * Grenades and objectives instead sample the live map through model_light_level, which darkens
 * them under overhangs.
 */
#include "frame/world_pass.h"

#include "config/settings.h"
#include "core/clock.h"
#include "frame/fog.h"
#include "game/camera.h"
#include "game/grenades.h"
#include "game/live_map.h"
#include "game/match_state.h"
#include "game/particles.h"
#include "game/state.h"
#include "game/tracers.h"
#include "gfx/chunk_gl.h"
#include "gfx/kv6_draw.h"
#include "gfx/map_draw.h"
#include "gfx/matrix_gl.h"
#include "gfx/sprites.h"
#include "gfx/tesselator_gl.h"
#include "mesh/frustum.h"
#include "mesh/tesselator.h"
#include "net/protocol.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

Tesselator g_debris;   // block debris particles, one batch a frame
Tesselator g_overlay;  // damaged blocks
SpriteBatch g_sprites; // the same as point sprites, when the models are drawn as points
bool g_ready = false;

// Blends the damaged blocks over the chunks, so it must run after them. Both branches put the
// depth state back at the end; with GL_EQUAL left on, the objectives drawn next would fail the
// depth test almost everywhere.
void damage_overlay_draw() {
    bool greedy = settings.greedy_meshing != 0;
    if (greedy) {
        // Greedy rectangles do not share the overlay's vertices, so depth equality fails.
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The factor is 0, so the slope plays no part; the constant -100 units pulls the overlay
        // towards the camera, in front of the coplanar rectangle beneath it.
        glPolygonOffset(0, -100);
    } else {
        // Without greedy meshing the overlay shares the chunk's vertices and gets the same depth,
        // so it passes just where the block's own surface is visible.
        glDepthFunc(GL_EQUAL);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    tesselator_clear(&g_overlay);
    map_damage_fill(&g_overlay, clock_now());
    if (g_overlay.quad_count > 0) tesselator_draw(&g_overlay);
    glDisable(GL_BLEND);
    if (greedy) {
        glPolygonOffset(0, 0);
        glDisable(GL_POLYGON_OFFSET_FILL);
    } else {
        glDepthFunc(GL_LEQUAL);
    }
}

} // namespace

// world_objects_draw calls this every frame; g_ready keeps the tesselators from being created
// again.
void world_pass_init() {
    if (g_ready) return;
    tesselator_create(&g_debris, TESSELATOR_FLOAT, false);
    tesselator_create(&g_overlay, TESSELATOR_SHORT, false);
    g_ready = true;
}

int world_objects_draw(const GameState& g) {
    world_pass_init();
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    matrix_apply_modelview();
    ChunkView view{camera.pos.x,          camera.pos.y,    camera.pos.z,
                   WORLD_RENDER_DISTANCE, &frustum_planes, false};
    MapQuery live = map_query_live();
    view.clear = occlusion_view_clear(camera.pos, live.solid_fn, live.ctx);
    if (kv6_scene.fog_on)
        view.fogged = fog_clear_distance(settings.smooth_fog != 0, WORLD_RENDER_DISTANCE);
    int drawn = chunk_draw_visible(view, settings.greedy_meshing != 0);

    glShadeModel(GL_FLAT);
    // The level model_light_level gives in the open. Casings and tracers are drawn with it, as
    // neither samples the map.
    float half[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    matrix_apply_modelview();

    tesselator_clear(&g_debris);
    g_sprites.clear();
    world_debris_particles_draw();
    // Tracers and grenades multiply their translation onto matrix_model without resetting it, so
    // it has to be identity from here on.
    matrix_identity(matrix_model);
    matrix_apply_modelview();
    if (g_debris.quad_count > 0) tesselator_draw(&g_debris);
    if (g_sprites.count() > 0) {
        // Pixels covered by one world unit at distance 1 under a perspective projection: a
        // viewport 600 high with matrix_projection[1][1] = 1.5 gives 450.
        const float pixels = float(kv6_scene.viewport_height) * matrix_projection[1][1] / 2.0f;
        const float camera_at[3] = {camera.pos.x, camera.pos.y, camera.pos.z};
        sprites_draw(g_sprites, pixels, kv6_scene.fog,
                     kv6_scene.fog_on ? 1.0f / WORLD_RENDER_DISTANCE : 0.0f, camera_at);
    }
    world_tracers_draw();
    world_grenades_draw();

    matrix_identity(matrix_model);
    matrix_apply_modelview();
    damage_overlay_draw();

    matrix_apply_modelview();
    world_objectives_draw(g.match);
    return drawn;
}

// Walks up to nine cells diagonally, one up and one towards -z at a time, and takes less for each
// solid one the further it is: 18, 16, down to 2. With only the nearest cell solid, v is 127 - 18
// = 109 and the level about 0.43; with all nine it is 127 - 90 = 37.
float model_light_level(int x, int y, int z, const MapQuery& map) {
    if (x < 0 || y < 0 || z < 0 || y > 63) return 0.5f;
    int v = 127, penalty = 18;
    for (int k = 0; k < 9; k++) {
        int cy = y + 1 + k;
        if (cy < 64 && map.solid(x, cy, z - 1 - k)) v -= penalty;
        penalty -= 2;
        // Rows from 64 up are above the map, so the walk ends there: from y = 62 only row 63 is
        // tested.
        if (cy >= 64) break;
    }
    return v / 127.0f * 0.5f;
}

void model_light_sample(int x, int y, int z) {
    float l = model_light_level(x, y, z, map_query_live());
    float c[4] = {l, l, l, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, c);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
}

float model_light_level_at(float x, float y, float z) {
    // Truncating a float beyond int's range is undefined; such places are not in the map.
    auto cell = [](float v) { return v > -1024.0f && v < 1024.0f ? int(v) : -1; };
    // The cast drops the fraction towards zero, so 5.9 is cell 5 and -0.5 is cell 0. NaN fails
    // both comparisons and becomes -1, which takes the early return of 0.5.
    return model_light_level(cell(x), cell(y), cell(z), map_query_live());
}

void model_light_sample_at(float x, float y, float z) {
    float l = model_light_level_at(x, y, z);
    float c[4] = {l, l, l, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, c);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
}

void world_debris_particles_draw() {
    const double now = clock_now();
    const float reach2 = WORLD_RENDER_DISTANCE * WORLD_RENDER_DISTANCE;
    // Square point sprites where the GL has them: a few thousand cubes of six faces each
    // cost a software rasteriser more than the rest of the scene.
    const bool points = sprites_available();
    const glm::vec3 eye = camera.pos;
    particles().foreach ([&](Particle& p) {
        float dx = p.pos.x - eye.x, dz = p.pos.z - eye.z;
        // The negated comparison also skips a NaN position. Height is not counted, so the reach is
        // a cylinder around the camera.
        if (!(dx * dx + dz * dz <= reach2)) return false;
        if (p.kind == PARTICLE_CUBE) {
            float edge = particle_size_now(p, now);
            if (!(edge > 0)) return false;
            if (points) {
                g_sprites.add(p.pos.x, p.pos.y, p.pos.z, p.color, edge);
                return false;
            }
            // Only the three faces that can face the camera.
            float h = edge * 0.5f;
            tesselator_set_color(&g_debris, p.color | 0xFF000000u);
            const glm::vec3 o = p.pos - glm::vec3(h);
            // Each axis adds one of its two faces by the side the eye is on: with eye.x 10 and
            // p.pos.x 12 it is face 0, with eye.x 14 face 1.
            tesselator_addf_cube_face(&g_debris, eye.x < p.pos.x ? 0 : 1, o.x, o.y, o.z, edge);
            tesselator_addf_cube_face(&g_debris, eye.y < p.pos.y ? 2 : 3, o.x, o.y, o.z, edge);
            tesselator_addf_cube_face(&g_debris, eye.z < p.pos.z ? 4 : 5, o.x, o.y, o.z, edge);
            return false;
        }
        KV6Model* model = kv6_casing(p.kind);
        if (!model) return false;
        // The casing lies down flat half a second after it left the gun.
        float f = std::max(0.0f, 1.0f - float(now - p.created) * 2.0f);
        matrix_push();
        // world_objects_draw resets matrix_model only after this function, so a casing cannot
        // count on finding identity here.
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, p.pos.x, p.pos.y, p.pos.z);
        // At an age of 0.25 s f is 0.5 and half of the vertical part is left; from 0.5 s on it is
        // 0 and the direction is level.
        matrix_face_direction(p.model_dir.x, p.model_dir.y * f, p.model_dir.z);
        matrix_rotate(matrix_model, 90, 0, 1, 0);
        matrix_apply_modelview();
        kv6_draw(model, 2);
        matrix_pop();
        return false;
    });
}

void world_tracers_draw() {
    tracers().foreach ([](Tracer& t) {
        KV6Model* model = kv6_tracer(t.weapon);
        if (!model) return false;
        matrix_push();
        matrix_translate(matrix_model, t.pos.x, t.pos.y, t.pos.z);
        matrix_face_direction(t.dir.x, t.dir.y, t.dir.z);
        matrix_rotate(matrix_model, 90, 0, 1, 0);
        matrix_apply_modelview();
        // The team voxels black; the light level is the last one set.
        kv6_draw(model, 2);
        matrix_pop();
        return false;
    });
}

void world_grenades_draw() {
    const double now = clock_now();
    KV6Model* model = &kv6_models.grenade;
    grenades().foreach ([&](Grenade& g) {
        matrix_push();
        // Raised to rest on its base.
        matrix_translate(matrix_model, g.pos.x,
                         (2.0f * float(model->zsiz) + model->zpiv) * model->scale + g.pos.y,
                         g.pos.z);
        const glm::vec3& v = g.velocity;
        // A grenade at or below 0.05 on all three axes counts as resting and is drawn unturned.
        if (std::fabs(v.x) > 0.05f || std::fabs(v.y) > 0.05f || std::fabs(v.z) > 0.05f) {
            // Two turns a second about the level axis across the flight.
            float degrees = float(std::fmod(now * -720.0, 360.0));
            // The axis (-v.z, 0, v.x) is at right angles to the level part of the velocity. The
            // angle is reduced in double before it becomes a float, so it stays smooth at large
            // clock values: now = 10.1 gives -7272 and then -72 degrees.
            matrix_rotate(matrix_model, degrees, -v.z, 0, v.x);
        }
        matrix_apply_modelview();
        model_light_sample_at(g.pos.x, g.pos.y, g.pos.z);
        kv6_draw(model, g.team);
        matrix_pop();
        return false;
    });
}

namespace {

// A model standing at a map position (x, y, z down), lit by what is above it.
void objective_draw(KV6Model* model, const float pos[3], int team) {
    // Map z counts down from 64 and becomes the height, map y becomes world z: (100, 200, 60) is
    // drawn at (100, 4, 200).
    float x = pos[0], y = 64 - pos[2], z = pos[1];
    matrix_push();
    matrix_translate(matrix_model, x, y, z);
    model_light_sample_at(x, y, z);
    matrix_apply_modelview();
    kv6_draw(model, team);
    matrix_pop();
}

} // namespace

void world_objectives_draw(const MatchState& g) {
    if (g.game_mode == MODE_CTF) {
        // A set bit t leaves team t's intel out: with intel_flags 2 only team 0's is drawn.
        for (int t = 0; t < 2; t++)
            if (!(g.intel_flags >> t & 1)) objective_draw(&kv6_models.intel, g.intel[t].pos, t);
        // A base at (0, 0) is one the server never placed.
        for (int t = 0; t < 2; t++)
            if (g.bases[t][0] > 0 || g.bases[t][1] > 0)
                objective_draw(&kv6_models.cp, g.bases[t], t);
    } else if (g.game_mode == MODE_TC) {
        // The count is capped so that the index stays inside territories, and the team below so
        // that any value above 2 draws as 2.
        int n = std::min<int>(g.territory_count, GAME_TERRITORIES);
        for (int i = 0; i < n; i++)
            objective_draw(&kv6_models.cp, g.territories[i].pos,
                           std::min<int>(g.territories[i].team, 2));
    }
}
