// Draws the program's icon, a block of coloured voxels under a sight, at every hicolor
// size, each drawn for its size rather than scaled, so the small ones stay crisp.
// Usage: cw_gen_icons <output folder> <icon name>
// writes <output folder>/hicolor/<N>x<N>/apps/<icon name>.png.
#include "canvas.h"

#include "core/file.h"
#include "core/log.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<float, float>>;

Rgba scaled(Rgba c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

// A deterministic wobble per voxel, so faces read as blocks rather than flat paint.
float jitter(int face, int i, int j) {
    uint32_t h = uint32_t(face) * 73856093u ^ uint32_t(i) * 19349663u ^ uint32_t(j) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 1023) / 1023.0f;
}

void polygon(Canvas& c, Points pts, Rgba col) {
    c.fill(shape_polygon(std::move(pts)), col);
}

// Point at (u, v) in 0..1 across a face given by its origin and two edge vectors.
std::pair<float, float> on_face(const float o[2], const float e1[2], const float e2[2], float u,
                                float v) {
    return {o[0] + e1[0] * u + e2[0] * v, o[1] + e1[1] * u + e2[1] * v};
}

// Each voxel of a face is its own quad, shaded a little differently.
void voxel_face(Canvas& c, int face, int cells, const float o[2], const float e1[2],
                const float e2[2], Rgba base, Rgba alt, float gap) {
    for (int i = 0; i < cells; i++)
        for (int j = 0; j < cells; j++) {
            float u0 = float(i) / cells, u1 = float(i + 1) / cells;
            float v0 = float(j) / cells, v1 = float(j + 1) / cells;
            Rgba col = rgba_mix(base, alt, jitter(face, i, j));
            polygon(c,
                    {on_face(o, e1, e2, u0, v0), on_face(o, e1, e2, u1, v0),
                     on_face(o, e1, e2, u1, v1), on_face(o, e1, e2, u0, v1)},
                    col);
            if (gap <= 0) continue;
            // Dark seams along the voxel edges inside the face.
            auto [ax, ay] = on_face(o, e1, e2, u1, v0);
            auto [bx, by] = on_face(o, e1, e2, u1, v1);
            auto [cx, cy] = on_face(o, e1, e2, u0, v1);
            Rgba seam{0, 0, 0, 0.22f};
            if (i + 1 < cells) c.fill(shape_line(ax, ay, bx, by, gap), seam);
            if (j + 1 < cells) c.fill(shape_line(cx, cy, bx, by, gap), seam);
        }
}

Canvas icon(int size) {
    Canvas c(size, size);
    float s = float(size);
    float margin = s * 0.07f;
    float a = (s - 2 * margin) / 2; // half width of the block
    float cx = s / 2, top = margin;
    // Corners: top, right, centre, left of the top face; then the bottom three.
    float T[2] = {cx, top}, R[2] = {cx + a, top + a / 2}, C[2] = {cx, top + a},
          L[2] = {cx - a, top + a / 2};
    float L2[2] = {cx - a, top + a * 1.5f}, B[2] = {cx, top + a * 2};
    float outline = std::max(1.0f, s / 40);

    Points hull{{T[0], T[1]}, {R[0], R[1]},   {R[0], R[1] + a},
                {B[0], B[1]}, {L2[0], L2[1]}, {L[0], L[1]}};
    c.fill(shape_grow(shape_polygon(hull), outline), {0.07f, 0.06f, 0.05f, 0.9f});

    int cells = size >= 32 ? 3 : size >= 22 ? 2 : 1;
    float gap = size >= 48 ? s / 96 : 0;
    Rgba top_a = rgba(0x5FB4E8), top_b = rgba(0x3E95D0);
    Rgba side_a = rgba(0x3A78B8), side_b = rgba(0x2C639E);
    float e_top1[2] = {R[0] - T[0], R[1] - T[1]}, e_top2[2] = {L[0] - T[0], L[1] - T[1]};
    float e_down[2] = {0, a};
    float e_left[2] = {C[0] - L[0], C[1] - L[1]};
    float e_right[2] = {R[0] - C[0], R[1] - C[1]};
    voxel_face(c, 0, cells, T, e_top1, e_top2, top_a, top_b, gap);
    voxel_face(c, 1, cells, L, e_left, e_down, scaled(side_a, 0.9f), scaled(side_b, 0.9f), gap);
    voxel_face(c, 2, cells, C, e_right, e_down, scaled(side_a, 0.68f), scaled(side_b, 0.68f), gap);
    // One freshly built voxel in the builder's colour on the top's front corner.
    if (cells > 1) {
        float u0 = float(cells - 1) / cells;
        polygon(c,
                {on_face(T, e_top1, e_top2, u0, u0), on_face(T, e_top1, e_top2, 1, u0),
                 on_face(T, e_top1, e_top2, 1, 1), on_face(T, e_top1, e_top2, u0, 1)},
                rgba(0xF2B233));
    }
    // A light edge where the top meets the sides catches the eye at every size.
    c.fill(shape_line(L[0], L[1], C[0], C[1], std::max(0.8f, s / 64)), {1, 1, 1, 0.35f});
    c.fill(shape_line(C[0], C[1], R[0], R[1], std::max(0.8f, s / 64)), {1, 1, 1, 0.25f});

    // The sight over the lower right, where the block's side leaves it room to read.
    if (size >= 32) {
        float sx = s * 0.70f, sy = s * 0.69f, r = s * 0.17f, w = std::max(1.5f, s / 22);
        auto ring = shape_ring(sx, sy, r - w / 2, r + w / 2);
        auto ticks =
            shape_union(shape_union(shape_line(sx - r * 1.55f, sy, sx - r * 0.55f, sy, w),
                                    shape_line(sx + r * 0.55f, sy, sx + r * 1.55f, sy, w)),
                        shape_union(shape_line(sx, sy - r * 1.55f, sx, sy - r * 0.55f, w),
                                    shape_line(sx, sy + r * 0.55f, sx, sy + r * 1.55f, w)));
        auto sight = shape_union(ring, ticks);
        c.fill(shape_grow(sight, std::max(1.0f, s / 48)), {0.06f, 0.05f, 0.05f, 0.85f});
        c.fill(sight, rgba(0xFF5A3C));
        c.fill(shape_circle(sx, sy, w * 0.6f), rgba(0xFF5A3C));
    }
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <output folder> <icon name>\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        std::string dir =
            out + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        file_dir_create_all(dir);
        std::string path = dir + "/" + argv[2] + ".png";
        if (!png_write(path, icon(size))) log_fatal("cannot write %s", path.c_str());
    }
    return 0;
}
