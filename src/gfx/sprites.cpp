/*
 * Collects particles in three parallel arrays and draws them in one call as points whose size the
 * vertex shader computes. The program is built on first need, by sprites_available or the first
 * draw of a non-empty batch, and its name is shared by later draws. If it cannot be built,
 * sprites_draw does nothing.
 */
#include "gfx/sprites.h"

#include "gfx/gpu_buffer.h"
#include "gfx/shader.h"

#include <GL/glew.h>

namespace {

int g_program = -1;

// No #version: the compatibility context's built-ins; the size rides in the first texture
// coordinate.
constexpr const char* VERTEX =
    "uniform float pixels;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform float fog_factor;\n"
    "void main(void) {\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n"
    "\tfloat dist = length(gl_Vertex.xz-camera.xz)*fog_factor;\n"
    "\tgl_FrontColor = mix(gl_Color,vec4(fog,1.0),min(dist,1.0));\n"
    "\tgl_PointSize = max(1.0, pixels*gl_MultiTexCoord0.x/gl_Position.w);\n"
    "}\n";
constexpr const char* FRAGMENT = "void main(void) {\n\tgl_FragColor = gl_Color;\n}\n";

void build() {
    g_program = int(shader_program_build(VERTEX, FRAGMENT, "Sprite"));
}

} // namespace

// Takes red from the lowest byte and ignores the top one: alpha is always 255.
void SpriteBatch::add(float x, float y, float z, uint32_t colour, float size) {
    positions.insert(positions.end(), {x, y, z});
    colours.insert(colours.end(),
                   {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(255)});
    sizes.push_back(size);
}

bool sprites_available() {
    // Only -1 triggers a build; a failure leaves 0 and is not retried.
    if (g_program < 0) build();
    return g_program > 0;
}

void sprites_draw(const SpriteBatch& b, float pixels_per_unit, const float fog[3], float fog_factor,
                  const float camera[3]) {
    if (b.count() == 0 || !sprites_available()) return;
    GLuint p = GLuint(g_program);
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisable(GL_MULTISAMPLE); // square points, not round ones
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glUseProgram(p);
    // With 300 pixels per unit, a size of 0.1 at w = 10 covers 3 pixels; the shader keeps at least
    // 1.
    glUniform1f(glGetUniformLocation(p, "pixels"), pixels_per_unit);
    glUniform3fv(glGetUniformLocation(p, "fog"), 1, fog);
    glUniform3fv(glGetUniformLocation(p, "camera"), 1, camera);
    glUniform1f(glGetUniformLocation(p, "fog_factor"), fog_factor);
    // With a buffer bound, GL would take the pointers below as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, b.positions.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.colours.data());
    glTexCoordPointer(1, GL_FLOAT, 0, b.sizes.data());
    glDrawArrays(GL_POINTS, 0, GLsizei(b.count()));
    glUseProgram(0);
    // Undoes the array switches and pointers set above.
    glPopClientAttrib();
    glPopAttrib();
}

void sprites_reset() {
    g_program = -1;
}
