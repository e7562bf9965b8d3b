// Meshing one 16 × 16 chunk of columns into quads: simple per-face meshing with a
// sunlight term and optional ambient occlusion, or greedy meshing. Pure logic on a
// private copy of the cells around the chunk; no lock, no GL.
//
// Store coordinates: x, y horizontal, z depth (0 top, 63 bottom). Emitted vertices are
// game coordinates (x, 63 − z, y), 16-bit, colours 0xAABBGGRR.
#pragma once

#include "mesh/tesselator.h"

#include <cstdint>
#include <vector>

constexpr int CHUNK_SIZE = 16;      // columns per chunk side
constexpr int CHUNK_DEPTH = 64;     // cells per column
constexpr int CHUNK_MARGIN_LOW = 9; // rows before the chunk along y (sunlight reach)
constexpr int CHUNK_COLS_X = CHUNK_SIZE + 2;
constexpr int CHUNK_COLS_Y = CHUNK_SIZE + CHUNK_MARGIN_LOW + 1;

constexpr uint32_t CHUNK_DEFAULT_COLOR = 0x674028; // store form, for solid cells without entry

// A colour entry: key y << 20 | x << 8 | z, colour 0x??RRGGBB (top byte ignored).
struct MeshEntry {
    uint32_t key;
    uint32_t color;
};

// What a meshing job works on: the solid bits of the chunk's columns and of the
// neighbouring columns meshing looks at (one column each side, nine rows before along y
// for sunlight), wrapped around the map edges, the air a face may show towards around
// the chunk, and the chunk's colour entries.
struct ChunkInput {
    int cx = 0, cy = 0; // chunk coordinates: store x / 16, store y / 16
    int width = 0, height = 0;
    bool valid = false;                           // false: nothing to mesh (unsupported map size)
    uint64_t columns[CHUNK_COLS_Y][CHUNK_COLS_X]; // [y − y0 + 9][x − x0 + 1], bit z = solid
    // [y − y0 + 1][x − x0 + 1], bit z: air linked to the sky (every air cell when the
    // store keeps no open-air bits); faces toward other air are left out.
    uint64_t open[CHUNK_SIZE + 2][CHUNK_COLS_X];
    std::vector<MeshEntry> entries; // sorted by key
};

inline uint64_t chunk_column_bits(const uint32_t* solid, int width, int x, int y) {
    size_t w = ((size_t)y * (size_t)width + (size_t)x) * 2;
    return (uint64_t)solid[w] | (uint64_t)solid[w + 1] << 32;
}

// Fills input from a block store's solid array (bit z + depth × (x + width × y)), its
// open-air bits (one word per column, x + width × y; null: all air is open) and the
// entries of chunk (cx, cy). Entries outside the chunk or the depth are dropped. Any type
// with key and color members will do for the entries.
void chunk_input_columns(ChunkInput* input, const uint32_t* solid, int width, int height, int depth,
                         int cx, int cy, const uint64_t* open_air = nullptr);
template <typename Entry>
void chunk_input_gather(ChunkInput* input, const uint32_t* solid, int width, int height, int depth,
                        const Entry* entries, int count, int cx, int cy,
                        const uint64_t* open_air = nullptr) {
    chunk_input_columns(input, solid, width, height, depth, cx, cy, open_air);
    input->entries.clear();
    if (!input->valid || !entries || count <= 0) return;
    input->entries.reserve((size_t)count);
    uint32_t x0 = (uint32_t)cx * CHUNK_SIZE, y0 = (uint32_t)cy * CHUNK_SIZE;
    for (int i = 0; i < count; i++) {
        uint32_t key = entries[i].key;
        uint32_t x = (key >> 8) & 0xFFF, y = key >> 20, z = key & 0xFF;
        if (x - x0 >= CHUNK_SIZE || y - y0 >= CHUNK_SIZE || z >= CHUNK_DEPTH) continue;
        input->entries.push_back(MeshEntry{key, (uint32_t)entries[i].color});
    }
}

// Solid test on the copy, chunk-local x and y (−1 .. 16, y down to −9); cells above the
// map are empty, below it solid.
inline bool chunk_input_solid(const ChunkInput& in, int lx, int ly, int z) {
    if (z < 0) return false;
    if (z >= CHUNK_DEPTH) return true;
    return (in.columns[ly + CHUNK_MARGIN_LOW][lx + 1] >> z) & 1;
}

// Shades of the faces, indexed by cube face (0 −x, 1 +x, 2 bottom, 3 top, 4 −z, 5 +z).
extern const float CHUNK_FACE_SHADE[6];

// A mesh's quads come by cube face in the emission order (−z, +z, −x, +x, top, bottom),
// and inside a face by the layer its quads lie in (x faces: x − x0, top and bottom faces:
// the block's height, z faces: store y − y0), entry order within a layer. The layers run
// so that the faces a camera can see are the end of their face's run, nearest first:
// towards the positive side (+x, top, +z) from the highest layer down, towards the
// negative side from the lowest up. So a draw submits one tail per face, and no face
// that points away from the camera.
constexpr int CHUNK_FACE_LAYERS[6] = {CHUNK_SIZE,  CHUNK_SIZE, CHUNK_DEPTH,
                                      CHUNK_DEPTH, CHUNK_SIZE, CHUNK_SIZE};
inline bool chunk_face_positive(int face) {
    return face & 1;
}
// Position of a layer in its face's run.
inline int chunk_face_group(int face, int layer) {
    return chunk_face_positive(face) ? CHUNK_FACE_LAYERS[face] - 1 - layer : layer;
}
// Inside a group the quads come by block of 4 × 4 columns (x faces: by store y, z faces:
// by x, top and bottom: both), so the occlusion test can leave out parts of a layer.
constexpr int CHUNK_RUN_SPAN = 4;
constexpr int CHUNK_RUN_BLOCKS = (CHUNK_SIZE / CHUNK_RUN_SPAN) * (CHUNK_SIZE / CHUNK_RUN_SPAN);
inline int chunk_run_block(int face, int lx, int ly) {
    constexpr int N = CHUNK_SIZE / CHUNK_RUN_SPAN;
    switch (face >> 1) {
    case 0:
        return ly / CHUNK_RUN_SPAN;
    case 1:
        return ly / CHUNK_RUN_SPAN * N + lx / CHUNK_RUN_SPAN;
    default:
        return lx / CHUNK_RUN_SPAN;
    }
}

// The quads of one block of one group. Bounds: the cells the quads lie on, inclusive, by
// the two axes across the face: x faces (store y − y0, height), top and bottom (x − x0,
// store y − y0), z faces (x − x0, height): low a, high a, low b, high b.
struct ChunkRun {
    uint32_t first, count; // quads
    uint8_t bounds[4];
};

struct ChunkRanges {
    // By cube face: [face][g] is the first quad of group g, [face][layers] the face's end.
    uint32_t start[6][CHUNK_DEPTH + 1];
    // Each group's bounds (as ChunkRun's); empty groups: low above high.
    uint8_t bounds[6][CHUNK_DEPTH][4];
    // [face][g]: the first run of group g in runs, [face][layers] the face's end.
    uint16_t run_start[6][CHUNK_DEPTH + 1];
    std::vector<ChunkRun> runs; // in the mesh's order
};

// Boxes of opaque cells (solid, or air not linked to the sky) for the occlusion test:
// per 4 × 4 columns, the heights every column is opaque between (game heights, bottom
// inclusive, top exclusive; bottom ≥ top when there is none).
constexpr int CHUNK_OCCLUDER_SPAN = 4;
constexpr int CHUNK_OCCLUDERS = CHUNK_SIZE / CHUNK_OCCLUDER_SPAN;
struct ChunkOccluders {
    uint8_t bottom[CHUNK_OCCLUDERS][CHUNK_OCCLUDERS]; // [store y block][x block]
    uint8_t top[CHUNK_OCCLUDERS][CHUNK_OCCLUDERS];
};
void chunk_occluders(const ChunkInput& input, ChunkOccluders* out);

// Both return the max height (highest block height + 1; 1 for an empty chunk) and fill
// ranges when given (quad indices of out, whose earlier quads are kept).
int chunk_mesh_simple(const ChunkInput& input, bool ambient_occlusion, Tesselator* out,
                      ChunkRanges* ranges = nullptr);
// Greedy meshing keeps the faces toward sealed air: its merged rectangles meet in
// T-junctions that can crack open by a pixel, and then show what lies behind.
int chunk_mesh_greedy(const ChunkInput& input, Tesselator* out, ChunkRanges* ranges = nullptr);

// The chunk's 16 × 16 overview pixels (row-major by y then x, 0xAABBGGRR): the colour of
// each column's topmost entry, white on the grid lines every 64 blocks, 0 without entries.
void chunk_overview_pixels(const ChunkInput& input, uint32_t pixels[CHUNK_SIZE * CHUNK_SIZE]);
