#include "mesh/occlusion.h"

#include <algorithm>
#include <cmath>

namespace {

// Clip w (distance along the view) below which a point may be cut by the near plane.
constexpr double NEAR_W = 0.2;
// NDC z: far above the rounding of a 24-bit depth buffer and of these doubles.
constexpr double DEPTH_EPS = 2e-6;
// Screen pixels: vertex snapping and the fill rules stay inside this.
constexpr double EDGE_EPS = 1.0;

struct Point {
    double x, y, z; // screen pixels, NDC z
};

bool project(const OcclusionBuffer& b, glm::vec3 p, Point* out) {
    glm::dvec4 c = b.clip * glm::dvec4(glm::dvec3(p), 1.0);
    if (!(c.w > NEAR_W)) return false;
    out->x = (c.x / c.w + 1.0) * 0.5 * b.screen_w;
    out->y = (c.y / c.w + 1.0) * 0.5 * b.screen_h;
    out->z = c.z / c.w;
    // Anything not finite counts as cut by the near plane: never hidden, never hiding.
    return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
}

// Coarse pixels the screen range lo .. hi touches, clamped; false when none.
bool coarse_range(double lo, double hi, double cell, int cells, int* a, int* b) {
    double fa = std::floor(lo / cell), fb = std::floor(hi / cell);
    if (!(fb >= 0) || !(fa <= cells - 1)) return false; // NaN too
    *a = fa < 0 ? 0 : (int)fa;
    *b = fb > cells - 1 ? cells - 1 : (int)fb;
    return *a <= *b;
}

void rasterise_face(OcclusionBuffer* b, const glm::vec3 corner[4]) {
    Point v[4];
    for (int i = 0; i < 4; i++)
        if (!project(*b, corner[i], &v[i])) return;
    double area = 0;
    for (int i = 0; i < 4; i++) area += v[i].x * v[(i + 1) % 4].y - v[(i + 1) % 4].x * v[i].y;
    if (std::fabs(area) < 1.0) return; // edge-on or tiny: covers no whole coarse pixel
    const double side = area > 0 ? 1.0 : -1.0;
    // Depth is affine over a planar polygon's projection.
    double x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, z1 = v[1].z - v[0].z;
    double x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y, z2 = v[2].z - v[0].z;
    double det = x1 * y2 - x2 * y1;
    if (std::fabs(det) < 1e-9) return;
    const double A = (z1 * y2 - z2 * y1) / det, B = (x1 * z2 - x2 * z1) / det;
    const double C = v[0].z - A * v[0].x - B * v[0].y;
    // Edges as a·x + b·y + c ≥ 0 inside, scaled to pixels, pulled in by the margin.
    double ea[4], eb[4], ec[4];
    double minx = v[0].x, maxx = v[0].x, miny = v[0].y, maxy = v[0].y;
    for (int i = 0; i < 4; i++) {
        const Point &p = v[i], &q = v[(i + 1) % 4];
        double dx = q.x - p.x, dy = q.y - p.y, len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-9) return;
        ea[i] = -dy * side / len;
        eb[i] = dx * side / len;
        ec[i] = -(ea[i] * p.x + eb[i] * p.y) - EDGE_EPS;
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    int px0, px1, py0, py1;
    if (!coarse_range(minx, maxx, OCCLUSION_CELL_W, b->width, &px0, &px1) ||
        !coarse_range(miny, maxy, OCCLUSION_CELL_H, b->height, &py0, &py1))
        return;
    b->faces++;
    const double cell = OCCLUSION_CELL_W;
    for (int py = py0; py <= py1; py++) {
        const double Y0 = py * (double)OCCLUSION_CELL_H,
                     Y1 = std::min(Y0 + OCCLUSION_CELL_H, (double)b->screen_h);
        // Each edge bounds the row's squares from one side: the square's corner deepest
        // outside along the edge's normal must stay inside.
        double lo = px0, hi = px1;
        for (int i = 0; i < 4 && lo <= hi; i++) {
            const double y = eb[i] > 0 ? Y0 : Y1, rest = eb[i] * y + ec[i];
            if (ea[i] > 1e-12) {
                // ea·X0 + rest ≥ 0 with X0 = px · cell
                lo = std::max(lo, std::ceil(-rest / ea[i] / cell));
            } else if (ea[i] < -1e-12) {
                // ea·X1 + rest ≥ 0 with X1 = (px + 1) · cell
                hi = std::min(hi, std::floor(-rest / ea[i] / cell) - 1);
            } else if (rest < 0) {
                hi = lo - 1;
            }
        }
        if (lo > hi) continue;
        // The far corner's depth separates by axis.
        const double row = C + std::max(B * Y0, B * Y1) + DEPTH_EPS;
        double* d = b->depth.data() + (size_t)py * (size_t)b->width;
        for (int px = (int)lo; px <= (int)hi; px++) {
            const double X0 = px * cell, X1 = std::min(X0 + cell, (double)b->screen_w);
            const double far = row + std::max(A * X0, A * X1);
            if (far < d[px]) d[px] = far;
        }
    }
}

} // namespace

void occlusion_begin(OcclusionBuffer* b, const glm::mat4& clip, glm::vec3 eye, int screen_w,
                     int screen_h) {
    b->screen_w = std::max(screen_w, 0);
    b->screen_h = std::max(screen_h, 0);
    b->width = (b->screen_w + OCCLUSION_CELL_W - 1) / OCCLUSION_CELL_W;
    b->height = (b->screen_h + OCCLUSION_CELL_H - 1) / OCCLUSION_CELL_H;
    b->clip = glm::dmat4(clip);
    b->eye = glm::dvec3(eye);
    b->depth.assign((size_t)b->width * (size_t)b->height, INFINITY);
    b->boxes = b->faces = 0;
}

void occlusion_add_quad(OcclusionBuffer* b, const glm::vec3 corner[4]) {
    rasterise_face(b, corner);
}

void occlusion_add_box(OcclusionBuffer* b, glm::vec3 lo, glm::vec3 hi) {
    const glm::dvec3 e = b->eye;
    if (e.x > lo.x && e.x < hi.x && e.y > lo.y && e.y < hi.y && e.z > lo.z && e.z < hi.z) return;
    b->boxes++;
    // The faces the eye is in front of, each counter-clockwise seen from outside.
    if (e.x < lo.x) {
        const glm::vec3 f[4] = {
            {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}};
        rasterise_face(b, f);
    } else if (e.x > hi.x) {
        const glm::vec3 f[4] = {
            {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}};
        rasterise_face(b, f);
    }
    if (e.y < lo.y) {
        const glm::vec3 f[4] = {
            {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
        rasterise_face(b, f);
    } else if (e.y > hi.y) {
        const glm::vec3 f[4] = {
            {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}};
        rasterise_face(b, f);
    }
    if (e.z < lo.z) {
        const glm::vec3 f[4] = {
            {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}};
        rasterise_face(b, f);
    } else if (e.z > hi.z) {
        const glm::vec3 f[4] = {
            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        rasterise_face(b, f);
    }
}

bool occlusion_hidden(const OcclusionBuffer& b, const glm::vec3* points, int count) {
    if (b.depth.empty() || count <= 0) return false;
    double nearest = INFINITY, minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
    for (int i = 0; i < count; i++) {
        Point p;
        if (!project(b, points[i], &p)) return false;
        nearest = std::min(nearest, p.z);
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    nearest -= DEPTH_EPS;
    int px0, px1, py0, py1;
    // Wholly off the screen: nothing to show either.
    if (!coarse_range(minx - EDGE_EPS, maxx + EDGE_EPS, OCCLUSION_CELL_W, b.width, &px0, &px1) ||
        !coarse_range(miny - EDGE_EPS, maxy + EDGE_EPS, OCCLUSION_CELL_H, b.height, &py0, &py1))
        return true;
    for (int py = py0; py <= py1; py++) {
        const double* row = b.depth.data() + (size_t)py * (size_t)b.width;
        for (int px = px0; px <= px1; px++)
            if (!(row[px] < nearest)) return false;
    }
    return true;
}

bool occlusion_view_clear(glm::vec3 eye, bool (*solid)(const void* ctx, int x, int y, int z),
                          const void* ctx) {
    if (!solid || !(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z)) ||
        std::fabs(eye.x) > 1e6f || std::fabs(eye.y) > 1e6f || std::fabs(eye.z) > 1e6f)
        return false;
    const float r = OCCLUSION_CLEARANCE;
    const int x0 = (int)std::floor(eye.x - r), x1 = (int)std::floor(eye.x + r);
    const int y0 = (int)std::floor(eye.y - r), y1 = (int)std::floor(eye.y + r);
    const int z0 = (int)std::floor(eye.z - r), z1 = (int)std::floor(eye.z + r);
    for (int y = y0; y <= y1; y++)
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++) {
                if (!solid(ctx, x, y, z)) continue;
                float dx = std::max({(float)x - eye.x, 0.0f, eye.x - (float)(x + 1)});
                float dy = std::max({(float)y - eye.y, 0.0f, eye.y - (float)(y + 1)});
                float dz = std::max({(float)z - eye.z, 0.0f, eye.z - (float)(z + 1)});
                if (dx * dx + dy * dy + dz * dz < r * r) return false;
            }
    return true;
}
