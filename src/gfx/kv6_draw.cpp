/*
 * Turns voxel models into GPU geometry on first draw and draws them, singly through kv6_draw or
 * gathered through kv6_batch_add and kv6_batch_draw. Each model has two buffers: solid voxels, and
 * team voxels that take their colour at draw time. Cubes get tint and team colour from a
 * texture-environment constant, point sprites from the current GL colour. Both paths build a
 * missing model first, push GL attributes, and leave the modelview matrix to be reloaded from
 * matrix_model. kv6_scene must hold the frame's camera, fog and viewport before drawing, and
 * g_batch keeps queued draws until kv6_batch_draw empties it.
 */
#include "gfx/kv6_draw.h"

#include "config/settings.h"
#include "core/log.h"
#include "core/paths.h"
#include "gfx/matrix_gl.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "rules/types.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

Kv6Scene kv6_scene;
Kv6Models kv6_models;

namespace {

int g_shader = -1;

// No #version: the window's compatibility context takes the built-ins.
constexpr const char* VERTEX_SHADER =
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "uniform float dist_factor;\n"
    "void main(void) {\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n"
    "\tfloat dist = length((model*gl_Vertex).xz-camera.xz)*dist_factor;\n"
    "\tvec3 N = normalize(model*vec4(gl_Normal,0)).xyz;\n"
    "\tvec3 L = normalize(vec3(0,-1,1));\n"
    "\tfloat d = clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n"
    "\tgl_FrontColor = mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n"
    "\tgl_PointSize = size/gl_Position.w;\n"
    "}\n";
// Light and fog are worked out in the vertex stage; a sprite has one vertex, so it gets one flat
// colour.
constexpr const char* FRAGMENT_SHADER = "void main(void) {\n\tgl_FragColor = gl_Color;\n}\n";

// Built once; a failure is logged and the points are lit per vertex instead.
void shader_build() {
    // Zero passes this test too, so a failed program is not tried again until kv6_reset.
    if (g_shader >= 0) return;
    g_shader = int(shader_program_build(VERTEX_SHADER, FRAGMENT_SHADER, "Model"));
}

// GL applies a texture environment only with a complete texture bound and texturing enabled. The
// combiner set in cubes_begin does not read the texel, so one pixel of any value will do.
unsigned blank_texture() {
    if (!textures.blank.id) {
        const uint8_t zero[4] = {0, 0, 0, 0};
        texture_create(&textures.blank, 1, 1, zero);
    }
    return textures.blank.id;
}

void upload(GpuBuffer* buf, const Kv6Geometry& g, int kind) {
    const void* positions =
        kind == GPU_SHORT_QUADS ? (const void*)g.quads.data() : (const void*)g.points.data();
    gpu_buffer_upload(buf, unsigned(g.vertex_count()), kind, g.colours.data(), positions,
                      g.normals.data());
}

void build(KV6Model* m) {
    bool points = settings.voxlap_models != 0;
    // Drops the old buffer names without freeing them, so a built model has to pass through
    // kv6_release before it gets here. The has_ flags are set ahead of the uploads, which size and
    // place the arrays by them.
    m->solid = GpuBuffer{};
    m->team = GpuBuffer{};
    m->solid.has_normals = m->team.has_normals = 1;
    if (points) {
        // Tinted and team points carry no colour array, because they take the current GL colour.
        // The choice is fixed in the buffer, so tinted must not change while the model is built.
        m->solid.has_colours = !m->tinted;
        m->team.has_colours = 0;
        gpu_buffer_create(&m->solid);
        gpu_buffer_create(&m->team);
        Kv6Mesh mesh = kv6_build_points(*m, m->tinted);
        upload(&m->solid, mesh.solid, GPU_FLOAT_POINTS);
        upload(&m->team, mesh.team, GPU_FLOAT_POINTS);
        shader_build();
    } else {
        m->solid.has_colours = m->team.has_colours = 1;
        gpu_buffer_create(&m->solid);
        gpu_buffer_create(&m->team);
        Kv6Mesh mesh = kv6_build_cubes(*m, m->tinted, settings.greedy_meshing != 0);
        upload(&m->solid, mesh.solid, GPU_SHORT_QUADS);
        upload(&m->team, mesh.team, GPU_SHORT_QUADS);
        // The mesh ends with this block, so the ranges are copied out for facing_ranges, which the
        // batch uses to skip faces.
        m->solid_faces = {mesh.solid.face_start, mesh.solid.plane_lo, mesh.solid.plane_hi};
        m->team_faces = {mesh.team.face_start, mesh.team.plane_lo, mesh.team.plane_hi};
    }
    // Records the form actually built: draws follow this and not the setting, which may change
    // while the buffers live.
    m->points = points;
    m->built = 1;
}

// Writes three values and leaves a fourth, the alpha, to the caller. A component of 200 gives 150
// at scale 1 and about 0.59 at scale 1/255.
void team_colour(int team, float scale, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (team != 0 && team != 1) return;
    for (int i = 0; i < 3; i++) out[i] = kv6_scene.team_colours[team][i] * 0.75f * scale;
}

void lighting_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Makes the vertex or current colour the lit material. GL_NORMALIZE is needed because the
    // model matrices scale, which would otherwise change the normals' length and so the
    // brightness.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
}

void cubes_begin() {
    lighting_on();
    // Only the constant colour and the vertex colour reach the pixels.
    glActiveTexture(GL_TEXTURE0);
    // The result is constant colour times incoming colour, which on unit 0 is the lit vertex
    // colour. This takes effect while GL_TEXTURE_2D is enabled; with it disabled the vertex colour
    // passes unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, blank_texture());
}

// The texture binding and environment are not among the attributes kv6_draw and kv6_batch_draw
// push, so glPopAttrib would not reset them.
void cubes_end() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// The cube form's model matrix: the caller's, scaled and moved to the pivot.
glm::mat4 cubes_matrix(const KV6Model* m, const glm::mat4& model) {
    glm::mat4 out = model;
    matrix_scale_uniform(out, m->scale);
    // The model's z goes on the second axis and its y on the third; batch_hidden orders the sizes
    // the same way.
    matrix_translate(out, -m->xpiv, -m->zpiv, -m->ypiv);
    return out;
}

// Overwrites the current modelview matrix instead of pushing it, so callers finish with
// matrix_apply_modelview.
void load_modelview(const glm::mat4& model) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(matrix_view));
    glMultMatrixf(glm::value_ptr(model));
}

void draw_cubes(KV6Model* m, int team) {
    cubes_begin();
    // Solid voxels need the constant colour just for a tint; team voxels need it in either case,
    // so texturing is switched on again below.
    if (m->tinted) {
        glEnable(GL_TEXTURE_2D);
        float c[4] = {m->red, m->green, m->blue, 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    }
    const glm::mat4 model = cubes_matrix(m, matrix_model);
    load_modelview(model);
    gpu_buffer_draw(&m->solid, GPU_SHORT_QUADS);
    glEnable(GL_TEXTURE_2D);
    float c[4] = {0, 0, 0, 1};
    team_colour(team, 1.0f / 255.0f, c);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    gpu_buffer_draw(&m->team, GPU_SHORT_QUADS);
    matrix_apply_modelview();
    cubes_end();
}

// Asked in points_begin, points_place and points_end, which must all get the same answer: a change
// in between would leave the program or the attenuation set. Both -1 and 0 choose the
// fixed-function path.
bool points_shader() {
    return gl_has_v2 && g_shader > 0;
}

void points_begin() {
    if (points_shader()) {
        GLuint prog = GLuint(g_shader);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(prog);
        // Uniforms go to the program in use, so glUseProgram comes first. With a render distance
        // of 128 a point 64 away is half fog; a factor of 0 turns the fog off.
        glUniform1f(glGetUniformLocation(prog, "dist_factor"),
                    kv6_scene.fog_on ? 1.0f / kv6_scene.render_distance : 0.0f);
        glUniform3fv(glGetUniformLocation(prog, "fog"), 1, kv6_scene.fog);
        glUniform3fv(glGetUniformLocation(prog, "camera"), 1, kv6_scene.camera);
    } else {
        // These factors make GL divide the point size by the distance, matching the division by w
        // in the shader.
        const float attenuation[3] = {0, 0, 1};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        lighting_on();
    }
    // With multisampling on, GL rasterizes points as discs instead of squares, which would open
    // gaps between voxels. The attribute pop turns it back on.
    if (settings.multisamples) glDisable(GL_MULTISAMPLE);
}

// The sprites' size and model matrix for one draw of m placed by model.
void points_place(const KV6Model* m, const glm::mat4& model) {
    const glm::mat4& p = matrix_projection;
    float f = float(kv6_scene.viewport_height) * p[1][1] / 2.0f;
    auto row = [&](int r) {
        return std::sqrt(model[0][r] * model[0][r] + model[1][r] * model[1][r] +
                         model[2][r] * model[2][r]);
    };
    // A voxel's edge in pixels at distance 1, times 1.414 for its diagonal, times the mean scale
    // of the model matrix. With a 600 pixel viewport, p[1][1] = 1, scale 0.1 and an unscaled
    // model, f is 300 and size 42.42, so a sprite at distance 10 is about 4.2 pixels wide.
    float size = f * 1.414f * m->scale * (row(0) + row(1) + row(2)) / 3.0f;
    if (points_shader()) {
        GLuint prog = GLuint(g_shader);
        glUniform1f(glGetUniformLocation(prog, "size"), size);
        glUniformMatrix4fv(glGetUniformLocation(prog, "model"), 1, GL_FALSE, glm::value_ptr(model));
    } else {
        glPointSize(size);
    }
}

void points_end() {
    if (points_shader()) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        const float none[3] = {1, 0, 0};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, none);
    }
}

void team_colour_current(int team) {
    float c[3];
    team_colour(team, 1.0f, c);
    // The factor 0.75 keeps the largest component at 191.25, within a byte; the fraction is cut
    // off.
    glColor3ub(GLubyte(c[0]), GLubyte(c[1]), GLubyte(c[2]));
}

void draw_points(KV6Model* m, int team) {
    points_begin();
    points_place(m, matrix_model);
    if (m->tinted) glColor3f(m->red, m->green, m->blue);
    gpu_buffer_draw(&m->solid, GPU_FLOAT_POINTS);
    // The current colour is undefined after a draw that used a colour array, so it is set here,
    // after the solid voxels.
    team_colour_current(team);
    gpu_buffer_draw(&m->team, GPU_FLOAT_POINTS);
    points_end();
}

// One queued draw. Matrix and tint are copies, because kv6_tool recolours the one shared block
// model and two queued blocks may differ. The model is a bare pointer and must stay alive until
// kv6_batch_draw has run.
struct BatchDraw {
    KV6Model* model;
    glm::mat4 place; // the caller's model matrix
    int team;
    float light;
    float tint[3];
};
std::vector<BatchDraw> g_batch;

void light_level(float l) {
    const float c[4] = {l, l, l, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, c);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
}

// The vertex ranges of the faces that can point at an eye (in model voxels): a face
// whose plane the eye is behind is culled by GL anyway. The margin keeps rounding on the
// side of drawing.
int facing_ranges(const Kv6FaceRanges& r, glm::vec3 eye, int* first, int* count) {
    constexpr float MARGIN = 0.05f;
    int n = 0;
    for (int f = 0; f < 6; f++) {
        // Face f owns quads start[f] up to start[f + 1], four vertices each. Neighbouring visible
        // ranges are joined: with starts 0, 10, 10, 25 and faces 0 and 2 visible, the empty face 1
        // is skipped and (0, 40) grows to (0, 100). Six faces give at most six ranges, within
        // GPU_EACH_RANGES.
        const uint32_t a = r.start[size_t(f)], b = r.start[size_t(f) + 1];
        if (a == b) continue;
        const uint8_t face = KV6_CUBE_FACES[f];
        const float e = eye[kv6_face_axis(face)];
        // One plane in front of the eye is enough, so a positive face is tested against its lowest
        // plane and a negative one against its highest. With lo = 3 an eye at 2.96 still draws the
        // positive face and one at 2.9 does not.
        const bool can =
            kv6_face_positive(face) ? e > r.lo[size_t(f)] - MARGIN : e < r.hi[size_t(f)] + MARGIN;
        // A NaN eye draws everything.
        if (!can && e == e) continue;
        if (n > 0 && first[n - 1] + count[n - 1] == int(a) * 4) {
            count[n - 1] += int(b - a) * 4;
        } else {
            first[n] = int(a) * 4;
            count[n] = int(b - a) * 4;
            n++;
        }
    }
    return n;
}

// One model's draws of the batch: the state once, per draw its matrix, light and colour.
void batch_model(KV6Model* m, const std::vector<const BatchDraw*>& draws) {
    const int n = int(draws.size());
    if (m->points) {
        points_begin();
        // All solid draws run before the team draws, so each buffer's arrays are set up once.
        // points_place comes per draw because sprite size and shader matrix depend on the
        // placement.
        gpu_buffer_draw_each(&m->solid, GPU_FLOAT_POINTS, n, [&](int i) {
            light_level(draws[size_t(i)]->light);
            load_modelview(draws[size_t(i)]->place);
            points_place(m, draws[size_t(i)]->place);
            if (m->tinted) glColor3fv(draws[size_t(i)]->tint);
        });
        gpu_buffer_draw_each(&m->team, GPU_FLOAT_POINTS, n, [&](int i) {
            light_level(draws[size_t(i)]->light);
            load_modelview(draws[size_t(i)]->place);
            points_place(m, draws[size_t(i)]->place);
            team_colour_current(draws[size_t(i)]->team);
        });
        points_end();
        return;
    }
    cubes_begin();
    std::vector<glm::mat4> models;
    std::vector<glm::vec3> eyes; // the camera in the model's voxels
    models.reserve(draws.size());
    eyes.reserve(draws.size());
    const glm::vec4 camera(kv6_scene.camera[0], kv6_scene.camera[1], kv6_scene.camera[2], 1);
    for (const BatchDraw* d : draws) {
        models.push_back(cubes_matrix(m, d->place));
        // The inverse takes the world camera into voxel units, the space of the planes
        // facing_ranges compares with.
        eyes.push_back(glm::vec3(glm::inverse(models.back()) * camera));
    }
    // The last model's team voxels left the constant colour on.
    if (m->tinted)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    gpu_buffer_draw_each_ranges(&m->solid, GPU_SHORT_QUADS, n, [&](int i, int* first, int* count) {
        const BatchDraw& d = *draws[size_t(i)];
        light_level(d.light);
        if (m->tinted) {
            const float c[4] = {d.tint[0], d.tint[1], d.tint[2], 1};
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
        }
        load_modelview(models[size_t(i)]);
        return facing_ranges(m->solid_faces, eyes[size_t(i)], first, count);
    });
    glEnable(GL_TEXTURE_2D);
    gpu_buffer_draw_each_ranges(&m->team, GPU_SHORT_QUADS, n, [&](int i, int* first, int* count) {
        const BatchDraw& d = *draws[size_t(i)];
        light_level(d.light);
        float c[4] = {0, 0, 0, 1};
        team_colour(d.team, 1.0f / 255.0f, c);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
        load_modelview(models[size_t(i)]);
        return facing_ranges(m->team_faces, eyes[size_t(i)], first, count);
    });
    cubes_end();
}

// The corners of what draw d can cover: the model's voxel box, for the point form widened
// by a voxel (a sprite's half diagonal is one voxel) and by more than a pixel at the
// farthest corner (the smallest sprite is a pixel), then tested.
bool batch_hidden(const BatchDraw& d, Kv6Hides hides) {
    const KV6Model* m = d.model;
    const glm::mat4 model = cubes_matrix(m, d.place);
    float grow = 0;
    // The model may not be built yet, so the setting that will decide its form counts as well as
    // the form it already has.
    if (settings.voxlap_models != 0 || m->points) {
        const glm::mat4 seen = matrix_view * model;
        float far = 0;
        for (int i = 0; i < 8; i++) {
            const glm::vec3 c(i & 1 ? m->xsiz : 0, i & 2 ? m->zsiz : 0, i & 4 ? m->ysiz : 0);
            far = std::max(far, glm::length(glm::vec3(seen * glm::vec4(c, 1))));
        }
        const float voxel = glm::length(glm::vec3(model[0])); // world units per voxel
        const float pixels = float(kv6_scene.viewport_height) * matrix_projection[1][1] / 2.0f;
        // Written so that NaN fails too. Returning false keeps the draw, the safe answer when the
        // margin cannot be computed.
        if (!(voxel > 0) || !(pixels > 0)) return false;
        // In voxels: one for the sprite's half diagonal, plus two pixels' worth at the farthest
        // corner. With pixels = 300, voxel = 0.1 and far = 29.8 that is 1 + 2 * 30 / 30 = 3.
        grow = 1 + 2 * (far + 2 * voxel) / (pixels * voxel);
        if (!std::isfinite(grow)) return false;
    }
    glm::vec3 corners[8];
    for (int i = 0; i < 8; i++) {
        // The bits of i pick the side on each axis: without a margin, i = 5 gives (xsiz, 0, ysiz).
        const glm::vec3 c(i & 1 ? m->xsiz + grow : -grow, i & 2 ? m->zsiz + grow : -grow,
                          i & 4 ? m->ysiz + grow : -grow);
        corners[i] = glm::vec3(model * glm::vec4(c, 1));
    }
    return hides(corners, 8);
}

struct ModelFile {
    KV6Model Kv6Models::*model;
    const char* path;
    float scale;
    float limit; // 0: none
};

// Drives both loading and kv6_release_all, so a model left out of this table is neither read nor
// freed there.
constexpr ModelFile MODEL_FILES[] = {
    {&Kv6Models::playerdead, "kv6/playerdead.kv6", 0.1f, 0},
    {&Kv6Models::playerhead, "kv6/playerhead.kv6", 0.1f, 1.2f},
    {&Kv6Models::playertorso, "kv6/playertorso.kv6", 0.1f, 1.8f},
    {&Kv6Models::playertorsoc, "kv6/playertorsoc.kv6", 0.1f, 1.6f},
    {&Kv6Models::playerarms, "kv6/playerarms.kv6", 0.1f, 2.0f},
    {&Kv6Models::playerleg, "kv6/playerleg.kv6", 0.1f, 2.0f},
    {&Kv6Models::playerlegc, "kv6/playerlegc.kv6", 0.1f, 1.6f},
    {&Kv6Models::intel, "kv6/intel.kv6", 0.2f, 0},
    {&Kv6Models::cp, "kv6/cp.kv6", 0.278f, 0},
    {&Kv6Models::semi, "kv6/semi.kv6", 0.05f, 2.25f},
    {&Kv6Models::smg, "kv6/smg.kv6", 0.05f, 2.25f},
    {&Kv6Models::shotgun, "kv6/shotgun.kv6", 0.05f, 2.25f},
    {&Kv6Models::spade, "kv6/spade.kv6", 0.05f, 2.25f},
    {&Kv6Models::block, "kv6/block.kv6", 0.05f, 2.25f},
    {&Kv6Models::grenade, "kv6/grenade.kv6", 0.05f, 2.25f},
    {&Kv6Models::semitracer, "kv6/semitracer.kv6", 0.05f, 0},
    {&Kv6Models::smgtracer, "kv6/smgtracer.kv6", 0.05f, 0},
    {&Kv6Models::shotguntracer, "kv6/shotguntracer.kv6", 0.05f, 0},
    {&Kv6Models::semicasing, "kv6/semicasing.kv6", 0.0125f, 0},
    {&Kv6Models::smgcasing, "kv6/smgcasing.kv6", 0.0125f, 0},
    {&Kv6Models::shotguncasing, "kv6/shotguncasing.kv6", 0.0125f, 0},
};

} // namespace

void kv6_load(KV6Model* model, const std::string& path, float scale) {
    // Has to come before built is cleared below, since kv6_release skips a model that is not built
    // and its buffers would leak.
    if (model->built) kv6_release(model);
    kv6_read_file(model, path, scale);
    model->built = 0;
    model->tinted = 0;
}

void kv6_models_init() {
    for (const ModelFile& f : MODEL_FILES) {
        KV6Model* m = &(kv6_models.*f.model);
        kv6_load(m, asset_path(f.path), f.scale);
        if (f.limit > 0) kv6_check_size(m, f.limit);
    }
    // Set after the loop, because kv6_load clears tinted, and before the first draw, because build
    // bakes it into the geometry.
    kv6_models.block.tinted = 1;
}

void kv6_draw(KV6Model* model, int team) {
    if (!model) return;
    if (!model->built) build(model);
    // Covers the enables, light 0, the current colour and the point state, which the draw
    // functions change without restoring them all.
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
    if (model->points)
        draw_points(model, team);
    else
        draw_cubes(model, team);
    glPopAttrib();
}

void kv6_batch_add(KV6Model* model, const glm::mat4& place, int team, float light) {
    if (!model) return;
    g_batch.push_back({model, place, team, light, {model->red, model->green, model->blue}});
}

int kv6_batch_draw(Kv6Hides hides) {
    if (g_batch.empty()) return 0;
    // Models in the order they were first asked for, each model's draws in theirs.
    std::vector<KV6Model*> order;
    // draws[i] belongs to order[i]. Its pointers lead into g_batch, so nothing may be queued until
    // the clear at the end; an addition, even from hides, could move the elements.
    std::vector<std::vector<const BatchDraw*>> draws;
    int hidden = 0;
    for (const BatchDraw& d : g_batch) {
        // A hidden draw does not enter order, so a model with no visible draw is not built either.
        if (hides && batch_hidden(d, hides)) {
            hidden++;
            continue;
        }
        size_t i = size_t(std::find(order.begin(), order.end(), d.model) - order.begin());
        if (i == order.size()) {
            order.push_back(d.model);
            draws.emplace_back();
        }
        draws[i].push_back(&d);
    }
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
    for (size_t i = 0; i < order.size(); i++) {
        if (!order[i]->built) build(order[i]);
        batch_model(order[i], draws[i]);
    }
    glPopAttrib();
    // As drawing one by one leaves it: the last draw's light.
    light_level(g_batch.back().light);
    // The draws loaded their own matrices over the caller's modelview.
    matrix_apply_modelview();
    g_batch.clear();
    return hidden;
}

// Frees the buffers and keeps the voxel data, so the model can be built again without reading its
// file.
void kv6_release(KV6Model* model) {
    if (!model || !model->built) return;
    gpu_buffer_destroy(&model->solid);
    gpu_buffer_destroy(&model->team);
    model->built = 0;
}

void kv6_release_all() {
    for (const ModelFile& f : MODEL_FILES) kv6_release(&(kv6_models.*f.model));
}

KV6Model* kv6_gun(int weapon) {
    KV6Model* guns[3] = {&kv6_models.semi, &kv6_models.smg, &kv6_models.shotgun};
    return weapon >= 0 && weapon < 3 ? guns[weapon] : nullptr;
}

KV6Model* kv6_tool(int tool, int weapon, const uint8_t colour[3]) {
    switch (tool) {
    case TOOL_SPADE:
        return &kv6_models.spade;
    case TOOL_BLOCK:
        // Writes to the shared model, so the colour holds until the next call for a block; draw or
        // queue it before then. colour is not read for other tools.
        kv6_models.block.red = colour[0] / 255.0f;
        kv6_models.block.green = colour[1] / 255.0f;
        kv6_models.block.blue = colour[2] / 255.0f;
        return &kv6_models.block;
    case TOOL_GRENADE:
        return &kv6_models.grenade;
    case TOOL_GUN:
        return kv6_gun(weapon);
    default:
        return nullptr;
    }
}

KV6Model* kv6_tracer(int weapon) {
    KV6Model* t[3] = {&kv6_models.semitracer, &kv6_models.smgtracer, &kv6_models.shotguntracer};
    return weapon >= 0 && weapon < 3 ? t[weapon] : nullptr;
}

KV6Model* kv6_casing(int weapon) {
    KV6Model* c[3] = {&kv6_models.semicasing, &kv6_models.smgcasing, &kv6_models.shotguncasing};
    return weapon >= 0 && weapon < 3 ? c[weapon] : nullptr;
}

int kv6_shader() {
    return g_shader;
}

void kv6_reset() {
    // Only build calls shader_build, so point models that are already built use the fixed-function
    // path until some model is next built as points.
    g_shader = -1;
}
