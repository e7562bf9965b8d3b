// A small RGBA canvas with anti-aliased shape filling, for the generated images.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
    float r, g, b, a;
};

Rgba rgba(uint32_t rgb, float a = 1.0f);
Rgba rgba_mix(Rgba x, Rgba y, float t);

struct Canvas {
    int w = 0, h = 0;
    std::vector<Rgba> px; // premultiplied alpha, rows top first

    Canvas(int width, int height);
    Rgba& at(int x, int y) { return px[size_t(y) * w + x]; }
    const Rgba& at(int x, int y) const { return px[size_t(y) * w + x]; }
    // Composites colour over the pixel with the given coverage (0..1).
    void blend(int x, int y, Rgba c, float coverage);
    void clear(Rgba c);
    // Fills every pixel by the fraction of its 4 x 4 sub-samples inside the shape.
    // Coordinates are continuous pixels: (0, 0) is the top-left corner of the image.
    void fill(const std::function<bool(float, float)>& inside, Rgba c);
    // The same, limited to the pixels of a box (clipped to the image).
    void fill_in(const std::function<bool(float, float)>& inside, Rgba c, float x0, float y0,
                 float x1, float y1);
    // Per-pixel colour from a function of the pixel centre (opaque paint).
    void shade(const std::function<Rgba(float, float)>& colour);
    // Draws other at (x, y) with nearest scaling by an integer factor.
    void blit_scaled(const Canvas& other, int x, int y, int factor);
    // 8-bit RGBA, straight alpha, for the encoder.
    std::vector<uint8_t> rgba8() const;
};

// Shapes for Canvas::fill.
std::function<bool(float, float)> shape_circle(float cx, float cy, float r);
std::function<bool(float, float)> shape_ring(float cx, float cy, float r0, float r1);
std::function<bool(float, float)> shape_rect(float x0, float y0, float x1, float y1);
std::function<bool(float, float)> shape_round_rect(float x0, float y0, float x1, float y1, float r);
std::function<bool(float, float)> shape_polygon(std::vector<std::pair<float, float>> pts);
std::function<bool(float, float)> shape_line(float x0, float y0, float x1, float y1, float width);
// Points within d of the shape (approximated by sampling around each point).
std::function<bool(float, float)> shape_grow(std::function<bool(float, float)> s, float d);
std::function<bool(float, float)> shape_union(std::function<bool(float, float)> a,
                                              std::function<bool(float, float)> b);
std::function<bool(float, float)> shape_minus(std::function<bool(float, float)> a,
                                              std::function<bool(float, float)> b);

// An icon in the common style: a dark outline of the given width under a light body.
void draw_outlined(Canvas& c, const std::function<bool(float, float)>& body, Rgba fill,
                   float outline, Rgba outline_colour = {0.08f, 0.08f, 0.09f, 0.85f});

// TrueType text (loaded once per path). Returns the advance width in pixels.
float text_width(const std::string& font_path, const std::string& text, float px);
void draw_text(Canvas& c, const std::string& font_path, const std::string& text, float px, float x,
               float baseline, Rgba colour);

// A 3 x 5 pixel font for short codes (A-Z, 0-9, '?').
void draw_pixel_text(Canvas& c, const std::string& text, int x, int y, int scale, Rgba colour);
int pixel_text_width(const std::string& text, int scale);

bool png_write(const std::string& path, const Canvas& c);
