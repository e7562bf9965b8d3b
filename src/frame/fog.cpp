#include "frame/fog.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

GLuint g_radial = 0;

void radial_texture_make() {
    std::vector<uint8_t> texels = fog_radial_texels(FOG_TEXTURE_SIZE);
    glGenTextures(1, &g_radial);
    glBindTexture(GL_TEXTURE_2D, g_radial);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // No mipmaps are uploaded, and GL's default minifying filter would need them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Past the render distance the coordinates leave 0 to 1, and clamping keeps the white edge
    // there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, FOG_TEXTURE_SIZE, FOG_TEXTURE_SIZE, 0,
                 GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

} // namespace

std::vector<uint8_t> fog_radial_texels(int size) {
    std::vector<uint8_t> out(size_t(size) * size);
    float c = size / 2.0f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float dx = (x + 0.5f - c) / size, dy = (y + 0.5f - c) / size;
            // Squared, so the near ground stays clear and the fog thickens towards the
            // render distance (half the width).
            // Measured to the edge texels' centres, so they are white.
            float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / (0.5f - 0.5f / size));
            out[size_t(y) * size + x] = uint8_t(std::lround(r * r * 255.0f));
        }
    return out;
}

void fog_init() {
    g_radial = 0;
}

void fog_begin(bool smooth, const float fog[4], float camera_x, float camera_z,
               float render_distance) {
    if (smooth) {
        // A spotlight far above the camera lights what is near; beyond its cone the
        // ambient terms cancel and the squared-exponential fog takes over.
        float position[4] = {camera_x, render_distance * 4, camera_z, 1};
        float down[3] = {0, -1, 0};
        float white[4] = {1, 1, 1, 1};
        float negated[4] = {-fog[0], -fog[1], -fog[2], 1};
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, down);
        // From a height of four render distances this half-angle reaches 4 * tan(14.63 degrees) =
        // 1.04 render distances at y = 0.
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
        // At the cone's rim cos^128 leaves about 1.5 percent of the light, so its edge hardly
        // shows.
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT1, GL_AMBIENT, negated);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, fog);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        glNormal3f(0, 1, 0);
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        glFogfv(GL_FOG_COLOR, fog);
        glEnable(GL_FOG);
        return;
    }
    if (!g_radial) radial_texture_make();
    float d2 = 2 * render_distance;
    // Planes in world space: they are given while the modelview holds the view alone.
    float s_plane[4] = {1 / d2, 0, 0, 0.5f - camera_x / d2};
    // With render_distance 128 and camera_z 100, z = 100 gives t = 0.5, the black centre, and z =
    // 228 gives 1.
    float t_plane[4] = {0, 0, 1 / d2, 0.5f - camera_z / d2};
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g_radial);
    glEnable(GL_TEXTURE_2D);
    // GL_BLEND mixes by texel: black keeps the drawn colour, white replaces it with the
    // environment colour, here fog.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fog);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glActiveTexture(GL_TEXTURE0);
}

void fog_end(bool smooth) {
    if (smooth) {
        // GL's initial scene ambient, put back for later lit draws.
        float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        glDisable(GL_FOG);
        glDisable(GL_LIGHT1);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHTING);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        return;
    }
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

float fog_clear_distance(bool smooth, float render_distance) {
    if (smooth || !(render_distance > 0)) return 0;
    // The edge texels' centres are white (half the width less half a texel); a linear
    // sample there may reach a texel centre up to a diagonal texel nearer, and a texel
    // more keeps rounding on the safe side. In texture units the width is 2 × distance.
    const float texel = 1.0f / FOG_TEXTURE_SIZE;
    return 2 * render_distance * (0.5f - 0.5f * texel + 1.4143f * texel + texel);
}
