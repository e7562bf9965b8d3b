/*
 * Draws the 2D pass's text, images and rectangles through the font and texture modules, and keeps
 * a list of the texts drawn. The functions share g_texts, whose colour copies what hud_colour last
 * gave GL, so that recording, fills and restores can read it back. A frame opens with
 * hud_text_frame_begin, which supplies the height needed to flip y, and hud_text_frame_end
 * publishes the list that hud_texts returns.
 */
#include "hud/hud_draw.h"

#include "core/log.h"
#include "core/text.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/ui_glue.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// `building` collects the current frame while `last` stays readable until the frame ends. `logged`
// is the layout most recently written to the log.
struct TextRecord {
    std::vector<HudText> building, last;
    std::string logged;
    float height = 0;
    float colour[4] = {1, 1, 1, 1};
};
TextRecord g_texts;

// Clamps before scaling, so 0.5 becomes 128 and 1.7 becomes 255. Red lands in the high byte, the
// reverse of what hud_colour_packed takes.
uint32_t current_rgb() {
    auto c = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)); };
    const float* f = g_texts.colour;
    return c(f[0]) << 16 | c(f[1]) << 8 | c(f[2]);
}

void record(const char* text, float x, float y, float size) {
    HudText t;
    t.text = text;
    t.x = x;
    // Flips to a top-left origin: in a window 600 high, a text whose top is at y 580 is recorded
    // at 20.
    t.y = g_texts.height - y;
    t.w = font_text_width(text, size);
    t.h = font_selected() == FONT_TERMINAL ? size * 1.5f : size;
    t.colour = current_rgb();
    t.font = font_selected();
    g_texts.building.push_back(std::move(t));
}

} // namespace

const std::vector<HudText>& hud_texts() {
    return g_texts.last;
}

void hud_text_frame_begin(float window_height) {
    g_texts.building.clear();
    g_texts.height = window_height;
}

void hud_text_frame_end() {
    // Swapping hands over the finished list without copying it. The old list's storage is then
    // emptied and reused by the next frame.
    g_texts.last.swap(g_texts.building);
    g_texts.building.clear();
    if (!hud_ui_log_layout) return;
    std::string layout;
    for (const HudText& t : g_texts.last) {
        char line[200];
        snprintf(line, sizeof line, "hud text \"%s\" at %d %d %d %d colour %06X\n",
                 text_printable(t.text.substr(0, 100)).c_str(), int(std::lround(t.x)),
                 int(std::lround(t.y)), int(std::lround(t.w)), int(std::lround(t.h)), t.colour);
        layout += line;
    }
    // An unchanged layout is not logged again, so a static HUD does not write to the log on each
    // frame.
    if (layout == g_texts.logged) return;
    g_texts.logged = layout;
    log_info("hud frame");
    size_t start = 0;
    for (int n = 0; n < 200 && start < layout.size(); n++) {
        size_t end = layout.find('\n', start);
        log_info("%s", layout.substr(start, end - start).c_str());
        start = end + 1;
    }
}

void hud_colour(float r, float g, float b, float a) {
    g_texts.colour[0] = r, g_texts.colour[1] = g, g_texts.colour[2] = b, g_texts.colour[3] = a;
    glColor4f(r, g, b, a);
}

void hud_colour_packed(uint32_t rgb) {
    hud_colour(float(rgb & 255) / 255, float(rgb >> 8 & 255) / 255, float(rgb >> 16 & 255) / 255);
}

float hud_text_width(const char* text, float size) {
    return font_text_width(text, size);
}

void hud_text(const char* text, float x, float y, float size) {
    if (!text) return;
    record(text, x, y, size);
    font_render(text, x, y, size);
}

void hud_text_shadowed(const char* text, float x, float y, float size) {
    if (!text) return;
    const float* c = g_texts.colour;
    // Copied by value, because `c` points at the live colour.
    float keep[4] = {c[0], c[1], c[2], c[3]};
    float offset = std::max(1.0f, std::round(size / 12));
    // Goes to GL and the font directly, so neither the record nor the stored colour sees the
    // shadow. The offset is a twelfth of the size, at least one pixel: size 30 gives 3.
    glColor4f(0, 0, 0, 0.85f * keep[3]);
    font_render(text, x + offset, y - offset, size);
    hud_colour(keep[0], keep[1], keep[2], keep[3]);
    hud_text(text, x, y, size);
}

float hud_text_height(float size) {
    return font_selected() == FONT_TERMINAL ? size * 1.5f : size;
}

// Call it before drawing the text, or the box covers it. The previous colour is put back
// afterwards.
void hud_text_backing(const char* text, float x, float y, float size, float pad) {
    if (!text) return;
    const float* c = g_texts.colour;
    float keep[4] = {c[0], c[1], c[2], c[3]};
    hud_colour(0, 0, 0, 0.55f);
    float w = hud_text_width(text, size), h = hud_text_height(size);
    hud_fill(x - pad, y + pad, w + 2 * pad, h + 2 * pad);
    hud_colour(keep[0], keep[1], keep[2], keep[3]);
}

void hud_text_centred(const char* text, float x, float y, float size) {
    hud_text(text, x - hud_text_width(text, size) / 2, y, size);
}

void hud_text_right(const char* text, float x, float y, float size) {
    hud_text(text, x - hud_text_width(text, size), y, size);
}

bool hud_texture_ok(const Texture& t) {
    return t.id != 0 && t.width > 0 && t.height > 0;
}

void hud_image(const Texture& t, float x, float y, float w, float h) {
    if (!hud_texture_ok(t)) return;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, t.id);
    texture_draw_rect(x, y, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void hud_image_rotated(const Texture& t, float x, float y, float w, float h, float angle) {
    if (!hud_texture_ok(t)) return;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, t.id);
    texture_draw_rotated(x, y, w, h, angle);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void hud_fill(float x, float y, float w, float h) {
    // Written as negations so that NaN sizes are rejected along with zero and negative ones.
    if (!(w > 0) || !(h > 0)) return;
    glDisable(GL_TEXTURE_2D);
    // Relies on the alpha stored by hud_colour; one set with glColor4f alone would not turn
    // blending on.
    bool blend = g_texts.colour[3] < 1;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    texture_draw_rect(x, y, w, h);
    if (blend) glDisable(GL_BLEND);
}
