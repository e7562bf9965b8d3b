/*
 * Keeps uploaded geometry as a vertex buffer object or a compiled display list and draws it
 * through the fixed-function vertex arrays. gpu_init settles which form the context can take,
 * gpu_buffer_create stores the choice in the record, and the other calls branch on the record, so
 * a later change of the globals does not disturb live buffers. A buffer object holds positions,
 * then colours, then normals, each packed for vertex_count vertices. Upload and draws compute
 * those offsets separately from the kind and the has_ flags, so both must stay the same between
 * the calls.
 */
#include "gfx/gpu_buffer.h"

#include "core/log.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

bool gl_has_v2 = false;
bool gl_software = false;
bool gpu_force_displaylist = false;

void gpu_init(bool force_displaylist) {
    gpu_force_displaylist = force_displaylist;
    // GLEW's entry points are function pointers, null until glewInit fills them. A failure is
    // logged and start-up goes on; if the buffer functions are still null, the check below turns
    // buffer objects off.
    if (!glGenBuffers) {
        glewExperimental = GL_TRUE;
        GLenum err = glewInit();
        if (err != GLEW_OK) log_warn("GLEW: %s", (const char*)glewGetErrorString(err));
    }
    const char* version = (const char*)glGetString(GL_VERSION);
    // atoi stops at the first character that is not a digit: "2.1" gives 2 and passes, "1.4" gives
    // 1 and does not. A null string counts as no support.
    gl_has_v2 = version && atoi(version) > 1;
    // A driver that reports 2.x without the entry points falls back to display lists.
    if (!glGenBuffers || !glBufferData || !glBufferSubData || !glBindBuffer) gl_has_v2 = false;
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    gl_software = renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe") ||
                               strstr(renderer, "Software Rasterizer"));
}

namespace {

unsigned position_bytes(int kind) {
    return kind == GPU_SHORT_QUADS ? 6 : 12;
}
GLenum position_type(int kind) {
    return kind == GPU_SHORT_QUADS ? GL_SHORT : GL_FLOAT;
}
GLenum primitive(int kind) {
    return kind == GPU_FLOAT_POINTS ? GL_POINTS : GL_QUADS;
}

} // namespace

// Overwrites the names without freeing them, so a record that still owns a buffer or list must go
// through gpu_buffer_destroy first.
void gpu_buffer_create(GpuBuffer* buf) {
    buf->vertex_count = 0;
    buf->capacity = 0;
    buf->list_id = 0;
    buf->buffer_id = 0;
    buf->uses_buffer = gl_has_v2 && !gpu_force_displaylist;
    if (buf->uses_buffer)
        glGenBuffers(1, &buf->buffer_id);
    else
        buf->list_id = glGenLists(1);
}

void gpu_buffer_upload(GpuBuffer* buf, unsigned count, int kind, const void* colours,
                       const void* positions, const void* normals) {
    unsigned old_capacity = buf->capacity;
    bool use_colours = buf->has_colours && colours;
    bool use_normals = buf->has_normals && normals;
    if (!positions) count = 0;
    buf->vertex_count = count;
    // Counted in vertices, not bytes, and does not shrink: after uploads of 100 and then 40 it
    // stays 100 and the storage is reused. A buffer must therefore keep its kind and flags from
    // one upload to the next.
    buf->capacity = std::max(old_capacity, count);
    if (!buf->uses_buffer) {
        glEnableClientState(GL_VERTEX_ARRAY);
        if (use_colours) glEnableClientState(GL_COLOR_ARRAY);
        if (use_normals) glEnableClientState(GL_NORMAL_ARRAY);
        // The pointer calls take effect at once, while glDrawArrays copies the vertices it reads
        // into the list, so the caller's arrays may go afterwards. With count 0 an empty list
        // replaces the old one.
        glNewList(buf->list_id, GL_COMPILE);
        if (count > 0) {
            if (use_colours) glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
            glVertexPointer(3, position_type(kind), 0, positions);
            if (use_normals) glNormalPointer(GL_BYTE, 0, normals);
            glDrawArrays(primitive(kind), 0, (GLsizei)count);
        }
        glEndList();
        if (use_normals) glDisableClientState(GL_NORMAL_ARRAY);
        if (use_colours) glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        return;
    }
    // Draws read the colour and normal arrays at offsets fixed by has_colours and
    // has_normals, so storage is reserved for them even when none were given.
    size_t p = position_bytes(kind);
    // Short quads with both extras take 6 + 4 + 3 = 13 bytes a vertex. For 100 vertices the
    // colours start at byte 600, the normals at 1000, and the total is 1300.
    size_t per_vertex = p + 4 * buf->has_colours + 3 * buf->has_normals;
    glBindBuffer(GL_ARRAY_BUFFER, buf->buffer_id);
    if (old_capacity < count)
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(per_vertex * count), nullptr, GL_STATIC_DRAW);
    if (count > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(p * count), positions);
        if (use_colours)
            glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(p * count), (GLsizeiptr)(4 * count),
                            colours);
        if (use_normals)
            glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)((p + 4 * buf->has_colours) * count),
                            (GLsizeiptr)(3 * count), normals);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

namespace {

// Client state and pointers into the bound buffer object, for the draws in between.
void arrays_begin(const GpuBuffer* buf, int kind) {
    size_t p = position_bytes(kind);
    // The last upload packed its arrays for vertex_count, so the offsets follow that and not
    // capacity.
    size_t n = buf->vertex_count;
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, buf->buffer_id);
    glVertexPointer(3, position_type(kind), 0, (const void*)0);
    if (buf->has_colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, (const void*)(p * n));
    }
    if (buf->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, (const void*)((4 * buf->has_colours + p) * n));
    }
    // The pointers have already captured the buffer, so the draws still read from it. Left bound,
    // it would turn later client-memory pointers into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void arrays_end(const GpuBuffer* buf) {
    if (buf->has_normals) glDisableClientState(GL_NORMAL_ARRAY);
    if (buf->has_colours) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

void gpu_buffer_draw_ranges(const GpuBuffer* buf, int kind, const int* first, const int* count,
                            int ranges) {
    if (!buf->uses_buffer || buf->vertex_count == 0 || ranges <= 0) return;
    arrays_begin(buf, kind);
    if (ranges == 1)
        glDrawArrays(primitive(kind), first[0], count[0]);
    else
        glMultiDrawArrays(primitive(kind), first, count, ranges);
    arrays_end(buf);
}

void gpu_buffer_draw_each(const GpuBuffer* buf, int kind, int times,
                          const std::function<void(int)>& before) {
    if (times <= 0) return;
    // An empty list still gets its before calls, whereas an empty buffer object returns ahead of
    // the first one.
    if (!buf->uses_buffer) {
        for (int i = 0; i < times; i++) {
            before(i);
            glCallList(buf->list_id);
        }
        return;
    }
    if (buf->vertex_count == 0) return;
    arrays_begin(buf, kind);
    for (int i = 0; i < times; i++) {
        before(i);
        glDrawArrays(primitive(kind), 0, (GLsizei)buf->vertex_count);
    }
    arrays_end(buf);
}

void gpu_buffer_draw_each_ranges(const GpuBuffer* buf, int kind, int times,
                                 const std::function<int(int, int*, int*)>& before) {
    if (times <= 0) return;
    int first[GPU_EACH_RANGES], count[GPU_EACH_RANGES];
    if (!buf->uses_buffer) {
        for (int i = 0; i < times; i++) {
            // The ranges go unused here, but the call is still needed for the state that before
            // sets.
            before(i, first, count);
            glCallList(buf->list_id);
        }
        return;
    }
    if (buf->vertex_count == 0) return;
    arrays_begin(buf, kind);
    for (int i = 0; i < times; i++) {
        // The clamp limits what is drawn, not what before writes, so before must itself stay
        // within GPU_EACH_RANGES entries. Zero or less skips the draw.
        int n = std::min(before(i, first, count), GPU_EACH_RANGES);
        if (n == 1)
            glDrawArrays(primitive(kind), first[0], count[0]);
        else if (n > 1)
            glMultiDrawArrays(primitive(kind), first, count, n);
    }
    arrays_end(buf);
}

void gpu_buffer_draw(const GpuBuffer* buf, int kind) {
    if (!buf->uses_buffer) {
        glCallList(buf->list_id);
        return;
    }
    if (buf->vertex_count == 0) return;
    size_t p = position_bytes(kind);
    size_t n = buf->vertex_count;
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, buf->buffer_id);
    glVertexPointer(3, position_type(kind), 0, (const void*)0);
    if (buf->has_colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, (const void*)(p * n));
    }
    if (buf->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, (const void*)((4 * buf->has_colours + p) * n));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(primitive(kind), 0, (GLsizei)n);
    if (buf->has_normals) glDisableClientState(GL_NORMAL_ARRAY);
    if (buf->has_colours) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void gpu_buffer_destroy(GpuBuffer* buf) {
    if (buf->uses_buffer) {
        if (buf->buffer_id) glDeleteBuffers(1, &buf->buffer_id);
    } else if (buf->list_id) {
        glDeleteLists(buf->list_id, 1);
    }
    // With the names zeroed a second call frees nothing, and gpu_buffer_create can fill the record
    // again.
    buf->list_id = 0;
    buf->buffer_id = 0;
    buf->vertex_count = 0;
    buf->capacity = 0;
}
