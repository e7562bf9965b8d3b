/*
 * Exercises the matrix stack, the transform helpers, the turn towards a direction and the ray test
 * against a box. Most of it works on the global matrix_model, which the tests share along with the
 * stack, so a test sets the identity before relying on it and the stack test pops as many matrices
 * as it saved. Results are checked by sending known vectors or rays through the matrices, not by
 * comparing matrix elements, except for the translation used as a tag.
 */
#include "matrix/matrix.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include "../support/capture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

int count(const std::string& s, const std::string& what) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches count as well.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

} // namespace

TEST(Matrix, StackOverflowAndUnderflowAreLoggedAndSkipped) {
    log_set_console_colours(false);
    matrix_identity(matrix_model);
    std::string out = capture_stderr([] {
        for (int i = 0; i < 8; i++) {
            matrix_model[3][0] = (float)i; // tag each saved matrix by its translation
            matrix_push();
        }
        matrix_model[3][0] = 100;
        // The stack holds eight, so this push saves nothing: it logs, and both the depth of 8 and
        // the current 100 stay.
        matrix_push(); // ninth
    });
    EXPECT_EQ(count(out, "Matrix stack overflow!"), 1) << out;
    EXPECT_NE(out.find("FATAL"), std::string::npos);
    EXPECT_EQ(matrix_stack_depth(), 8);
    EXPECT_EQ(matrix_model[3][0], 100);
    // Brings back 7, the tag of the eighth push, which proves that the refused 100 never reached
    // the stack.
    matrix_pop();
    EXPECT_EQ(matrix_model[3][0], 7);
    for (int i = 0; i < 7; i++) matrix_pop();
    EXPECT_EQ(matrix_model[3][0], 0);
    matrix_model[3][0] = 5;
    // The stack is empty again, so this pop has to leave the current matrix, tagged 5, as it is.
    out = capture_stderr([] { matrix_pop(); });
    EXPECT_EQ(count(out, "Matrix stack underflow!"), 1) << out;
    EXPECT_EQ(matrix_model[3][0], 5);
    EXPECT_EQ(matrix_stack_depth(), 0);
}

TEST(Matrix, TransformsPostMultiply) {
    glm::mat4 m;
    matrix_identity(m);
    matrix_translate(m, 10, 0, 0);
    matrix_rotate(m, 90, 0, 1, 0); // applied to the vertex first
    // The turn takes (1, 0, 0) to (0, 0, -1) and the translation then gives (10, 0, -1); in the
    // other order x would end at 0.
    glm::vec4 v(1, 0, 0, 1);
    matrix_transform_vector(m, v);
    EXPECT_NEAR(v.x, 10, 1e-5);
    EXPECT_NEAR(v.z, -1, 1e-5); // counter-clockwise about +Y takes +X to −Z
    matrix_scale_uniform(m, 2);
    glm::vec4 w(0, 1, 0, 1);
    matrix_transform_vector(m, w);
    EXPECT_NEAR(w.y, 2, 1e-5);
    EXPECT_NEAR(w.x, 10, 1e-5); // translation column untouched
}

TEST(Matrix, FaceDirectionTurnsPlusXAlongTheDirection) {
    struct Case {
        float d[3];
    } cases[] = {{{0, 0, 1}}, {{-3, 0, 0}}, {{1, 1, 0}}, {{0, 0, 0}}};
    for (const Case& c : cases) {
        matrix_identity(matrix_model);
        matrix_face_direction(c.d[0], c.d[1], c.d[2]);
        // With w = 0 the vector is a direction, so a translation in the matrix could not affect
        // it.
        glm::vec4 x(1, 0, 0, 0);
        matrix_transform_vector(matrix_model, x);
        float len = std::sqrt(c.d[0] * c.d[0] + c.d[1] * c.d[1] + c.d[2] * c.d[2]);
        if (len == 0) {
            EXPECT_NEAR(x.x, 1, 1e-6); // zero direction: no turn at all
            continue;
        }
        // Only the direction counts, not its length: (1, 1, 0) has length 1.414, so +X must land
        // on about (0.707, 0.707, 0).
        for (int k = 0; k < 3; k++) EXPECT_NEAR(x[k], c.d[k] / len, 1e-5) << k;
    }
}

TEST(Matrix, RayBoxHit) {
    // A 2 × 4 × 6 box (model x, y, z) with its pivot at its low corner, scale 0.5: in
    // world space X 0..1, Y (model z) 0..3, Z (model y) 0..2.
    HitBox box{0, 0, 0, 2, 4, 6, 0.5f};
    struct Case {
        const char* what;
        // Origin, then direction. The direction need not have length 1, and the distance is in
        // world units: from y = 10 down to the box top at 3 is 7, although the direction (0, -2,
        // 0) covers that in 3.5 steps.
        float ray[6];
        bool hit;
        float distance;
    } cases[] = {
        {"straight on along X", {-5, 1, 1, 1, 0, 0}, true, 5},
        {"along −Y from above", {0.5f, 10, 1, 0, -2, 0}, true, 7},
        {"start inside", {0.5f, 1, 1, 0, 0, 1}, true, 0},
        {"parallel outside the Y slab", {-5, 4, 1, 1, 0, 0}, false, 0},
        {"pointing away", {-5, 1, 1, -1, 0, 0}, false, 0},
        {"misses beside in Z", {-5, 1, 2.5f, 1, 0, 0}, false, 0},
        {"enters through Z", {0.5f, 1, -3, 0, 0, 1}, true, 3},
    };
    matrix_identity(matrix_model);
    for (const Case& c : cases) {
        // Set to -1 so that a hit from inside the box has to write its 0.
        float d = -1;
        EXPECT_EQ(matrix_ray_box_hit(box, c.ray, &d), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(d, c.distance, 1e-4) << c.what;
        }
    }
    // Placed by the model matrix: the same box moved 100 along X.
    matrix_translate(matrix_model, 100, 0, 0);
    float d = -1;
    float ray[6] = {90, 1, 1, 1, 0, 0};
    EXPECT_TRUE(matrix_ray_box_hit(box, ray, &d));
    EXPECT_NEAR(d, 10, 1e-4);
    // The matrix is global, so the shift by 100 is undone for whatever runs next.
    matrix_identity(matrix_model);
}
