#include "mesh/occlusion.h"

#include <algorithm>
#include <cmath>

namespace {

// Clip w (distance along the view) below which a point may be cut by the near plane.
constexpr double NEAR_W = 0.2;
// NDC z: far above the rounding of a 24-bit depth buffer and of these doubles.
constexpr double DEPTH_EPS = 2e-6;
// Screen pixels: the driver snaps vertices to 1/256 of a pixel and projects in floats,
// so its edges lie within this of these.
constexpr double EDGE_EPS = 1.0 / 16;

static_assert(OCCLUSION_CELL_W * OCCLUSION_CELL_H == 32, "one bit per pixel of a coarse pixel");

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

// Rounding without the library call; arguments far off the screen are clamped first.
inline int floor_int(double x) {
    if (!(x > -1e6)) x = -1e6; // NaN too
    if (!(x < 1e6)) x = 1e6;
    const int i = (int)x;
    return i - (x < i);
}
inline int ceil_int(double x) {
    if (!(x > -1e6)) x = -1e6;
    if (!(x < 1e6)) x = 1e6;
    const int i = (int)x;
    return i + (x > i);
}

// The bits of coarse pixel (px, py) whose pixels lie off the screen: always covered.
uint32_t off_screen(const OcclusionBuffer& b, int px, int py) {
    if ((px + 1) * OCCLUSION_CELL_W <= b.screen_w && (py + 1) * OCCLUSION_CELL_H <= b.screen_h)
        return 0;
    uint32_t m = 0;
    for (int j = 0; j < OCCLUSION_CELL_H; j++)
        for (int i = 0; i < OCCLUSION_CELL_W; i++)
            if (px * OCCLUSION_CELL_W + i >= b.screen_w || py * OCCLUSION_CELL_H + j >= b.screen_h)
                m |= 1u << (OCCLUSION_CELL_W * j + i);
    return m;
}

// Part of a coarse pixel covered by a face at depths up to z.
void cover(OcclusionBuffer* b, size_t i, int px, int py, uint32_t bits, double z) {
    if (!(z < b->depth[i])) return; // behind what already hides it all
    uint32_t& m = b->covered[i];
    double& d = b->covered_depth[i];
    m |= bits;
    d = std::max(d, z);
    if ((m | off_screen(*b, px, py)) == ~0u) {
        b->depth[i] = std::min(b->depth[i], d);
        m = 0;
        d = -INFINITY;
    }
}

// The screen box and nearest depth of some projected points.
struct Extent {
    double nearest = INFINITY, minx = INFINITY, maxx = -INFINITY, miny = INFINITY,
           maxy = -INFINITY;
    void add(const Point& p) {
        nearest = std::min(nearest, p.z);
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
};

// Whether anything within the extent can show a pixel.
bool hidden_extent(const OcclusionBuffer& b, Extent e) {
    const double nearest = e.nearest - DEPTH_EPS;
    double minx = e.minx - EDGE_EPS, maxx = e.maxx + EDGE_EPS;
    double miny = e.miny - EDGE_EPS, maxy = e.maxy + EDGE_EPS;
    if (!b.multisampled) {
        // Fragments come only from pixel centres: between two rows or columns of them
        // nothing shows, and only the coarse pixels of the centres inside count.
        minx = std::ceil(minx - 0.5), maxx = std::floor(maxx - 0.5);
        miny = std::ceil(miny - 0.5), maxy = std::floor(maxy - 0.5);
        if (!(minx <= maxx) || !(miny <= maxy)) return true;
    }
    int px0, px1, py0, py1;
    // Wholly off the screen: nothing to show either.
    if (!coarse_range(minx, maxx, OCCLUSION_CELL_W, b.width, &px0, &px1) ||
        !coarse_range(miny, maxy, OCCLUSION_CELL_H, b.height, &py0, &py1))
        return true;
    for (int py = py0; py <= py1; py++) {
        const double* row = b.depth.data() + (size_t)py * (size_t)b.width;
        for (int px = px0; px <= px1; px++)
            if (!(row[px] < nearest)) return false;
    }
    return true;
}

void rasterise_face(OcclusionBuffer* b, const glm::vec3 corner[4]) {
    Point v[4];
    for (int i = 0; i < 4; i++)
        if (!project(*b, corner[i], &v[i])) return;
    // Nearest first, most faces lie behind what nearer ones hid: those add nothing.
    Extent extent;
    for (const Point& p : v) extent.add(p);
    if (hidden_extent(*b, extent)) return;
    double area = 0;
    for (int i = 0; i < 4; i++) area += v[i].x * v[(i + 1) % 4].y - v[(i + 1) % 4].x * v[i].y;
    if (std::fabs(area) < 1e-6) return; // edge-on
    const double side = area > 0 ? 1.0 : -1.0;
    // Depth is affine over a planar polygon's projection.
    double x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, z1 = v[1].z - v[0].z;
    double x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y, z2 = v[2].z - v[0].z;
    double det = x1 * y2 - x2 * y1;
    if (std::fabs(det) < 1e-9) return;
    const double A = (z1 * y2 - z2 * y1) / det, B = (x1 * z2 - x2 * z1) / det;
    const double C = v[0].z - A * v[0].x - B * v[0].y + DEPTH_EPS;
    // Edges as a·x + b·y + c ≥ 0 inside, scaled to pixels, pulled in by the margin (and
    // with multisampling by half a pixel's extent along the edge's normal, so that a
    // pixel centre inside means the whole pixel is).
    double ea[4], eb[4], ec[4];
    double minx = v[0].x, maxx = v[0].x, miny = v[0].y, maxy = v[0].y;
    for (int i = 0; i < 4; i++) {
        const Point &p = v[i], &q = v[(i + 1) % 4];
        double dx = q.x - p.x, dy = q.y - p.y, len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-9) return;
        ea[i] = -dy * side / len;
        eb[i] = dx * side / len;
        const double margin =
            EDGE_EPS + (b->multisampled ? 0.5 * (std::fabs(ea[i]) + std::fabs(eb[i])) : 0.0);
        ec[i] = -(ea[i] * p.x + eb[i] * p.y) - margin;
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    // The pixels whose centres the box holds.
    const int rx0 = std::max(ceil_int(minx - 0.5), 0);
    const int rx1 = std::min(floor_int(maxx - 0.5), b->screen_w - 1);
    const int ry0 = std::max(ceil_int(miny - 0.5), 0);
    const int ry1 = std::min(floor_int(maxy - 0.5), b->screen_h - 1);
    if (rx0 > rx1 || ry0 > ry1) return;
    b->faces++;
    // Along a pixel row y, edge e keeps the centres on one side of k·y + m.
    double k[4], m[4];
    for (int e = 0; e < 4; e++) {
        const double inv = std::fabs(ea[e]) > 1e-12 ? -1.0 / ea[e] : 0.0;
        k[e] = eb[e] * inv, m[e] = (eb[e] * 0.5 + ec[e]) * inv - 0.5;
    }
    constexpr int CW = OCCLUSION_CELL_W, CH = OCCLUSION_CELL_H;
    const int py0 = ry0 / CH, py1 = ry1 / CH;
    for (int py = py0; py <= py1; py++) {
        // Each pixel row's run of covered centres, lo .. hi.
        int lo[CH], hi[CH];
        int all_lo = INT32_MIN, all_hi = INT32_MAX, any_lo = INT32_MAX, any_hi = INT32_MIN;
        for (int j = 0; j < CH; j++) {
            const int y = py * CH + j;
            int l = rx0, h = rx1;
            if (y < ry0 || y > ry1) h = l - 1;
            for (int e = 0; e < 4 && l <= h; e++) {
                if (ea[e] > 1e-12)
                    l = std::max(l, ceil_int(k[e] * y + m[e]));
                else if (ea[e] < -1e-12)
                    h = std::min(h, floor_int(k[e] * y + m[e]));
                else if (eb[e] * (y + 0.5) + ec[e] < 0)
                    h = l - 1;
            }
            lo[j] = l, hi[j] = h;
            if (l > h) {
                all_lo = INT32_MAX; // some row has nothing: no coarse pixel is wholly covered
                continue;
            }
            all_lo = std::max(all_lo, l), all_hi = std::min(all_hi, h);
            any_lo = std::min(any_lo, l), any_hi = std::max(any_hi, h);
        }
        if (any_lo > any_hi) continue;
        // The farthest centre of a coarse pixel separates by axis.
        const double row_far = C + std::max(B * (py * CH + 0.5), B * (py * CH + CH - 0.5));
        const double reach = std::max(0.0, A * (CW - 1));
        auto far_at = [&](int px) { return row_far + A * (px * CW + 0.5) + reach; };
        // Coarse pixels every row covers whole.
        const int full0 = all_lo <= all_hi ? (all_lo + CW - 1) / CW : 1;
        const int full1 = all_lo <= all_hi ? (all_hi + 1) / CW - 1 : 0;
        const size_t row = (size_t)py * (size_t)b->width;
        double* d = b->depth.data() + row;
        for (int px = full0; px <= full1; px++) {
            const double far = far_at(px);
            if (far < d[px]) d[px] = far;
        }
        for (int px = any_lo / CW; px <= any_hi / CW; px++) {
            if (px >= full0 && px <= full1) {
                px = full1;
                continue;
            }
            uint32_t bits = 0;
            for (int j = 0; j < CH; j++) {
                const int a = std::max(lo[j], px * CW), c = std::min(hi[j], px * CW + CW - 1);
                if (a <= c)
                    bits |= (uint32_t)(((1ull << (c - a + 1)) - 1) << (a - px * CW)) << (CW * j);
            }
            if (bits) cover(b, row + (size_t)px, px, py, bits, far_at(px));
        }
    }
}

} // namespace

void occlusion_begin(OcclusionBuffer* b, const glm::mat4& clip, glm::vec3 eye, int screen_w,
                     int screen_h, bool multisampled) {
    b->multisampled = multisampled;
    b->screen_w = std::max(screen_w, 0);
    b->screen_h = std::max(screen_h, 0);
    b->width = (b->screen_w + OCCLUSION_CELL_W - 1) / OCCLUSION_CELL_W;
    b->height = (b->screen_h + OCCLUSION_CELL_H - 1) / OCCLUSION_CELL_H;
    b->clip = glm::dmat4(clip);
    b->eye = glm::dvec3(eye);
    b->depth.assign((size_t)b->width * (size_t)b->height, INFINITY);
    b->covered.assign(b->depth.size(), 0);
    b->covered_depth.assign(b->depth.size(), -INFINITY);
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
    Extent e;
    for (int i = 0; i < count; i++) {
        Point p;
        if (!project(b, points[i], &p)) return false;
        e.add(p);
    }
    return hidden_extent(b, e);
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

void depth_picture_begin(DepthPicture* p, const glm::mat4& clip, int width, int height) {
    p->width = std::max(width, 0);
    p->height = std::max(height, 0);
    p->clip = glm::dmat4(clip);
    // The read back writes every pixel: the picture is cleared only when its size changes.
    const size_t pixels = (size_t)p->width * (size_t)p->height;
    if (p->depth.size() != pixels) p->depth.assign(pixels, 0);
    const int cw = (p->width + OCCLUSION_CELL_W - 1) / OCCLUSION_CELL_W;
    const int ch = (p->height + OCCLUSION_CELL_H - 1) / OCCLUSION_CELL_H;
    p->coarse.assign((size_t)cw * (size_t)ch, 0);
    p->coarse_known.assign(p->coarse.size(), 0);
    p->blocks.assign((size_t)((cw + 7) / 8) * (size_t)((ch + 7) / 8), 0);
    p->blocks_known.assign(p->blocks.size(), 0);
}

namespace {

uint32_t coarse_at(DepthPicture& p, int cx, int cy, int cw) {
    const size_t i = (size_t)cy * (size_t)cw + (size_t)cx;
    if (p.coarse_known[i]) return p.coarse[i];
    uint32_t m = 0;
    const int x0 = cx * OCCLUSION_CELL_W, x1 = std::min(x0 + OCCLUSION_CELL_W, p.width);
    const int y0 = cy * OCCLUSION_CELL_H, y1 = std::min(y0 + OCCLUSION_CELL_H, p.height);
    for (int y = y0; y < y1; y++) {
        const uint32_t* row = p.depth.data() + (size_t)y * (size_t)p.width;
        for (int x = x0; x < x1; x++) m = std::max(m, row[x]);
    }
    p.coarse_known[i] = 1;
    return p.coarse[i] = m;
}

// A block's coarse pixels found together: per row of coarse pixels, the farthest depth of
// each pixel column (element by element, which vectorises), then of each coarse pixel.
uint32_t block_at(DepthPicture& p, int bx, int by, int cw, int ch) {
    const size_t i = (size_t)by * (size_t)((cw + 7) / 8) + (size_t)bx;
    if (p.blocks_known[i]) return p.blocks[i];
    const int cx0 = bx * 8, cx1 = std::min(cx0 + 8, cw), cy0 = by * 8, cy1 = std::min(cy0 + 8, ch);
    const int px0 = cx0 * OCCLUSION_CELL_W, n = std::min(cx1 * OCCLUSION_CELL_W, p.width) - px0;
    uint32_t m = 0;
    for (int cy = cy0; cy < cy1; cy++) {
        uint32_t column[8 * OCCLUSION_CELL_W] = {};
        const int y1 = std::min((cy + 1) * OCCLUSION_CELL_H, p.height);
        for (int y = cy * OCCLUSION_CELL_H; y < y1; y++) {
            const uint32_t* row = p.depth.data() + (size_t)y * (size_t)p.width + px0;
            for (int x = 0; x < n; x++) column[x] = column[x] > row[x] ? column[x] : row[x];
        }
        for (int cx = cx0; cx < cx1; cx++) {
            const int a = (cx - cx0) * OCCLUSION_CELL_W, b = std::min(a + OCCLUSION_CELL_W, n);
            uint32_t c = 0;
            for (int x = a; x < b; x++) c = std::max(c, column[x]);
            const size_t k = (size_t)cy * (size_t)cw + (size_t)cx;
            p.coarse[k] = c;
            p.coarse_known[k] = 1;
            m = std::max(m, c);
        }
    }
    p.blocks_known[i] = 1;
    return p.blocks[i] = m;
}

} // namespace

bool depth_picture_hidden(DepthPicture& p, const glm::vec3* points, int count) {
    if (p.depth.empty() || count <= 0) return false;
    double nearest = INFINITY, minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
    for (int i = 0; i < count; i++) {
        glm::dvec4 c = p.clip * glm::dvec4(glm::dvec3(points[i]), 1.0);
        if (!(c.w > NEAR_W)) return false;
        const double x = (c.x / c.w + 1.0) * 0.5 * p.width, y = (c.y / c.w + 1.0) * 0.5 * p.height;
        const double z = c.z / c.w;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
        nearest = std::min(nearest, z);
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    // The centres of pixels the hull's box holds; none: no fragment.
    const int x0 = std::max(ceil_int(minx - EDGE_EPS - 0.5), 0);
    const int x1 = std::min(floor_int(maxx + EDGE_EPS - 0.5), p.width - 1);
    const int y0 = std::max(ceil_int(miny - EDGE_EPS - 0.5), 0);
    const int y1 = std::min(floor_int(maxy + EDGE_EPS - 0.5), p.height - 1);
    if (x0 > x1 || y0 > y1) return true;
    // Window depth, as the picture holds it; a pixel hides the hull when it is nearer.
    const double w = (nearest - DEPTH_EPS) * 0.5 + 0.5;
    if (!(w > 0)) return false;
    const uint32_t limit = w >= 1 ? 0xFFFFFFFFu : (uint32_t)(w * 4294967295.0);
    const int cw = (p.width + OCCLUSION_CELL_W - 1) / OCCLUSION_CELL_W;
    const int ch = (p.height + OCCLUSION_CELL_H - 1) / OCCLUSION_CELL_H;
    const int cx0 = x0 / OCCLUSION_CELL_W, cx1 = x1 / OCCLUSION_CELL_W;
    const int cy0 = y0 / OCCLUSION_CELL_H, cy1 = y1 / OCCLUSION_CELL_H;
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            // A block wholly nearer leaves out all its coarse pixels in the box at once.
            if (cx % 8 == 0 || cx == cx0) {
                if (block_at(p, cx / 8, cy / 8, cw, ch) < limit) {
                    cx = std::min(cx1, cx / 8 * 8 + 7);
                    continue;
                }
            }
            if (coarse_at(p, cx, cy, cw) < limit) continue;
            // Some pixel of the coarse pixel is not nearer: those in the box decide.
            const int ya = std::max(y0, cy * OCCLUSION_CELL_H);
            const int yb = std::min(y1, cy * OCCLUSION_CELL_H + OCCLUSION_CELL_H - 1);
            const int xa = std::max(x0, cx * OCCLUSION_CELL_W);
            const int xb = std::min(x1, cx * OCCLUSION_CELL_W + OCCLUSION_CELL_W - 1);
            for (int y = ya; y <= yb; y++) {
                const uint32_t* row = p.depth.data() + (size_t)y * (size_t)p.width;
                for (int x = xa; x <= xb; x++)
                    if (!(row[x] < limit)) return false;
            }
        }
    return true;
}
