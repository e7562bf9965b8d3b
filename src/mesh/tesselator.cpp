/*
 * Collects quads into parallel arrays of positions, colours and optional normals, all indexed by
 * quad_count. Each add makes room, writes the current colour and normal, then the coordinates in
 * the array's own type, and counts the quad last. The box helpers compute four corners and go
 * through the same adds. A tesselator has to be created before use, because growing reallocates
 * whatever pointers it holds.
 */
#include "mesh/tesselator.h"

#include "core/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// The growth is part of the room check, and its failure is reported under that name.
#define GROW_FAILED()                                                                              \
    log_fatal("Critical error: memory allocation failed (%s:%d)", "tesselator_check_space",        \
              __LINE__)

namespace {

size_t vertex_bytes_per_quad(int type) {
    return type == TESSELATOR_FLOAT ? 12 * sizeof(float) : 12 * sizeof(int16_t);
}

// Writes the current colour (and normal) into the next quad's slots.
void fill_attributes(Tesselator* tess) {
    // Needs room checked beforehand and quad_count not yet advanced. All four vertices share one
    // colour: 0x80FF4020 is stored as the bytes 20, 40, FF, 80.
    uint8_t* c = tess->colours + (size_t)tess->quad_count * 16;
    uint8_t rgba[4] = {(uint8_t)(tess->color & 0xFF), (uint8_t)((tess->color >> 8) & 0xFF),
                       (uint8_t)((tess->color >> 16) & 0xFF), (uint8_t)(tess->color >> 24)};
    for (int v = 0; v < 4; v++) memcpy(c + 4 * v, rgba, 4);
    if (tess->has_normals) {
        int8_t* n = tess->normals + (size_t)tess->quad_count * 12;
        for (int v = 0; v < 4; v++) memcpy(n + 3 * v, tess->normal, 3);
    }
}

} // namespace

void tesselator_create(Tesselator* tess, int vertex_type, bool has_normals) {
    tess->vertex_type = vertex_type == TESSELATOR_FLOAT ? TESSELATOR_FLOAT : TESSELATOR_SHORT;
    tess->quad_count = 0;
    tess->quad_capacity = TESSELATOR_INITIAL_QUADS;
    tess->has_normals = has_normals ? 1 : 0;
    tess->color = 0xFFFFFFFF;
    tess->normal[0] = 0;
    tess->normal[1] = 1;
    tess->normal[2] = 0;
    size_t n = TESSELATOR_INITIAL_QUADS;
    // Arrays already held are not released here, so call tesselator_free before creating again.
    tess->vertices = malloc(n * vertex_bytes_per_quad(tess->vertex_type));
    tess->colours = (uint8_t*)malloc(n * 16);
    tess->normals = has_normals ? (int8_t*)malloc(n * 12) : nullptr;
    if (!tess->vertices || !tess->colours || (has_normals && !tess->normals)) CW_ALLOC_FAILED();
}

void tesselator_free(Tesselator* tess) {
    free(tess->vertices);
    free(tess->colours);
    free(tess->normals);
    // With null pointers and zero capacity a second free does nothing, and a later add allocates
    // afresh, since realloc of null acts as malloc; vertex_type and has_normals are kept.
    tess->vertices = nullptr;
    tess->colours = nullptr;
    tess->normals = nullptr;
    tess->quad_count = 0;
    tess->quad_capacity = 0;
}

namespace {

void resize(Tesselator* tess, int capacity) {
    size_t n = (size_t)capacity;
    void* v = realloc(tess->vertices, n * vertex_bytes_per_quad(tess->vertex_type));
    if (!v) GROW_FAILED();
    // Each new pointer is stored at once, because realloc may have released the old block; the
    // capacity rises only after every array has grown.
    tess->vertices = v;
    uint8_t* c = (uint8_t*)realloc(tess->colours, n * 16);
    if (!c) GROW_FAILED();
    tess->colours = c;
    if (tess->has_normals) {
        int8_t* nn = (int8_t*)realloc(tess->normals, n * 12);
        if (!nn) GROW_FAILED();
        tess->normals = nn;
    }
    tess->quad_capacity = capacity;
}

} // namespace

void tesselator_grow(Tesselator* tess) {
    // A capacity of 0 (after a free) starts again at the initial size.
    if (tess->quad_capacity > INT_MAX / 2) GROW_FAILED();
    // The limit above keeps this doubling from overflowing int.
    resize(tess, tess->quad_capacity > 0 ? tess->quad_capacity * 2 : TESSELATOR_INITIAL_QUADS);
}

void tesselator_reserve(Tesselator* tess, int quads) {
    if (quads > tess->quad_capacity) resize(tess, quads);
}

void tesselator_add(Tesselator* tess, const int16_t coords[12]) {
    tesselator_check_space(tess);
    fill_attributes(tess);
    if (tess->vertex_type == TESSELATOR_SHORT) {
        memcpy((int16_t*)tess->vertices + (size_t)tess->quad_count * 12, coords, 24);
    } else {
        float* out = (float*)tess->vertices + (size_t)tess->quad_count * 12;
        for (int i = 0; i < 12; i++) out[i] = coords[i];
    }
    tess->quad_count++;
}

void tesselator_add(Tesselator* tess, const float coords[12]) {
    tesselator_check_space(tess);
    fill_attributes(tess);
    if (tess->vertex_type == TESSELATOR_FLOAT) {
        memcpy((float*)tess->vertices + (size_t)tess->quad_count * 12, coords, 48);
    } else {
        int16_t* out = (int16_t*)tess->vertices + (size_t)tess->quad_count * 12;
        for (int i = 0; i < 12; i++) {
            float f = coords[i];
            // Casting a float outside the int16 range is undefined, so values are clamped first; f
            // == f fails only for NaN, which becomes 0. The rest truncate toward zero: −2.9 gives
            // −2.
            out[i] = f >= 32767.0f ? 32767 : f <= -32768.0f ? -32768 : f == f ? (int16_t)f : 0;
        }
    }
    tess->quad_count++;
}

void tesselator_addf_cube_face(Tesselator* tess, int face, float x, float y, float z, float size) {
    float v[12];
    tesselator_box_face<float>(face, x, y, z, size, size, size, v);
    tesselator_add(tess, v);
}

void tesselator_addi_box_face(Tesselator* tess, int face, int x, int y, int z, int sx, int sy,
                              int sz) {
    int16_t v[12];
    // Positions and sizes are narrowed before the far corner is summed, so x + sx and its
    // counterparts must fit in int16 too.
    tesselator_box_face<int16_t>(face, (int16_t)x, (int16_t)y, (int16_t)z, (int16_t)sx, (int16_t)sy,
                                 (int16_t)sz, v);
    tesselator_add(tess, v);
}
