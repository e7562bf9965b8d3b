// GpuBuffer: uploaded geometry, one display list or one vertex buffer object. The
// record itself is plain data (no GL headers) so pure modules can embed it; every
// function below runs on the GL thread only.
#pragma once

#include <cstdint>
#include <functional>

enum GpuVertexKind {
    GPU_SHORT_QUADS = 0,  // 3 × int16 positions, quads
    GPU_FLOAT_QUADS = 1,  // 3 × float, quads
    GPU_FLOAT_POINTS = 2, // 3 × float, points
};

struct GpuBuffer {
    unsigned list_id;      // display list, when buffer objects are off
    unsigned buffer_id;    // vertex buffer object, when they are on
    unsigned vertex_count; // vertices of the last upload
    unsigned capacity;     // vertices the buffer object has storage for
    uint8_t has_normals;
    uint8_t has_colours;
    uint8_t uses_buffer; // the form it was created in, so it is released the same way
};

// Set once at start-up from the GL version string (leading integer > 1) by gpu_init.
extern bool gl_has_v2;
// Set by gpu_init from the renderer's name: the pixels are made on the CPU (Mesa's
// llvmpipe, softpipe or swrast), where a face costs more than waiting for the picture.
extern bool gl_software;
// The force_displaylist setting; read when a buffer is created.
extern bool gpu_force_displaylist;

// Needs a current context; loads the GL entry points if nobody has yet.
void gpu_init(bool force_displaylist);

// Leaves has_normals and has_colours to the caller.
void gpu_buffer_create(GpuBuffer* buf);
// positions: count × 3 int16 (kind 0) or floats; colours: count × 4 bytes; normals:
// count × 3 signed bytes. Arrays not flagged in buf may be null.
void gpu_buffer_upload(GpuBuffer* buf, unsigned count, int kind, const void* colours,
                       const void* positions, const void* normals);
// Draws either form (display lists through glCallList).
void gpu_buffer_draw(const GpuBuffer* buf, int kind);
// Buffer objects only: the vertex ranges (first[i], count[i]) in one call.
void gpu_buffer_draw_ranges(const GpuBuffer* buf, int kind, const int* first, const int* count,
                            int ranges);
// The whole buffer drawn times times, its arrays set up once; before(i) runs ahead of
// draw i (to load its matrix and colours). An empty buffer object draws nothing.
void gpu_buffer_draw_each(const GpuBuffer* buf, int kind, int times,
                          const std::function<void(int)>& before);
// The same with vertex ranges: before(i, first, count) fills up to GPU_EACH_RANGES
// ranges of draw i and returns how many (a display list is drawn whole).
constexpr int GPU_EACH_RANGES = 8;
void gpu_buffer_draw_each_ranges(const GpuBuffer* buf, int kind, int times,
                                 const std::function<int(int, int*, int*)>& before);
void gpu_buffer_destroy(GpuBuffer* buf);
