/*
 * Sends a tesselator's quads to GL, either at once from its own arrays or into a GpuBuffer for
 * later draws. Both ways pick the position format from vertex_type.
 */
#include "gfx/tesselator_gl.h"

#include <GL/glew.h>

void tesselator_draw(const Tesselator* tess) {
    if (tess->quad_count <= 0 || !tess->vertices) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, tess->vertex_type == TESSELATOR_FLOAT ? GL_FLOAT : GL_SHORT, 0,
                    tess->vertices);
    if (tess->has_normals && tess->normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, tess->normals);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess->colours);
    glDrawArrays(GL_QUADS, 0, tess->quad_count * 4);
    glDisableClientState(GL_COLOR_ARRAY);
    // Same test as above, so only what was enabled is disabled.
    if (tess->has_normals && tess->normals) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void tesselator_glx(const Tesselator* tess, GpuBuffer* buf) {
    // 3 quads make 12 vertices; an empty tesselator still uploads, with a count of 0.
    unsigned count = tess->quad_count > 0 ? (unsigned)tess->quad_count * 4 : 0;
    gpu_buffer_upload(buf, count,
                      tess->vertex_type == TESSELATOR_FLOAT ? GPU_FLOAT_QUADS : GPU_SHORT_QUADS,
                      tess->colours, tess->vertices, tess->normals);
}
