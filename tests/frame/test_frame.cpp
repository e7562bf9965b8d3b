#include "core/clock.h"
#include "frame_fixture.h"
#include "game/state.h"
#include "gfx/matrix_gl.h"
#include "matrix/matrix.h"
#include "mesh/frustum.h"
#include "session/connection.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace {

const bool FOG_FORMS[] = {false, true};

TEST_F(FrameTest, WhileTheMapLoadsThePictureIsBlackAndNoWorldIsDrawn) {
    for (bool smooth : FOG_FORMS) {
        settings.smooth_fog = smooth;
        connection.transfer.loading = true;
        frame_render(game, W, H);
        EXPECT_EQ(colours(), std::set<uint32_t>{0u}) << "smooth_fog " << smooth;
        // Loaded: the floor below and no black left.
        connection.transfer.loading = false;
        frame_render(game, W, H);
        EXPECT_FALSE(colours().count(0u));
        uint32_t centre = pixel(W / 2, H / 2);
        EXPECT_GT(int(centre >> 8 & 255), 2 * int(centre >> 16 & 255)) << std::hex << centre;
    }
}

TEST_F(FrameTest, InsideABlockOnlyTheFogColourIsLeft) {
    for (bool smooth : FOG_FORMS) {
        settings.smooth_fog = smooth;
        look_down_from(256.5f, FLOOR_Y + 0.5f, 256.5f);
        camera.pitch = 1.6f; // level: the floor's inside and the sky beyond
        frame_render(game, W, H);
        for (uint32_t c : colours())
            EXPECT_TRUE(near(c, fog_rgb())) << std::hex << c << " smooth_fog " << smooth;
        // Just above it the floor shows again.
        look_down_from(256.5f, FLOOR_Y + 1.5f, 256.5f);
        frame_render(game, W, H);
        EXPECT_FALSE(near(pixel(W / 2, H / 2), fog_rgb()));
    }
}

TEST_F(FrameTest, TheClearColourIsTheServersFog) {
    game.match.fog_color[0] = 1.0f;
    game.match.fog_color[1] = 0.5f;
    game.match.fog_color[2] = 0.0f;
    camera.pitch = 0.3f; // up at the sky
    for (bool smooth : FOG_FORMS) {
        settings.smooth_fog = smooth;
        frame_render(game, W, H);
        EXPECT_EQ(colours(), std::set<uint32_t>{0xFF8000u}) << "smooth_fog " << smooth;
    }
}

TEST_F(FrameTest, FogThickensWithDistanceInBothForms) {
    for (bool smooth : FOG_FORMS) {
        settings.smooth_fog = smooth;
        // Over the floor, looking along it towards its far end.
        look_down_from(256.5f, FLOOR_Y + 20.5f, 256.5f);
        camera.pitch = 1.75f;
        camera.yaw = 1.5708f; // +x
        frame_render(game, W, H);
        auto fog_share = [&](uint32_t c) {
            // The red channel: the floor has none, the fog has half.
            return double(c >> 16 & 255) / double(fog_rgb() >> 16 & 255);
        };
        // At the bottom the floor is 20 blocks away; towards its horizon (10 degrees
        // below the view's centre) it recedes into the fog.
        uint32_t near_floor = pixel(W / 2, 2);
        double far = 0;
        for (int y = 0; y < H; y++) {
            uint32_t c = pixel(W / 2, y);
            if (!near(c, fog_rgb())) far = std::max(far, fog_share(c));
        }
        EXPECT_LT(fog_share(near_floor), 0.3) << std::hex << near_floor << " smooth " << smooth;
        EXPECT_GT(far, fog_share(near_floor) + 0.5) << " smooth " << smooth;
    }
}

// Chunks and blocks of faces wholly past the radial fog's white are left out, and the
// picture is the same pixel for pixel: walls and pillars just inside and just past that
// distance, straight ahead and at a slant. Smooth fog never reaches the fog colour.
TEST_F(FrameTest, WhatTheFogHidesIsNotDrawnAndThePictureStaysTheSame) {
    EXPECT_EQ(fog_clear_distance(true, 128), 0);
    const float clear = fog_clear_distance(false, 128);
    EXPECT_GT(clear, 128);
    EXPECT_LT(clear, 150);
    const float x0 = 100.5f, z0 = 256.5f;
    for (int d : {120, 128, 131, 133, 136, 145})
        for (int y = FLOOR_Y + 1; y < FLOOR_Y + 12; y++) {
            for (int z = 244; z < 270; z++) map_set(int(x0) + d, y, z, 0x00FFFFFF);
            map_set(int(x0 + d * 0.7f), y, int(z0 + d * 0.7f), 0x0000FFFF);
        }
    const float fog[4] = {0.5f, 0.9f, 1.0f, 1};
    auto picture = [&](float yaw, float cut, ChunkDrawStats* stats) {
        look_down_from(x0, FLOOR_Y + 3.5f, z0);
        camera.pitch = 1.5f;
        camera.yaw = yaw;
        glClearColor(fog[0], fog[1], fog[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        matrix_projection = camera_projection_matrix(1.0f);
        matrix_view = camera_view_matrix();
        matrix_identity(matrix_model);
        matrix_apply_projection();
        matrix_apply_modelview();
        Frustum f;
        frustum_extract(&f, matrix_projection * matrix_view);
        fog_begin(false, fog, x0, z0, 128);
        glShadeModel(GL_FLAT);
        ChunkView view{x0, FLOOR_Y + 3.5f, z0, 128, &f, false, cut};
        *stats = chunk_draw(chunk_meshes(), view, CHUNK_DRAW_FACING);
        fog_end(false);
        std::vector<uint8_t> p(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    };
    for (bool lists : {false, true}) {
        // Display lists hold whole faces: only whole chunks are left out.
        gpu_init(lists);
        chunk_destroy_meshes();
        mesh_all();
        chunk_update_all();
        for (float yaw : {1.5708f, 0.785f, 1.2f}) {
            SCOPED_TRACE(std::string(form_name(lists)) + " yaw " + std::to_string(yaw));
            ChunkDrawStats all, cut, short_cut;
            std::vector<uint8_t> want = picture(yaw, 0, &all), got = picture(yaw, clear, &cut);
            EXPECT_EQ(want, got);
            EXPECT_LT(cut.quads, all.quads);
            // A cut short of the fog's white would show: the walls at 120 are seen.
            if (!lists) {
                EXPECT_NE(want, picture(yaw, 118, &short_cut));
            }
        }
    }
}

TEST_F(FrameTest, TheBuildTargetIsOutlinedOnlyForTheBlockTool) {
    game.local.slot = 3;
    Player& p = game.players[3];
    p.connected = 1;
    p.alive = 1;
    p.tool = TOOL_GUN;
    camera.mode = CAM_FIRST_PERSON;
    camera.pos = glm::vec3(256.5f, FLOOR_Y + 3.2f, 256.5f);
    camera.pitch = 2.6f;
    frame_render(game, W, H);
    EXPECT_EQ(red_pixels(), 0);
    p.tool = TOOL_BLOCK;
    frame_render(game, W, H);
    EXPECT_GT(red_pixels(), 20);
    // Sprinting hides it.
    p.input_keys = PLAYER_KEY_SPRINT;
    frame_render(game, W, H);
    EXPECT_EQ(red_pixels(), 0);
}

TEST_F(FrameTest, DamagedBlocksAreDarkened) {
    for (int greedy : {0, 1}) {
        settings.greedy_meshing = greedy;
        map_damage().clear();
        frame_render(game, W, H);
        uint32_t clean = pixel(W / 2, H / 2);
        map_damage().put(map_key(256, FLOOR_Y, 256), BlockDamage{50, clock_now(), 0});
        frame_render(game, W, H);
        uint32_t hit = pixel(W / 2, H / 2);
        EXPECT_LT(int(hit >> 8 & 255), int(clean >> 8 & 255) - 20)
            << std::hex << clean << " " << hit << " greedy " << greedy;
    }
}

} // namespace

// ---- Without a context ------------------------------------------------------------------

namespace {

struct CellSet {
    std::set<std::tuple<int, int, int>> cells;
    bool operator()(int x, int y, int z) const { return cells.count({x, y, z}) > 0; }
};

TEST(ModelLight, OpenAirUnderARoofAndOutsideTheMap) {
    CellSet open;
    CellSet roof; // the nine cells of the walk above (10, 20, 30)
    for (int k = 0; k < 9; k++) roof.cells.insert({10, 21 + k, 29 - k});
    CellSet first; // only the nearest cell
    first.cells.insert({10, 21, 29});
    struct Case {
        const CellSet* map;
        int x, y, z;
        float level;
    } cases[] = {
        {&open, 10, 20, 30, 0.5f},
        {&roof, 10, 20, 30, 37.0f / 254.0f},
        {&first, 10, 20, 30, (127 - 18) / 254.0f},
        {&roof, -1, 20, 30, 0.5f},
        {&roof, 10, 64, 30, 0.5f},
        {&roof, 10, 20, -3, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(model_light_level(c.x, c.y, c.z, map_query_of(*c.map)), c.level, 1e-6)
            << c.x << " " << c.y << " " << c.z;
}

TEST(ModelLight, TheWalkStopsAtTheTopOfTheMap) {
    // From height 60 only cells 61..63 are inside; a solid answer above is never asked.
    CellSet everything;
    for (int k = 0; k < 9; k++) everything.cells.insert({5, 61 + k, 4 - k});
    EXPECT_NEAR(model_light_level(5, 60, 5, map_query_of(everything)),
                (127 - 18 - 16 - 14) / 254.0f, 1e-6);
}

TEST(FogTexture, BlackInTheCentreWhiteFromHalfTheWidth) {
    const int n = FOG_TEXTURE_SIZE;
    std::vector<uint8_t> t = fog_radial_texels(n);
    ASSERT_EQ(t.size(), size_t(n) * n);
    EXPECT_LE(t[size_t(n / 2) * n + n / 2], 2);
    EXPECT_EQ(t[size_t(n / 2) * n + 0], 255); // edge of a row: half the width out
    EXPECT_EQ(t[0], 255);                     // corner
    for (int x = n / 2; x + 1 < n; x++)       // rising outwards
        EXPECT_LE(t[size_t(n / 2) * n + x], t[size_t(n / 2) * n + x + 1]);
}

// Whatever lies at or past the clear distance, in any direction, samples only white
// texels: the four a linear filter blends, clamped to the edge as the texture is.
TEST(FogTexture, PastTheClearDistanceEverySampleIsWhite) {
    const int n = FOG_TEXTURE_SIZE;
    std::vector<uint8_t> t = fog_radial_texels(n);
    const float d = 128, clear = fog_clear_distance(false, d);
    auto texel = [&](int x, int y) {
        return t[size_t(std::clamp(y, 0, n - 1)) * n + size_t(std::clamp(x, 0, n - 1))];
    };
    for (float r : {clear, clear + 3.0f, 2 * d})
        for (int a = 0; a < 720; a++) {
            // Texture coordinates as the eye-linear planes give them.
            const float s = 0.5f + r * std::cos(a * 0.00872665f) / (2 * d);
            const float u = 0.5f + r * std::sin(a * 0.00872665f) / (2 * d);
            const int x = int(std::floor(s * n - 0.5f)), y = int(std::floor(u * n - 0.5f));
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(texel(x + (k & 1), y + (k >> 1)), 255) << "r " << r << " angle " << a;
        }
    // Not much further than it has to be: within four texels of the render distance.
    EXPECT_LT(clear, d * (1 + 4.0f / n));
}

} // namespace
