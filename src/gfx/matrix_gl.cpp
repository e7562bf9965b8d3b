/*
 * Copies the shared matrices into GL; each call replaces the old matrix and leaves its matrix mode
 * selected.
 */
#include "gfx/matrix_gl.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>

void matrix_apply_modelview() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(matrix_view));
    glMultMatrixf(glm::value_ptr(matrix_model));
}

void matrix_apply_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(matrix_projection));
}
