// Draws every interface image of the game and builds the flags atlas.
// Usage: cw_gen_images <output folder> <flag image folder> <bold sans font>
//
// HUD icons are light grey on a dark outline: the HUD tints them (yellow counters, red
// health, team-coloured map markers), so colour comes from the tint, shape from the image.
#include "canvas.h"

#include "core/file.h"
#include "core/log.h"
#include "front/countries.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float PI = 3.14159265f;
const Rgba WHITE{1, 1, 1, 1};
// The shared colours have straight alpha; Canvas premultiplies them when it draws.
const Rgba ICON{0.94f, 0.94f, 0.94f, 1};
const Rgba ICON_SHADE{0.72f, 0.72f, 0.74f, 1};
const Rgba OUTLINE{0.06f, 0.06f, 0.07f, 0.9f};

// Output folder for save. main sets it before the first image is drawn.
std::string g_out;

// name is relative to the output folder and may contain a subfolder, which must already exist.
void save(const std::string& name, const Canvas& c) {
    if (!png_write(g_out + "/" + name, c))
        log_fatal("cannot write %s/%s", g_out.c_str(), name.c_str());
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Coverage of a band of the given width around a distance.
float band(float dist, float width) {
    // Gives a soft edge one pixel wide. For width 4, coverage is 1 up to 1.5 from the centre line,
    // 0.5 at 2 and 0 from 2.5.
    return clamp01(width / 2 - std::fabs(dist) + 0.5f);
}

// Projects the point on the segment and clamps to its ends. The two ends must differ, as the
// squared length is a divisor here, unlike in shape_line.
float seg_dist(float px, float py, float x0, float y0, float x1, float y1) {
    float ax = x1 - x0, ay = y1 - y0, qx = px - x0, qy = py - y0;
    float t = std::clamp((qx * ax + qy * ay) / (ax * ax + ay * ay), 0.0f, 1.0f);
    return std::hypot(qx - t * ax, qy - t * ay);
}

// Mixes with unsigned arithmetic, which wraps by definition, so a given position and seed give the
// same value on every run and the images come out repeatable. The seed separates uses that share
// coordinates.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
// Keeps 24 bits, which a float holds exactly; the result covers 0 to 1 with both ends included.
float rand01(int x, int y, uint32_t seed) {
    return (hash2(x, y, seed) & 0xFFFFFF) / 16777215.0f;
}

// ---- Scopes: opaque black outside a round view, reticle inside. The HUD stretches the
// outermost columns over the rest of the screen, so they must be plain black.

enum ScopeKind { SCOPE_RIFLE, SCOPE_SMG, SCOPE_SHOTGUN };

// Works out each pixel from its distance to the reticle's parts instead of filling shapes. R is
// 471.04 in a half width of 512, which leaves about 41 fully black columns on each side for the
// HUD to stretch.
void scope(const std::string& name, ScopeKind kind) {
    const int S = 1024;
    const float c = S / 2.0f, R = S * 0.46f;
    Canvas img(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            float px = x + 0.5f - c, py = y + 0.5f - c, d = std::hypot(px, py);
            // Lens edge: darkening towards the rim, then the opaque body.
            float rim = clamp01((d - (R - S * 0.07f)) / (S * 0.07f));
            // The shading starts 71.68 pixels inside R and grows with the square up to 0.75. The
            // second term then takes over within one pixel, so the body is fully opaque from R +
            // 0.5.
            float a = std::max(rim * rim * 0.75f, clamp01(d - R + 0.5f));
            float ink = 0, red = 0;
            // The three helpers work relative to the centre and keep the maximum in ink, so
            // crossing lines do not get darker where they overlap.
            auto line = [&](float x0, float y0, float x1, float y1, float w) {
                ink = std::max(ink, band(seg_dist(px, py, x0, y0, x1, y1), w));
            };
            auto ring = [&](float r, float w) { ink = std::max(ink, band(d - r, w)); };
            auto dot = [&](float cx, float cy, float r) {
                ink = std::max(ink, clamp01(r - std::hypot(px - cx, py - cy) + 0.5f));
            };
            switch (kind) {
            case SCOPE_RIFLE:
                // Fine cross, heavy posts towards the rim and range dots.
                line(-R, 0, R, 0, 2.5f);
                line(0, -R, 0, R, 2.5f);
                // Heavy posts run from 0.3 R to the rim on the left, right and bottom; above the
                // centre only the fine line remains.
                line(-R, 0, -R * 0.3f, 0, 9);
                line(R * 0.3f, 0, R, 0, 9);
                line(0, R * 0.3f, 0, R, 9);
                // The dots sit 47 and 94 pixels from the centre on all four arms, inside the 141
                // pixels where the posts begin.
                for (int i = 1; i <= 2; i++) {
                    float o = R * 0.1f * i;
                    dot(o, 0, 4.5f), dot(-o, 0, 4.5f), dot(0, o, 4.5f), dot(0, -o, 4.5f);
                }
                break;
            case SCOPE_SMG:
                // Ring sight with a lit dot and four ticks.
                ring(R * 0.16f, 4);
                // i * PI / 2 points right, down, left and up in turn. The ticks run from 0.22 R to
                // 0.36 R, clear of the ring at 0.16 R.
                for (int i = 0; i < 4; i++) {
                    float ax = std::cos(i * PI / 2), ay = std::sin(i * PI / 2);
                    line(ax * R * 0.22f, ay * R * 0.22f, ax * R * 0.36f, ay * R * 0.36f, 4);
                }
                // Full up to 6 pixels from the centre and gone at 7. It is kept apart from ink
                // because it is painted in colour over the black.
                red = clamp01(6.5f - d + 0.5f);
                break;
            case SCOPE_SHOTGUN:
                // Wide ring and an open cross with a bead in the middle.
                ring(R * 0.42f, 5);
                // The four arms stop at 0.1 R, leaving the centre open around the bead, and cross
                // the ring at 0.42 R on their way out.
                line(-R * 0.75f, 0, -R * 0.1f, 0, 4);
                line(R * 0.1f, 0, R * 0.75f, 0, 4);
                line(0, -R * 0.75f, 0, -R * 0.1f, 4);
                line(0, R * 0.1f, 0, R * 0.75f, 4);
                dot(0, 0, 5.5f);
                break;
            }
            Rgba& p = img.at(x, y);
            // Lines are black; the sight dot glows red.
            float la = std::max(a, ink * 0.92f);
            // Written directly instead of blended: premultiplied black is zero in every colour
            // channel whatever its alpha. This must come before the red dot is blended, or it
            // would erase it.
            p = {0, 0, 0, la};
            if (red > 0) {
                Rgba r{1.0f, 0.12f, 0.08f, 1.0f};
                img.blend(x, y, r, red);
            }
        }
    save(name, img);
}

// ---- HUD icons, 32 x 32.

void health_icon() {
    Canvas c(32, 32);
    auto cross =
        shape_union(shape_round_rect(11, 4, 21, 28, 2), shape_round_rect(4, 11, 28, 21, 2));
    // The two bars are joined before outlining, so no outline runs through the middle of the
    // cross.
    draw_outlined(c, cross, ICON, 2, OUTLINE);
    // Subtracting a copy whose right and lower edges are pulled in by 2 leaves a 2-pixel strip
    // along those edges, which reads as shading.
    c.fill(shape_minus(cross, shape_union(shape_rect(11, 4, 19, 26), shape_rect(4, 11, 26, 19))),
           ICON_SHADE);
    save("health.png", c);
}

// A cube seen from above a corner: top light, sides darker.
void block_icon() {
    Canvas c(32, 32);
    std::vector<std::pair<float, float>> top = {{16, 3}, {28, 9.5f}, {16, 16}, {4, 9.5f}};
    std::vector<std::pair<float, float>> left = {{4, 9.5f}, {16, 16}, {16, 29}, {4, 22.5f}};
    std::vector<std::pair<float, float>> right = {{16, 16}, {28, 9.5f}, {28, 22.5f}, {16, 29}};
    // The union exists only for the outline. Painted under all three faces, it also backs the
    // shared edges, where each face covers pixels only in part and the background would otherwise
    // show.
    auto all =
        shape_union(shape_polygon(top), shape_union(shape_polygon(left), shape_polygon(right)));
    c.fill(shape_grow(all, 1.8f), OUTLINE);
    c.fill(shape_polygon(top), ICON);
    c.fill(shape_polygon(left), {0.78f, 0.78f, 0.8f, 1});
    c.fill(shape_polygon(right), {0.62f, 0.62f, 0.65f, 1});
    save("block.png", c);
}

void grenade_icon() {
    Canvas c(32, 32);
    // An ellipse centred on (15, 19.5) with radii 8.5 and 9.5. It is a plain predicate, so it can
    // be combined with the shapes and reused for the grooves below.
    auto body = [](float x, float y) {
        float dx = (x - 15) / 8.5f, dy = (y - 19.5f) / 9.5f;
        return dx * dx + dy * dy <= 1;
    };
    auto cap = shape_round_rect(11.5f, 6, 18.5f, 11.5f, 1.2f);
    auto lever = shape_polygon({{17.5f, 6},
                                {21.5f, 6.5f},
                                {23.5f, 9},
                                {24.5f, 14},
                                {22.6f, 14.5f},
                                {21.2f, 10.5f},
                                {17.5f, 9}});
    auto ring = shape_ring(8.5f, 7.5f, 1.9f, 3.6f);
    // Outlined as one shape, so no dark lines appear where the parts overlap.
    draw_outlined(c, shape_union(shape_union(body, cap), shape_union(lever, ring)), ICON, 1.8f,
                  OUTLINE);
    // Segment grooves, inside the body only.
    Rgba groove{0.52f, 0.52f, 0.55f, 1};
    // Repeating the body test clips each 1.4-pixel groove to the ellipse, so it follows the curved
    // side.
    for (float gy : {16.0f, 22.5f})
        c.fill([&](float x, float y) { return body(x, y) && std::fabs(y - gy) < 0.7f; }, groove);
    // The limit y > 12 starts the vertical groove just under the cap, which ends at 11.5.
    c.fill([&](float x, float y) { return body(x, y) && std::fabs(x - 15) < 0.7f && y > 12; },
           groove);
    // Cap and lever are painted again because the outlined union gave everything the same colour;
    // this also sets them off where they overlap the body.
    c.fill(cap, ICON_SHADE);
    c.fill(lever, {0.82f, 0.82f, 0.84f, 1});
    save("grenade.png", c);
}

// Cartridges: bodies upright, bullets up.
void rifle_ammo_icon() {
    Canvas c(32, 32);
    // Returns case and bullet separately: the caller joins them for the outline, then tints the
    // bullet alone.
    auto round_at = [](float x) {
        auto casing = shape_rect(x - 3, 12, x + 3, 29);
        auto neck = shape_polygon({{x - 3, 12}, {x + 3, 12}, {x + 1.6f, 9}, {x - 1.6f, 9}});
        auto bullet =
            shape_polygon({{x - 1.6f, 9}, {x + 1.6f, 9}, {x + 1.2f, 4}, {x, 2}, {x - 1.2f, 4}});
        return std::make_pair(shape_union(casing, neck), bullet);
    };
    // Drawn from left to right, so each outline lies over its neighbour. The first case ends at x
    // = 12, and the second, starting at 13, has an outline reaching back to 11.4.
    for (float x : {9.0f, 16.0f, 23.0f}) {
        auto [cs, b] = round_at(x);
        draw_outlined(c, shape_union(cs, b), ICON, 1.6f, OUTLINE);
        c.fill(b, ICON_SHADE);
        c.fill(shape_rect(x - 3, 26, x + 3, 27), {0.55f, 0.55f, 0.58f, 1});
    }
    save("semiammo.png", c);
}

// Short pistol-calibre rounds with round noses.
void smg_ammo_icon() {
    Canvas c(32, 32);
    for (int i = 0; i < 3; i++) {
        // The middle round stands 3 pixels higher than its neighbours, with its base at 25 instead
        // of 28. All other heights are measured from base, so the whole round moves together.
        float x = 8.5f + 7.5f * i, base = 28 - (i == 1 ? 3 : 0);
        auto casing = shape_rect(x - 3, base - 11, x + 3, base);
        // A rectangle topped by a circle of the same half width gives the round nose; its tip is
        // at base - 17.6.
        auto bullet = shape_union(shape_rect(x - 2.6f, base - 15, x + 2.6f, base - 11),
                                  shape_circle(x, base - 15, 2.6f));
        draw_outlined(c, shape_union(casing, bullet), ICON, 1.6f, OUTLINE);
        c.fill(bullet, ICON_SHADE);
        c.fill(shape_rect(x - 3, base - 2.5f, x + 3, base - 1.5f), {0.55f, 0.55f, 0.58f, 1});
    }
    save("smgammo.png", c);
}

void shotgun_ammo_icon() {
    Canvas c(32, 32);
    for (float x : {11.0f, 21.0f}) {
        // The hull runs to 22 and the base starts at 21, so the overlap leaves no gap at the
        // hull's rounded lower corners.
        auto hull = shape_round_rect(x - 4.5f, 3, x + 4.5f, 22, 1.5f);
        auto base = shape_rect(x - 5, 21, x + 5, 29);
        draw_outlined(c, shape_union(hull, base), ICON, 1.6f, OUTLINE);
        c.fill(base, ICON_SHADE);
        c.fill(shape_rect(x - 5, 25, x + 5, 26), {0.5f, 0.5f, 0.53f, 1});
        // Two slots one pixel wide, placed symmetrically from x - 2 to x - 1 and from x + 1 to x +
        // 2.
        for (float lx : {x - 2.0f, x + 1.0f})
            c.fill(shape_rect(lx, 3.5f, lx + 1, 7), {0.6f, 0.6f, 0.63f, 1});
    }
    save("shotgunammo.png", c);
}

// ---- Crosshair and damage indicator.

void target_icon() {
    // Pixel art at its drawn size: four arms around an open centre, outlined.
    Canvas c(16, 16);
    // Corners are inclusive pixel indices. The dark box is one pixel larger on each side: arm(7,
    // 1, 8, 5) covers columns 6 to 9 and rows 0 to 6.
    auto arm = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0 - 1; y <= y1 + 1; y++)
            for (int x = x0 - 1; x <= x1 + 1; x++) c.blend(x, y, {0, 0, 0, 0.7f}, 1);
    };
    arm(7, 1, 8, 5), arm(7, 10, 8, 14), arm(1, 7, 5, 8), arm(10, 7, 14, 8);
    // White goes in after the dark boxes and replaces them outright, so the arms stay fully
    // opaque. The ranges must match the corners passed to arm: columns 7 and 8 straddle the centre
    // of a 16-pixel image, which keeps the cross symmetric.
    for (int y = 1; y <= 14; y++)
        for (int x = 1; x <= 14; x++) {
            bool v = (x == 7 || x == 8) && (y <= 5 || y >= 10);
            bool h = (y == 7 || y == 8) && (x <= 5 || x >= 10);
            if (v || h) c.at(x, y) = WHITE;
        }
    save("target.png", c);
}

// A red arc at the top: the HUD turns it towards whoever did the damage.
void indicator_icon() {
    const int S = 200;
    Canvas c(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            float px = x + 0.5f - 100, py = y + 0.5f - 100;
            // Swapping the arguments and negating y puts zero at the top, with positive angles
            // clockwise on screen.
            float d = std::hypot(px, py), ang = std::atan2(px, -py); // 0 = up
            float span = 0.62f;
            // The arc reaches 0.62 radians, about 35 degrees, to either side. It is at full
            // strength up to 0.37 and fades over the last 0.25.
            float along = clamp01((span - std::fabs(ang)) / 0.25f);
            // Strongest at radius 84 and fading to nothing 9 pixels away, so the band lies between
            // 75 and 93.
            float radial = clamp01(1 - std::fabs(d - 84) / 9);
            float tip = 0;
            // Arrow head pointing outwards in the middle of the arc.
            if (py < 0) {
                // The head runs from 90 to 99 pixels above the centre, its half width shrinking
                // from 7 to 0.
                float t = (-py - 90) / 9; // 0 at the arc, 1 at the point
                if (t >= 0 && t <= 1) tip = clamp01((1 - t) * 7 - std::fabs(px) + 0.5f);
            }
            // Taking the larger value keeps the overlap of arc and head from getting denser than
            // either. The square root holds the ends stronger for longer: an along of 0.25 still
            // gives 0.5.
            float a = std::max(radial * std::sqrt(along), tip) * 0.85f;
            if (a > 0) c.blend(x, y, {0.9f, 0.08f, 0.06f, 1}, a);
        }
    save("indicator.png", c);
}

// ---- Map markers, 16 x 16, pointing up where they have a direction.

void player_marker() {
    Canvas c(16, 16);
    // The third point, at (8, 11), notches the tail. The polygon is concave there, which the
    // even-odd test handles.
    auto arrow = shape_polygon({{8, 1.5f}, {13.5f, 14}, {8, 11}, {2.5f, 14}});
    draw_outlined(c, arrow, WHITE, 1.2f, OUTLINE);
    save("player.png", c);
}

void medical_marker() {
    Canvas c(16, 16);
    auto cross = shape_union(shape_rect(6, 2, 10, 14), shape_rect(2, 6, 14, 10));
    // Uses a dark red rim in place of the shared near-black outline.
    draw_outlined(c, cross, WHITE, 1.0f, {0.7f, 0.05f, 0.05f, 0.9f});
    save("medical.png", c);
}

void intel_marker() {
    Canvas c(16, 16);
    auto body = shape_round_rect(1.5f, 5, 14.5f, 14, 1.2f);
    // The cut-out runs down to y = 7, leaving the handle open below, but the body starts at 5 and
    // closes it.
    auto handle = shape_minus(shape_round_rect(5, 2, 11, 7, 1.5f), shape_rect(6.5f, 3.5f, 9.5f, 7));
    draw_outlined(c, shape_union(body, handle), WHITE, 1.0f, OUTLINE);
    c.fill(shape_rect(1.5f, 8.8f, 14.5f, 9.6f), {0.55f, 0.55f, 0.58f, 1});
    c.fill(shape_rect(7, 8, 9, 10.5f), {0.35f, 0.35f, 0.38f, 1});
    save("intel.png", c);
}

void command_marker() {
    Canvas c(16, 16);
    // Tent with a pennant: the territory marker.
    auto tent = shape_polygon({{8, 5}, {15, 14.5f}, {1, 14.5f}});
    // Kept out of the outlined union and painted last, so the opening gets no rim of its own.
    auto door = shape_polygon({{8, 9}, {10.5f, 14.5f}, {5.5f, 14.5f}});
    auto pole = shape_rect(7.4f, 0.8f, 8.6f, 6);
    auto flag = shape_polygon({{8.6f, 0.8f}, {13.5f, 2.4f}, {8.6f, 4}});
    draw_outlined(c, shape_union(shape_union(tent, pole), flag), WHITE, 1.0f, OUTLINE);
    c.fill(door, {0.3f, 0.3f, 0.32f, 1});
    save("command.png", c);
}

void tracer_marker() {
    Canvas c(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            float px = x + 0.5f, py = y + 0.5f;
            // Falls to 0 above y = 1 and reaches 1 at y = 15; width, opacity and colour all follow
            // it.
            float t = clamp01((py - 1) / 14); // 0 head, 1 tail
            float w = 3.4f * (1 - t) + 1.2f;
            // The width narrows from 4.6 at the head to 1.2 at the tail while opacity falls to 30
            // percent. The last factor is 0 for the top row, where py is 0.5, and 1 from the next
            // row on.
            float a = band(px - 8, w) * (1 - t * 0.7f) * clamp01(py - 0.5f);
            if (a > 0) c.blend(x, y, rgba_mix({1, 0.97f, 0.7f, 1}, {1, 0.45f, 0.1f, 1}, t), a);
        }
    save("tracer.png", c);
}

// ---- Splash: the game's name over a small voxel island.

struct Iso {
    float cx, cy, a, s; // screen origin, half diamond width, block height
};

// Limits the fill to the face's bounding box plus a pixel, because testing all 800 x 600 pixels
// for every face would be very slow. The box must be measured before pts is moved into the
// polygon.
void iso_face(Canvas& c, std::vector<std::pair<float, float>> pts, Rgba col) {
    float x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto [x, y] : pts)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    c.fill_in(shape_polygon(std::move(pts)), col, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
}

// f may exceed 1, as the splash's colour variation does; channels above 1 are clamped only when
// the image is converted to 8 bits.
Rgba shade(Rgba c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

// Paints strictly back to front: sky, clouds, island, then title. There is no depth buffer, so the
// order of drawing alone decides what hides what.
void splash(const std::string& font_path) {
    const int W = 800, H = 600;
    Canvas c(W, H);
    c.shade([&](float x, float y) {
        float t = y / H;
        Rgba top = rgba(0x2F5E96), bottom = rgba(0xB6DAEE);
        // The exponent moves the lighter colour up a little: halfway down the image the mix is
        // already 0.57 instead of 0.5.
        Rgba sky = rgba_mix(top, bottom, std::pow(t, 0.8f));
        // A glow around (640, 120) that mixes in 80 percent at its centre and about 29 percent at
        // 90 pixels.
        float sun = std::exp(-std::hypot(x - 640, y - 120) / 90.0f);
        return rgba_mix(sky, rgba(0xFFF6D8), sun * 0.8f);
    });
    // Clouds: soft blobs.
    for (int i = 0; i < 9; i++) {
        // Nine clusters 90 pixels apart, each shifted by a repeatable random offset and built from
        // four overlapping translucent blobs that grow denser where they meet.
        float cx = 60 + 90 * i + 40 * rand01(i, 0, 5), cy = 250 + 50 * rand01(i, 1, 5);
        for (int k = 0; k < 4; k++) {
            float ex = cx + k * 20 - 30, ey = cy + (k % 2) * 4, r = 16 + 6 * rand01(i, k, 6);
            // Dividing the x term by 2.2 stretches the blob to about 1.48 times its radius. With r
            // at most 22 it reaches no further than 63 pixels sideways and 26 vertically from the
            // cluster's origin, so the box does not cut it off.
            c.fill_in(
                [=](float x, float y) {
                    return (x - ex) * (x - ex) / 2.2f + (y - ey) * (y - ey) <= r * r;
                },
                {1, 1, 1, 0.22f}, cx - 90, cy - 60, cx + 90, cy + 60);
        }
    }

    const int N = 22;
    // With 22 cells a side and a half width of 18, the island spans 400 plus or minus 21 * 18 + 18
    // = 396 pixels, just inside the 800-pixel image.
    Iso iso{400, 318, 18, 20};
    // A cone that falls from 1 at cell (11, 11) to 0 at the rim, plus gentle waves. The waves stay
    // within 1.4 either way, so the centre column is 6 to 8 high, while rim cells can go below
    // zero and are drawn as water.
    auto height = [&](int i, int j) {
        float u = (i - N / 2.0f) / (N / 2.0f), v = (j - N / 2.0f) / (N / 2.0f);
        float island = 1 - std::min(1.0f, std::sqrt(u * u + v * v));
        float hills =
            0.9f * std::sin(i * 0.33f + 1) * std::cos(j * 0.29f) + 0.5f * std::sin((i + j) * 0.21f);
        return int(std::floor(island * 6.5f + hills + 1.0f));
    };
    const int WATER = 1;
    // Sand at height 2, green at 3 and 4, darker green at 5 and grey from 6. Brightness varies
    // between 0.93 and 1.07 per column. Water cells never get here.
    auto column_colour = [&](int h, int i, int j) {
        Rgba col = h <= WATER + 1 ? rgba(0xD8C88A) : h >= 6 ? rgba(0x8A8C90) : rgba(0x5FA040);
        if (h == 5) col = rgba(0x4E8A34);
        return shade(col, 0.93f + 0.14f * rand01(i, j, 9));
    };
    // One step in i moves 18 pixels right and 9 down, one in j 18 left and 9 down, and one level
    // in k 20 up.
    auto screen = [&](float i, float j, float k) {
        return std::make_pair(iso.cx + (i - j) * iso.a, iso.cy + (i + j) * iso.a / 2 - k * iso.s);
    };
    // Draws the column from level k0 to k1 as three faces, since the back ones cannot be seen.
    // (sx, sy) is the centre of the top diamond and hh the wall height: from -1 to 4 is 5 levels,
    // or 100 pixels.
    auto draw_box = [&](int i, int j, int k0, int k1, Rgba top, Rgba side) {
        auto [sx, sy] = screen(i, j, k1);
        float a = iso.a, hh = (k1 - k0) * iso.s;
        iso_face(c, {{sx, sy - a / 2}, {sx + a, sy}, {sx, sy + a / 2}, {sx - a, sy}}, top);
        iso_face(c, {{sx - a, sy}, {sx, sy + a / 2}, {sx, sy + a / 2 + hh}, {sx - a, sy + hh}},
                 shade(side, 0.82f));
        iso_face(c, {{sx + a, sy}, {sx, sy + a / 2}, {sx, sy + a / 2 + hh}, {sx + a, sy + hh}},
                 shade(side, 0.66f));
        // Marks the joints between stacked blocks: a column from -1 to 4 gets four faint lines,
        // each 1.2 pixels thick and bent around the front corner.
        for (int k = k0 + 1; k < k1; k++) {
            float ly = sy + (k1 - k) * iso.s;
            iso_face(c,
                     {{sx - a, ly - 0.6f},
                      {sx, ly + a / 2 - 0.6f},
                      {sx + a, ly - 0.6f},
                      {sx + a, ly + 0.6f},
                      {sx, ly + a / 2 + 0.6f},
                      {sx - a, ly + 0.6f}},
                     {0, 0, 0, 0.12f});
        }
    };
    // Back to front; the island's front walls run down to the sea floor.
    for (int sum = 0; sum <= 2 * (N - 1); sum++)
        for (int i = 0; i < N; i++) {
            // Cells with the same i + j lie on one screen row. Larger sums are lower on screen and
            // nearer the viewer, so they must be painted later to cover the walls behind.
            int j = sum - i;
            if (j < 0 || j >= N) continue;
            int h = height(i, j);
            if (h <= WATER) {
                // Every water cell is drawn at level 1.7 whatever its own height, which keeps the
                // surface flat. The lowest land, at level 2, stands 0.3 of a block or 6 pixels
                // above it.
                auto [sx, sy] = screen(i, j, WATER + 0.7f);
                float a = iso.a;
                Rgba water = rgba_mix(rgba(0x2D74B8), rgba(0x5AA8E0), rand01(i, j, 3) * 0.3f);
                water.a = 0.92f;
                iso_face(c, {{sx, sy - a / 2}, {sx + a, sy}, {sx, sy + a / 2}, {sx - a, sy}},
                         water);
                continue;
            }
            Rgba top = column_colour(h, i, j);
            Rgba side = h >= 6 ? rgba(0x7A7C80) : rgba(0x8A6238);
            // h is at least 2 here, so the column always has a positive height above its foot at
            // level -1.
            draw_box(i, j, WATER - 2, h, top, shade(side, 0.95f + 0.1f * rand01(i, j, 4)));
        }

    // Title with an extruded block face.
    const std::string title = "CUBEWRIGHT";
    // Measured with the same font and size as drawn, which is what centres the title.
    float px = 100, tw = text_width(font_path, title, px);
    float tx = (W - tw) / 2, ty = 172;
    draw_text(c, font_path, title, px, tx + 9, ty + 11, {0, 0, 0, 0.35f});
    // Stacks copies from the farthest offset to the nearest, lightening as they approach, so they
    // merge into a solid edge. The shadow has to come before them and the bright face after.
    for (int d = 8; d >= 1; d--)
        draw_text(c, font_path, title, px, tx + d, ty + d,
                  rgba_mix(rgba(0x5A3A12), rgba(0x8A5A1E), 1 - d / 8.0f));
    draw_text(c, font_path, title, px, tx, ty, rgba(0xFFD54A));
    const std::string sub = "BUILD  -  DIG  -  FIGHT";
    float sw = text_width(font_path, sub, 26);
    draw_text(c, font_path, sub, 26, (W - sw) / 2 + 2, 222, {0, 0, 0, 0.45f});
    draw_text(c, font_path, sub, 26, (W - sw) / 2, 220, WHITE);
    save("splash.png", c);
}

// ---- Menu background: a calm, seamless pattern of tumbling blocks (512 x 512).

void menu_background() {
    const int S = 512;
    // The tile closes because whole numbers of cubes fit: rows are 1.5 h = 64 pixels apart, so 8
    // fill 512, and columns are 2a = 73.14 apart, so 7 do. The row count must stay even, or the
    // odd-row shift would not match across the seam.
    const float P = S / 4.0f;  // two rows of cubes
    const float h = P / 3.0f;  // half the hexagon's height step
    const float a = S / 14.0f; // half the hexagon's width
    Canvas c(S, S);
    const uint32_t tones[] = {0x3C4A5C, 0x46566A, 0x35424F, 0x4A5266, 0x3E5058, 0x504C5E};
    auto sample = [&](float x, float y) -> Rgba {
        // Hexagon centres at (2a i + a (row odd), 1.5 h row); the pattern repeats every S.
        int row = int(std::floor(y / (1.5f * h)));
        // Opaque black, used only if rounding puts a point in none of the tested hexagons.
        Rgba best{0, 0, 0, 1};
        // A hexagon is 2 h tall but rows are 1.5 h apart, so neighbouring rows interlock and the
        // point may belong to one beside its own. r can be negative; r & 1 still picks out the odd
        // rows.
        for (int r = row - 1; r <= row + 1; r++) {
            float cy = r * 1.5f * h;
            float off = (r & 1) ? a : 0;
            int col = int(std::floor((x - off) / (2 * a)));
            for (int q = col - 1; q <= col + 1; q++) {
                float cx = q * 2 * a + off;
                float dx = x - cx, dy = y - cy;
                // Inside the hexagon with vertices at (0, -h), (+-a, -h/2), (+-a, h/2), (0, h).
                if (std::fabs(dx) > a || std::fabs(dy) > h - std::fabs(dx) * (h / 2) / a) continue;
                // The added 7 and 8 keep the remainder positive: q = -1 becomes 6 and q = 7
                // becomes 0, so cubes cut by opposite edges get the same tone.
                int wq = ((q % 7) + 7) % 7, wr = ((r % 8) + 8) % 8; // one tile: 7 x 8 cubes
                Rgba base = rgba(tones[hash2(wq, wr, 17) % 6]);
                float edge;
                float f;
                // Above the two lines from the centre to the upper corners lies the top face.
                // Below them, the sign of dx separates the left and right faces.
                if (dy < -std::fabs(dx) * (h / 2) / a) {
                    f = 1.0f; // top
                    edge = std::min(std::fabs(dy + std::fabs(dx) * (h / 2) / a),
                                    h - std::fabs(dx) * (h / 2) / a - std::fabs(dy));
                } else if (dx < 0) {
                    f = 0.8f;
                    edge = std::min(-dx, a + dx);
                } else {
                    f = 0.64f;
                    edge = std::min(dx, a - dx);
                }
                // Also measures to the slanted outer border, so neighbouring cubes are separated
                // by a line too. These distances run along an axis and not at right angles to the
                // edge, which is near enough for a thin line.
                edge = std::min(edge, h - std::fabs(dx) * (h / 2) / a - std::fabs(dy));
                // Full strength within 0.6 pixels of an edge and gone at 1.6.
                float line = clamp01(1.6f - edge);
                return rgba_mix(shade(base, f), rgba(0x1C2228), line * 0.7f);
            }
        }
        return best;
    };
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            // Averages 3 x 3 samples, each weighted by a ninth, to smooth the face edges. The
            // result is opaque, so it can be stored directly without premultiplying.
            Rgba acc{0, 0, 0, 0};
            for (int sy = 0; sy < 3; sy++)
                for (int sx = 0; sx < 3; sx++) {
                    Rgba s = sample(x + (sx + 0.5f) / 3, y + (sy + 0.5f) / 3);
                    acc.r += s.r / 9, acc.g += s.g / 9, acc.b += s.b / 9;
                }
            // Fine grain of up to 3 percent either way, independent for each pixel, so it leaves
            // no visible seam when the image is tiled.
            float n = 0.97f + 0.06f * rand01(x, y, 31);
            c.at(x, y) = {acc.r * n, acc.g * n, acc.b * n, 1};
        }
    save("ui/bg.png", c);
}

// ---- UI icons (32 x 32 unless noted), white so the UI colour shows through.

void ui_icons() {
    {
        Canvas c(64, 64); // wait: a ring of dots fading round, filtered smoothly
        for (int i = 0; i < 12; i++) {
            float ang = i * PI / 6;
            // Dots run clockwise from the top in steps of 30 degrees, from alpha 0.25 for the
            // first to 1 for the last.
            float a = 0.25f + 0.75f * (i / 11.0f);
            c.fill(shape_circle(32 + std::sin(ang) * 22, 32 - std::cos(ang) * 22, 4.5f),
                   {1, 1, 1, a});
        }
        save("ui/wait.png", c);
    }
    {
        Canvas c(32, 32); // join: an arrow into a doorway
        // A hollow frame. The arrow's tip at x = 21 passes its left wall, which ends at 18, so it
        // appears to enter the doorway.
        auto door = shape_minus(shape_round_rect(15, 4, 28, 28, 2), shape_rect(18, 7, 25, 25));
        auto arrow =
            shape_polygon({{3, 13}, {12, 13}, {12, 8}, {21, 16}, {12, 24}, {12, 19}, {3, 19}});
        draw_outlined(c, shape_union(door, arrow), WHITE, 1.4f, OUTLINE);
        save("ui/join.png", c);
    }
    {
        Canvas c(32, 32); // reload: a circular arrow
        auto arc = [](float x, float y) {
            float d = std::hypot(x - 16, y - 16), ang = std::atan2(y - 16, x - 16);
            // With y pointing down, negative angles are above the centre, so the gap from -1.9 to
            // -0.7 radians opens at the upper right.
            return d >= 7.5f && d <= 11.5f && !(ang > -1.9f && ang < -0.7f);
        };
        // Centres the arrow head on the gap's right end at the ring's middle radius, 9.5, which is
        // about (23.3, 9.9). Changing the gap means changing this angle too.
        float hx = 16 + std::cos(-0.7f) * 9.5f, hy = 16 + std::sin(-0.7f) * 9.5f;
        auto head = shape_polygon({{hx - 6, hy - 2}, {hx + 5, hy - 5}, {hx + 2, hy + 6}});
        draw_outlined(c, shape_union(arc, head), WHITE, 1.4f, OUTLINE);
        save("ui/reload.png", c);
    }
    {
        Canvas c(32, 32); // input: a text field with a caret
        auto field = shape_minus(shape_round_rect(2, 8, 30, 24, 2.5f),
                                 shape_round_rect(4.5f, 10.5f, 27.5f, 21.5f, 1));
        auto caret = shape_union(
            shape_rect(9, 12, 10.5f, 20),
            shape_union(shape_rect(7, 11.5f, 12.5f, 12.8f), shape_rect(7, 19.2f, 12.5f, 20.5f)));
        draw_outlined(c, shape_union(field, caret), WHITE, 1.2f, OUTLINE);
        save("ui/input.png", c);
    }
    // Shared by both check box states, so their frames match pixel for pixel and toggling moves
    // nothing. The dark panel goes in first and the frame covers its edge.
    auto box = [](Canvas& c) {
        auto frame =
            shape_minus(shape_round_rect(3, 3, 29, 29, 4), shape_round_rect(6, 6, 26, 26, 2));
        c.fill(shape_round_rect(5, 5, 27, 27, 3), {0.1f, 0.1f, 0.12f, 0.6f});
        draw_outlined(c, frame, WHITE, 1.0f, OUTLINE);
    };
    {
        Canvas c(32, 32);
        box(c);
        save("ui/box_empty.png", c);
    }
    {
        Canvas c(32, 32);
        box(c);
        // The two strokes share the point (14, 21.5), and their round ends make a smooth joint
        // there.
        auto tick = shape_union(shape_line(9, 16.5f, 14, 21.5f, 3.6f),
                                shape_line(14, 21.5f, 23.5f, 10, 3.6f));
        draw_outlined(c, tick, WHITE, 1.0f, OUTLINE);
        save("ui/box_check.png", c);
    }
    {
        Canvas c(32, 32); // collapsed: pointing right
        draw_outlined(c, shape_polygon({{10, 6}, {24, 16}, {10, 26}}), WHITE, 1.2f, OUTLINE);
        save("ui/collapsed.png", c);
    }
    {
        Canvas c(32, 32); // expanded: pointing down
        draw_outlined(c, shape_polygon({{6, 10}, {26, 10}, {16, 24}}), WHITE, 1.2f, OUTLINE);
        save("ui/expanded.png", c);
    }
    {
        Canvas c(64, 64); // alert: warning triangle, filtered smoothly
        auto tri = shape_polygon({{32, 5}, {61, 57}, {3, 57}});
        // Carries its own amber and dark colours, unlike the white icons around it.
        draw_outlined(c, tri, rgba(0xF2B01E), 2.0f, OUTLINE);
        c.fill(shape_polygon({{29, 21}, {35, 21}, {34, 40}, {30, 40}}), rgba(0x201A10));
        c.fill(shape_circle(32, 47, 3.4f), rgba(0x201A10));
        save("ui/alert.png", c);
    }
}

// ---- Flags atlas: 14 columns of 9/128 x 3/64 of the texture; 512 x 512 gives cells of
// 36 x 24 pixels, each holding its flag doubled to at most 32 x 22.

// Codes whose country uses another code's flag image.
const char* flag_file_code(const std::string& code) {
    // Returns the lower-case base name of the image to borrow, or nullptr to use the code's own.
    if (code == "FX") return "fr";                 // metropolitan France
    if (code == "TP") return "tl";                 // East Timor's former code
    if (code == "MF" || code == "BL") return "fr"; // French overseas collectivities fly it
    return nullptr;
}

// lodepng decodes to 8-bit RGBA by default and returns 0 on success. On failure out keeps its old
// contents.
bool load_png(const std::string& path, Canvas& out) {
    std::vector<unsigned char> px;
    unsigned w, h;
    if (!file_exists(path) || lodepng::decode(px, w, h, path)) return false;
    out = Canvas(int(w), int(h));
    for (unsigned i = 0; i < w * h; i++) {
        // The file holds straight alpha while Canvas stores premultiplied colour, so each channel
        // is multiplied by alpha once here.
        float a = px[i * 4 + 3] / 255.0f;
        out.px[i] = {px[i * 4] / 255.0f * a, px[i * 4 + 1] / 255.0f * a, px[i * 4 + 2] / 255.0f * a,
                     a};
    }
    return true;
}

// (x, y) is the top-left of a 36 x 24 cell. The plate is inset by 2 and 1, giving the same 32 x 22
// area as a doubled 16 x 11 flag. code must be in capitals, as the pixel font has no lower case.
void drawn_cell(Canvas& atlas, int x, int y, const std::string& code) {
    if (code == "LAN") {
        // Local network: three linked nodes on a dark blue field.
        atlas.fill_in(shape_round_rect(x + 2, y + 1, x + 34, y + 23, 2), rgba(0x1E3E78), x, y,
                      x + 36, y + 24);
        // "LAN" is 22 wide at scale 2, so it starts at x + 7 and is centred. It ends at y + 13,
        // above the nodes at y + 18.
        draw_pixel_text(atlas, "LAN", x + 18 - pixel_text_width("LAN", 2) / 2, y + 3, 2, WHITE);
        atlas.fill_in(shape_rect(x + 8, y + 17.5f, x + 28, y + 18.5f), rgba(0x9CC4F0), x, y, x + 36,
                      y + 24);
        for (float nx : {8.0f, 18.0f, 28.0f})
            atlas.fill_in(shape_circle(x + nx, y + 18, 2.2f), rgba(0x9CC4F0), x, y, x + 36, y + 24);
        return;
    }
    // Unknown or imageless code: its letters on a plain grey flag.
    atlas.fill_in(shape_rect(x + 2, y + 1, x + 34, y + 23), rgba(0x5A5E66), x, y, x + 36, y + 24);
    // Cutting a plate one pixel smaller out of the full one leaves a one-pixel border.
    atlas.fill_in(shape_minus(shape_rect(x + 2, y + 1, x + 34, y + 23),
                              shape_rect(x + 3, y + 2, x + 33, y + 22)),
                  rgba(0x8A8E96), x, y, x + 36, y + 24);
    // A two-letter code is 14 wide, so it starts at x + 11; its 10-pixel height from y + 7 centres
    // it vertically.
    draw_pixel_text(atlas, code, x + 18 - pixel_text_width(code, 2) / 2, y + 7, 2, rgba(0xE8E8EC));
}

void flags_atlas(const std::string& flag_dir) {
    const int S = 512, CW = 36, CH = 24;
    Canvas atlas(S, S);
    int drawn = 0;
    const int n = int(country_codes().size());
    for (int k = 0; k < n; k++) {
        // The cell follows from the position in country_codes(), so reordering that list moves the
        // flags. Index 15 lands in column 1, row 1, at (36, 24).
        int x = (k % 14) * CW, y = (k / 14) * CH;
        const std::string code = country_codes()[k];
        const char* alias = flag_file_code(code);
        std::string file;
        for (char ch : alias ? std::string(alias) : code) file.push_back(char(std::tolower(ch)));
        // Canvas has no default constructor, so this placeholder is made only for load_png to
        // replace.
        Canvas flag(1, 1);
        // A flag may be at most 17 x 12 before doubling. A larger one, or one that cannot be
        // loaded, falls back to a drawn cell and is not counted.
        if (code != "LAN" && load_png(flag_dir + "/" + file + ".png", flag) &&
            2 * flag.w <= CW - 2 && 2 * flag.h <= CH) {
            // Centres the doubled flag: one of 16 x 11 becomes 32 x 22 and is offset by 2 and 1.
            atlas.blit_scaled(flag, x + (CW - 2 * flag.w) / 2, y + (CH - 2 * flag.h) / 2, 2);
            drawn++;
        } else {
            drawn_cell(atlas, x, y, code);
        }
    }
    // A wrong folder would otherwise yield an atlas made almost entirely of lettered cells.
    if (drawn < 200) log_fatal("only %d flag images found in %s", drawn, flag_dir.c_str());
    // The neutral flag for codes outside the table, at (0, 0.9375).
    int nx = 0, ny = S * 15 / 16;
    // This cell starts at y = 480, which is row 20 of the grid, so the table must stay within 280
    // codes; index 280 would be painted over here.
    atlas.fill_in(shape_rect(nx + 2, ny + 1, nx + 34, ny + 23), rgba(0x9A9EA6), nx, ny, nx + 36,
                  ny + 24);
    atlas.fill_in(shape_rect(nx + 3, ny + 2, nx + 33, ny + 22), rgba(0xE4E6EA), nx, ny, nx + 36,
                  ny + 24);
    draw_pixel_text(atlas, "?", nx + 18 - pixel_text_width("?", 2) / 2, ny + 7, 2, rgba(0x8A8E96));
    save("ui/flags.png", atlas);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <output folder> <flag image folder> <bold sans font>\n",
                argv[0]);
        return 2;
    }
    // Must be set before any drawing function runs, since they all write through save. The output
    // folder is created before the ui folder inside it.
    g_out = argv[1];
    file_dir_create(g_out);
    file_dir_create(g_out + "/ui");
    scope("semi.png", SCOPE_RIFLE);
    scope("smg.png", SCOPE_SMG);
    scope("shotgun.png", SCOPE_SHOTGUN);
    health_icon();
    block_icon();
    grenade_icon();
    rifle_ammo_icon();
    smg_ammo_icon();
    shotgun_ammo_icon();
    target_icon();
    indicator_icon();
    player_marker();
    medical_marker();
    intel_marker();
    command_marker();
    tracer_marker();
    {
        // A single opaque white pixel.
        Canvas white(1, 1);
        white.clear(WHITE);
        save("white.png", white);
    }
    // The font is the third argument and the flag folder the second, the reverse of the order in
    // which they are used here.
    splash(argv[3]);
    menu_background();
    ui_icons();
    flags_atlas(argv[2]);
    return 0;
}
