// Renders every model from three sides into one contact sheet, plus the player parts put
// together the way the game places them, so fits and pivots can be checked by eye.
// Usage: cw_preview <kv6 folder> <output png> <font>
#include "canvas.h"

#include "core/file.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One stored surface voxel. Its x and y come from the column it was listed under, and an rgb of 0
// is drawn in the team colour.
struct Voxel {
    int x, y, z; // z from the bottom
    uint32_t rgb;
    uint8_t vis;
};

struct Model {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv = 0; // zpiv from the bottom
    std::vector<Voxel> voxels;
};

// Copies a value out of the raw bytes with memcpy, since the offset need not be aligned for T. A
// value that would run past the end reads as zero.
template <class T> T rd(const std::string& d, size_t off) {
    T v{};
    if (off + sizeof(T) <= d.size()) std::memcpy(&v, d.data() + off, sizeof(T));
    return v;
}

// Walks the column counts in x, then y order and hands out the voxel records in sequence, which is
// how each record gets its position back.
Model load(const std::string& path) {
    std::string d = file_load(path);
    Model m;
    // 32 bytes is the whole header: four of magic, three sizes, three pivot floats and the voxel
    // count.
    if (d.size() < 32 || d.compare(0, 4, "Kvxl") != 0)
        log_fatal("%s is not a KV6 file", path.c_str());
    m.xsiz = int(rd<uint32_t>(d, 4)), m.ysiz = int(rd<uint32_t>(d, 8)),
    m.zsiz = int(rd<uint32_t>(d, 12));
    // Turns the pivot back to a height from the bottom: a file value of 7 in a model 10 high
    // becomes 3.
    m.xpiv = rd<float>(d, 16), m.ypiv = rd<float>(d, 20), m.zpiv = m.zsiz - rd<float>(d, 24);
    uint32_t n = rd<uint32_t>(d, 28);
    // The column table follows the header, 8 bytes per voxel and 4 bytes per x slice. With 100
    // voxels and xsiz 10 it starts at 32 + 800 + 40 = 872. The slice counts themselves are
    // skipped, as the columns are enough.
    size_t cols = 32 + 8 * size_t(n) + 4 * size_t(m.xsiz);
    if (d.size() < cols + 2 * size_t(m.xsiz) * m.ysiz) log_fatal("%s is truncated", path.c_str());
    size_t v = 0;
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++) {
            uint16_t c = rd<uint16_t>(d, cols + 2 * (size_t(x) * m.ysiz + y));
            // v keeps running across columns, and its bound stops the records from being overrun
            // if the counts add up to more than n.
            for (uint16_t i = 0; i < c && v < n; i++, v++) {
                size_t o = 32 + 8 * v;
                // The casts matter where char is signed: without them a byte above 127 would fill
                // the higher channels with ones.
                uint32_t rgb = uint8_t(d[o]) | uint8_t(d[o + 1]) << 8 | uint8_t(d[o + 2]) << 16;
                int fz = rd<uint16_t>(d, o + 4);
                m.voxels.push_back({x, y, m.zsiz - 1 - fz, rgb, uint8_t(d[o + 6])});
            }
        }
    return m;
}

// One model at a position in the scene. It does not own the model, so the loaded models must stay
// put while it is in use.
struct Placed {
    const Model* model;
    float scale;
    float ox, oy, oz; // world offset of the pivot
    uint32_t tint;    // non-zero: every colour replaced (the block)
};

struct V3 {
    float x, y, z;
};

struct View {
    float yaw, pitch;          // degrees
    bool first_person = false; // perspective from the origin along +z, 70 degrees high
    V3 apply(V3 p) const {
        float cy = std::cos(yaw * 3.14159265f / 180), sy = std::sin(yaw * 3.14159265f / 180);
        float cp = std::cos(pitch * 3.14159265f / 180), sp = std::sin(pitch * 3.14159265f / 180);
        // Yaw turns around the vertical axis first, then pitch tips the result towards the viewer.
        // At pitch 90 world up gets z2 = 1, so the picture shows the model from above.
        float x = p.x * cy - p.z * sy, z = p.x * sy + p.z * cy;
        float y = p.y * cp - z * sp, z2 = p.y * sp + z * cp;
        return {x, y, z2}; // z2 grows towards the viewer
    }
};

const uint32_t TEAM = 0x2F6BD8;

// Scales each channel and caps it at 255. There is no lower bound, so shade must not be negative.
uint32_t face_colour(uint32_t rgb, float shade) {
    auto ch = [&](int s) { return uint32_t(std::min(255.0f, ((rgb >> s) & 0xFF) * shade)) << s; };
    return ch(16) | ch(8) | ch(0);
}

// Draws the voxel faces of a set of placed models into a square cell.
void render(Canvas& img, int cx, int cy, int size, const std::vector<Placed>& parts,
            const View& view, float pixels_per_unit, V3 centre) {
    // Larger depth means nearer, so the buffer starts far behind everything. It belongs to one
    // call, which is why all parts that may hide each other must be passed together.
    std::vector<float> depth(size_t(size) * size, -1e9f);
    // Face corners (unit cube in world axes: X = x, Y = up, Z = forward) and shades.
    struct Face {
        uint8_t bit;
        V3 n;
        float shade;
    };
    // The bits are those kv6_encode sets. Model y is world Z here, so bits 4 and 8 become the back
    // and front faces, and 16 and 32 are top and bottom.
    const Face faces[] = {
        {16, {0, 1, 0}, 1.0f}, {32, {0, -1, 0}, 0.6f}, {4, {0, 0, -1}, 0.95f},
        {8, {0, 0, 1}, 0.9f},  {1, {-1, 0, 0}, 0.85f}, {2, {1, 0, 0}, 0.8f},
    };
    for (const Placed& p : parts)
        for (const Voxel& v : p.model->voxels) {
            // A tint wins over everything, even over black team voxels; without one, black turns
            // into the team colour.
            uint32_t base = p.tint ? p.tint : v.rgb == 0 ? face_colour(TEAM, 0.75f) : v.rgb;
            // Model z supplies world Y and model y supplies world Z. Subtracting the pivot puts it
            // exactly at (ox, oy, oz), whatever the scale.
            V3 lo{p.ox + p.scale * (v.x - p.model->xpiv), p.oy + p.scale * (v.z - p.model->zpiv),
                  p.oz + p.scale * (v.y - p.model->ypiv)};
            for (const Face& f : faces) {
                if (!(v.vis & f.bit)) continue;
                V3 vn = view.apply(f.n);
                // In the parallel views the turned normal alone tells whether a face looks away.
                // In perspective that also depends on where the face is, so the test waits until
                // its corners are known.
                if (!view.first_person && vn.z <= 1e-4f) continue;
                // Four corners of this face.
                V3 c[4];
                V3 wc[4];
                int k = 0;
                for (int a = 0; a < 2; a++)
                    for (int b = 0; b < 2; b++) {
                        // Gives the order (0,0), (0,1), (1,1), (1,0), a walk around the square. In
                        // plain counting order the outline would cross itself and the edge test
                        // below would fail.
                        int bb = a ? 1 - b : b; // keep the corners in winding order
                        float u = float(a), w = float(bb);
                        V3 q;
                        if (f.n.x != 0)
                            q = {f.n.x > 0 ? 1.0f : 0.0f, u, w};
                        else if (f.n.y != 0)
                            q = {u, f.n.y > 0 ? 1.0f : 0.0f, w};
                        else
                            q = {u, w, f.n.z > 0 ? 1.0f : 0.0f};
                        wc[k] = {lo.x + q.x * p.scale - centre.x, lo.y + q.y * p.scale - centre.y,
                                 lo.z + q.z * p.scale - centre.z};
                        if (view.first_person) {
                            // The model's +x is its left, so the right side is -x on screen.
                            const V3& w3 = wc[k];
                            // Keeps the division finite for corners at or behind the camera; faces
                            // with such corners are dropped further down.
                            float z = std::max(w3.z, 1e-3f);
                            // The depth is negated so that nearer is larger, as in the other
                            // branch.
                            c[k] = {size / 2.0f - w3.x / z * pixels_per_unit,
                                    size / 2.0f - w3.y / z * pixels_per_unit, -w3.z};
                        } else {
                            V3 s = view.apply(wc[k]);
                            c[k] = {size / 2.0f + s.x * pixels_per_unit,
                                    size / 2.0f - s.y * pixels_per_unit, s.z};
                        }
                        k++;
                    }
                if (view.first_person) {
                    bool near = false;
                    V3 m{0, 0, 0};
                    // Collects the face centre and notes whether any corner is closer than 0.1
                    // units.
                    for (auto& q : wc)
                        near |= q.z < 0.1f, m.x += q.x / 4, m.y += q.y / 4, m.z += q.z / 4;
                    // The camera is at the origin, so -m points from the face to it; a product of
                    // zero or less means the face is edge-on or turned away.
                    if (near || f.n.x * -m.x + f.n.y * -m.y + f.n.z * -m.z <= 0) continue;
                    // The view is not rotated, so only up or down matters for the light, and the
                    // frontal part is fixed at 1.
                    vn = {0, f.n.y, 1};
                }
                // The whole face gets one depth, the mean of its corners, instead of a value per
                // pixel.
                float zc = (c[0].z + c[1].z + c[2].z + c[3].z) / 4;
                float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
                for (auto& q : c)
                    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x),
                    y1 = std::max(y1, q.y);
                // Light from above-front as well as the client's per-face shade.
                float light = 0.75f + 0.25f * std::max(0.0f, vn.y * 0.6f + vn.z * 0.8f);
                uint32_t col = face_colour(base, f.shade * light);
                Rgba rc = rgba(col);
                // Only the face's bounding box is scanned, cut to the cell so that nothing is
                // drawn into a neighbouring one.
                for (int py = std::max(0, int(y0)); py <= std::min(size - 1, int(y1)); py++)
                    for (int px = std::max(0, int(x0)); px <= std::min(size - 1, int(x1)); px++) {
                        float sx = px + 0.5f, sy = py + 0.5f;
                        bool inside = true;
                        float sign = 0;
                        for (int e = 0; e < 4 && inside; e++) {
                            const V3 &a = c[e], &b = c[(e + 1) % 4];
                            // The sign tells on which side of the edge the pixel centre lies. The
                            // pixel is inside when all edges agree, so either winding direction
                            // works.
                            float cr = (b.x - a.x) * (sy - a.y) - (b.y - a.y) * (sx - a.x);
                            // A point practically on an edge takes no side, so neighbouring faces
                            // leave no gap between them.
                            if (std::fabs(cr) < 1e-6f) continue;
                            if (sign == 0)
                                sign = cr > 0 ? 1.0f : -1.0f;
                            else if ((cr > 0 ? 1.0f : -1.0f) != sign)
                                inside = false;
                        }
                        if (!inside) continue;
                        float& dz = depth[size_t(py) * size + px];
                        // On equal depth the face drawn first stays.
                        if (zc <= dz) continue;
                        dz = zc;
                        img.at(cx + px, cy + py) = rc;
                    }
            }
        }
}

struct Entry {
    std::string label;
    std::vector<Placed> parts;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <kv6 folder> <output png> <font>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1], font = argv[3];
    struct File {
        const char* name;
        float scale;
    };
    // scale is world units per voxel. models is filled in this order, so an index here is also an
    // index there.
    const File files[] = {
        {"playerhead", 0.1f},    {"playertorso", 0.1f},  {"playertorsoc", 0.1f},
        {"playerarms", 0.1f},    {"playerleg", 0.1f},    {"playerlegc", 0.1f},
        {"playerdead", 0.1f},    {"intel", 0.2f},        {"cp", 0.278f},
        {"semi", 0.05f},         {"smg", 0.05f},         {"shotgun", 0.05f},
        {"spade", 0.05f},        {"block", 0.05f},       {"grenade", 0.05f},
        {"semitracer", 0.05f},   {"smgtracer", 0.05f},   {"shotguntracer", 0.05f},
        {"semicasing", 0.0125f}, {"smgcasing", 0.0125f}, {"shotguncasing", 0.0125f},
    };
    std::vector<Model> models;
    // Entries will hold pointers into this vector, so it must not grow once they exist. The 21
    // models fit in the reserved room.
    models.reserve(32);
    for (const File& f : files) models.push_back(load(dir + "/" + f.name + ".kv6"));
    auto find = [&](const char* name) -> const Model& {
        for (size_t i = 0; i < std::size(files); i++)
            if (!std::strcmp(files[i].name, name)) return models[i];
        log_fatal("no model %s", name);
    };

    std::vector<Entry> entries;
    for (size_t i = 0; i < std::size(files); i++) {
        uint32_t tint = !std::strcmp(files[i].name, "block") ? 0x58B448 : 0;
        entries.push_back(
            {std::string(files[i].name) + ".kv6", {{&models[i], files[i].scale, 0, 0, 0, tint}}});
    }
    // The player as the game assembles it: part origins share one point, legs and arms
    // are offset in the turned frame, the item sits at (-0.34, 0, 1.0) from the arms.
    auto player = [&](bool crouch, const char* gun) {
        const Model& t = find(crouch ? "playertorsoc" : "playertorso");
        const Model& l = find(crouch ? "playerlegc" : "playerleg");
        // Half the difference in width, in world units, since 0.05 is half the body scale. A torso
        // 8 wide with legs 3 wide gives 0.25, lining the outer edges up when the pivots are
        // central.
        float lx = 0.05f * (t.xsiz - l.xsiz);
        // Standing legs hang a full torso height below the origin. Crouched they hang 0.6 of it
        // and move back by 0.75: for a torso 10 high that is -0.6 and -0.75.
        float ly = crouch ? -0.06f * t.zsiz : -0.1f * t.zsiz, lz = crouch ? -0.075f * t.zsiz : 0.0f;
        float ay = crouch ? -0.1f : -0.2f;
        std::vector<Placed> p = {
            {&find("playerhead"), 0.1f, 0, 0, 0, 0},
            {&t, 0.1f, 0, 0, 0, 0},
            {&l, 0.1f, lx, ly, lz, 0},
            {&l, 0.1f, -lx, ly, lz, 0},
            {&find("playerarms"), 0.1f, 0, ay, 0, 0},
            {&find(gun), 0.05f, -0.34f, ay, 1.0f, 0},
        };
        return p;
    };
    entries.push_back({"player, standing", player(false, "semi")});
    entries.push_back({"player, crouched", player(true, "shotgun")});
    entries.push_back({"player with smg", player(false, "smg")});
    entries.push_back({"player with spade", player(false, "spade")});

    const View views[] = {{-35, 22}, {-90, 0}, {0, 89.9f}};
    const View first_person{0, 0, true};
    // First person: the camera sits at the part origin; the arms are 0.2 lower and 0.2 back.
    auto held = [&](const char* item, uint32_t tint) {
        return std::vector<Placed>{{&find("playerarms"), 0.1f, 0, -0.2f, -0.2f, 0},
                                   {&find(item), 0.05f, -0.34f, -0.2f, 0.8f, tint}};
    };
    const char* fp_items[2][3] = {{"semi", "smg", "shotgun"}, {"spade", "block", "grenade"}};
    // Entries from here on have no parts of their own; the drawing loop uses this index to tell
    // them apart and to find their row in fp_items.
    size_t first_fp = entries.size();
    for (auto& row : fp_items) {
        Entry e{std::string("first person: ") + row[0] + ", " + row[1] + ", " + row[2], {}};
        entries.push_back(e);
    }
    const int CELL = 170, LABEL = 22, PER_ROW = 3, PAD = 6;
    // Rounds up, so a partly filled last row still gets its space: 27 entries make (27 + 2) / 3 =
    // 9 rows.
    const int rows = int((entries.size() + PER_ROW - 1) / PER_ROW);
    const int W = PER_ROW * (3 * CELL + PAD) + PAD, H = rows * (CELL + LABEL + PAD) + PAD;
    Canvas img(W, H);
    img.clear(rgba(0x2A2D33));
    for (size_t e = 0; e < entries.size(); e++) {
        const Entry& en = entries[e];
        // Bounding box of all parts in world units.
        V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const Placed& p : en.parts)
            for (const Voxel& v : p.model->voxels) {
                V3 a{p.ox + p.scale * (v.x - p.model->xpiv), p.oy + p.scale * (v.z - p.model->zpiv),
                     p.oz + p.scale * (v.y - p.model->ypiv)};
                lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
                // a is the lower corner of a voxel, so its far side lies one scale further on.
                hi = {std::max(hi.x, a.x + p.scale), std::max(hi.y, a.y + p.scale),
                      std::max(hi.z, a.z + p.scale)};
            }
        V3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        float diag = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                               (hi.z - lo.z) * (hi.z - lo.z));
        // The diagonal is the longest extent the box can show from any angle, so the model fits
        // within 92% of the cell in all three views at one common scale.
        float ppu = CELL * 0.92f / std::max(diag, 1e-3f);
        int ex = PAD + int(e % PER_ROW) * (3 * CELL + PAD),
            ey = PAD + int(e / PER_ROW) * (CELL + LABEL + PAD);
        if (e >= first_fp) {
            for (int v = 0; v < 3; v++) {
                int x = ex + v * CELL;
                for (int yy = 0; yy < CELL; yy++)
                    for (int xx = 0; xx < CELL; xx++)
                        img.at(x + xx, ey + LABEL + yy) =
                            rgba_mix(rgba(0x8DB8DC), rgba(0x6E9A52), yy > CELL / 2 ? 1.0f : 0.0f);
                const char* item = fp_items[e - first_fp][v];
                // Distance in pixels that makes half a cell span 35 degrees: 85 / tan(35) is about
                // 121.
                float f = CELL / 2.0f / std::tan(35.0f * 3.14159265f / 180);
                render(img, x, ey + LABEL, CELL,
                       held(item, !std::strcmp(item, "block") ? 0x58B448 : 0), first_person, f,
                       {0, 0, 0});
            }
            draw_text(img, font, en.label, 14, float(ex + 4), float(ey + 16), rgba(0xE8E8E8));
            continue;
        }
        for (int v = 0; v < 3; v++) {
            int x = ex + v * CELL;
            for (int yy = 0; yy < CELL; yy++)
                for (int xx = 0; xx < CELL; xx++)
                    img.at(x + xx, ey + LABEL + yy) =
                        rgba(((xx / 10 + yy / 10) % 2) ? 0x3A3E46 : 0x363A41);
            render(img, x, ey + LABEL, CELL, en.parts, views[v], ppu, centre);
        }
        char size[64];
        // Printed as width, depth, height, which is why z comes before y.
        snprintf(size, sizeof size, "  %.2f x %.2f x %.2f", hi.x - lo.x, hi.z - lo.z, hi.y - lo.y);
        draw_text(img, font, en.label + size, 14, float(ex + 4), float(ey + 16), rgba(0xE8E8E8));
    }
    if (!png_write(argv[2], img)) log_fatal("cannot write %s", argv[2]);
    return 0;
}
