// Distance fog of the world draw, in the two forms of the smooth_fog setting:
// a spotlight from high above the camera with squared-exponential fog, or a radial
// texture on unit 1 that blends towards the fog colour with horizontal distance.
#pragma once

#include <cstdint>
#include <vector>

constexpr int FOG_TEXTURE_SIZE = 64;

// Luminance texels, black in the centre rising to white at half the width and beyond.
std::vector<uint8_t> fog_radial_texels(int size);

// With a new context: the radial texture is made again on first use.
void fog_init();
// With a current context; the radial texture is made on first use.
void fog_begin(bool smooth, const float fog[4], float camera_x, float camera_z,
               float render_distance);
void fog_end(bool smooth);
// Horizontal distance beyond which the fog form leaves exactly the fog colour (the radial
// texture's white, whatever its filtering picks), or 0 where it never does (smooth fog).
float fog_clear_distance(bool smooth, float render_distance);
