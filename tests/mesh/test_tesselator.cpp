/*
 * Checks the tesselator by feeding it quads and cube or box faces and then reading its raw vertex,
 * colour and normal arrays back. Each test holds a tesselator in a small guard that creates it and
 * frees it when the scope ends. Two accessors turn a quad number into a pointer into the untyped
 * vertex buffer, so the one used has to match the coordinate type given at creation.
 */
#include "mesh/tesselator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

struct Tess {
    Tesselator t;
    Tess(int type, bool normals) { tesselator_create(&t, type, normals); }
    ~Tess() { tesselator_free(&t); }
};

// Four corners of three coordinates are 12 values per quad, so quad 2 starts at value 24.
const int16_t* quad_s(const Tesselator& t, int q) {
    return (const int16_t*)t.vertices + 12 * q;
}
const float* quad_f(const Tesselator& t, int q) {
    return (const float*)t.vertices + 12 * q;
}

} // namespace

TEST(Tesselator, GrowsPastTheInitialCapacityKeepingEarlierQuads) {
    Tess s(TESSELATOR_SHORT, true);
    // 129 is one more than the first capacity, so only the last add makes the arrays grow.
    for (int q = 0; q < 129; q++) {
        tesselator_set_color(&s.t, 0xFF000000u | (uint32_t)q);
        tesselator_set_normal(&s.t, q % 3, -1, 1);
        int16_t v[12];
        for (int i = 0; i < 12; i++) v[i] = (int16_t)(q * 12 + i);
        tesselator_add(&s.t, v);
        EXPECT_EQ(s.t.quad_capacity, q < 128 ? 128 : 256);
    }
    ASSERT_EQ(s.t.quad_count, 129);
    for (int q = 0; q < 129; q++) {
        for (int i = 0; i < 12; i++) ASSERT_EQ(quad_s(s.t, q)[i], q * 12 + i);
        for (int v = 0; v < 4; v++) {
            const uint8_t* c = s.t.colours + 16 * q + 4 * v;
            ASSERT_EQ(c[0], q & 0xFF); // red first in memory
            ASSERT_EQ(c[1], 0);
            ASSERT_EQ(c[3], 0xFF);
            const int8_t* n = s.t.normals + 12 * q + 3 * v;
            ASSERT_EQ(n[0], q % 3);
            ASSERT_EQ(n[1], -1);
        }
    }
    // Clearing resets the count but keeps the grown capacity.
    tesselator_clear(&s.t);
    EXPECT_EQ(s.t.quad_count, 0);
    EXPECT_EQ(s.t.quad_capacity, 256);
}

// Every cube face must be a unit square on its side, counter-clockwise seen from outside.
TEST(Tesselator, CubeFacesAreFrontFacingOnTheirSide) {
    struct Case {
        int face;
        int axis;   // 0 x, 1 y, 2 z
        float sign; // outward direction
    } cases[] = {{0, 0, -1}, {1, 0, 1}, {2, 1, -1}, {3, 1, 1}, {4, 2, -1}, {5, 2, 1}, {9, 0, -1}};
    // Face 9 lies outside 0 to 5 and is expected to come out like face 0.
    for (const Case& c : cases) {
        Tess t(TESSELATOR_FLOAT, false);
        tesselator_addf_cube_face(&t.t, c.face, 1, 2, 3, 2);
        const float* v = quad_f(t.t, 0);
        float base[3] = {1, 2, 3};
        for (int i = 0; i < 4; i++) {
            float side = c.sign > 0 ? base[c.axis] + 2 : base[c.axis];
            EXPECT_EQ(v[3 * i + c.axis], side) << "face " << c.face;
        }
        // Normal of the first triangle (v1 - v0) × (v2 - v0) points outward.
        float a[3], b[3];
        for (int k = 0; k < 3; k++) a[k] = v[3 + k] - v[k], b[k] = v[6 + k] - v[k];
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
        // Two perpendicular edges of length 2 give a cross product of 4; a reversed winding would
        // give -4.
        EXPECT_EQ(n[c.axis] * c.sign, 4.0f) << "face " << c.face;
    }
}

TEST(Tesselator, ConvertsCoordinatesToItsOwnType) {
    Tess s(TESSELATOR_SHORT, false);
    // Fractions are cut toward zero, and values beyond the 16-bit range stop at its ends.
    float f[12] = {1.9f, -2.5f, 40000, -40000, 0, 0, 0, 0, 0, 0, 0, 7};
    tesselator_add(&s.t, f);
    const int16_t* v = quad_s(s.t, 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], 32767);
    EXPECT_EQ(v[3], -32768);
    EXPECT_EQ(v[11], 7);

    Tess fl(TESSELATOR_FLOAT, false);
    // Face 3 of a 3 × 1 × 2 box at (4, 5, 6): y is 5 + 1 = 6, x runs 4 to 7 and z runs 6 to 8.
    tesselator_addi_box_face(&fl.t, 3, 4, 5, 6, 3, 1, 2);
    const float* w = quad_f(fl.t, 0);
    float expect[12] = {4, 6, 6, 4, 6, 8, 7, 6, 8, 7, 6, 6};
    for (int i = 0; i < 12; i++) EXPECT_EQ(w[i], expect[i]);
}
