#include "mesh/chunk_mesh.h"

#include <cstring>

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
};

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
        }
    }
};

const FaceTable FACES;

const int SUN_PENALTY[10] = {0, 18, 16, 14, 12, 10, 8, 6, 4, 2};
const float AO_LEVEL[4] = {1.0f, 0.75f, 0.5f, 0.25f};

inline uint32_t pack(int r, int g, int b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFF000000u;
}

inline uint32_t shaded(int r, int g, int b, float factor) {
    return pack((int)(r * factor), (int)(g * factor), (int)(b * factor));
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
                         int cx, int cy) {
    in->cx = cx;
    in->cy = cy;
    in->width = width;
    in->height = height;
    in->valid = solid && depth == CHUNK_DEPTH && width > 0 && height > 0 &&
                width % CHUNK_SIZE == 0 && height % CHUNK_SIZE == 0 && cx >= 0 && cy >= 0 &&
                cx < width / CHUNK_SIZE && cy < height / CHUNK_SIZE;
    if (!in->valid) {
        memset(in->columns, 0, sizeof in->columns);
        return;
    }
    int x0 = cx * CHUNK_SIZE - 1, y0 = cy * CHUNK_SIZE - CHUNK_MARGIN_LOW;
    for (int j = 0; j < CHUNK_COLS_Y; j++) {
        int y = ((y0 + j) % height + height) % height;
        for (int i = 0; i < CHUNK_COLS_X; i++) {
            int x = ((x0 + i) % width + width) % width;
            in->columns[j][i] = chunk_column_bits(solid, width, x, y);
        }
    }
}

int chunk_mesh_simple(const ChunkInput& in, bool ambient_occlusion, Tesselator* out) {
    if (!in.valid) return 1;
    const int x0 = in.cx * CHUNK_SIZE, y0 = in.cy * CHUNK_SIZE;
    uint32_t previous = 0xFFFFFFFF;
    for (const MeshEntry& e : in.entries) {
        if (e.key == previous) continue; // a repeated key would only double the faces
        previous = e.key;
        Key k = local(e.key, x0, y0);
        const uint64_t* row = in.columns[k.ly + CHUNK_MARGIN_LOW] + 1 + k.lx;
        uint64_t column = row[0];
        uint64_t bit = 1ull << k.z;
        // Empty neighbours, in emission order.
        bool open[6] = {
            !(in.columns[k.ly + CHUNK_MARGIN_LOW - 1][k.lx + 1] & bit),
            !(in.columns[k.ly + CHUNK_MARGIN_LOW + 1][k.lx + 1] & bit),
            !(row[-1] & bit),
            !(row[1] & bit),
            k.z == 0 || !(column & (bit >> 1)),
            k.z < CHUNK_DEPTH - 1 && !(column & (bit << 1)),
        };
        if (!(open[0] | open[1] | open[2] | open[3] | open[4] | open[5])) continue;

        int sun = 127;
        int reach = k.z < 9 ? k.z : 9;
        for (int d = 1; d <= reach; d++)
            if (in.columns[k.ly + CHUNK_MARGIN_LOW - d][k.lx + 1] >> (k.z - d) & 1)
                sun -= SUN_PENALTY[d];
        float light = sun / 127.0f;
        int r = (int)(light * (int)(e.color >> 16 & 0xFF));
        int g = (int)(light * (int)(e.color >> 8 & 0xFF));
        int b = (int)(light * (int)(e.color & 0xFF));

        const int16_t bx = (int16_t)(x0 + k.lx), by = (int16_t)(63 - k.z),
                      bz = (int16_t)(y0 + k.ly);
        for (int i = 0; i < 6; i++) {
            if (!open[i]) continue;
            const FaceInfo& f = FACES.f[i];
            float shade = CHUNK_FACE_SHADE[f.face];
            int16_t v[12];
            for (int c = 0; c < 12; c += 3) {
                v[c] = (int16_t)(bx + f.corner[c]);
                v[c + 1] = (int16_t)(by + f.corner[c + 1]);
                v[c + 2] = (int16_t)(bz + f.corner[c + 2]);
            }
            uint32_t colours[4];
            if (!ambient_occlusion) {
                colours[0] = colours[1] = colours[2] = colours[3] = shaded(r, g, b, shade);
            } else {
                for (int c = 0; c < 4; c++) {
                    int s[3];
                    for (int n = 0; n < 3; n++)
                        s[n] = chunk_input_solid(in, k.lx + f.ao[c][n][0], k.ly + f.ao[c][n][1],
                                                 k.z + f.ao[c][n][2]);
                    float ao = (s[0] && s[1]) ? 0.25f : AO_LEVEL[s[0] + s[1] + s[2]];
                    colours[c] =
                        pack((int)(r * shade * ao), (int)(g * shade * ao), (int)(b * shade * ao));
                }
            }
            tesselator_add_shaded(out, v, colours);
        }
    }
    return max_height_of(in);
}

namespace {

// Greedy meshing's per-thread scratch: entry bits and colours of the chunk's cells.
struct GreedyScratch {
    uint64_t has[CHUNK_SIZE][CHUNK_SIZE];                // [ly][lx], bit z: has an entry
    uint32_t color[CHUNK_SIZE][CHUNK_SIZE][CHUNK_DEPTH]; // valid only where has is set
    uint64_t visible[6][CHUNK_SIZE][CHUNK_SIZE];         // by cube face, [ly][lx]
};

inline uint64_t run_bits(int lo, int hi) { // bits lo..hi inclusive
    uint64_t upper = hi >= 63 ? ~0ull : (1ull << (hi + 1)) - 1;
    return upper & ~((1ull << lo) - 1);
}

void emit_rect(Tesselator* out, int face, uint32_t color, int x, int y, int z, int sx, int sy,
               int sz) {
    int16_t v[12];
    tesselator_box_face<int16_t>(face, (int16_t)x, (int16_t)y, (int16_t)z, (int16_t)sx, (int16_t)sy,
                                 (int16_t)sz, v);
    float shade = CHUNK_FACE_SHADE[face];
    uint32_t c =
        shaded((int)(color >> 16 & 0xFF), (int)(color >> 8 & 0xFF), (int)(color & 0xFF), shade);
    uint32_t colours[4] = {c, c, c, c};
    tesselator_add_shaded(out, v, colours);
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

int chunk_mesh_greedy(const ChunkInput& in, Tesselator* out) {
    if (!in.valid) return 1;
    thread_local GreedyScratch s;
    const int x0 = in.cx * CHUNK_SIZE, y0 = in.cy * CHUNK_SIZE;
    memset(s.has, 0, sizeof s.has);
    for (const MeshEntry& e : in.entries) {
        Key k = local(e.key, x0, y0);
        s.has[k.ly][k.lx] |= 1ull << k.z;
        s.color[k.ly][k.lx][k.z] = e.color & 0xFFFFFF;
    }
    uint64_t any[6] = {0, 0, 0, 0, 0, 0};
    for (int ly = 0; ly < CHUNK_SIZE; ly++) {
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
                    emit_rect(out, face, c, x0 + lx, 63 - zb, y0 + h0, 1, zb - zt + 1, h1 - h0 + 1);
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
                    emit_rect(out, face, c, x0 + h0, 63 - zb, y0 + ly, h1 - h0 + 1, zb - zt + 1, 1);
                });
        }
    }
    // Layers from height 0 upward: top and bottom faces; rows along x, growing along y.
    for (int z = CHUNK_DEPTH - 1; z >= 0; z--) {
        for (int face = 3; face >= 2; face--) {
            if (!(any[face] >> z & 1)) continue;
            uint32_t rows[CHUNK_SIZE];
            for (int ly = 0; ly < CHUNK_SIZE; ly++) {
                uint32_t r = 0;
                for (int lx = 0; lx < CHUNK_SIZE; lx++)
                    r |= (uint32_t)(s.visible[face][ly][lx] >> z & 1) << lx;
                rows[ly] = r;
            }
            for (int ly = 0; ly < CHUNK_SIZE; ly++) {
                while (rows[ly]) {
                    int xa = __builtin_ctz(rows[ly]);
                    uint32_t c = s.color[ly][xa][z];
                    int xb = xa;
                    while (xb + 1 < CHUNK_SIZE && (rows[ly] >> (xb + 1) & 1) &&
                           s.color[ly][xb + 1][z] == c)
                        xb++;
                    uint32_t run = ((1u << (xb + 1)) - 1) & ~((1u << xa) - 1);
                    int y1 = ly;
                    while (y1 + 1 < CHUNK_SIZE && (rows[y1 + 1] & run) == run) {
                        bool same = true;
                        for (int x = xa; x <= xb && same; x++) same = s.color[y1 + 1][x][z] == c;
                        if (!same) break;
                        y1++;
                    }
                    for (int i = ly; i <= y1; i++) rows[i] &= ~run;
                    emit_rect(out, face, c, x0 + xa, 63 - z, y0 + ly, xb - xa + 1, 1, y1 - ly + 1);
                }
            }
        }
    }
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
            (x % 64 == 0 || y % 64 == 0) ? 0xFFFFFFFFu : chunk_game_color(e.color) | 0xFF000000u;
    }
}
