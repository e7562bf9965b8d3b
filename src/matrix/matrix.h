// The three matrices of the renderer, the stack of saved model matrices, and the ray
// test against a box placed by the model matrix. Column-major, post-multiplying (glm).
// Loading them into OpenGL is gfx/matrix_gl.h; everything here is plain arithmetic.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

extern glm::mat4 matrix_projection;
extern glm::mat4 matrix_view;
extern glm::mat4 matrix_model;

constexpr int MATRIX_STACK_SIZE = 8;

// A hit box in model space, axes in model order: "x" is world X, "y" world Z, "z" world Y.
struct HitBox {
    float pivot_x, pivot_y, pivot_z;
    int size_x, size_y, size_z;
    float scale;
};

void matrix_identity(glm::mat4& m);
void matrix_translate(glm::mat4& m, float x, float y, float z);
void matrix_scale(glm::mat4& m, float sx, float sy, float sz);
void matrix_scale_uniform(glm::mat4& m, float s);
void matrix_rotate(glm::mat4& m, float degrees, float ax, float ay, float az);
// Turns matrix_model so that its +X axis points along (dx, dy, dz).
void matrix_face_direction(float dx, float dy, float dz);
void matrix_multiply(const glm::mat4& a, const glm::mat4& b, glm::mat4& out);
void matrix_transform_vector(const glm::mat4& m, glm::vec4& v);
void matrix_invert(const glm::mat4& m, glm::mat4& out);
void matrix_ortho(glm::mat4& m, float left, float right, float bottom, float top, float near,
                  float far);
void matrix_perspective(glm::mat4& m, float fovy, float aspect, float near, float far);
void matrix_look_at(glm::mat4& m, const float eye[3], const float centre[3], const float up[3]);

// Save and restore matrix_model; overflow and underflow are logged and skipped.
void matrix_push();
void matrix_pop();
int matrix_stack_depth();

// ray = origin (3) then direction (3), world space; the box lies in matrix_model's space.
// On a hit, *distance is the entry distance along the ray (0 when starting inside).
bool matrix_ray_box_hit(const HitBox& box, const float ray[6], float* distance);
