/*
 * Turns a string into textured triangles or a width. font_find picks the glyph atlas for the
 * selected type and size, baking and caching it on first use; measuring and drawing then step a
 * pen through the same baked quads, so their advances agree. Drawing fills vertex arrays in the
 * one shared state and hands them to the GL a batch at a time. font_init must run first because
 * baking reads the file bytes it stores, and an atlas obtained before font_cache_clear must not be
 * drawn after it, since its texture is deleted.
 */
#include "gfx/font.h"

#include "config/settings.h"
#include "core/file.h"
#include "core/hashtable.h"
#include "core/log.h"
#include "core/paths.h"

#include <GL/glew.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The glyph array is passed to stb_truetype by cast, so size and field positions must stay
// identical to its own struct.
static_assert(sizeof(FontGlyph) == sizeof(stbtt_bakedchar));
static_assert(offsetof(FontGlyph, xadvance) == offsetof(stbtt_bakedchar, xadvance));

namespace {

struct FontKey {
    int type;
    float size;
};
// Padding would hold arbitrary bytes and make equal keys differ; 4 + 4 bytes leave none.
static_assert(sizeof(FontKey) == 8, "keys are compared byte for byte");

struct FontState {
    std::string files[2];
    int type = FONT_FIXEDSYS;
    HashTable<FontKey, FontAtlas> atlases{8};
    // 2 × 16-bit values a vertex, 6 vertices a glyph.
    int16_t positions[FONT_BATCH_GLYPHS * 12];
    // Atlas coordinates times 8192, two to a vertex, parallel to positions.
    int16_t texcoords[FONT_BATCH_GLYPHS * 12];
    int last_batches = 0;
};

FontState& state() {
    static FontState* s = new FontState(); // lives until exit, like the atlases
    return *s;
}

const stbtt_bakedchar* baked(const FontAtlas& a) {
    return reinterpret_cast<const stbtt_bakedchar*>(a.glyphs);
}

bool drawn(unsigned char c) {
    return c >= FONT_FIRST_CHAR && c <= FONT_LAST_DRAWN;
}

// Converting an out-of-range float to a 16-bit integer is undefined, hence the clamp. Fractions
// are cut toward zero: 12.9 becomes 12.
int16_t to_short(float v) {
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

// Atlases stay within 4096 × 4096 (16 MB) even where the GL takes larger textures.
int max_atlas_side() {
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // The lower bound equals the starting side in bake, so its loop can always reach the limit.
    return std::clamp<int>(max, 64, FONT_ATLAS_MAX);
}

// Bakes the font into growing atlases until every glyph fits or the limit is reached.
bool bake(const std::string& file, float size, int type, FontAtlas* out) {
    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    stbtt_fontinfo info;
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (file.size() < 12 || offset < 0 || !stbtt_InitFont(&info, data, offset)) return false;
    // A glyph wider or taller than a row of the atlas breaks the baker, so such atlases
    // are skipped.
    int bx0, by0, bx1, by1;
    stbtt_GetFontBoundingBox(&info, &bx0, &by0, &bx1, &by1);
    float scale = stbtt_ScaleForPixelHeight(&info, size);
    // The 3 spare pixels cover outward rounding to whole pixels and the gaps the baker keeps
    // around glyphs.
    int glyph_w = int(std::ceil((bx1 - bx0) * scale)) + 3;
    int glyph_h = int(std::ceil((by1 - by0) * scale)) + 3;

    const int max = max_atlas_side();
    int w = 64, h = 64;
    std::vector<unsigned char> pixels;
    bool complete = false;
    for (;;) {
        // Each attempt starts from zeroed records. A glyph that does not fit at the limit thus
        // keeps an empty rectangle and no advance, so it draws nothing and leaves the pen in
        // place.
        std::memset(out->glyphs, 0, sizeof out->glyphs);
        if (glyph_w < w && glyph_h < h) {
            try {
                pixels.assign(size_t(w) * size_t(h), 0);
            } catch (const std::bad_alloc&) {
                CW_ALLOC_FAILED();
            }
            int r =
                stbtt_BakeFontBitmap(data, offset, size, pixels.data(), w, h, FONT_FIRST_CHAR,
                                     FONT_GLYPHS, reinterpret_cast<stbtt_bakedchar*>(out->glyphs));
            // The baker returns a positive row number when all glyphs fitted, and zero or a
            // negative count otherwise.
            complete = r > 0;
        }
        // Any atlas that fits is taken; at the limit, what fitted is kept.
        if (complete || (w >= max && h >= max)) break;
        // The sides double in turn, height first: 64 × 64, 64 × 128, 128 × 128, and so on, each
        // capped at max.
        if (w < h)
            w = std::min(2 * w, max);
        else
            h = std::min(2 * h, max);
    }
    // If the glyph box was too large even for the last atlas, nothing was baked and pixels is
    // empty, yet the upload below reads w × h bytes.
    if (pixels.size() != size_t(w) * size_t(h)) pixels.assign(size_t(w) * size_t(h), 0);
    log_info("font texsize: %i:%ipx [size %f] type: %i", w, h, size, type);
    out->width = w;
    out->height = h;
    out->complete = complete;
    glGenTextures(1, &out->texture);
    glBindTexture(GL_TEXTURE_2D, out->texture);
    // Rows are packed without padding, which the default alignment of 4 would assume for widths
    // not divisible by 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The default filter expects mipmaps; without them the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void draw_batch(const FontAtlas& atlas, int glyphs) {
    if (glyphs <= 0) return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Undoes the scaling of the 16-bit texture coordinates: a stored 4096 becomes 0.5.
    glScalef(1.0f / 8192.0f, 1.0f / 8192.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    FontState& s = state();
    glVertexPointer(2, GL_SHORT, 0, s.positions);
    glTexCoordPointer(2, GL_SHORT, 0, s.texcoords);
    glDrawArrays(GL_TRIANGLES, 0, glyphs * 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    // Left in place, the scale would shrink the texture coordinates of whatever is drawn next.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    s.last_batches++;
}

} // namespace

void font_init() {
    FontState& s = state();
    s.files[FONT_FIXEDSYS] = file_load(asset_path("fonts/Fixedsys.ttf"));
    s.files[FONT_TERMINAL] = file_load(asset_path("fonts/Terminal.ttf"));
    s.type = FONT_FIXEDSYS;
}

// The records hold the texture names, so the textures go before the table is emptied. The font
// files stay loaded and later calls bake again.
void font_cache_clear() {
    FontState& s = state();
    s.atlases.foreach ([](const FontKey&, const FontAtlas& a) {
        if (a.texture) glDeleteTextures(1, &a.texture);
    });
    s.atlases.clear();
}

size_t font_cache_size() {
    return state().atlases.size();
}

// Stored unchecked; font_find rejects unknown types before using the value as an index.
void font_select(int type) {
    state().type = type;
}

int font_selected() {
    return state().type;
}

const FontAtlas* font_find(float size) {
    FontState& s = state();
    // Scaled before the limit check and the key: Terminal at 700 asks for 1050 and is refused,
    // while Fixedsys at 700 is baked.
    if (s.type == FONT_TERMINAL) size *= 1.5f;
    if (s.type != FONT_FIXEDSYS && s.type != FONT_TERMINAL) return nullptr;
    if (!std::isfinite(size) || size <= 0 || size > FONT_SIZE_MAX) return nullptr;
    FontKey key{s.type, size};
    if (const FontAtlas* a = s.atlases.get(key)) return a;
    FontAtlas atlas{};
    // A failure is not cached, so the next call with this size tries again.
    if (!bake(s.files[s.type], size, s.type, &atlas)) return nullptr;
    const FontAtlas* stored = s.atlases.put(key, atlas);
    if (!stored) CW_ALLOC_FAILED();
    return stored;
}

float font_text_width_n(const char* text, size_t len, float size) {
    const FontAtlas* a = font_find(size);
    if (!a || !text) return 0;
    float widest = 0, pen = 0, y = 0;
    for (size_t i = 0; i < len && text[i]; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            widest = std::max(widest, pen);
            pen = 0;
        } else if (drawn(c)) {
            stbtt_aligned_quad q;
            // Called for its advance of pen; the quad is discarded.
            stbtt_GetBakedQuad(baked(*a), a->width, a->height, c - FONT_FIRST_CHAR, &pen, &y, &q,
                               1);
        }
    }
    return std::max(widest, pen) + size * 0.125f;
}

float font_text_width(const char* text, float size) {
    return font_text_width_n(text, text ? strlen(text) : 0, size);
}

void font_render(const char* text, float x, float y, float size) {
    FontState& s = state();
    // Reset before the early return, so a call that draws nothing reports 0 batches.
    s.last_batches = 0;
    const FontAtlas* a = font_find(size);
    if (!a || !text) return;
    float pen = x, pen_y = 0;
    float baseline = y - size * 0.75f;
    int glyphs = 0;
    for (const char* p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            pen = x;
            baseline -= size;
            continue;
        }
        if (!drawn(c)) continue;
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(baked(*a), a->width, a->height, c - FONT_FIRST_CHAR, &pen, &pen_y, &q,
                           1);
        // Flushing before the write keeps the index inside the arrays: 341 glyphs make one batch,
        // and the 342nd starts a second.
        if (glyphs == FONT_BATCH_GLYPHS) {
            draw_batch(*a, glyphs);
            glyphs = 0;
        }
        int16_t* v = s.positions + 12 * glyphs;
        int16_t* t = s.texcoords + 12 * glyphs;
        const int16_t x0 = to_short(q.x0), x1 = to_short(q.x1);
        // stb_truetype's y grows downward, so it is subtracted: with baseline 88, a y0 of -10 puts
        // the top at 98.
        const int16_t top = to_short(baseline - q.y0), bottom = to_short(baseline - q.y1);
        const int16_t s0 = to_short(q.s0 * 8192), s1 = to_short(q.s1 * 8192);
        const int16_t t0 = to_short(q.t0 * 8192), t1 = to_short(q.t1 * 8192);
        // Two triangles share the diagonal from bottom left to top right; uvs must list its
        // corners in the same order.
        const int16_t verts[12] = {x0, bottom, x1, bottom, x1, top, x0, bottom, x1, top, x0, top};
        const int16_t uvs[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
        std::memcpy(v, verts, sizeof verts);
        std::memcpy(t, uvs, sizeof uvs);
        glyphs++;
    }
    draw_batch(*a, glyphs);
}

int font_last_batches() {
    return state().last_batches;
}

int ui_text_height() {
    // A height of 600 gives 16, and 1080 gives 28.8, rounded to 29.
    return int(std::lround(settings.yres / 600.0 * 16.0));
}

int ui_text_width(const char* text, int len) {
    if (!text) return 0;
    size_t n = len > 0 ? size_t(len) : strlen(text);
    // Measured in whichever type is selected at the time.
    return int(std::ceil(font_text_width_n(text, n, float(ui_text_height()))));
}
