// KV6 voxel models without OpenGL: reading and checking the file, the 256 voxel
// normals, the size limit, and turning the voxels into geometry for both drawing forms
// (faces as 16-bit quads with optional greedy merging, or one point per voxel). The GL
// side (upload, drawing, the model table) is gfx/kv6_draw.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Visible-face bits of a voxel.
enum Kv6Face : uint8_t {
    KV6_FACE_NEG_X = 1,
    KV6_FACE_POS_X = 2,
    KV6_FACE_NEG_Y = 4,
    KV6_FACE_POS_Y = 8,
    KV6_FACE_TOP = 16,    // -z in the file
    KV6_FACE_BOTTOM = 32, // +z in the file
};

// The order of the cube form's faces.
constexpr uint8_t KV6_CUBE_FACES[6] = {KV6_FACE_TOP,   KV6_FACE_BOTTOM, KV6_FACE_NEG_Y,
                                       KV6_FACE_POS_Y, KV6_FACE_NEG_X,  KV6_FACE_POS_X};
// The model axis (0 X, 1 Y up, 2 Z) a face looks along, and whether it looks the positive way.
int kv6_face_axis(uint8_t face);
inline bool kv6_face_positive(uint8_t face) {
    return face == KV6_FACE_TOP || face == KV6_FACE_POS_Y || face == KV6_FACE_POS_X;
}

struct Kv6Voxel {
    uint16_t x, y;
    uint16_t z;       // from the bottom: zsiz - 1 - the file's z
    uint8_t visfaces; // Kv6Face bits
    uint32_t colour;  // blue | green << 8 | red << 16 | normal index << 24
};

inline bool kv6_is_team_voxel(const Kv6Voxel& v) {
    return (v.colour & 0xFFFFFF) == 0;
}

// The model as read: sizes, pivots (zpiv measured from the bottom) and the voxels in
// file order (x, then y ascending, then z descending).
struct Kv6Data {
    uint16_t xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv = 0;
    float scale = 0; // world units per voxel
    std::vector<Kv6Voxel> voxels;
};

constexpr uint32_t KV6_MAGIC = 0x6C78764B; // "Kvxl"

// Fills out from the file's bytes. A file that is not a whole, consistent KV6 model
// (wrong magic, header or tables past the end, column counts above the voxel count, a z
// outside the model, sizes beyond 16 bits) is refused: false, and out is left empty with
// sizes 0. The scale is stored either way.
bool kv6_parse(std::span<const uint8_t> bytes, float scale, Kv6Data* out);
// Reads the file (a missing file ends the program) and parses it; a refused file logs
// "Data not in kv6 format" and leaves the model empty.
bool kv6_read_file(Kv6Data* out, const std::string& path, float scale);

// When the largest side times the scale is above limit: logs "Model dimensions too
// large", drops the voxels (the model draws nothing) and returns false.
bool kv6_check_size(Kv6Data* model, float limit);

// The format's 256 directions in file axes (z down).
const std::array<std::array<float, 3>, 256>& kv6_normals();
// Normal i as OpenGL bytes: (x, -z, y) × 128, truncated towards zero, within -128..127.
std::array<int8_t, 3> kv6_normal_bytes(uint8_t index);

// Index of the voxel at (x, y, z), or -1 (binary search in the file order).
long kv6_find(const Kv6Data& model, int x, int y, int z);

// One merged face rectangle: l cells along the face's row axis, w along its column axis.
struct Kv6Rect {
    int l, w;
};
// Grows the rectangle of face (a Kv6Face bit) from voxel index i over like faces not yet
// in covered (one byte of face bits per voxel), marking the cells it takes. Without
// greedy merging every face is its own 1 × 1 rectangle and nothing is marked.
// A face already covered by an earlier rectangle gives {0, 0}.
Kv6Rect kv6_merge_face(const Kv6Data& model, size_t i, std::vector<uint8_t>& covered, uint8_t face,
                       bool greedy);

// Geometry of one buffer: 3 coordinates, 4 colour bytes (R, G, B, A) and 3 normal bytes
// per vertex. Cube form: int16 positions in voxels, 4 vertices per quad. Point form:
// float positions already scaled and moved to the pivot, one vertex per voxel.
struct Kv6Geometry {
    std::vector<int16_t> quads;
    std::vector<float> points;
    std::vector<uint8_t> colours;
    std::vector<int8_t> normals;
    // Cube form: the quads come by face in the order of KV6_CUBE_FACES, face f's from quad
    // face_start[f] to face_start[f + 1], their planes between plane_lo[f] and
    // plane_hi[f] along kv6_face_axis (model axes, in voxels; empty faces: lo > hi).
    std::array<uint32_t, 7> face_start{};
    std::array<float, 6> plane_lo{}, plane_hi{};
    size_t vertex_count() const { return normals.size() / 3; }
};

// Own-coloured voxels and team-coloured ones (whose colour the draw supplies).
struct Kv6Mesh {
    Kv6Geometry solid, team;
};

// Face shades: top 1.0, bottom 0.6, -y 0.95, +y 0.9, -x 0.85, +x 0.8. A tinted model's
// and team voxels' faces are white (the draw's constant colour gives their colour).
Kv6Mesh kv6_build_cubes(const Kv6Data& model, bool tinted, bool greedy);
// Tinted models carry no colours in the solid buffer.
Kv6Mesh kv6_build_points(const Kv6Data& model, bool tinted);
