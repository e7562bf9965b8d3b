// The in-game HUD's drawing: colours, text in the two fonts with the record of what a
// frame showed (for tests and, with "[debug] log_ui", the log), and images by their
// top-left corner. 2D-pass pixels from the bottom-left; GL thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Texture;

// One text of a frame, in window pixels from the top-left (as screenshots are read).
struct HudText {
    std::string text;
    float x, y, w, h;
    uint32_t colour; // 0xRRGGBB
    int font;
};

// Texts of the last finished 2D pass, in drawing order.
const std::vector<HudText>& hud_texts();
// Starts a frame's record; ends it (and logs its texts when they changed and
// hud_ui_log_layout is set).
void hud_text_frame_begin(float window_height);
void hud_text_frame_end();

void hud_colour(float r, float g, float b, float a = 1);
// A game-form colour (red in the low byte).
void hud_colour_packed(uint32_t rgb);

// Text with its top-left at (x, y); centred on x; right-aligned to x.
void hud_text(const char* text, float x, float y, float size);
void hud_text_centred(const char* text, float x, float y, float size);
void hud_text_right(const char* text, float x, float y, float size);
float hud_text_width(const char* text, float size);
// Text over the world: a dark copy one pixel down and right first (not recorded), so it
// reads on snow and sand alike.
void hud_text_shadowed(const char* text, float x, float y, float size);
// Height of a text's box in the current font (the terminal font draws half again as high).
float hud_text_height(float size);
// A half-dark box round the text that will be drawn at (x, y), `pad` beyond its box.
void hud_text_backing(const char* text, float x, float y, float size, float pad);

// An image that loaded, in the current colour, top-left (x, y); nothing for one that
// failed (its size is unknown).
void hud_image(const Texture& t, float x, float y, float w, float h);
// The same centred on (x, y), turned counter-clockwise by angle radians.
void hud_image_rotated(const Texture& t, float x, float y, float w, float h, float angle);
// An untextured rectangle in the current colour.
void hud_fill(float x, float y, float w, float h);

// Whether an image can be drawn (it loaded and has a size).
bool hud_texture_ok(const Texture& t);
