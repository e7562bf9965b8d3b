/*
 * Loads, generates and draws the 2D textures. Pixels come from a PNG, a computed pattern or the
 * caller, are resampled to a size the driver accepts, and are then sent to GL by upload; the
 * record keeps its copy of them. The size and resampling helpers make no GL calls, so the limits
 * are passed in. texture_init needs a current context with GLEW loaded, and texture_release_all
 * frees what it made. The drawing functions share draw_quad and take y as growing upwards.
 */
#include "gfx/texture.h"

#include "core/file.h"
#include "core/log.h"
#include "core/paths.h"
#include "image/png.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

Textures textures;

namespace {

// Falls back to 64 when the query yields nothing.
int gl_max_texture_size() {
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    return max > 0 ? max : 64;
}

bool gl_non_power_of_two() {
    return GLEW_ARB_texture_non_power_of_two;
}

// Reuses an existing GL name, so uploading again replaces the image in place. Null pixels reserve
// storage with undefined content.
void upload(Texture* t, const uint8_t* pixels) {
    if (!t->id) glGenTextures(1, &t->id);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels);
    // Without mipmaps, GL's default minifying filter would leave the texture incomplete. Setting
    // it on each upload also undoes texture_filter_linear, which therefore has to be called
    // afterwards.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Expands four corners into two triangles. The arrays live on the stack, which is enough because
// glDrawArrays reads client memory before it returns; no array buffer may be bound here.
void draw_quad(const float corners[8], const float uv[8]) {
    // (top-left, bottom-left, bottom-right) and (top-left, bottom-right, top-right).
    static constexpr int ORDER[6] = {0, 1, 2, 0, 2, 3};
    float v[12], t[12];
    for (int i = 0; i < 6; i++) {
        v[2 * i] = corners[2 * ORDER[i]];
        v[2 * i + 1] = corners[2 * ORDER[i] + 1];
        t[2 * i] = uv[2 * ORDER[i]];
        t[2 * i + 1] = uv[2 * ORDER[i] + 1];
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, t);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Same corner order as draw_quad; v = 0 is the first image row and lands at the top.
constexpr float FULL_UV[8] = {0, 0, 0, 1, 1, 1, 1, 0};

// The member pointer ties a file to its field in textures, so loading and releasing walk the same
// table.
struct ImageFile {
    Texture Textures::*texture;
    const char* path;
    bool linear;
};

constexpr ImageFile IMAGES[] = {
    {&Textures::splash, "png/splash.png", false},
    {&Textures::health, "png/health.png", false},
    {&Textures::block, "png/block.png", false},
    {&Textures::grenade, "png/grenade.png", false},
    {&Textures::semiammo, "png/semiammo.png", false},
    {&Textures::smgammo, "png/smgammo.png", false},
    {&Textures::shotgunammo, "png/shotgunammo.png", false},
    {&Textures::semi, "png/semi.png", false},
    {&Textures::smg, "png/smg.png", false},
    {&Textures::shotgun, "png/shotgun.png", false},
    {&Textures::white, "png/white.png", false},
    {&Textures::target, "png/target.png", false},
    {&Textures::indicator, "png/indicator.png", false},
    {&Textures::player, "png/player.png", false},
    {&Textures::medical, "png/medical.png", false},
    {&Textures::intel, "png/intel.png", false},
    {&Textures::command, "png/command.png", false},
    {&Textures::tracer, "png/tracer.png", false},
    {&Textures::ui_wait, "png/ui/wait.png", true},
    {&Textures::ui_join, "png/ui/join.png", false},
    {&Textures::ui_reload, "png/ui/reload.png", false},
    {&Textures::ui_bg, "png/ui/bg.png", false},
    {&Textures::ui_input, "png/ui/input.png", false},
    {&Textures::ui_box_empty, "png/ui/box_empty.png", false},
    {&Textures::ui_box_check, "png/ui/box_check.png", false},
    {&Textures::ui_collapsed, "png/ui/collapsed.png", false},
    {&Textures::ui_expanded, "png/ui/expanded.png", false},
    {&Textures::ui_flags, "png/ui/flags.png", true},
    {&Textures::ui_alert, "png/ui/alert.png", true},
};

} // namespace

// ---- Pure helpers -------------------------------------------------------------------------

TextureSize texture_fit_size(int w, int h, int limit, bool non_power_of_two) {
    // Each side is limited on its own: 4096×1024 under a limit of 2048 becomes 2048×1024, so the
    // proportions can change.
    if (non_power_of_two) {
        if (w <= limit && h <= limit) return {w, h};
        return {std::min(limit, w), std::min(limit, h)};
    }
    // Rounds up, then limits: 300 becomes 512, or 256 under a limit of 256. The 1 << 30 bound
    // keeps the shift from overflowing an int.
    auto pow2 = [limit](int side) {
        int p = 1;
        while (p < side && p < (1 << 30)) p <<= 1;
        return std::min(limit, p);
    };
    return {pow2(w), pow2(h)};
}

std::vector<uint8_t> texture_resample(std::span<const uint8_t> p, int w, int h, int nw, int nh) {
    std::vector<uint8_t> out;
    if (w <= 0 || h <= 0 || nw <= 0 || nh <= 0 || p.size() < size_t(w) * size_t(h) * 4) return out;
    out.resize(size_t(nw) * size_t(nh) * 4);
    for (int j = 0; j < nh; j++) {
        float sy = float(j) / float(nh) * float(h);
        // The clamp covers float rounding that could reach h.
        int y0 = std::min(int(sy), h - 1);
        int y1 = std::min(y0 + 1, h - 1); // the bottom row repeats
        float fy = sy - float(y0);
        for (int i = 0; i < nw; i++) {
            float sx = float(i) / float(nw) * float(w);
            int x0 = std::min(int(sx), w - 1);
            int x1 = std::min(x0 + 1, w - 1); // the right column repeats
            float fx = sx - float(x0);
            const uint8_t* a = &p[(size_t(y0) * w + x0) * 4];
            const uint8_t* b = &p[(size_t(y0) * w + x1) * 4];
            const uint8_t* c = &p[(size_t(y1) * w + x0) * 4];
            const uint8_t* d = &p[(size_t(y1) * w + x1) * 4];
            uint8_t* o = &out[(size_t(j) * nw + i) * 4];
            for (int k = 0; k < 4; k++)
                o[k] = uint8_t(a[k] * (1 - fy) * (1 - fx) + b[k] * (1 - fy) * fx +
                               c[k] * fy * (1 - fx) + d[k] * fy * fx);
        }
    }
    return out;
}

// The outputs are written on failure too, so only the return value tells whether they hold an
// image.
bool texture_decode_png(std::span<const uint8_t> bytes, std::vector<uint8_t>* pixels, int* w,
                        int* h, unsigned* error) {
    ImageRgba image;
    bool ok = image_png_decode(bytes, TEXTURE_DECODE_MAX_SIDE, &image, error);
    *pixels = std::move(image.pixels);
    *w = int(image.width);
    *h = int(image.height);
    return ok;
}

// Column c is the shade and row r the hue; both are clamped to 0..7. The result has no alpha,
// which the caller adds.
uint32_t palette_colour(int c, int r) {
    static constexpr int RED[8] = {15, 31, 31, 31, 0, 0, 0, 31};
    static constexpr int GREEN[8] = {15, 0, 15, 31, 31, 31, 0, 0};
    static constexpr int BLUE[8] = {15, 0, 0, 0, 0, 31, 31, 31};
    c = std::clamp(c, 0, 7);
    r = std::clamp(r, 0, 7);
    // Up to column 3 a channel brightens from its base and zero stays zero: 31 gives 31, 95, 159,
    // 223. From column 4 on, 31 is capped at 255 and the zero channels rise through 31, 95, 159,
    // 223, so the hue pales towards white.
    auto channel = [c](int b) {
        if (c <= 3) return b > 0 ? b + 2 * c * (b + 1) : 0;
        return b > 0 ? std::min(255, b + 2 * c * (b + 1)) : 64 * c - 225;
    };
    return uint32_t(channel(RED[r])) | uint32_t(channel(GREEN[r])) << 8 |
           uint32_t(channel(BLUE[r])) << 16;
}

Texture* texture_ammo(int weapon) {
    Texture* t[3] = {&textures.semiammo, &textures.smgammo, &textures.shotgunammo};
    return weapon >= 0 && weapon < 3 ? t[weapon] : nullptr;
}

Texture* texture_scope(int weapon) {
    Texture* t[3] = {&textures.semi, &textures.smg, &textures.shotgun};
    return weapon >= 0 && weapon < 3 ? t[weapon] : nullptr;
}

float texture_aspect(const Texture& t) {
    // 1 stands in for a texture without a size, which avoids dividing by zero.
    return t.width > 0 && t.height > 0 ? float(t.width) / float(t.height) : 1.0f;
}

// ---- GL side ------------------------------------------------------------------------------

void texture_resize_pow2(Texture* t, int min_limit) {
    // A texture with no client pixels, such as the minimap, keeps the size it was given.
    if (t->pixels.empty()) return;
    // min_limit can raise the limit: texture_create passes its longer side so that its picture is
    // not shrunk, while PNG loading passes 0 and follows the driver.
    int limit = std::max(gl_max_texture_size(), min_limit);
    TextureSize n = texture_fit_size(t->width, t->height, limit, gl_non_power_of_two());
    if (n.width == t->width && n.height == t->height) return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", t->width, t->height, n.width, n.height,
             limit);
    std::vector<uint8_t> resampled;
    try {
        resampled = texture_resample(t->pixels, t->width, t->height, n.width, n.height);
    } catch (const std::bad_alloc&) {
        CW_ALLOC_FAILED();
    }
    t->pixels = std::move(resampled);
    t->width = n.width;
    t->height = n.height;
}

// Replaces the content of t. On failure t is freed and left empty with id 0, so the caller can
// carry on without the picture.
bool texture_load_png(Texture* t, const std::string& path) {
    std::string bytes = file_load(path);
    unsigned error = 0;
    int w = 0, h = 0;
    bool ok = texture_decode_png(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        &t->pixels, &w, &h, &error);
    if (!ok) {
        log_warn("Could not load texture (%u): %s", error, image_png_error_text(error));
        texture_destroy(t);
        return false;
    }
    t->width = w;
    t->height = h;
    texture_resize_pow2(t, 0);
    upload(t, t->pixels.data());
    return true;
}

// pixels must hold w × h × 4 bytes and is copied. Null only reserves storage. Negative sides count
// as 0.
void texture_create(Texture* t, int w, int h, const uint8_t* pixels) {
    t->width = std::max(w, 0);
    t->height = std::max(h, 0);
    if (pixels)
        t->pixels.assign(pixels, pixels + size_t(t->width) * size_t(t->height) * 4);
    else
        t->pixels.clear();
    texture_resize_pow2(t, std::max(w, h));
    upload(t, t->pixels.empty() ? nullptr : t->pixels.data());
}

void texture_filter_linear(unsigned id) {
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Resetting the record clears the id, so a second call does no harm and the record can be loaded
// again.
void texture_destroy(Texture* t) {
    if (t->id) glDeleteTextures(1, &t->id);
    *t = Texture{};
}

void texture_init() {
    for (const ImageFile& f : IMAGES) {
        Texture* t = &(textures.*f.texture);
        texture_load_png(t, asset_path(f.path));
        // After loading, because upload sets nearest filtering.
        if (f.linear) texture_filter_linear(t->id);
    }

    // A grid of 8×8 cells, each 8 pixels wide with 6×6 filled; the rest stays transparent as a
    // gap. Column 2 of row 1 starts at pixel (16, 8).
    std::vector<uint8_t> palette(64 * 64 * 4, 0);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            uint32_t colour = palette_colour(c, r) | 0xFF000000u;
            for (int y = 0; y < 6; y++)
                for (int x = 0; x < 6; x++) {
                    uint8_t* p = &palette[((8 * r + y) * 64 + 8 * c + x) * 4];
                    // Lowest byte first gives the R, G, B, A order that upload expects.
                    for (int k = 0; k < 4; k++) p[k] = uint8_t(colour >> (8 * k));
                }
        }
    texture_create(&textures.colour_palette, 64, 64, palette.data());

    texture_create(&textures.minimap, 512, 512, nullptr);

    std::vector<uint8_t> radial;
    try {
        radial.resize(512 * 512 * 4);
    } catch (const std::bad_alloc&) {
        CW_ALLOC_FAILED();
    }
    for (int i = 0; i < 512; i++)
        for (int j = -256; j < 256; j++) {
            // Grey by distance from the centre: 0 there, 127 at 128 pixels, 255 from 256 pixels
            // on.
            float v = std::sqrt(float((i - 256) * (i - 256) + j * j)) / 512.0f * 2.0f * 255.0f;
            // Corners exceed 255, and converting such a float to uint8_t is undefined, hence the
            // test first.
            uint8_t c = v < 255.0f ? uint8_t(v) : 255;
            uint8_t* p = &radial[(size_t(i) * 512 + size_t(j + 256)) * 4];
            p[0] = p[1] = p[2] = c;
            p[3] = 255;
        }
    texture_create(&textures.radial, 512, 512, radial.data());
    texture_filter_linear(textures.radial.id);

    const uint8_t zero[4] = {0, 0, 0, 0};
    texture_create(&textures.blank, 1, 1, zero);
}

// The four generated textures are not in the table, so a new one has to be added here by hand.
void texture_release_all() {
    for (const ImageFile& f : IMAGES) texture_destroy(&(textures.*f.texture));
    texture_destroy(&textures.colour_palette);
    texture_destroy(&textures.minimap);
    texture_destroy(&textures.radial);
    texture_destroy(&textures.blank);
}

// (x, y) is the top left corner and the quad extends down to y - h; u, v, uw and vh select the
// part of the texture in 0..1 units. Blending and texturing are off afterwards, whatever they were
// before.
void texture_draw_region(const Texture* t, float x, float y, float w, float h, float u, float v,
                         float uw, float vh) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    const float corners[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
    const float uv[8] = {u, v, u, v + vh, u + uw, v + vh, u + uw, v};
    draw_quad(corners, uv);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Sets no state: the caller binds the texture and enables texturing and blending.
void texture_draw_rect(float x, float y, float w, float h) {
    const float corners[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
    draw_quad(corners, FULL_UV);
}

// Here (x, y) is the centre, not the top left corner, and the angle is in radians,
// counter-clockwise with y up. At a quarter turn the top left offset (-w/2, h/2) becomes (-h/2,
// -w/2), the bottom left of the turned picture.
void texture_draw_rotated(float x, float y, float w, float h, float angle) {
    const float offsets[8] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2, w / 2, h / 2};
    float c = std::cos(angle), s = std::sin(angle);
    float corners[8];
    for (int i = 0; i < 4; i++) {
        float ox = offsets[2 * i], oy = offsets[2 * i + 1];
        corners[2 * i] = x + ox * c - oy * s;
        corners[2 * i + 1] = y + ox * s + oy * c;
    }
    draw_quad(corners, FULL_UV);
}
