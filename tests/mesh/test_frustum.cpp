/*
 * Builds a camera from the matrix helpers, extracts its frustum planes and sorts boxes into
 * inside, outside or intersecting. The planes come from projection times view, so boxes are tested
 * in world coordinates. The last check goes through the shared frustum_planes.
 */
#include "matrix/matrix.h"
#include "mesh/frustum.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Frustum, BoxTestAgainstAPerspectiveView) {
    // Camera at (0, 10, 0) looking along +x, 90° field of view, far plane 100.
    glm::mat4 proj, view, clip;
    matrix_perspective(proj, (float)M_PI / 2, 1.0f, 0.1f, 100.0f);
    float eye[3] = {0, 10, 0}, centre[3] = {1, 10, 0}, up[3] = {0, 1, 0};
    matrix_look_at(view, eye, centre, up);
    matrix_multiply(proj, view, clip);
    Frustum f;
    frustum_extract(&f, clip);
    // Unit normals make a plane's value a true distance in blocks.
    for (const auto& p : f.planes)
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5);
    struct Case {
        const char* what;
        float cx, y0, cz, half, height;
        // With 90° and a square aspect the side planes are z = ±x. The box at (20, 20) with half
        // width 8 spans 12 to 28 on both axes and straddles one; at z = 60 it starts at 52, well
        // outside.
        int want;
    } cases[] = {
        {"ahead, small", 40, 10, 0, 1, 1, FRUSTUM_INSIDE},
        {"behind the camera", -40, 10, 0, 8, 8, FRUSTUM_OUTSIDE},
        {"beyond the far plane", 130, 10, 0, 8, 8, FRUSTUM_OUTSIDE},
        {"far off to the side", 20, 10, 60, 8, 8, FRUSTUM_OUTSIDE},
        {"across the side plane", 20, 10, 20, 8, 8, FRUSTUM_INTERSECTS},
        {"around the camera", 0, 10, 0, 8, 8, FRUSTUM_INTERSECTS},
        {"a chunk column reaching up into view", 40, -60, 0, 8, 68, FRUSTUM_INTERSECTS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum_box_test(f, c.cx, c.y0, c.cz, c.half, c.height), c.want) << c.what;
    // The overload without a frustum argument reads this global, so it must be set first.
    frustum_planes = f;
    EXPECT_EQ(frustum_box_test(40, 10, 0, 1, 1), FRUSTUM_INSIDE);
}
