// Textures: every PNG image of the asset tree and the four made in code (colour
// palette, map overview, radial fog, blank), each owning a copy of its pixels; the
// resampling to sizes the GL takes; and the rectangle drawers of the 2D pass.
// GL thread only, except the pure helpers at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct Texture {
    int width = 0, height = 0;   // after any resampling; 0 × 0 when loading failed
    unsigned id = 0;             // GL name, 0 when loading failed
    std::vector<uint8_t> pixels; // RGBA, rows top first (the overview keeps none)
};

// The program's textures, loaded in this order by texture_init.
struct Textures {
    Texture splash, health, block, grenade, semiammo, smgammo, shotgunammo, semi, smg, shotgun,
        white, target, indicator, player, medical, intel, command, tracer;
    Texture ui_wait, ui_join, ui_reload, ui_bg, ui_input, ui_box_empty, ui_box_check, ui_collapsed,
        ui_expanded, ui_flags, ui_alert;
    // Made in code.
    Texture colour_palette, minimap, radial, blank;
};
extern Textures textures;

// The images of weapon 0..2 (ammunition counter, scope); none for any other weapon.
Texture* texture_ammo(int weapon);
Texture* texture_scope(int weapon);

// Loads every image of "png" and "png/ui" and builds the four textures from code;
// once, after the context exists. A missing image file ends the program.
void texture_init();
// Frees every texture's GL name (before the context goes).
void texture_release_all();

// Reads and decodes the file (missing: fatal) into the texture. A file that does not
// decode logs "Could not load texture (%u): %s" at WARN and leaves an empty texture.
bool texture_load_png(Texture* texture, const std::string& path);
// A texture of w × h from a copy of pixels (RGBA), or with undefined content when
// pixels is null (nothing is kept).
void texture_create(Texture* texture, int w, int h, const uint8_t* pixels);
// Resamples the pixels when the GL needs another size (no "ARB_texture_non_power_of_two":
// powers of two; sides above max(GL_MAX_TEXTURE_SIZE, min_limit): that limit).
void texture_resize_pow2(Texture* texture, int min_limit);
void texture_filter_linear(unsigned id);
void texture_destroy(Texture* texture);

// Palette cell (column, row) of 0..7 as RGBA with red in the low byte, alpha byte 0.
uint32_t palette_colour(int column, int row);

// 2D-pass rectangles: (x, y) is the top-left corner in pixels from the bottom-left, so
// the rectangle spans y - h .. y. Texture coordinates (u, v) are the top-left.
// Binds the texture (name 0 when it failed) with blending on; restores the state.
void texture_draw_region(const Texture* texture, float x, float y, float w, float h, float u,
                         float v, float uw, float vh);
// Texture coordinates (0, 0) .. (1, 1); no state is changed (the caller binds).
void texture_draw_rect(float x, float y, float w, float h);
// Centred on (x, y), turned counter-clockwise by angle radians; no state changes.
void texture_draw_rotated(float x, float y, float w, float h, float angle);

// Width over height; 1 for a texture that failed to load (never a division by zero).
float texture_aspect(const Texture& texture);

// ---- Pure helpers -------------------------------------------------------------------

struct TextureSize {
    int width, height;
};
// The size a w × h image is uploaded at.
TextureSize texture_fit_size(int w, int h, int limit, bool non_power_of_two);
// Bilinear resampling of RGBA pixels; samples past the right and bottom edges repeat
// the edge pixels.
std::vector<uint8_t> texture_resample(std::span<const uint8_t> pixels, int w, int h, int new_w,
                                      int new_h);
// Images larger than this many pixels on a side are refused before decoding.
constexpr unsigned TEXTURE_DECODE_MAX_SIDE = 8192;
// PNG bytes to RGBA; false with the decoder's error code when it cannot.
bool texture_decode_png(std::span<const uint8_t> bytes, std::vector<uint8_t>* pixels, int* w,
                        int* h, unsigned* error);
