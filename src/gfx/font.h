// Fonts: the two TrueType files, glyph atlases baked with stb_truetype once per font
// and pixel size (cached until the window is resized), text width, and text drawn as
// 16-bit textured triangles in the current colour; the UI toolkit's text measure.
// GL thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum FontType {
    FONT_FIXEDSYS = 0, // "fonts/Fixedsys.ttf" at the asked size
    FONT_TERMINAL = 1, // "fonts/Terminal.ttf" at 1.5 × the asked size
};

// Characters 31 .. 254 are baked; only 31 .. 127 are ever drawn or measured.
constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_GLYPHS = 224;
constexpr int FONT_LAST_DRAWN = 127;
// Glyphs one draw call holds (two 8192-byte vertex buffers, 6 vertices a glyph).
constexpr int FONT_BATCH_GLYPHS = 341;
// Largest atlas side (or the GL's limit when smaller) and largest pixel size baked.
constexpr int FONT_ATLAS_MAX = 4096;
constexpr float FONT_SIZE_MAX = 1024;

// stb_truetype's baked glyph, with its layout.
struct FontGlyph {
    uint16_t x0, y0, x1, y1; // rectangle in the atlas
    float xoff, yoff, xadvance;
};

struct FontAtlas {
    FontGlyph glyphs[FONT_GLYPHS];
    unsigned texture; // GL_ALPHA
    int width, height;
    bool complete; // every glyph fitted
};

// Reads both font files (a missing one ends the program); once, with a context.
void font_init();
// Forgets every atlas and frees its texture (the window was resized, or shutdown).
void font_cache_clear();
// Atlases baked so far.
size_t font_cache_size();

// The type for every later call, until changed again (no stack).
void font_select(int type);
int font_selected();

// The atlas of the selected type at this size (Terminal: 1.5 × size), baked on first
// use; none for an unknown type, a size that is not finite or not in (0, FONT_SIZE_MAX],
// or a font file stb_truetype cannot read. Growing the atlas stops at its limit: a size
// whose glyphs do not all fit keeps those that do.
const FontAtlas* font_find(float size);

// Widest line (lines end at '\n') plus size / 8; 0 without an atlas.
float font_text_width(const char* text, float size);
// The same for the first len bytes (no terminator needed).
float font_text_width_n(const char* text, size_t len, float size);

// Draws text with its top-left at (x, y) in the current colour; a line feed starts the
// next line size lower. Long texts are drawn in batches of FONT_BATCH_GLYPHS.
void font_render(const char* text, float x, float y, float size);
// Draw calls the last font_render made (tests).
int font_last_batches();

// The UI toolkit's measure: window height / 600 × 16 rounded; width of len bytes (len
// < 0: up to the terminator), rounded up.
int ui_text_height();
int ui_text_width(const char* text, int len);
