// Points of their own size: particles drawn as square point sprites sized in world units,
// fading into the fog with distance, through a small GLSL program (OpenGL 2 and later).
// GL thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One batch: positions (3 floats), colours (4 bytes, red first) and edges (world units).
struct SpriteBatch {
    std::vector<float> positions;
    std::vector<uint8_t> colours;
    std::vector<float> sizes;
    void clear() {
        positions.clear();
        colours.clear();
        sizes.clear();
    }
    void add(float x, float y, float z, uint32_t colour, float size);
    size_t count() const { return sizes.size(); }
};

// Whether sprites can be drawn here (the program builds; built on first call).
bool sprites_available();
// Draws the batch with the loaded matrices; viewport_height and the projection's vertical
// scale turn world sizes into pixels. Fog: colour and 1 / render distance (0 for none),
// faded by horizontal distance from the camera.
void sprites_draw(const SpriteBatch& batch, float pixels_per_unit, const float fog[3],
                  float fog_factor, const float camera[3]);
// Forgets the program without deleting it (tests: its context is gone).
void sprites_reset();
