/*
 * Draws falling debris and feeds block damage into a tesselator. A group's face list is turned
 * into a GpuBuffer on its first draw and then dropped; the group holds the buffer through an
 * untyped pointer, which release frees when called through world_seams. So map_draw_init has to
 * run before groups with buffers are discarded.
 */
#include "gfx/map_draw.h"

#include "gfx/gpu_buffer.h"
#include "gfx/matrix_gl.h"
#include "gfx/tesselator_gl.h"
#include "world/debris.h"
#include "world/map.h"
#include "world/seams.h"

#include <GL/glew.h>

namespace {

void release(FallingBlocks& g) {
    auto* buf = static_cast<GpuBuffer*>(g.gpu);
    // Null for a group that was never drawn.
    if (!buf) return;
    gpu_buffer_destroy(buf);
    delete buf;
    g.gpu = nullptr;
}

void upload(FallingBlocks& g) {
    // Set first and never cleared here, so a group without a mesh gets an empty buffer once and is
    // not tried again.
    g.uploaded = true;
    auto* buf = new GpuBuffer{};
    buf->has_colours = 1;
    gpu_buffer_create(buf);
    Tesselator t;
    tesselator_create(&t, TESSELATOR_FLOAT, false);
    if (g.mesh)
        for (const DebrisFace& f : *g.mesh) {
            // Red sits in the lowest byte, alpha in the highest.
            tesselator_set_color(&t, uint32_t(f.r) | uint32_t(f.g) << 8 | uint32_t(f.b) << 16 |
                                         uint32_t(f.a) << 24);
            tesselator_addf_cube_face(&t, f.face, f.x, f.y, f.z, 1.0f);
        }
    tesselator_glx(&t, buf);
    tesselator_free(&t);
    g.mesh.reset(); // uploaded once; the face list is no longer needed
    g.gpu = buf;
}

} // namespace

void map_draw_init() {
    world_seams.debris_release = release;
}

void map_debris_draw() {
    GLint depth_func = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The colour pass must pass where the depth pass wrote the same depth.
    glDepthFunc(GL_LEQUAL);
    map_debris().foreach ([](FallingBlocks& g) {
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, g.position.x, g.position.y, g.position.z);
        matrix_rotate(matrix_model, g.rotation[0], 1, 0, 0);
        matrix_rotate(matrix_model, g.rotation[1], 0, 1, 0);
        matrix_apply_modelview();
        if (!g.uploaded) upload(g);
        auto* buf = static_cast<GpuBuffer*>(g.gpu);
        if (!buf) return false;
        // Writes depth alone, so the colour pass blends just the nearest surface and hidden faces
        // do not show through.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gpu_buffer_draw(buf, GPU_FLOAT_QUADS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gpu_buffer_draw(buf, GPU_FLOAT_QUADS);
        return false;
    });
    glDepthFunc(GLenum(depth_func));
    glDisable(GL_BLEND);
    // Later drawing must not inherit the last group's position and rotation.
    matrix_identity(matrix_model);
    matrix_apply_modelview();
}

void map_damage_fill(Tesselator* tess, double now) {
    map_damage_fill(
        now,
        [](void* user, int x, int y, int z, int alpha) {
            auto* t = static_cast<Tesselator*>(user);
            // Black with only alpha set: 128 gives 0x80000000.
            tesselator_set_color(t, uint32_t(alpha & 0xFF) << 24);
            for (int face = 0; face < 6; face++)
                tesselator_addi_box_face(t, face, x, y, z, 1, 1, 1);
        },
        tess);
}
