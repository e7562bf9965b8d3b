/*
 * Rasterises images in memory as premultiplied float pixels and encodes them as PNG. A shape is a
 * predicate over continuous pixel coordinates; the fill routines count how many sub-samples it
 * accepts and hand that fraction to blend, which composites a straight-alpha colour over the
 * pixel. Text takes the same route into blend, from glyph bitmaps made by stb_truetype or from a
 * built-in bitmap font. Colours are premultiplied on the way in and divided out again in rgba8,
 * just before lodepng encodes them. Parsed fonts stay in a process-wide cache shared by measuring
 * and drawing.
 */
#include "canvas.h"

#include "core/file.h"

#include <lodepng.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <map>

// Takes a packed 0xRRGGBB value; bits above the low 24 are ignored and alpha comes separately. For
// 0x5FB4E8, red is 0x5F = 95, so 95 / 255 = 0.373.
Rgba rgba(uint32_t rgb, float a) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, a};
}

// Linear in all four channels, alpha included. t is not clamped: 0 gives x, 1 gives y, and values
// outside that range extrapolate.
Rgba rgba_mix(Rgba x, Rgba y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

Canvas::Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height) {
    clear({0, 0, 0, 0});
}

// Replaces every pixel instead of compositing. The argument has straight alpha, so it is
// premultiplied once here before being stored.
void Canvas::clear(Rgba c) {
    Rgba p{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    std::fill(px.begin(), px.end(), p);
}

// Source-over compositing of a straight-alpha colour onto premultiplied storage. White at alpha
// 0.5 over a transparent pixel stores 0.5 in all four channels. Pixels outside the canvas are
// skipped, so callers may draw partly off the edge.
void Canvas::blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0) return;
    float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    Rgba& d = at(x, y);
    d.r = c.r * a + d.r * (1 - a);
    d.g = c.g * a + d.g * (1 - a);
    d.b = c.b * a + d.b * (1 - a);
    d.a = a + d.a * (1 - a);
}

void Canvas::fill(const std::function<bool(float, float)>& inside, Rgba c) {
    fill_in(inside, c, 0, 0, float(w), float(h));
}

void Canvas::fill_in(const std::function<bool(float, float)>& inside, Rgba c, float fx0, float fy0,
                     float fx1, float fy1) {
    // The box is widened to whole pixels and then clipped, with x1 and y1 exclusive: a span of 4.2
    // to 7.5 visits columns 4 to 7.
    int x0 = std::max(0, int(std::floor(fx0))), y0 = std::max(0, int(std::floor(fy0)));
    int x1 = std::min(w, int(std::ceil(fx1))), y1 = std::min(h, int(std::ceil(fy1)));
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            // Counts hits on a 4 x 4 grid at offsets 0.125, 0.375, 0.625 and 0.875 within the
            // pixel. The predicate's bool adds 0 or 1, so n ends between 0 and 16, and 8 hits give
            // half coverage.
            int n = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    n += inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f);
            if (n) blend(x, y, c, n / 16.0f);
        }
}

// Goes through blend at full coverage, so a colour with alpha below 1 lets the existing pixel show
// through.
void Canvas::shade(const std::function<Rgba(float, float)>& colour) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) blend(x, y, colour(x + 0.5f, y + 0.5f), 1.0f);
}

// Adds the source channels without multiplying by alpha, because canvas pixels are already
// premultiplied; going through blend would apply alpha twice. Target pixels outside this canvas
// are skipped.
void Canvas::blit_scaled(const Canvas& o, int x0, int y0, int f) {
    for (int y = 0; y < o.h * f; y++)
        for (int x = 0; x < o.w * f; x++) {
            int tx = x0 + x, ty = y0 + y;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
            // Integer division repeats each source pixel f times in both directions: with f = 2,
            // columns 0 and 1 both read source column 0.
            const Rgba& s = o.at(x / f, y / f);
            Rgba& d = at(tx, ty);
            d.r = s.r + d.r * (1 - s.a);
            d.g = s.g + d.g * (1 - s.a);
            d.b = s.b + d.b * (1 - s.a);
            d.a = s.a + d.a * (1 - s.a);
        }
}

std::vector<uint8_t> Canvas::rgba8() const {
    std::vector<uint8_t> out(px.size() * 4);
    for (size_t i = 0; i < px.size(); i++) {
        const Rgba& p = px[i];
        float a = std::clamp(p.a, 0.0f, 1.0f);
        // Undoes the premultiplication. A stored 0.25 at alpha 0.5 becomes 0.5 and is written as
        // 128; at zero alpha the colour is written as 0 to avoid dividing by zero.
        auto ch = [&](float v) {
            float s = a > 0 ? v / a : 0;
            return uint8_t(std::lround(std::clamp(s, 0.0f, 1.0f) * 255));
        };
        out[i * 4 + 0] = ch(p.r);
        out[i * 4 + 1] = ch(p.g);
        out[i * 4 + 2] = ch(p.b);
        out[i * 4 + 3] = uint8_t(std::lround(a * 255));
    }
    return out;
}

std::function<bool(float, float)> shape_circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// Compares squared distances, which spares a square root for every sub-sample.
std::function<bool(float, float)> shape_ring(float cx, float cy, float r0, float r1) {
    return [=](float x, float y) {
        float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d >= r0 * r0 && d <= r1 * r1;
    };
}

std::function<bool(float, float)> shape_rect(float x0, float y0, float x1, float y1) {
    return [=](float x, float y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

// Measures from the nearest point of the rectangle inset by r, so only the corners are cut. For a
// 10 x 10 box with r = 2, point (1, 1) is 2 squared units from (2, 2) and stays in, while (0.2,
// 0.2) is 6.48 away, above 4, and falls out. r must be at most half of each side, as std::clamp
// needs ordered bounds.
std::function<bool(float, float)> shape_round_rect(float x0, float y0, float x1, float y1,
                                                   float r) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

// Even-odd test: each edge crossed by a ray towards +x flips the result, so the winding direction
// does not matter and doubly covered areas become holes. Starting j at the last point closes the
// outline. An empty list contains nothing.
std::function<bool(float, float)> shape_polygon(std::vector<std::pair<float, float>> pts) {
    return [pts = std::move(pts)](float x, float y) {
        bool in = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            auto [xi, yi] = pts[i];
            auto [xj, yj] = pts[j];
            // The first comparison is false for horizontal edges, so the division by yj - yi never
            // sees zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
}

// Clamping t to the segment gives round ends that reach width / 2 beyond both points. A
// zero-length segment becomes a disc of diameter width.
std::function<bool(float, float)> shape_line(float x0, float y0, float x1, float y1, float width) {
    return [=](float x, float y) {
        float ax = x1 - x0, ay = y1 - y0, px = x - x0, py = y - y0;
        float len2 = ax * ax + ay * ay;
        float t = len2 > 0 ? std::clamp((px * ax + py * ay) / len2, 0.0f, 1.0f) : 0;
        float dx = px - t * ax, dy = py - t * ay;
        return dx * dx + dy * dy <= width * width / 4;
    };
}

// Probes 16 directions, 22.5 degrees apart, at distance d and again at d / 2; the inner probes
// catch parts thinner than d that the outer ones step over. A point outside costs 33 calls of s,
// and a pixel takes 16 points, so large fills with a grown shape are slow.
std::function<bool(float, float)> shape_grow(std::function<bool(float, float)> s, float d) {
    return [s = std::move(s), d](float x, float y) {
        if (s(x, y)) return true;
        for (int i = 0; i < 16; i++) {
            float a = i * 3.14159265f / 8;
            if (s(x + std::cos(a) * d, y + std::sin(a) * d)) return true;
            if (s(x + std::cos(a) * d * 0.5f, y + std::sin(a) * d * 0.5f)) return true;
        }
        return false;
    };
}

std::function<bool(float, float)> shape_union(std::function<bool(float, float)> a,
                                              std::function<bool(float, float)> b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return a(x, y) || b(x, y); };
}

// Points exactly on the border of b are removed when b counts its border as inside, as the circle
// and rectangle shapes do.
std::function<bool(float, float)> shape_minus(std::function<bool(float, float)> a,
                                              std::function<bool(float, float)> b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return a(x, y) && !b(x, y); };
}

// The grown shape is painted first and the body over it, leaving only the rim visible. A
// translucent fill would let the outline colour show through the body.
void draw_outlined(Canvas& c, const std::function<bool(float, float)>& body, Rgba fill,
                   float outline, Rgba outline_colour) {
    if (outline > 0) c.fill(shape_grow(body, outline), outline_colour);
    c.fill(body, fill);
}

namespace {

// info keeps pointers into data, so data must stay alive and unmoved for as long as info is used.
struct Font {
    std::string data;
    stbtt_fontinfo info{};
    bool ok = false;
};

// A std::map never moves its nodes, so returned references and the pointers inside info survive
// later insertions. A font that fails to parse is cached too, with ok false, and is not retried.
Font& font(const std::string& path) {
    static std::map<std::string, Font> fonts;
    auto it = fonts.find(path);
    if (it != fonts.end()) return it->second;
    Font& f = fonts[path];
    f.data = file_load(path);
    f.ok = stbtt_InitFont(&f.info, reinterpret_cast<const unsigned char*>(f.data.data()), 0);
    return f;
}

} // namespace

// Sums the same advances and kerning as draw_text, so text centred with this width lands where
// expected; keep the two loops in step. Each char is passed as a codepoint, so text should be
// plain ASCII. An unusable font gives 0.
float text_width(const std::string& path, const std::string& text, float px) {
    Font& f = font(path);
    if (!f.ok) return 0;
    float s = stbtt_ScaleForPixelHeight(&f.info, px), w = 0;
    for (size_t i = 0; i < text.size(); i++) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&f.info, text[i], &adv, &lsb);
        w += adv * s;
        if (i + 1 < text.size())
            w += s * stbtt_GetCodepointKernAdvance(&f.info, text[i], text[i + 1]);
    }
    return w;
}

// x is the pen start and baseline the line the letters stand on, not the top of the text. Draws
// nothing if the font could not be parsed.
void draw_text(Canvas& c, const std::string& path, const std::string& text, float px, float x,
               float baseline, Rgba colour) {
    Font& f = font(path);
    if (!f.ok) return;
    float s = stbtt_ScaleForPixelHeight(&f.info, px), pen = x;
    for (size_t i = 0; i < text.size(); i++) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&f.info, text[i], &adv, &lsb);
        // The fraction of the pen position is rendered into the glyph and the whole part places
        // it, so spacing does not jump to full pixels. The baseline is rounded, so there is no
        // such precision vertically.
        float sub = pen - std::floor(pen);
        int w, h, xo, yo;
        unsigned char* bmp =
            stbtt_GetCodepointBitmapSubpixel(&f.info, s, s, sub, 0, text[i], &w, &h, &xo, &yo);
        // xo and yo lead from the pen to the bitmap's top-left corner. A space has an empty
        // bitmap, so nothing is drawn, but the pen still advances.
        for (int yy = 0; yy < h; yy++)
            for (int xx = 0; xx < w; xx++)
                c.blend(int(std::floor(pen)) + xo + xx, int(std::lround(baseline)) + yo + yy,
                        colour, bmp[yy * w + xx] / 255.0f);
        // The bitmap was allocated by stb_truetype and must go back through its own release
        // function.
        stbtt_FreeBitmap(bmp, nullptr);
        pen += adv * s;
        if (i + 1 < text.size())
            pen += s * stbtt_GetCodepointKernAdvance(&f.info, text[i], text[i + 1]);
    }
}

namespace {

// Rows of 3 bits, top first.
const char* pixel_glyph(char ch) {
    // Rows may be zero bytes, so the result must be read as five indexed bytes and not as a C
    // string. Lower-case letters and other characters not listed get the blank glyph.
    switch (ch) {
    case 'A':
        return "\x2\x5\x7\x5\x5";
    case 'B':
        return "\x6\x5\x6\x5\x6";
    case 'C':
        return "\x3\x4\x4\x4\x3";
    case 'D':
        return "\x6\x5\x5\x5\x6";
    case 'E':
        return "\x7\x4\x6\x4\x7";
    case 'F':
        return "\x7\x4\x6\x4\x4";
    case 'G':
        return "\x3\x4\x5\x5\x3";
    case 'H':
        return "\x5\x5\x7\x5\x5";
    case 'I':
        return "\x7\x2\x2\x2\x7";
    case 'J':
        return "\x1\x1\x1\x5\x2";
    case 'K':
        return "\x5\x5\x6\x5\x5";
    case 'L':
        return "\x4\x4\x4\x4\x7";
    case 'M':
        return "\x5\x7\x7\x5\x5";
    case 'N':
        return "\x6\x5\x5\x5\x5";
    case 'O':
        return "\x2\x5\x5\x5\x2";
    case 'P':
        return "\x6\x5\x6\x4\x4";
    case 'Q':
        return "\x2\x5\x5\x6\x3";
    case 'R':
        return "\x6\x5\x6\x5\x5";
    case 'S':
        return "\x3\x4\x2\x1\x6";
    case 'T':
        return "\x7\x2\x2\x2\x2";
    case 'U':
        return "\x5\x5\x5\x5\x7";
    case 'V':
        return "\x5\x5\x5\x5\x2";
    case 'W':
        return "\x5\x5\x7\x7\x5";
    case 'X':
        return "\x5\x5\x2\x5\x5";
    case 'Y':
        return "\x5\x5\x2\x2\x2";
    case 'Z':
        return "\x7\x1\x2\x4\x7";
    case '0':
        return "\x7\x5\x5\x5\x7";
    case '1':
        return "\x2\x6\x2\x2\x7";
    case '2':
        return "\x6\x1\x2\x4\x7";
    case '3':
        return "\x6\x1\x2\x1\x6";
    case '4':
        return "\x5\x5\x7\x1\x1";
    case '5':
        return "\x7\x4\x6\x1\x6";
    case '6':
        return "\x3\x4\x7\x5\x7";
    case '7':
        return "\x7\x1\x2\x2\x2";
    case '8':
        return "\x7\x5\x7\x5\x7";
    case '9':
        return "\x7\x5\x7\x1\x6";
    case '?':
        return "\x6\x1\x2\x0\x2";
    default:
        return "\x0\x0\x0\x0\x0";
    }
}

} // namespace

// Each character takes 4 columns, 3 plus a gap, and the gap after the last one is dropped: "LAN"
// at scale 2 is 3 * 4 * 2 - 2 = 22.
int pixel_text_width(const std::string& text, int scale) {
    return text.empty() ? 0 : int(text.size()) * 4 * scale - scale;
}

void draw_pixel_text(Canvas& c, const std::string& text, int x, int y, int scale, Rgba colour) {
    for (size_t i = 0; i < text.size(); i++) {
        const char* g = pixel_glyph(text[i]);
        // 4 >> col tests the highest of the three bits first, which is the leftmost column.
        for (int row = 0; row < 5; row++)
            for (int col = 0; col < 3; col++)
                if (g[row] & (4 >> col))
                    for (int sy = 0; sy < scale; sy++)
                        for (int sx = 0; sx < scale; sx++)
                            c.blend(x + int(i) * 4 * scale + col * scale + sx, y + row * scale + sy,
                                    colour, 1.0f);
    }
}

// lodepng returns 0 on success, so a non-zero code is the failure. False can mean either that
// encoding or that writing failed.
bool png_write(const std::string& path, const Canvas& c) {
    std::vector<uint8_t> pixels = c.rgba8();
    std::vector<unsigned char> png;
    if (lodepng::encode(png, pixels, unsigned(c.w), unsigned(c.h))) return false;
    return file_write(path, std::span<const uint8_t>(png.data(), png.size()));
}
