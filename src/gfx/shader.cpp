/*
 * Compiles a vertex and a fragment stage, links them and returns the program, or 0 once the
 * driver's message is logged. Shader objects are released on each path, so the caller owns only
 * the program.
 */
#include "gfx/shader.h"

#include "core/log.h"
#include "gfx/gpu_buffer.h"

#include <GL/glew.h>

namespace {

GLuint compile(GLenum kind, const char* text, const char* what) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[512] = {0};
        glGetShaderInfoLog(s, sizeof info - 1, nullptr, info);
        log_error("%s %s shader does not compile: %s", what,
                  kind == GL_VERTEX_SHADER ? "vertex" : "fragment", info);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

unsigned shader_program_build(const char* vertex, const char* fragment, const char* what) {
    // GLEW entry points are pointers, null when not loaded.
    if (!gl_has_v2 || !glCreateShader) return 0;
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, what);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, what);
    // Checked after both compiles, so errors in both stages are logged in one run.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and live until the program goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[512] = {0};
        glGetProgramInfoLog(program, sizeof info - 1, nullptr, info);
        log_error("%s shader does not link: %s", what, info);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
