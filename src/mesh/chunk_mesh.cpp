#include "mesh/chunk_mesh.h"

#include "rules/coords.h"

#include <algorithm>
#include <cstring>
#include <memory>

const float CHUNK_FACE_SHADE[6] = {0.75f, 0.75f, 0.5f, 1.0f, 0.875f, 0.625f};

namespace {

// One face of a block: the cube face, the store offset of the neighbour that must be
// empty, the corners of the unit cube and, per corner, the three cells in front of the
// face that darken it (two edge cells, then the corner cell) as store offsets.
struct FaceInfo {
    int face;
    int dx, dy, dz;
    int16_t corner[12];
    int8_t ao[4][3][3];
    // Ambient occlusion in quarters of each corner, by the 3 × 3 cells of the layer in
    // front of the face (see layer_index).
    uint8_t ao_quarters[512][4];
};

// Index of a cell of the front layer, by the two axes the face spans: (y, z) for x faces,
// (x, z) for y faces, (x, y) for z faces, the second axis fastest... except for z faces,
// where x is fastest (that is how the layers are gathered).
int layer_index(const FaceInfo& f, int ox, int oy, int oz) {
    if (f.dx) return (oz + 1) + 3 * (oy + 1);
    if (f.dy) return (oz + 1) + 3 * (ox + 1);
    return (ox + 1) + 3 * (oy + 1);
}

// Emission order: −z, +z, −x, +x, top, bottom.
struct FaceTable {
    FaceInfo f[6];
    FaceTable() {
        const int order[6] = {4, 5, 0, 1, 3, 2};
        const int normal[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, 0, 1},
                                  {0, 0, -1}, {0, -1, 0}, {0, 1, 0}}; // by cube face, store
        for (int i = 0; i < 6; i++) {
            FaceInfo& fi = f[i];
            fi.face = order[i];
            fi.dx = normal[fi.face][0];
            fi.dy = normal[fi.face][1];
            fi.dz = normal[fi.face][2];
            tesselator_box_face<int16_t>(fi.face, 0, 0, 0, 1, 1, 1, fi.corner);
            for (int v = 0; v < 4; v++) {
                int gx = fi.corner[3 * v], gy = fi.corner[3 * v + 1], gz = fi.corner[3 * v + 2];
                // Direction of this corner along each store axis; the face's own axis is
                // dropped.
                int sx = gx ? 1 : -1, sy = gz ? 1 : -1, sz = gy ? -1 : 1;
                int t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
                if (fi.dx != 0) {
                    t1[1] = sy;
                    t2[2] = sz;
                } else if (fi.dy != 0) {
                    t1[0] = sx;
                    t2[2] = sz;
                } else {
                    t1[0] = sx;
                    t2[1] = sy;
                }
                const int front[3] = {fi.dx, fi.dy, fi.dz};
                for (int k = 0; k < 3; k++) {
                    fi.ao[v][0][k] = (int8_t)(front[k] + t1[k]);
                    fi.ao[v][1][k] = (int8_t)(front[k] + t2[k]);
                    fi.ao[v][2][k] = (int8_t)(front[k] + t1[k] + t2[k]);
                }
            }
            for (int p = 0; p < 512; p++)
                for (int v = 0; v < 4; v++) {
                    int s[3];
                    for (int n = 0; n < 3; n++)
                        s[n] =
                            p >> layer_index(fi, fi.ao[v][n][0], fi.ao[v][n][1], fi.ao[v][n][2]) &
                            1;
                    // Both edge cells solid: fully dark, whatever the corner cell.
                    fi.ao_quarters[p][v] = (uint8_t)((s[0] && s[1]) ? 1 : 4 - (s[0] + s[1] + s[2]));
                }
        }
    }
};

const FaceTable FACES;

// s / 127 for every set of shadowing cells (bit d − 1 for the cell d rows back).
struct SunTable {
    float factor[512];
    SunTable() {
        const int penalty[10] = {0, 18, 16, 14, 12, 10, 8, 6, 4, 2};
        for (int m = 0; m < 512; m++) {
            int s = 127;
            for (int d = 1; d <= 9; d++)
                if (m >> (d - 1) & 1) s -= penalty[d];
            factor[m] = s / 127.0f;
        }
    }
};
const SunTable SUNLIGHT;
// Shades in eighths by cube face, ambient occlusion in quarters by the number of solid
// samples. Both are exact binary fractions, so (int)(channel × shade × ao) in floats equals
// channel × eighths × quarters / 32 rounded down, which is what is computed.
const uint32_t SHADE_EIGHTHS[6] = {6, 6, 4, 8, 7, 5};

// The three channels in 16-bit lanes, so one multiply scales all of them.
inline uint64_t lanes(int r, int g, int b) {
    return (uint64_t)r | (uint64_t)g << 16 | (uint64_t)b << 32;
}
// (lanes × factor) / 32 per lane (every lane stays below 2^13), packed as 0xFFBBGGRR.
inline uint32_t scaled(uint64_t rgb, uint32_t factor) {
    uint64_t v = rgb * factor >> 5;
    return (uint32_t)(v & 0xFF) | (uint32_t)(v >> 8 & 0xFF00) | (uint32_t)(v >> 16 & 0xFF0000) |
           0xFF000000u;
}

struct Key {
    int lx, ly, z;
};

inline Key local(uint32_t key, int x0, int y0) {
    return Key{(int)((key >> 8) & 0xFFF) - x0, (int)(key >> 20) - y0, (int)(key & 0xFF)};
}

int max_height_of(const ChunkInput& in) {
    int zmin = CHUNK_DEPTH;
    for (const MeshEntry& e : in.entries) {
        int z = (int)(e.key & 0xFF);
        if (z < zmin) zmin = z;
    }
    return zmin == CHUNK_DEPTH ? 1 : (63 - zmin) + 1;
}

} // namespace

void chunk_input_columns(ChunkInput* in, const uint32_t* solid, int width, int height, int depth,
                         int cx, int cy, const uint64_t* open_air) {
    in->cx = cx;
    in->cy = cy;
    in->width = width;
    in->height = height;
    in->valid = solid && depth == CHUNK_DEPTH && width > 0 && height > 0 &&
                width % CHUNK_SIZE == 0 && height % CHUNK_SIZE == 0 && cx >= 0 && cy >= 0 &&
                cx < width / CHUNK_SIZE && cy < height / CHUNK_SIZE;
    if (!in->valid) {
        memset(in->columns, 0, sizeof in->columns);
        memset(in->open, 0, sizeof in->open);
        return;
    }
    // The margins reach at most one chunk beyond the map: one add or subtract wraps.
    int xs[CHUNK_COLS_X];
    for (int i = 0; i < CHUNK_COLS_X; i++) {
        int x = cx * CHUNK_SIZE - 1 + i;
        xs[i] = x < 0 ? x + width : x >= width ? x - width : x;
    }
    for (int j = 0; j < CHUNK_COLS_Y; j++) {
        int y = cy * CHUNK_SIZE - CHUNK_MARGIN_LOW + j;
        y = y < 0 ? y + height : y >= height ? y - height : y;
        const uint32_t* row = solid + (size_t)y * (size_t)width * 2;
        for (int i = 0; i < CHUNK_COLS_X; i++)
            in->columns[j][i] = (uint64_t)row[2 * xs[i]] | (uint64_t)row[2 * xs[i] + 1] << 32;
    }
    for (int j = 0; j < CHUNK_SIZE + 2; j++) {
        const uint64_t* solid_row = in->columns[j + CHUNK_MARGIN_LOW - 1];
        if (!open_air) {
            for (int i = 0; i < CHUNK_COLS_X; i++) in->open[j][i] = ~solid_row[i];
            continue;
        }
        int y = cy * CHUNK_SIZE - 1 + j;
        y = y < 0 ? y + height : y >= height ? y - height : y;
        const uint64_t* row = open_air + (size_t)y * (size_t)width;
        // The bits are kept for air only; the mask keeps a stale copy harmless.
        for (int i = 0; i < CHUNK_COLS_X; i++) in->open[j][i] = row[xs[i]] & ~solid_row[i];
    }
}

namespace {

// The cells of the layer above (z − 1) or below (z + 1) out of one row of a neighbourhood
// mask (9 bits: z − 1, z, z + 1 for each of three columns).
struct LayerTable {
    uint8_t above[512], below[512];
    LayerTable() {
        for (int g = 0; g < 512; g++) {
            above[g] = (uint8_t)((g & 1) | (g >> 3 & 1) << 1 | (g >> 6 & 1) << 2);
            below[g] = (uint8_t)((g >> 2 & 1) | (g >> 5 & 1) << 1 | (g >> 8 & 1) << 2);
        }
    }
};
const LayerTable LAYERS;

// Corners of the unit cube's faces (the tesselator's face table), by cube face.
constexpr int16_t CORNER[6][12] = {
    {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1},
    {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0},
    {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
};

// The same corners as three words of four 16-bit lanes, so a block's four vertices are
// three additions to its position (coordinates never carry out of a lane).
struct CornerWords {
    uint64_t w[6][3];
    CornerWords() {
        for (int f = 0; f < 6; f++)
            for (int i = 0; i < 3; i++) {
                uint64_t v = 0;
                for (int l = 0; l < 4; l++)
                    v |= (uint64_t)(uint16_t)CORNER[f][4 * i + l] << (16 * l);
                w[f][i] = v;
            }
    }
};
const CornerWords CORNER_WORDS;

// Writes quad q (the position words and four colours) wherever the tesselator keeps it.
inline void put_quad(Tesselator* out, size_t q, const uint64_t words[3],
                     const uint32_t colours[4]) {
    if (out->vertex_type == TESSELATOR_SHORT) {
        memcpy((int16_t*)out->vertices + q * 12, words, 24);
    } else {
        int16_t v[12];
        memcpy(v, words, sizeof v);
        float* o = (float*)out->vertices + q * 12;
        for (int i = 0; i < 12; i++) o[i] = v[i];
    }
    memcpy(out->colours + q * 16, colours, 16);
    if (out->has_normals)
        for (int v = 0; v < 4; v++) memcpy(out->normals + q * 12 + 3 * v, out->normal, 3);
}

inline void bounds_add(uint8_t g[4], int a0, int b0, int a1, int b1) {
    if (a0 < g[0]) g[0] = (uint8_t)a0;
    if (a1 > g[1]) g[1] = (uint8_t)a1;
    if (b0 < g[2]) g[2] = (uint8_t)b0;
    if (b1 > g[3]) g[3] = (uint8_t)b1;
}

// How many quads go into each face, group and block, then (laid out) where the next one
// goes; bit masks of the bins in use keep clearing and laying out to the bins a chunk
// fills. Side faces have four blocks to a layer, tops and bottoms sixteen: packed so the
// tables stay in the first-level cache. On the heap once per meshing thread.
struct Bins {
    static constexpr int SIDE = CHUNK_SIZE / CHUNK_RUN_SPAN;
    static constexpr int BASE[7] = {0,
                                    CHUNK_SIZE* SIDE,
                                    2 * CHUNK_SIZE* SIDE,
                                    2 * CHUNK_SIZE* SIDE + CHUNK_DEPTH* CHUNK_RUN_BLOCKS,
                                    2 * CHUNK_SIZE* SIDE + 2 * CHUNK_DEPTH* CHUNK_RUN_BLOCKS,
                                    3 * CHUNK_SIZE* SIDE + 2 * CHUNK_DEPTH* CHUNK_RUN_BLOCKS,
                                    4 * CHUNK_SIZE* SIDE + 2 * CHUNK_DEPTH* CHUNK_RUN_BLOCKS};
    static constexpr int COUNT = BASE[6];
    static int index(int face, int g, int block) {
        return BASE[face] + g * (face >> 1 == 1 ? CHUNK_RUN_BLOCKS : SIDE) + block;
    }

    uint32_t slot[COUNT]; // count, then next quad
    uint8_t bounds[COUNT][4];
    uint16_t blocks[6][CHUNK_DEPTH]; // bit per block in use
    uint64_t groups[6];              // bit per group in use

    Bins() {
        memset(slot, 0, sizeof slot);
        memset(blocks, 0, sizeof blocks);
        memset(groups, 0, sizeof groups);
    }
    void clear() {
        for (int face = 0; face < 6; face++) {
            for (uint64_t gs = groups[face]; gs; gs &= gs - 1) {
                const int g = __builtin_ctzll(gs);
                for (unsigned bs = blocks[face][g]; bs; bs &= bs - 1)
                    slot[index(face, g, __builtin_ctz(bs))] = 0;
                blocks[face][g] = 0;
            }
            groups[face] = 0;
        }
    }
    // A rectangle of cells (greedy meshing).
    void add(int face, int g, int block, int a0, int b0, int a1, int b1) {
        const int i = index(face, g, block);
        uint8_t* b = bounds[i];
        if (slot[i]++ == 0) {
            blocks[face][g] |= (uint16_t)(1u << block);
            groups[face] |= 1ull << g;
            b[0] = (uint8_t)a0, b[1] = (uint8_t)a1, b[2] = (uint8_t)b0, b[3] = (uint8_t)b1;
            return;
        }
        bounds_add(b, a0, b0, a1, b1);
    }
    // One block's face at height h: the run's bounds are its block's columns and, for side
    // faces, the heights it reaches (cheaper than the exact cells, and as good a test).
    void add_cell(int face, int g, int block, int h) {
        add_cell(face, g, block, index(face, g, block), h);
    }
    void add_cell(int face, int g, int block, int i, int h) {
        uint8_t* b = bounds[i];
        if (slot[i]++ == 0) {
            blocks[face][g] |= (uint16_t)(1u << block);
            groups[face] |= 1ull << g;
            constexpr int S = CHUNK_RUN_SPAN;
            const int a = face >> 1 == 1 ? block % SIDE : block;
            b[0] = (uint8_t)(a * S), b[1] = (uint8_t)(a * S + S - 1);
            if (face >> 1 == 1)
                b[2] = (uint8_t)(block / SIDE * S), b[3] = (uint8_t)(block / SIDE * S + S - 1);
            else
                b[2] = b[3] = (uint8_t)h;
            return;
        }
        if (face >> 1 != 1) {
            if (h < b[2]) b[2] = (uint8_t)h;
            if (h > b[3]) b[3] = (uint8_t)h;
        }
    }
    uint32_t next(int face, int g, int block) { return slot[index(face, g, block)]++; }
};

Bins& bins() {
    thread_local std::unique_ptr<Bins> b;
    if (!b) b = std::make_unique<Bins>();
    return *b;
}

// Turns the counts into the first quad of every block in use, from base on, faces in
// emission order; fills the ranges when wanted. Returns the end.
uint32_t lay_out(Bins& bins, uint32_t base, ChunkRanges* r) {
    uint32_t at = base;
    if (r) {
        // One allocation for the runs: a chunk has a few hundred.
        size_t runs = 0;
        for (int face = 0; face < 6; face++)
            for (uint64_t gs = bins.groups[face]; gs; gs &= gs - 1)
                runs += (size_t)__builtin_popcount(bins.blocks[face][__builtin_ctzll(gs)]);
        r->runs.clear();
        r->runs.reserve(runs);
    }
    for (const FaceInfo& f : FACES.f) {
        const int face = f.face, layers = CHUNK_FACE_LAYERS[face];
        for (int g = 0; g < layers; g++) {
            if (r) {
                r->start[face][g] = at;
                r->run_start[face][g] = (uint16_t)r->runs.size();
                uint8_t* gb = r->bounds[face][g];
                gb[0] = gb[2] = 255, gb[1] = gb[3] = 0;
            }
            if (!(bins.groups[face] >> g & 1)) continue;
            for (unsigned bs = bins.blocks[face][g]; bs; bs &= bs - 1) {
                const int i = Bins::index(face, g, __builtin_ctz(bs));
                const uint32_t n = bins.slot[i];
                bins.slot[i] = at;
                if (r) {
                    ChunkRun run{at, n, {}};
                    memcpy(run.bounds, bins.bounds[i], 4);
                    r->runs.push_back(run);
                    bounds_add(r->bounds[face][g], run.bounds[0], run.bounds[2], run.bounds[1],
                               run.bounds[3]);
                }
                at += n;
            }
        }
        if (r) {
            for (int g = layers; g <= CHUNK_DEPTH; g++) r->start[face][g] = at;
            r->run_start[face][layers] = (uint16_t)r->runs.size();
            for (int g = layers; g < CHUNK_DEPTH; g++) {
                uint8_t* gb = r->bounds[face][g];
                gb[0] = gb[2] = 255, gb[1] = gb[3] = 0;
            }
        }
    }
    return at;
}

// A block's six faces in emission order: cube face, group, block and bin.
struct FaceBins {
    int face[6], group[6], block[6], index[6];
};
inline void face_bins(const Key& k, FaceBins* f) {
    constexpr int L = CHUNK_SIZE - 1, S = Bins::SIDE;
    const int column = (k.ly >> 2) * S + (k.lx >> 2), h = CHUNK_DEPTH - 1 - k.z;
    const int face[6] = {4, 5, 0, 1, 3, 2};
    const int group[6] = {k.ly, L - k.ly, k.lx, L - k.lx, k.z, h};
    const int block[6] = {k.lx >> 2, k.lx >> 2, k.ly >> 2, k.ly >> 2, column, column};
    for (int i = 0; i < 6; i++) {
        f->face[i] = face[i];
        f->group[i] = group[i];
        f->block[i] = block[i];
        f->index[i] = Bins::BASE[face[i]] + group[i] * (i >= 4 ? CHUNK_RUN_BLOCKS : S) + block[i];
    }
}

template <bool AO> int mesh_simple(const ChunkInput& in, Tesselator* out, ChunkRanges* ranges) {
    const int x0 = in.cx * CHUNK_SIZE, y0 = in.cy * CHUNK_SIZE;
    // First the faces of every entry and how many land in each group, so each quad is
    // written once, straight into its place.
    thread_local std::vector<uint8_t> faces;
    faces.resize(in.entries.size());
    Bins& bin = bins();
    bin.clear();
    uint32_t previous = 0xFFFFFFFF;
    for (size_t i = 0; i < in.entries.size(); i++) {
        const MeshEntry& e = in.entries[i];
        faces[i] = 0;
        if (e.key == previous) continue; // a repeated key would only double the faces
        previous = e.key;
        Key k = local(e.key, x0, y0);
        const uint64_t* row = in.open[k.ly + 1] + 1 + k.lx;
        const uint64_t bit = 1ull << k.z;
        // Faces toward open air in emission order; above the map counts as open (a top
        // face at z = 0 always), below it as closed (no bottom face at z = 63).
        uint32_t open = (uint32_t) !!(in.open[k.ly][k.lx + 1] & bit) |
                        (uint32_t) !!(in.open[k.ly + 2][k.lx + 1] & bit) << 1 |
                        (uint32_t) !!(row[-1] & bit) << 2 | (uint32_t) !!(row[1] & bit) << 3 |
                        (uint32_t)(k.z == 0 || (row[0] & (bit >> 1))) << 4 |
                        (uint32_t)(k.z < CHUNK_DEPTH - 1 && (row[0] & (bit << 1))) << 5;
        faces[i] = (uint8_t)open;
        if (!open) continue;
        FaceBins fb;
        face_bins(k, &fb);
        for (; open; open &= open - 1) {
            const int j = __builtin_ctz(open);
            bin.add_cell(fb.face[j], fb.group[j], fb.block[j], fb.index[j], CHUNK_DEPTH - 1 - k.z);
        }
    }
    const uint32_t total = lay_out(bin, (uint32_t)out->quad_count, ranges);
    tesselator_reserve(out, (int)total);

    uint32_t column_key = 0xFFFFFFFF;
    uint64_t shaded_cells = 0; // bit z: some cell (x, y − d, z − d) is solid
    for (size_t i = 0; i < in.entries.size(); i++) {
        uint32_t open = faces[i];
        if (!open) continue;
        const MeshEntry& e = in.entries[i];
        Key k = local(e.key, x0, y0);
        const int yr = k.ly + CHUNK_MARGIN_LOW;
        if ((e.key >> 8) != column_key) { // entries come column by column
            column_key = e.key >> 8;
            shaded_cells = 0;
            for (int d = 1; d <= 9; d++) shaded_cells |= in.columns[yr - d][k.lx + 1] << d;
        }

        // The 3 × 3 × 3 cells around the block, three bits (z − 1, z, z + 1) per column;
        // above the map empty, below it solid.
        uint32_t hood = 0;
        if constexpr (AO) {
            const uint64_t* r3 = in.columns[yr - 1] + k.lx;
            if (k.z == 0) {
                for (int j = 0; j < 9; j++)
                    hood |= (uint32_t)(r3[(j / 3) * CHUNK_COLS_X + j % 3] << 1 & 7) << (3 * j);
            } else if (k.z == CHUNK_DEPTH - 1) {
                for (int j = 0; j < 9; j++)
                    hood |= ((uint32_t)(r3[(j / 3) * CHUNK_COLS_X + j % 3] >> 62) | 4) << (3 * j);
            } else {
                const int shift = k.z - 1;
                for (int j = 0; j < 9; j++)
                    hood |= (uint32_t)(r3[(j / 3) * CHUNK_COLS_X + j % 3] >> shift & 7) << (3 * j);
            }
        }

        // Sunlight: the cells (x, y − d, z − d) for d = 1 .. min(9, z), as a 9-bit mask.
        uint32_t shadow = 0;
        if (shaded_cells >> k.z & 1) {
            int reach = k.z < 9 ? k.z : 9;
            for (int d = 1; d <= reach; d++)
                shadow |= (uint32_t)(in.columns[yr - d][k.lx + 1] >> (k.z - d) & 1) << (d - 1);
        }
        float light = SUNLIGHT.factor[shadow];
        int r = (int)(light * (int)(e.color >> 16 & 0xFF));
        int g = (int)(light * (int)(e.color >> 8 & 0xFF));
        int b = (int)(light * (int)(e.color & 0xFF));
        const uint64_t rgb = lanes(r, g, b);

        const uint64_t bx = (uint64_t)(x0 + k.lx), by = (uint64_t)(63 - k.z),
                       bz = (uint64_t)(y0 + k.ly);
        // The position repeated over the 12 coordinates (x, y, z, x | y, z, x, y | z, x, y, z).
        const uint64_t base[3] = {bx | by << 16 | bz << 32 | bx << 48,
                                  by | bz << 16 | bx << 32 | by << 48,
                                  bz | bx << 16 | by << 32 | bz << 48};
        FaceBins fb;
        face_bins(k, &fb);
        for (; open; open &= open - 1) {
            const int j = __builtin_ctz(open);
            const FaceInfo& f = FACES.f[j];
            const uint64_t* corner = CORNER_WORDS.w[f.face];
            const uint32_t eighths = SHADE_EIGHTHS[f.face];
            const uint64_t words[3] = {base[0] + corner[0], base[1] + corner[1],
                                       base[2] + corner[2]};
            uint32_t colours[4];
            if constexpr (!AO) {
                colours[0] = colours[1] = colours[2] = colours[3] = scaled(rgb, eighths * 4);
            } else {
                uint32_t layer;
                if (f.dy) {
                    layer = hood >> (9 * (f.dy + 1)) & 0x1FF;
                } else if (f.dx) {
                    int shift = 3 * (f.dx + 1);
                    layer = (hood >> shift & 7) | (hood >> (shift + 9) & 7) << 3 |
                            (hood >> (shift + 18) & 7) << 6;
                } else {
                    const uint8_t* pick = f.dz < 0 ? LAYERS.above : LAYERS.below;
                    layer = pick[hood & 0x1FF] | pick[hood >> 9 & 0x1FF] << 3 |
                            pick[hood >> 18 & 0x1FF] << 6;
                }
                const uint8_t* q = f.ao_quarters[layer];
                for (int c = 0; c < 4; c++) colours[c] = scaled(rgb, eighths * q[c]);
            }
            put_quad(out, bin.slot[fb.index[j]]++, words, colours);
        }
    }
    out->quad_count = (int)total;
    return max_height_of(in);
}

} // namespace

void chunk_occluders(const ChunkInput& in, ChunkOccluders* out) {
    for (int by = 0; by < CHUNK_OCCLUDERS; by++)
        for (int bx = 0; bx < CHUNK_OCCLUDERS; bx++) {
            int bottom = 0, top = CHUNK_DEPTH;
            for (int ly = by * CHUNK_OCCLUDER_SPAN; ly < (by + 1) * CHUNK_OCCLUDER_SPAN; ly++)
                for (int lx = bx * CHUNK_OCCLUDER_SPAN; lx < (bx + 1) * CHUNK_OCCLUDER_SPAN; lx++) {
                    // From the first opaque cell down to the first open air below it.
                    uint64_t opaque = in.valid ? ~in.open[ly + 1][lx + 1] : 0;
                    int z0 = opaque ? __builtin_ctzll(opaque) : CHUNK_DEPTH;
                    uint64_t below = z0 < CHUNK_DEPTH ? ~opaque >> z0 : 0;
                    int z1 = z0 + (below ? __builtin_ctzll(below) : CHUNK_DEPTH - z0); // exclusive
                    bottom = std::max(bottom, CHUNK_DEPTH - z1);
                    top = std::min(top, CHUNK_DEPTH - z0);
                }
            out->bottom[by][bx] = (uint8_t)bottom;
            out->top[by][bx] = (uint8_t)std::max(top, 0);
        }
}

int chunk_mesh_simple(const ChunkInput& in, bool ambient_occlusion, Tesselator* out,
                      ChunkRanges* ranges) {
    if (!in.valid) {
        if (ranges) {
            Bins& bin = bins();
            bin.clear();
            lay_out(bin, (uint32_t)out->quad_count, ranges);
        }
        return 1;
    }
    return ambient_occlusion ? mesh_simple<true>(in, out, ranges)
                             : mesh_simple<false>(in, out, ranges);
}

namespace {

// Greedy meshing's per-thread scratch: entry bits and colours of the chunk's cells.
struct GreedyScratch {
    uint64_t has[CHUNK_SIZE][CHUNK_SIZE];                      // [ly][lx], bit z: has an entry
    uint32_t color[CHUNK_SIZE][CHUNK_SIZE][CHUNK_DEPTH];       // valid only where has is set
    uint64_t visible[6][CHUNK_SIZE][CHUNK_SIZE];               // by cube face, [ly][lx]
    uint32_t layer_rows[2][CHUNK_DEPTH][CHUNK_SIZE];           // bottom, top: [z][ly], bit lx
    uint32_t layer_color[CHUNK_DEPTH][CHUNK_SIZE][CHUNK_SIZE]; // the colours again, [z][ly][lx]
};

inline uint64_t run_bits(int lo, int hi) { // bits lo..hi inclusive
    uint64_t upper = hi >= 63 ? ~0ull : (1ull << (hi + 1)) - 1;
    return upper & ~((1ull << lo) - 1);
}

// Rectangles as they are found, each with its face and group, placed in order at the end.
struct GreedyQuads {
    struct Quad {
        uint64_t words[3];
        uint32_t colour;
        uint8_t face, group, block;
    };
    std::vector<Quad> quads;
};

void emit_rect(GreedyQuads& out, int face, int layer, uint32_t color, int x, int y, int z, int sx,
               int sy, int sz) {
    GreedyQuads::Quad q;
    int16_t v[12];
    tesselator_box_face<int16_t>(face, (int16_t)x, (int16_t)y, (int16_t)z, (int16_t)sx, (int16_t)sy,
                                 (int16_t)sz, v);
    memcpy(q.words, v, sizeof v);
    q.colour =
        scaled(lanes((int)(color >> 16 & 0xFF), (int)(color >> 8 & 0xFF), (int)(color & 0xFF)),
               SHADE_EIGHTHS[face] * 4);
    q.face = (uint8_t)face;
    q.group = (uint8_t)chunk_face_group(face, layer);
    // The rectangle's cells in chunk-local terms (x, height, store y); its block is the
    // one of its first cell, its bounds all of it.
    const int lx = x & (CHUNK_SIZE - 1), ly = z & (CHUNK_SIZE - 1);
    q.block = (uint8_t)chunk_run_block(face, lx, ly);
    int a0, a1, b0, b1;
    switch (face >> 1) {
    case 0:
        a0 = ly, a1 = ly + sz - 1, b0 = y, b1 = y + sy - 1;
        break;
    case 1:
        a0 = lx, a1 = lx + sx - 1, b0 = ly, b1 = ly + sz - 1;
        break;
    default:
        a0 = lx, a1 = lx + sx - 1, b0 = y, b1 = y + sy - 1;
        break;
    }
    bins().add(face, q.group, q.block, a0, b0, a1, b1);
    out.quads.push_back(q);
}

// Side faces of one slice: vis[h] holds the visible bits (over z) at horizontal position h;
// colour(h, z) gives the cell's colour. Rectangles grow upward (smaller z), then along h.
template <typename Colour, typename Emit>
void greedy_side(uint64_t vis[CHUNK_SIZE], Colour colour, Emit emit) {
    for (int h = 0; h < CHUNK_SIZE; h++) {
        while (vis[h]) {
            int zb = 63 - __builtin_clzll(vis[h]);
            uint32_t c = colour(h, zb);
            int zt = zb;
            while (zt > 0 && (vis[h] >> (zt - 1) & 1) && colour(h, zt - 1) == c) zt--;
            uint64_t run = run_bits(zt, zb);
            int h1 = h;
            while (h1 + 1 < CHUNK_SIZE && (vis[h1 + 1] & run) == run) {
                bool same = true;
                for (int z = zt; z <= zb && same; z++) same = colour(h1 + 1, z) == c;
                if (!same) break;
                h1++;
            }
            for (int i = h; i <= h1; i++) vis[i] &= ~run;
            emit(c, h, h1, zt, zb);
        }
    }
}

} // namespace

int chunk_mesh_greedy(const ChunkInput& in, Tesselator* out, ChunkRanges* ranges) {
    if (!in.valid) return chunk_mesh_simple(in, false, out, ranges);
    // On the heap, made once per thread that meshes: every thread of the program would
    // otherwise carry it in its static thread-local block.
    thread_local std::unique_ptr<GreedyScratch> scratch;
    if (!scratch) scratch = std::make_unique<GreedyScratch>();
    GreedyScratch& s = *scratch;
    thread_local GreedyQuads found;
    found.quads.clear();
    Bins& bin = bins();
    bin.clear();
    const int x0 = in.cx * CHUNK_SIZE, y0 = in.cy * CHUNK_SIZE;
    memset(s.has, 0, sizeof s.has);
    for (const MeshEntry& e : in.entries) {
        Key k = local(e.key, x0, y0);
        s.has[k.ly][k.lx] |= 1ull << k.z;
        s.color[k.ly][k.lx][k.z] = e.color & 0xFFFFFF;
        s.layer_color[k.z][k.ly][k.lx] = e.color & 0xFFFFFF;
    }
    uint64_t any[6] = {0, 0, 0, 0, 0, 0};
    for (int ly = 0; ly < CHUNK_SIZE; ly++) {
        // Faces toward every air cell, sealed or not: merged rectangles meet in
        // T-junctions, whose rounding can leave a pixel wide crack to what lies behind.
        const uint64_t* row = in.columns[ly + CHUNK_MARGIN_LOW] + 1;
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint64_t has = s.has[ly][lx], c = row[lx];
            s.visible[0][ly][lx] = has & ~row[lx - 1];
            s.visible[1][ly][lx] = has & ~row[lx + 1];
            s.visible[2][ly][lx] = has & ~(c >> 1 | 1ull << 63); // the bottom layer: never
            s.visible[3][ly][lx] = has & ~(c << 1);              // z = 0: always
            s.visible[4][ly][lx] = has & ~in.columns[ly + CHUNK_MARGIN_LOW - 1][lx + 1];
            s.visible[5][ly][lx] = has & ~in.columns[ly + CHUNK_MARGIN_LOW + 1][lx + 1];
            for (int f = 0; f < 6; f++) any[f] |= s.visible[f][ly][lx];
        }
    }

    // Slices across x: −x and +x faces, horizontal axis store y.
    for (int face = 0; face <= 1; face++) {
        if (!any[face]) continue;
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint64_t vis[CHUNK_SIZE];
            for (int ly = 0; ly < CHUNK_SIZE; ly++) vis[ly] = s.visible[face][ly][lx];
            greedy_side(
                vis, [&](int ly, int z) { return s.color[ly][lx][z]; },
                [&](uint32_t c, int h0, int h1, int zt, int zb) {
                    emit_rect(found, face, lx, c, x0 + lx, 63 - zb, y0 + h0, 1, zb - zt + 1,
                              h1 - h0 + 1);
                });
        }
    }
    // Slices across store y: −z and +z faces, horizontal axis x.
    for (int face = 4; face <= 5; face++) {
        if (!any[face]) continue;
        for (int ly = 0; ly < CHUNK_SIZE; ly++) {
            uint64_t vis[CHUNK_SIZE];
            memcpy(vis, s.visible[face][ly], sizeof vis);
            greedy_side(
                vis, [&](int lx, int z) { return s.color[ly][lx][z]; },
                [&](uint32_t c, int h0, int h1, int zt, int zb) {
                    emit_rect(found, face, ly, c, x0 + h0, 63 - zb, y0 + ly, h1 - h0 + 1,
                              zb - zt + 1, 1);
                });
        }
    }
    // Layers from height 0 upward: top and bottom faces; rows along x, growing along y.
    // The rows of every layer are scattered from the columns' visible bits in one go.
    for (int face = 2; face <= 3; face++) {
        if (!any[face]) continue;
        memset(s.layer_rows[face - 2], 0, sizeof s.layer_rows[face - 2]);
        for (int ly = 0; ly < CHUNK_SIZE; ly++)
            for (int lx = 0; lx < CHUNK_SIZE; lx++)
                for (uint64_t m = s.visible[face][ly][lx]; m; m &= m - 1)
                    s.layer_rows[face - 2][__builtin_ctzll(m)][ly] |= 1u << lx;
    }
    for (int z = CHUNK_DEPTH - 1; z >= 0; z--) {
        for (int face = 3; face >= 2; face--) {
            if (!(any[face] >> z & 1)) continue;
            uint32_t* rows = s.layer_rows[face - 2][z];
            for (int ly = 0; ly < CHUNK_SIZE; ly++) {
                while (rows[ly]) {
                    int xa = __builtin_ctz(rows[ly]);
                    const uint32_t(*colors)[CHUNK_SIZE] = s.layer_color[z];
                    uint32_t c = colors[ly][xa];
                    int xb = xa;
                    while (xb + 1 < CHUNK_SIZE && (rows[ly] >> (xb + 1) & 1) &&
                           colors[ly][xb + 1] == c)
                        xb++;
                    uint32_t run = ((1u << (xb + 1)) - 1) & ~((1u << xa) - 1);
                    int y1 = ly;
                    while (y1 + 1 < CHUNK_SIZE && (rows[y1 + 1] & run) == run) {
                        bool same = true;
                        for (int x = xa; x <= xb && same; x++) same = colors[y1 + 1][x] == c;
                        if (!same) break;
                        y1++;
                    }
                    for (int i = ly; i <= y1; i++) rows[i] &= ~run;
                    emit_rect(found, face, CHUNK_DEPTH - 1 - z, c, x0 + xa, 63 - z, y0 + ly,
                              xb - xa + 1, 1, y1 - ly + 1);
                }
            }
        }
    }
    const uint32_t total = lay_out(bin, (uint32_t)out->quad_count, ranges);
    tesselator_reserve(out, (int)total);
    for (const GreedyQuads::Quad& q : found.quads) {
        const uint32_t colours[4] = {q.colour, q.colour, q.colour, q.colour};
        put_quad(out, bin.next(q.face, q.group, q.block), q.words, colours);
    }
    out->quad_count = (int)total;
    return max_height_of(in);
}

void chunk_overview_pixels(const ChunkInput& in, uint32_t pixels[CHUNK_SIZE * CHUNK_SIZE]) {
    memset(pixels, 0, sizeof(uint32_t) * CHUNK_SIZE * CHUNK_SIZE);
    if (!in.valid) return;
    const int x0 = in.cx * CHUNK_SIZE, y0 = in.cy * CHUNK_SIZE;
    uint32_t previous = 0xFFFFFFFF;
    // Backwards, so each column ends with the colour of its topmost entry.
    for (size_t i = in.entries.size(); i-- > 0;) {
        const MeshEntry& e = in.entries[i];
        if (e.key == previous) continue;
        previous = e.key;
        Key k = local(e.key, x0, y0);
        int x = x0 + k.lx, y = y0 + k.ly;
        pixels[k.lx + CHUNK_SIZE * k.ly] =
            (x % 64 == 0 || y % 64 == 0) ? 0xFFFFFFFFu : color_store_to_game(e.color) | 0xFF000000u;
    }
}
