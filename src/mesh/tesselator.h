// Tesselator: coloured quads assembled in client memory. Filled on any one thread at a
// time, then drawn or uploaded on the main thread (gfx/tesselator_gl.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "colours are stored as bytes");

enum TesselatorVertexType {
    TESSELATOR_SHORT = 0, // 3 × int16 per vertex (block-grid geometry)
    TESSELATOR_FLOAT = 1, // 3 × float per vertex
};

struct Tesselator {
    void* vertices;   // 4 × 3 coordinates per quad, int16 or float
    int8_t* normals;  // 4 × 3 per quad, only when has_normals
    uint8_t* colours; // 4 × 4 per quad: red, green, blue, alpha
    int quad_count;
    int quad_capacity;
    int has_normals;
    uint32_t color; // 0xAABBGGRR, red in the low byte
    int8_t normal[3];
    int vertex_type; // TesselatorVertexType
};

constexpr int TESSELATOR_INITIAL_QUADS = 128;

// Fatal ("tesselator_create") when the arrays cannot be allocated.
void tesselator_create(Tesselator* tess, int vertex_type, bool has_normals);
void tesselator_free(Tesselator* tess);
inline void tesselator_clear(Tesselator* tess) {
    tess->quad_count = 0;
}
inline void tesselator_set_color(Tesselator* tess, uint32_t color) {
    tess->color = color;
}
inline void tesselator_set_normal(Tesselator* tess, int x, int y, int z) {
    tess->normal[0] = (int8_t)x;
    tess->normal[1] = (int8_t)y;
    tess->normal[2] = (int8_t)z;
}

// Doubles the capacity; fatal ("tesselator_check_space") when that fails.
void tesselator_grow(Tesselator* tess);
// Room for quads in all (never shrinks); fatal ("tesselator_check_space") when that fails.
void tesselator_reserve(Tesselator* tess, int quads);
// Room for one more quad.
inline void tesselator_check_space(Tesselator* tess) {
    if (tess->quad_count >= tess->quad_capacity) tesselator_grow(tess);
}

// One quad from 12 coordinates. Coordinates of the other type are converted to the
// tesselator's own type, so a caller can never write past the vertex array.
void tesselator_add(Tesselator* tess, const int16_t coords[12]);
void tesselator_add(Tesselator* tess, const float coords[12]);

// One 16-bit quad with its own colour per vertex (meshing's hot path).
inline void tesselator_add_shaded(Tesselator* tess, const int16_t coords[12],
                                  const uint32_t colours[4]) {
    tesselator_check_space(tess);
    size_t q = (size_t)tess->quad_count;
    if (tess->vertex_type == TESSELATOR_SHORT) {
        __builtin_memcpy((int16_t*)tess->vertices + q * 12, coords, 24);
    } else {
        float* out = (float*)tess->vertices + q * 12;
        for (int i = 0; i < 12; i++) out[i] = coords[i];
    }
    __builtin_memcpy(tess->colours + q * 16, colours, 16); // 0xAABBGGRR is R, G, B, A in memory
    if (tess->has_normals) {
        int8_t* n = tess->normals + q * 12;
        for (int v = 0; v < 4; v++) __builtin_memcpy(n + 3 * v, tess->normal, 3);
    }
    tess->quad_count++;
}

// Face of the cube (x, y, z) .. (x + size, ...): 0 −x, 1 +x, 2 −y, 3 +y, 4 −z, 5 +z;
// anything else is face 0. Vertices are counter-clockwise seen from outside.
void tesselator_addf_cube_face(Tesselator* tess, int face, float x, float y, float z, float size);
// The same face of the box (x, y, z) .. (x + sx, y + sy, z + sz) in 16-bit coordinates.
void tesselator_addi_box_face(Tesselator* tess, int face, int x, int y, int z, int sx, int sy,
                              int sz);

// Box face corners in the face table's order: out[v] = (x, y, z) of vertex v.
template <typename T>
inline void tesselator_box_face(int face, T x, T y, T z, T sx, T sy, T sz, T out[12]) {
    T x1 = x + sx, y1 = y + sy, z1 = z + sz;
    T* o = out;
    auto put = [&o](T a, T b, T c) {
        o[0] = a;
        o[1] = b;
        o[2] = c;
        o += 3;
    };
    switch (face) {
    case 1:
        put(x1, y, z), put(x1, y1, z), put(x1, y1, z1), put(x1, y, z1);
        break;
    case 2:
        put(x, y, z), put(x1, y, z), put(x1, y, z1), put(x, y, z1);
        break;
    case 3:
        put(x, y1, z), put(x, y1, z1), put(x1, y1, z1), put(x1, y1, z);
        break;
    case 4:
        put(x, y, z), put(x, y1, z), put(x1, y1, z), put(x1, y, z);
        break;
    case 5:
        put(x, y, z1), put(x1, y, z1), put(x1, y1, z1), put(x, y1, z1);
        break;
    default:
        put(x, y, z), put(x, y, z1), put(x, y1, z1), put(x, y1, z);
        break;
    }
}
