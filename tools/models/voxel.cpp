/*
 * Fills a dense grid with boxes and round shapes, adjusts their colours, and turns the finished
 * grid into KV6 bytes. The shape functions write through VoxelGrid::set, which drops coordinates
 * outside the grid, so a shape may overhang an edge. Later calls overwrite earlier ones, so call
 * order decides the final colour, and painting or grain affects only cells that are already
 * filled. The encoder reads the grid without changing it, keeps the exposed voxels, picks a table
 * normal for each and writes header, records and count tables.
 */
#include "voxel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The cast comes first so that the whole product is computed in size_t rather than int.
VoxelGrid::VoxelGrid(int x, int y, int z)
    : xsiz(x), ysiz(y), zsiz(z), filled(size_t(x) * y * z, 0), colour(size_t(x) * y * z, 0) {}

void VoxelGrid::set(int x, int y, int z, uint32_t rgb) {
    if (!inside(x, y, z)) return;
    filled[index(x, y, z)] = 1;
    // The mask drops the top byte, so comparing a stored colour with VOX_TEAM looks at plain
    // 0xRRGGBB.
    colour[index(x, y, z)] = rgb & 0xFFFFFF;
}

void VoxelGrid::clear(int x, int y, int z) {
    // The old colour stays behind; solid() looks only at filled, so it has no effect.
    if (inside(x, y, z)) filled[index(x, y, z)] = 0;
}

void vox_box(VoxelGrid& g, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t rgb) {
    // Sorting each pair lets the corners come in any order, and both ends count: 2 to 4 fills
    // three cells.
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
            for (int z = std::min(z0, z1); z <= std::max(z0, z1); z++) g.set(x, y, z, rgb);
}

void vox_box_clear(VoxelGrid& g, int x0, int y0, int z0, int x1, int y1, int z1) {
    // The corners are not sorted here: with x0 greater than x1 the loop runs zero times and clears
    // nothing.
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++) g.clear(x, y, z);
}

void vox_ellipsoid(VoxelGrid& g, float cx, float cy, float cz, float rx, float ry, float rz,
                   uint32_t rgb) {
    for (int x = 0; x < g.xsiz; x++)
        for (int y = 0; y < g.ysiz; y++)
            for (int z = 0; z < g.zsiz; z++) {
                // The half moves the test to the cell centre. With cx = 4 and rx = 2, x = 2 gives
                // -0.75 and passes while x = 1 gives -1.25 and fails, so the shape spans cells 2
                // to 5. The radii must not be zero.
                float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry,
                      dz = (z + 0.5f - cz) / rz;
                if (dx * dx + dy * dy + dz * dz <= 1.0f) g.set(x, y, z, rgb);
            }
}

void vox_capsule(VoxelGrid& g, float x0, float y0, float z0, float x1, float y1, float z1, float r,
                 uint32_t rgb) {
    float ax = x1 - x0, ay = y1 - y0, az = z1 - z0;
    float len2 = ax * ax + ay * ay + az * az;
    for (int x = 0; x < g.xsiz; x++)
        for (int y = 0; y < g.ysiz; y++)
            for (int z = 0; z < g.zsiz; z++) {
                float px = x + 0.5f - x0, py = y + 0.5f - y0, pz = z + 0.5f - z0;
                // Position of the nearest point along the axis, 0 at the start and 1 at the end. A
                // segment of zero length takes t = 0, which leaves a sphere around the start.
                float t = len2 > 0 ? (px * ax + py * ay + pz * az) / len2 : 0;
                // Without the clamp the shape would be an endless cylinder; with it the ends
                // become round caps.
                t = std::clamp(t, 0.0f, 1.0f);
                float dx = px - t * ax, dy = py - t * ay, dz = pz - t * az;
                if (dx * dx + dy * dy + dz * dz <= r * r) g.set(x, y, z, rgb);
            }
}

void vox_cylinder_y(VoxelGrid& g, float cx, float cz, float r, int y0, int y1, uint32_t rgb) {
    for (int x = 0; x < g.xsiz; x++)
        for (int z = 0; z < g.zsiz; z++) {
            float dx = x + 0.5f - cx, dz = z + 0.5f - cz;
            if (dx * dx + dz * dz <= r * r)
                for (int y = y0; y <= y1; y++) g.set(x, y, z, rgb);
        }
}

// solid() also checks the bounds, so the direct colour write stays inside the grid even for a box
// that overhangs it.
void vox_paint_box(VoxelGrid& g, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t rgb) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++)
                if (g.solid(x, y, z)) g.colour[g.index(x, y, z)] = rgb;
}

uint32_t rgb_scale(uint32_t rgb, float f) {
    if ((rgb & 0xFFFFFF) == VOX_TEAM) return rgb;
    auto ch = [&](int shift) {
        // Adding 0.5 rounds to nearest, and clamping comes before the shift so a channel cannot
        // spill into its neighbour: 200 times 1.5 is 300 and becomes 255.
        int v = int(((rgb >> shift) & 0xFF) * f + 0.5f);
        return uint32_t(std::clamp(v, 0, 255)) << shift;
    };
    // Scaling 0x010101 by 0.2 gives int(0.7) = 0 in each channel, which is the case the
    // replacement below catches.
    uint32_t out = ch(16) | ch(8) | ch(0);
    // Darkening must never produce the team marker.
    return out == VOX_TEAM ? 0x010101 : out;
}

// Mixes position and seed with wrapping unsigned arithmetic. Each coordinate has its own
// multiplier, so swapping two of them gives another value.
static uint32_t hash3(int x, int y, int z, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du ^
                 uint32_t(z) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

void vox_grain(VoxelGrid& g, float amount, uint32_t seed) {
    for (int x = 0; x < g.xsiz; x++)
        for (int y = 0; y < g.ysiz; y++)
            for (int z = 0; z < g.zsiz; z++) {
                if (!g.solid(x, y, z)) continue;
                uint32_t& c = g.colour[g.index(x, y, z)];
                if (c == VOX_TEAM) continue;
                // Maps the low 16 bits to -1..1: 0 gives -1 and 65535 gives 1. An amount of 0.1
                // therefore scales by 0.9 to 1.1.
                float r = (hash3(x, y, z, seed) & 0xFFFF) / 65535.0f * 2 - 1;
                c = rgb_scale(c, 1 + r * amount);
            }
}

const Vec3f* kv6_normal_table() {
    static Vec3f table[256];
    static bool done = false;
    if (!done) {
        // Golden-angle spiral in single precision, rounded to five places.
        float a = 3.14159265f * (3.0f - std::sqrt(5.0f));
        auto round5 = [](float v) { return std::round(v * 100000.0f) / 100000.0f; };
        for (int i = 0; i < 255; i++) {
            // z runs from -254/255 to 254/255 in steps of 2/255, so the square root below never
            // sees a negative number.
            float z = i * (2.0f / 255.0f) + (1.0f / 255.0f - 1.0f);
            float r = std::sqrt(1.0f - z * z);
            table[i] = {round5(std::cos(i * a) * r), round5(std::sin(i * a) * r), round5(z)};
        }
        // The last entry lies off the spiral and points straight down in file axes; voxel_normal
        // also returns it when it finds no direction.
        table[255] = {0, 0, 1};
        done = true;
    }
    return table;
}

int kv6_nearest_normal(float x, float y, float z) {
    const Vec3f* t = kv6_normal_table();
    int best = 255;
    // Unit vectors have a dot product of at least about -1, so the first entry always beats this
    // start value. On a tie the lower index stays.
    float best_dot = -2;
    for (int i = 0; i < 256; i++) {
        float d = t[i].x * x + t[i].y * y + t[i].z * z;
        if (d > best_dot) best_dot = d, best = i;
    }
    return best;
}

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

// Outward direction in file axes (z down) from the empty cells around a voxel.
int voxel_normal(const VoxelGrid& g, int x, int y, int z) {
    const int r = 2;
    float nx = 0, ny = 0, nz = 0;
    for (int dx = -r; dx <= r; dx++)
        for (int dy = -r; dy <= r; dy++)
            for (int dz = -r; dz <= r; dz++) {
                // The limit is 5, so an offset of (2, 1, 0) counts while (2, 1, 1) and (2, 2, 0)
                // are left out, giving a roughly round neighbourhood.
                if (dx * dx + dy * dy + dz * dz > r * r + 1) continue;
                // Cells outside the grid count as empty, so voxels on its border lean outwards.
                if (g.solid(x + dx, y + dy, z + dz)) continue;
                nx += dx, ny += dy, nz += dz;
            }
    // Description z points up; the file's z points down.
    nz = -nz;
    // Sum of the open faces: the normal must never point away from what is visible.
    float fx = float(!g.solid(x + 1, y, z)) - float(!g.solid(x - 1, y, z));
    float fy = float(!g.solid(x, y + 1, z)) - float(!g.solid(x, y - 1, z));
    float fz = float(!g.solid(x, y, z - 1)) - float(!g.solid(x, y, z + 1));
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    float flen = std::sqrt(fx * fx + fy * fy + fz * fz);
    // The smoothed direction is replaced when it vanishes or lies more than about 72 degrees
    // (cosine 0.3) from the open faces.
    if (flen > 0 && (len < 1e-4f || (nx * fx + ny * fy + nz * fz) < 0.3f * len * flen)) {
        // Thin walls and corners: the neighbourhood is open on both sides.
        nx = fx, ny = fy, nz = fz, len = flen;
    }
    // A lone voxel ends here, since its open sides cancel in both sums.
    if (len < 1e-4f) return 255;
    return kv6_nearest_normal(nx / len, ny / len, nz / len);
}

} // namespace

std::vector<uint8_t> kv6_encode(const VoxelGrid& g) {
    struct Rec {
        uint32_t rgb;
        uint16_t z;
        uint8_t vis, normal;
    };
    std::vector<Rec> recs;
    std::vector<uint32_t> xcount(g.xsiz, 0);
    std::vector<uint16_t> column(size_t(g.xsiz) * g.ysiz, 0);
    for (int x = 0; x < g.xsiz; x++)
        for (int y = 0; y < g.ysiz; y++)
            // File z runs downwards: top of the description first.
            for (int fz = 0; fz < g.zsiz; fz++) {
                int z = g.zsiz - 1 - fz;
                if (!g.solid(x, y, z)) continue;
                uint8_t vis = 0;
                if (!g.solid(x - 1, y, z)) vis |= 1;
                if (!g.solid(x + 1, y, z)) vis |= 2;
                if (!g.solid(x, y - 1, z)) vis |= 4;
                if (!g.solid(x, y + 1, z)) vis |= 8;
                if (!g.solid(x, y, z + 1)) vis |= 16;
                if (!g.solid(x, y, z - 1)) vis |= 32;
                // Skipping comes before the counters, because the tables must count stored records
                // only.
                if (!vis) continue;
                recs.push_back(
                    {g.get(x, y, z), uint16_t(fz), vis, uint8_t(voxel_normal(g, x, y, z))});
                xcount[x]++;
                column[size_t(x) * g.ysiz + y]++;
            }
    std::vector<uint8_t> out;
    for (char c : {'K', 'v', 'x', 'l'}) out.push_back(uint8_t(c));
    put_u32(out, g.xsiz);
    put_u32(out, g.ysiz);
    put_u32(out, g.zsiz);
    put_f32(out, g.xpiv);
    put_f32(out, g.ypiv);
    // The pivot flips with the axis: height 10 and pivot 3 from the bottom are written as 7.
    put_f32(out, g.zsiz - g.zpiv);
    put_u32(out, uint32_t(recs.size()));
    for (const Rec& r : recs) {
        out.push_back(uint8_t(r.rgb));       // blue
        out.push_back(uint8_t(r.rgb >> 8));  // green
        out.push_back(uint8_t(r.rgb >> 16)); // red
        out.push_back(128);                  // unused brightness byte
        put_u16(out, r.z);
        out.push_back(r.vis);
        out.push_back(r.normal);
    }
    // Records hold no x or y. A reader recovers them from these counts, so the tables must follow
    // the same x, then y order as the loop above.
    for (uint32_t c : xcount) put_u32(out, c);
    for (uint16_t c : column) put_u16(out, c);
    return out;
}
