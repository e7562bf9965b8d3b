/*
 * Parses KV6 voxel models from bytes and turns them into triangle-ready geometry, either merged
 * face quads or one point per voxel. Parsing flips z so that it points up and leaves the voxels
 * sorted by x, then y, then falling z. kv6_find searches by that order, and the face merging finds
 * neighbours through kv6_find, so reordering the voxels breaks the quads. The builders swap axes
 * on output: voxel z becomes world Y and voxel y becomes world Z. Quads stay in whole voxel units,
 * while points have pivot and scale applied.
 */
#include "model/kv6.h"

#include "core/file.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies through memcpy because table offsets need not be aligned for T. There is no bounds check
// here: callers must have proved that off + sizeof(T) lies inside the span.
template <class T> T read_at(std::span<const uint8_t> d, size_t off) {
    T v;
    std::memcpy(&v, d.data() + off, sizeof v);
    return v;
}

void clear(Kv6Data* out) {
    out->xsiz = out->ysiz = out->zsiz = 0;
    out->xpiv = out->ypiv = out->zpiv = 0;
    out->voxels.clear();
}

} // namespace

// On failure the model is left empty but with the new scale, since out gets its sizes and voxels
// only after every check has passed.
bool kv6_parse(std::span<const uint8_t> d, float scale, Kv6Data* out) {
    clear(out);
    out->scale = scale;
    if (d.size() < 32 || read_at<uint32_t>(d, 0) != KV6_MAGIC) return false;
    uint64_t xs = read_at<uint32_t>(d, 4), ys = read_at<uint32_t>(d, 8),
             zs = read_at<uint32_t>(d, 12);
    // Coordinates are stored in 16 bits. The limit also keeps xs * ys below 2^32, so the 64-bit
    // offsets below cannot wrap.
    if (xs > UINT16_MAX || ys > UINT16_MAX || zs > UINT16_MAX) return false;
    uint64_t n = read_at<uint32_t>(d, 28);
    // Every table the counts promise must be inside the file (64-bit: no wrap).
    uint64_t voxels_at = 32, xcounts_at = voxels_at + 8 * n, columns_at = xcounts_at + 4 * xs;
    uint64_t end = columns_at + 2 * xs * ys;
    if (end > d.size()) return false;

    // The column counts decide how many voxels are used. Bounding their sum by n, which the file
    // size already bounds, limits the allocation and keeps the record reads inside the voxel
    // table.
    uint64_t assigned = 0;
    for (uint64_t c = 0; c < xs * ys; c++) assigned += read_at<uint16_t>(d, columns_at + 2 * c);
    if (assigned > n) return false;

    std::vector<Kv6Voxel> voxels(assigned);
    for (uint64_t i = 0; i < assigned; i++) {
        size_t o = voxels_at + 8 * i;
        uint16_t z = read_at<uint16_t>(d, o + 4);
        // Besides rejecting bad data, this keeps the flip below from going negative: with zs = 10,
        // a stored z of 2 becomes 7.
        if (z >= zs) return false;
        Kv6Voxel& v = voxels[i];
        v.z = uint16_t(zs - 1 - z);
        v.visfaces = d[o + 6];
        // The low 24 bits hold blue, green and red from the bottom up, and the top byte holds the
        // index into kv6_normals. Byte 3 of the record is not read.
        v.colour =
            d[o] | uint32_t(d[o + 1]) << 8 | uint32_t(d[o + 2]) << 16 | uint32_t(d[o + 7]) << 24;
    }
    // Records carry no x or y: they follow from the position in the column table, x outermost. The
    // counts add up to assigned, so next ends exactly at the vector's size.
    size_t next = 0;
    for (uint64_t x = 0; x < xs; x++)
        for (uint64_t y = 0; y < ys; y++) {
            uint16_t c = read_at<uint16_t>(d, columns_at + 2 * (x * ys + y));
            for (uint16_t k = 0; k < c; k++, next++) {
                voxels[next].x = uint16_t(x);
                voxels[next].y = uint16_t(y);
            }
        }

    out->xsiz = uint16_t(xs);
    out->ysiz = uint16_t(ys);
    out->zsiz = uint16_t(zs);
    out->xpiv = read_at<float>(d, 16);
    out->ypiv = read_at<float>(d, 20);
    // The pivot is a position, not a cell index, so it flips without the -1. With zs = 10, a
    // stored pivot of 4 becomes 6; stored cell 2, centred at 2.5, becomes cell 7, centred at 7.5,
    // still 1.5 away.
    out->zpiv = float(zs) - read_at<float>(d, 24);
    // Voxels past the last column belong nowhere and are left out.
    out->voxels = std::move(voxels);
    return true;
}

// Index, within an (X, Y, Z) world corner, of the coordinate that all four corners of the face
// share. kv6_build_cubes uses it to read the face's plane.
int kv6_face_axis(uint8_t face) {
    switch (face) {
    case KV6_FACE_TOP:
    case KV6_FACE_BOTTOM:
        return 1;
    case KV6_FACE_NEG_Y:
    case KV6_FACE_POS_Y:
        return 2;
    default:
        return 0;
    }
}

bool kv6_read_file(Kv6Data* out, const std::string& path, float scale) {
    std::string bytes = file_load(path);
    auto span =
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (kv6_parse(span, scale, out)) return true;
    log_error("Data not in kv6 format");
    return false;
}

// A model over the limit loses its voxels but keeps its sizes, pivot and scale. With a largest
// side of 64 and a scale of 0.1, the compared value is 6.4.
bool kv6_check_size(Kv6Data* model, float limit) {
    float largest = float(std::max({model->xsiz, model->ysiz, model->zsiz}));
    if (largest * model->scale <= limit) return true;
    log_error("Model dimensions too large");
    model->voxels.clear();
    return false;
}

// Entries 0 to 254 spiral round the sphere by the golden angle while z climbs from -254/255 to
// 254/255, so the square root never sees a negative number. Entry 255 is set apart. The table is
// built once, on first use.
const std::array<std::array<float, 3>, 256>& kv6_normals() {
    static const auto table = [] {
        std::array<std::array<float, 3>, 256> t{};
        auto five = [](float v) { return std::round(v * 100000.0f) / 100000.0f; };
        const float a = 3.14159265358979f * (3.0f - std::sqrt(5.0f));
        for (int i = 0; i < 255; i++) {
            float z = float(i) * (2.0f / 255.0f) + (1.0f / 255.0f - 1.0f);
            float r = std::sqrt(1.0f - z * z);
            t[i] = {five(std::cos(float(i) * a) * r), five(std::sin(float(i) * a) * r), five(z)};
        }
        t[255] = {0, 0, 1};
        return t;
    }();
    return table;
}

// Turns the file's downward z into world Y by negating it, and file y into world Z. Entry 255, (0,
// 0, 1), gives (0, -128, 0).
std::array<int8_t, 3> kv6_normal_bytes(uint8_t index) {
    const auto& n = kv6_normals()[index];
    // A full unit component would be 128, one past the byte.
    auto b = [](float v) { return int8_t(std::clamp(int(v * 128.0f), -128, 127)); };
    return {b(n[0]), b(-n[2]), b(n[1])};
}

// Binary search, so voxels must be sorted by x, y and falling z, which holds when each column's
// stored z values rise. Negating z in the key expresses the falling order. Returns -1 for an empty
// cell, including neighbours stepped to outside the model.
long kv6_find(const Kv6Data& model, int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0) return -1;
    auto key = [](int vx, int vy, int vz) { return std::array<int, 3>{vx, vy, -vz}; };
    const auto want = key(x, y, z);
    auto it = std::lower_bound(
        model.voxels.begin(), model.voxels.end(), want,
        [&](const Kv6Voxel& v, const std::array<int, 3>& k) { return key(v.x, v.y, v.z) < k; });
    if (it == model.voxels.end() || it->x != x || it->y != y || it->z != z) return -1;
    return long(it - model.voxels.begin());
}

namespace {

// The directions in which a merged rectangle grows, and the most cells it can span each way. Steps
// go towards larger x and y but smaller z, matching the voxel order, so a rectangle grows from its
// first visited cell towards later ones.
struct FaceAxes {
    int l[3], w[3]; // unit steps in (x, y, z) voxel coordinates
    int l_bound, w_bound;
};

FaceAxes face_axes(const Kv6Data& m, uint8_t face) {
    switch (face) {
    case KV6_FACE_TOP:
    case KV6_FACE_BOTTOM:
        return {{1, 0, 0}, {0, 1, 0}, m.xsiz, m.ysiz};
    case KV6_FACE_NEG_Y:
    case KV6_FACE_POS_Y:
        return {{1, 0, 0}, {0, 0, -1}, m.xsiz, m.zsiz};
    default: // the x faces
        return {{0, 0, -1}, {0, 1, 0}, m.zsiz, m.ysiz};
    }
}

} // namespace

Kv6Rect kv6_merge_face(const Kv6Data& m, size_t i, std::vector<uint8_t>& covered, uint8_t face,
                       bool greedy) {
    // Without merging, each face is its own unit quad and covered is left untouched.
    if (!greedy) return {1, 1};
    if (covered[i] & face) return {0, 0};
    const Kv6Voxel& start = m.voxels[i];
    // Only colour decides a merge. The normal index in the top byte is ignored, so a merged quad
    // carries the normal of its starting voxel.
    const uint32_t colour = start.colour & 0xFFFFFF;
    FaceAxes a = face_axes(m, face);
    // Joins the cell r rows and c columns away; returns its index or -1.
    auto join = [&](int r, int c) -> long {
        long k = kv6_find(m, start.x + r * a.l[0] + c * a.w[0], start.y + r * a.l[1] + c * a.w[1],
                          start.z + r * a.l[2] + c * a.w[2]);
        if (k < 0) return -1;
        const Kv6Voxel& v = m.voxels[size_t(k)];
        if (!(v.visfaces & face) || (v.colour & 0xFFFFFF) != colour || (covered[size_t(k)] & face))
            return -1;
        covered[size_t(k)] |= face;
        return k;
    };
    // Starts at column 0, so the starting voxel joins and marks itself too.
    int w = 0;
    while (w < a.w_bound && join(0, w) >= 0) w++;
    int l = 1;
    std::vector<long> row;
    for (; l < a.l_bound; l++) {
        row.clear();
        bool complete = true;
        for (int c = 0; c < w; c++) {
            long k = join(l, c);
            if (k < 0) {
                complete = false;
                break;
            }
            row.push_back(k);
        }
        if (!complete) {
            // A partly joined row is given back, so its cells can still start or join other
            // rectangles. With w = 3 and the third cell missing, the first two are unmarked.
            for (long k : row) covered[size_t(k)] &= uint8_t(~face);
            break;
        }
    }
    return {l, w};
}

namespace {

struct FaceInfo {
    uint8_t bit;
    float shade;
};
// The order faces are emitted in (KV6_CUBE_FACES).
constexpr FaceInfo FACES[6] = {
    {KV6_FACE_TOP, 1.0f},   {KV6_FACE_BOTTOM, 0.6f}, {KV6_FACE_NEG_Y, 0.95f},
    {KV6_FACE_POS_Y, 0.9f}, {KV6_FACE_NEG_X, 0.85f}, {KV6_FACE_POS_X, 0.8f},
};

// Corners (X, Y, Z) in world axes, counter-clockwise seen from outside.
void face_corners(uint8_t face, int x, int y, int z, int l, int w, int out[12]) {
    // The rectangle hangs down from the starting voxel along z: with z = 5 and a vertical extent
    // of 3, Y runs from 3 to 6, covering voxels 5, 4 and 3.
    int c[4][3];
    switch (face) {
    case KV6_FACE_TOP:
        c[0][0] = x, c[0][1] = z + 1, c[0][2] = y;
        c[1][0] = x, c[1][1] = z + 1, c[1][2] = y + w;
        c[2][0] = x + l, c[2][1] = z + 1, c[2][2] = y + w;
        c[3][0] = x + l, c[3][1] = z + 1, c[3][2] = y;
        break;
    case KV6_FACE_BOTTOM:
        c[0][0] = x, c[0][1] = z, c[0][2] = y;
        c[1][0] = x + l, c[1][1] = z, c[1][2] = y;
        c[2][0] = x + l, c[2][1] = z, c[2][2] = y + w;
        c[3][0] = x, c[3][1] = z, c[3][2] = y + w;
        break;
    case KV6_FACE_NEG_Y:
        c[0][0] = x, c[0][1] = z + 1 - w, c[0][2] = y;
        c[1][0] = x, c[1][1] = z + 1, c[1][2] = y;
        c[2][0] = x + l, c[2][1] = z + 1, c[2][2] = y;
        c[3][0] = x + l, c[3][1] = z + 1 - w, c[3][2] = y;
        break;
    case KV6_FACE_POS_Y:
        c[0][0] = x, c[0][1] = z + 1 - w, c[0][2] = y + 1;
        c[1][0] = x + l, c[1][1] = z + 1 - w, c[1][2] = y + 1;
        c[2][0] = x + l, c[2][1] = z + 1, c[2][2] = y + 1;
        c[3][0] = x, c[3][1] = z + 1, c[3][2] = y + 1;
        break;
    case KV6_FACE_NEG_X:
        c[0][0] = x, c[0][1] = z + 1 - l, c[0][2] = y;
        c[1][0] = x, c[1][1] = z + 1 - l, c[1][2] = y + w;
        c[2][0] = x, c[2][1] = z + 1, c[2][2] = y + w;
        c[3][0] = x, c[3][1] = z + 1, c[3][2] = y;
        break;
    default: // +x
        c[0][0] = x + 1, c[0][1] = z + 1 - l, c[0][2] = y;
        c[1][0] = x + 1, c[1][1] = z + 1, c[1][2] = y;
        c[2][0] = x + 1, c[2][1] = z + 1, c[2][2] = y + w;
        c[3][0] = x + 1, c[3][1] = z + 1 - l, c[3][2] = y + w;
        break;
    }
    std::memcpy(out, c, sizeof c);
}

void put_colour(Kv6Geometry& g, uint8_t r, uint8_t gr, uint8_t b) {
    g.colours.insert(g.colours.end(), {r, gr, b, 255});
}

void put_normal(Kv6Geometry& g, const std::array<int8_t, 3>& n) {
    g.normals.insert(g.normals.end(), n.begin(), n.end());
}

} // namespace

Kv6Mesh kv6_build_cubes(const Kv6Data& m, bool tinted, bool greedy) {
    Kv6Mesh mesh;
    // One bit per face for each voxel, so a merge on one face direction does not affect the
    // others.
    std::vector<uint8_t> covered(m.voxels.size(), 0);
    // Face by face, so a draw can leave out the faces that point away from the eye.
    for (int fi = 0; fi < 6; fi++) {
        const FaceInfo& f = FACES[fi];
        for (Kv6Geometry* g : {&mesh.solid, &mesh.team}) {
            // Face fi owns the quads from face_start[fi] up to face_start[fi + 1]; the entry set
            // after the loop closes the last run. A face without quads keeps plane_lo above
            // plane_hi.
            g->face_start[size_t(fi)] = uint32_t(g->quads.size() / 12);
            g->plane_lo[size_t(fi)] = 1e9f;
            g->plane_hi[size_t(fi)] = -1e9f;
        }
        for (size_t i = 0; i < m.voxels.size(); i++) {
            const Kv6Voxel& v = m.voxels[i];
            if (!(v.visfaces & f.bit)) continue;
            bool team = kv6_is_team_voxel(v);
            Kv6Geometry& g = team ? mesh.team : mesh.solid;
            // Team voxels, and all voxels of a tinted model, stay white and carry only the face
            // shade.
            uint8_t r = 255, gr = 255, b = 255;
            if (!team && !tinted) {
                r = uint8_t(v.colour >> 16);
                gr = uint8_t(v.colour >> 8);
                b = uint8_t(v.colour);
            }
            Kv6Rect rect = kv6_merge_face(m, i, covered, f.bit, greedy);
            // An empty rectangle means this face is already part of an earlier quad.
            if (rect.l <= 0 || rect.w <= 0) continue;
            auto normal = kv6_normal_bytes(uint8_t(v.colour >> 24));
            int corners[12];
            face_corners(f.bit, v.x, v.y, v.z, rect.l, rect.w, corners);
            for (int k = 0; k < 4; k++) {
                for (int a = 0; a < 3; a++) g.quads.push_back(int16_t(corners[3 * k + a]));
                // Shading truncates: 255 on a 0.95 face becomes 242.
                put_colour(g, uint8_t(r * f.shade), uint8_t(gr * f.shade), uint8_t(b * f.shade));
                put_normal(g, normal);
            }
            const float plane = float(corners[kv6_face_axis(f.bit)]);
            g.plane_lo[size_t(fi)] = std::min(g.plane_lo[size_t(fi)], plane);
            g.plane_hi[size_t(fi)] = std::max(g.plane_hi[size_t(fi)], plane);
        }
    }
    for (Kv6Geometry* g : {&mesh.solid, &mesh.team})
        g->face_start[6] = uint32_t(g->quads.size() / 12);
    return mesh;
}

Kv6Mesh kv6_build_points(const Kv6Data& m, bool tinted) {
    Kv6Mesh mesh;
    for (const Kv6Voxel& v : m.voxels) {
        bool team = kv6_is_team_voxel(v);
        Kv6Geometry& g = team ? mesh.team : mesh.solid;
        // The half moves the point to the voxel's centre: x = 3 with pivot 2 and scale 0.5 gives
        // 0.75.
        g.points.insert(g.points.end(),
                        {m.scale * (v.x - m.xpiv + 0.5f), m.scale * (v.z - m.zpiv + 0.5f),
                         m.scale * (v.y - m.ypiv + 0.5f)});
        // Team points and tinted models get no colour entries at all, unlike the white that quads
        // receive, so colours may be empty while points is not.
        if (!team && !tinted)
            put_colour(g, uint8_t(v.colour >> 16), uint8_t(v.colour >> 8), uint8_t(v.colour));
        put_normal(g, kv6_normal_bytes(uint8_t(v.colour >> 24)));
    }
    return mesh;
}
