#include "mesh/occlusion.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstdint>
#include <cmath>
#include <set>
#include <tuple>

namespace {

constexpr int W = 800, H = 600;

// The eye at (0, 10, 0) looking along +z, as the game projects.
glm::mat4 clip_along_z() {
    glm::mat4 proj = glm::perspective(glm::radians(70.0f), (float)W / H, 0.1f, 192.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(0, 10, 0), glm::vec3(0, 10, 1), glm::vec3(0, 1, 0));
    return proj * view;
}

OcclusionBuffer looking_along_z(bool multisampled = false) {
    OcclusionBuffer b;
    occlusion_begin(&b, clip_along_z(), glm::vec3(0, 10, 0), W, H, multisampled);
    return b;
}

struct Rect {
    float x0, x1, y0, y1, z0, z1; // one of the spans is empty: the rectangle is flat
};

void corners(Rect r, glm::vec3 c[4]) {
    if (r.z0 == r.z1)
        c[0] = {r.x0, r.y0, r.z0}, c[1] = {r.x1, r.y0, r.z0}, c[2] = {r.x1, r.y1, r.z0},
        c[3] = {r.x0, r.y1, r.z0};
    else
        c[0] = {r.x0, r.y0, r.z0}, c[1] = {r.x1, r.y0, r.z0}, c[2] = {r.x1, r.y0, r.z1},
        c[3] = {r.x0, r.y0, r.z1};
}

bool hidden(const OcclusionBuffer& b, Rect r) {
    glm::vec3 c[4];
    corners(r, c);
    return occlusion_hidden(b, c, 4);
}

bool hidden(DepthPicture& p, Rect r) {
    glm::vec3 c[4];
    corners(r, c);
    return depth_picture_hidden(p, c, 4);
}

// A sliver at z = 30 whose screen box lies between two rows of pixel centres (300.5 and
// 301.5): rows 300.6 .. 300.9 of the picture.
constexpr Rect BETWEEN_CENTRES = {-1, 1, 10.046f, 10.062f, 30, 30};

} // namespace

TEST(Occlusion, RectanglesBehindAnOpaqueWallAreHiddenAndNothingElse) {
    OcclusionBuffer b = looking_along_z();
    EXPECT_FALSE(hidden(b, {-1, 1, 9, 11, 30, 30})) << "nothing drawn yet";
    // Seen from the eye, the wall covers slopes up to 10 / 20 = 0.5 each way. The rectangle past
    // its edge spans 12 / 30 = 0.4 to 18 / 30 = 0.6, so part of it shows and it must not be
    // hidden.
    occlusion_add_box(&b, glm::vec3(-10, 0, 20), glm::vec3(10, 20, 21));
    EXPECT_GT(b.faces, 0);
    struct Case {
        const char* what;
        Rect r;
        bool hidden;
    } cases[] = {
        {"behind the wall", {-1, 1, 9, 11, 30, 30}, true},
        {"a floor behind it", {-3, 3, 5, 5, 25, 40}, true},
        {"in front of it", {-1, 1, 9, 11, 15, 15}, false},
        {"on its face", {-1, 1, 9, 11, 20, 20}, false},
        {"inside it, just behind its face", {-1, 1, 9, 11, 20.05f, 20.05f}, true},
        {"past its edge", {12, 18, 9, 11, 30, 30}, false},
        {"above it, far away", {-1, 1, 40, 42, 60, 60}, false},
        {"behind the eye", {-1, 1, 9, 11, -5, -5}, false},
        {"through the near plane", {-1, 1, 9, 9, -1, 5}, false},
        {"off the screen", {200, 201, 9, 11, 30, 30}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(hidden(b, c.r), c.hidden) << c.what;

    // A view that does not project (a broken camera) hides nothing.
    OcclusionBuffer broken;
    // This constructor puts NaN on the diagonal, so every projected coordinate becomes NaN.
    glm::mat4 nan(NAN);
    occlusion_begin(&broken, nan, glm::vec3(0, 10, 0), W, H);
    occlusion_add_box(&broken, glm::vec3(-10, 0, 20), glm::vec3(10, 20, 21));
    EXPECT_FALSE(hidden(broken, {-1, 1, 9, 11, 30, 30}));
}

TEST(Occlusion, AGapBetweenOccludersLetsThroughWhatLiesBehindIt) {
    OcclusionBuffer b = looking_along_z();
    // Two walls side by side with a half-block slit at x = 0 .. 0.5.
    occlusion_add_box(&b, glm::vec3(-10, 0, 20), glm::vec3(0, 20, 21));
    // From the eye, the slit's 0 to 0.5 at z = 20 widens to 0 to 1 at z = 40, so the rectangle
    // from -0.2 to 0.7 shows between 0 and 0.7.
    occlusion_add_box(&b, glm::vec3(0.5f, 0, 20), glm::vec3(10, 20, 21));
    EXPECT_FALSE(hidden(b, {-0.2f, 0.7f, 9, 11, 40, 40})) << "seen through the slit";
    EXPECT_TRUE(hidden(b, {-6, -4, 9, 11, 40, 40}));
    EXPECT_TRUE(hidden(b, {4, 6, 9, 11, 40, 40}));
    // A box the eye is inside hides nothing.
    OcclusionBuffer c = looking_along_z();
    // The eye at (0, 10, 0) is in the middle of this box, which is skipped and not counted.
    occlusion_add_box(&c, glm::vec3(-1, 9, -1), glm::vec3(1, 11, 1));
    EXPECT_EQ(c.boxes, 0);
    EXPECT_FALSE(hidden(c, {-1, 1, 9, 11, 30, 30}));
}

TEST(Occlusion, FacesThatEachCoverPartOfACoarsePixelAddUp) {
    // Two walls meeting at x = 0.25, which falls inside a coarse pixel's columns: neither
    // covers that coarse pixel alone. Without multisampling the pixel centres on either
    // side are covered, so together they hide what lies behind; with multisampling the
    // pixel the seam crosses is wholly covered by neither, so nothing behind it is hidden.
    for (bool multisampled : {false, true}) {
        OcclusionBuffer b = looking_along_z(multisampled);
        occlusion_add_box(&b, glm::vec3(-10, 0, 20), glm::vec3(0.25f, 20, 21));
        occlusion_add_box(&b, glm::vec3(0.25f, 0, 20), glm::vec3(10, 20, 21));
        EXPECT_EQ(hidden(b, {-1, 1, 9, 11, 30, 30}), !multisampled) << multisampled;
        EXPECT_TRUE(hidden(b, {-6, -4, 9, 11, 30, 30})) << multisampled;
        // No fragment comes from a sliver between pixel centres, unless samples can.
        EXPECT_EQ(hidden(looking_along_z(multisampled), BETWEEN_CENTRES), !multisampled);
    }
}

// A picture that holds a wall at z = 20 where x < 0 (the right half of the screen: the
// eye looks along +z) and nothing elsewhere (cleared to the far plane), as read back.
TEST(DepthPicture, WhatLiesBehindThePictureIsHiddenAndNothingElse) {
    DepthPicture p;
    depth_picture_begin(&p, clip_along_z(), W, H);
    const glm::vec4 wall = clip_along_z() * glm::vec4(0, 10, 20, 1);
    const double window = (wall.z / wall.w) * 0.5 + 0.5;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            p.depth[(size_t)y * W + x] = x >= W / 2 ? (uint32_t)(window * 4294967295.0) : ~0u;
    struct Case {
        const char* what;
        Rect r;
        bool hidden;
    } cases[] = {
        {"behind the wall", {-5, -1, 9, 11, 30, 30}, true},
        {"a floor behind it", {-5, -1, 5, 5, 25, 40}, true},
        {"behind it and the empty half", {-2, 2, 9, 11, 30, 30}, false},
        {"in the empty half", {1, 5, 9, 11, 30, 30}, false},
        {"in front of it", {-5, -1, 9, 11, 15, 15}, false},
        {"at its depth", {-5, -1, 9, 11, 20, 20}, false},
        {"behind the eye", {-5, -1, 9, 11, -5, -5}, false},
        {"through the near plane", {-5, -1, 9, 9, -1, 5}, false},
        {"off the screen", {200, 201, 9, 11, 30, 30}, true},
        {"between pixel centres in the empty half", {1, 5, 10.046f, 10.062f, 30, 30}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(hidden(p, c.r), c.hidden) << c.what;
    // A broken camera hides nothing.
    DepthPicture broken;
    depth_picture_begin(&broken, glm::mat4(NAN), W, H);
    EXPECT_FALSE(hidden(broken, {-5, -1, 9, 11, 30, 30}));
}

TEST(Occlusion, ViewIsClearOnlyWithNoSolidCellWithinReach) {
    // Solid: the cell (3, 4, 5) alone.
    auto one = [](const void*, int x, int y, int z) { return x == 3 && y == 4 && z == 5; };
    // The solid cell fills x 3 to 4, y 4 to 5 and z 5 to 6, and distances are to its nearest
    // point. The cases put the limit between about 0.35 and 0.4, and an eye that isn't finite is
    // never clear.
    struct Case {
        glm::vec3 eye;
        bool clear;
    } cases[] = {
        {{3.5f, 6.5f, 5.5f}, true},  // far above it
        {{3.5f, 5.2f, 5.5f}, false}, // 0.2 above its top
        {{3.5f, 5.4f, 5.5f}, true},  // 0.4 above
        {{2.8f, 4.5f, 5.5f}, false}, // 0.2 beside it
        {{2.8f, 5.2f, 4.8f}, false}, // 0.35 from its corner: 0.2 · √3
        {{2.7f, 5.3f, 4.7f}, true},  // 0.3 · √3 from the corner
        {{NAN, 0, 0}, false},        {{INFINITY, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(occlusion_view_clear(c.eye, one, nullptr), c.clear)
            << c.eye.x << "," << c.eye.y << "," << c.eye.z;
}
