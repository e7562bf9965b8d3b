/*
 * Keeps the renderer's three global matrices and a fixed stack of saved model matrices, with thin
 * wrappers over glm. Translate, scale and rotate multiply on the right, so the call made last acts
 * on a vertex first. Push and pop save matrix_model alone, and the ray test reads it too, so it
 * has to hold the box's placement before that call.
 */
#include "matrix/matrix.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

// All zero rather than identity: until a matrix is assigned, translating, scaling or rotating it
// leaves it zero.
glm::mat4 matrix_projection(0.0f);
glm::mat4 matrix_view(0.0f);
glm::mat4 matrix_model(0.0f);

namespace {
glm::mat4 g_stack[MATRIX_STACK_SIZE];
int g_depth = 0;
} // namespace

void matrix_identity(glm::mat4& m) {
    m = glm::mat4(1.0f);
}

void matrix_translate(glm::mat4& m, float x, float y, float z) {
    m = glm::translate(m, glm::vec3(x, y, z));
}

void matrix_scale(glm::mat4& m, float sx, float sy, float sz) {
    m = glm::scale(m, glm::vec3(sx, sy, sz));
}

// Scales the three axis columns and leaves the translation column alone, the same result as
// matrix_scale with s three times.
void matrix_scale_uniform(glm::mat4& m, float s) {
    m[0] *= s;
    m[1] *= s;
    m[2] *= s;
}

void matrix_rotate(glm::mat4& m, float degrees, float ax, float ay, float az) {
    glm::vec3 axis(ax, ay, az);
    if (glm::dot(axis, axis) == 0.0f) return; // no axis, no rotation (glm would give NaNs)
    m = glm::rotate(m, degrees * (float)M_PI / 180.0f, axis);
}

void matrix_face_direction(float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // asin below needs dy within -1 to 1. A zero vector skips the division and ends up turning
    // nothing.
    if (len != 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    // Yaw about Y, then pitch about the already turned Z. Direction (0, 0, 1) gives a yaw of -90
    // degrees, which carries +X to +Z; (0, 1, 0) gives no yaw and a pitch of 90.
    matrix_rotate(matrix_model, -std::atan2(dz, dx) * 180.0f / (float)M_PI, 0.0f, 1.0f, 0.0f);
    if (dy != 0.0f) matrix_rotate(matrix_model, std::asin(dy) * 180.0f / (float)M_PI, 0, 0, 1);
}

void matrix_multiply(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
    out = a * b;
}

void matrix_transform_vector(const glm::mat4& m, glm::vec4& v) {
    v = m * v;
}

void matrix_invert(const glm::mat4& m, glm::mat4& out) {
    out = glm::inverse(m);
}

void matrix_ortho(glm::mat4& m, float left, float right, float bottom, float top, float near,
                  float far) {
    m = glm::ortho(left, right, bottom, top, near, far);
}

// fovy is in radians, unlike the degrees of matrix_rotate.
void matrix_perspective(glm::mat4& m, float fovy, float aspect, float near, float far) {
    m = glm::perspective(fovy, aspect, near, far);
}

void matrix_look_at(glm::mat4& m, const float eye[3], const float centre[3], const float up[3]) {
    m = glm::lookAt(glm::vec3(eye[0], eye[1], eye[2]), glm::vec3(centre[0], centre[1], centre[2]),
                    glm::vec3(up[0], up[1], up[2]));
}

// Overflow and underflow are logged at FATAL but the program goes on: an unbalanced drawer
// only draws with a wrong matrix.
void matrix_push() {
    if (g_depth >= MATRIX_STACK_SIZE) {
        log_message(LOG_FATAL, __FILE_NAME__, __LINE__, "Matrix stack overflow!");
        return;
    }
    g_stack[g_depth++] = matrix_model;
}

void matrix_pop() {
    if (g_depth < 1) {
        log_message(LOG_FATAL, __FILE_NAME__, __LINE__, "Matrix stack underflow!");
        return;
    }
    matrix_model = g_stack[--g_depth];
}

int matrix_stack_depth() {
    return g_depth;
}

bool matrix_ray_box_hit(const HitBox& box, const float ray[6], float* distance) {
    glm::mat4 inv = glm::inverse(matrix_model);
    glm::vec4 o = inv * glm::vec4(ray[0], ray[1], ray[2], 1.0f);
    // The zero w keeps the matrix's translation out of the direction.
    glm::vec4 d = inv * glm::vec4(ray[3], ray[4], ray[5], 0.0f);
    // Model "y" is world Z and model "z" world Y: the Y slab uses the z size, Z the y size.
    const float pivot[3] = {box.pivot_x, box.pivot_z, box.pivot_y};
    const float size[3] = {(float)box.size_x, (float)box.size_z, (float)box.size_y};
    float tmin = 0, tmax = 0;
    for (int axis = 0; axis < 3; axis++) {
        float low = -box.scale * pivot[axis];
        float high = box.scale * (size[axis] - pivot[axis]);
        // A ray parallel to the slab divides by zero. With the origin between the planes the
        // infinities have opposite signs and the interval survives; outside they share a sign and
        // it collapses.
        float t1 = (low - o[axis]) / d[axis];
        float t2 = (high - o[axis]) / d[axis];
        if (axis == 0) {
            tmin = std::min(t1, t2);
            tmax = std::max(t1, t2);
        } else {
            // Keeps tmin <= tmax: a missed slab collapses the interval.
            tmin = std::max(tmin, std::min(tmax, std::min(t1, t2)));
            tmax = std::min(tmax, std::max(tmin, std::max(t1, t2)));
        }
    }
    // Cuts off what lies behind the origin: a box wholly behind has a negative tmax and fails the
    // test below.
    tmin = std::max(tmin, 0.0f);
    // Measured in model units, so a scale in matrix_model changes it. It is written on a miss too;
    // only the return value tells a hit.
    if (distance) *distance = tmin * glm::length(glm::vec3(d));
    return tmax > tmin;
}
