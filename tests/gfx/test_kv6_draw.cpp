// KV6 models drawn in both forms (cubes and point sprites) and both buffer kinds.
#include "config/settings.h"
#include "gfx/kv6_draw.h"
#include "gfx/matrix_gl.h"
#include "gfx/texture.h"
#include "gl_fixture.h"

namespace {

// Two voxels side by side, seen from the front: red on the left, a team voxel on the
// right; 0.5 units each, centred on the origin.
KV6Model pair_model() {
    KV6Model m;
    m.xsiz = 2, m.ysiz = 1, m.zsiz = 1;
    // The pivot is the middle of the 2 x 1 x 1 block, so at scale 0.5 the pair spans x -0.5..0.5
    // and the voxels meet at x = 0.
    m.xpiv = 1, m.ypiv = 0.5f, m.zpiv = 0.5f;
    m.scale = 0.5f;
    // Voxel colours keep red in bits 16 to 23, unlike tesselator colours. An RGB of 0 marks the
    // team voxel.
    m.voxels = {{0, 0, 0, 63, 0x00E01010u | 255u << 24}, {1, 0, 0, 63, 0u | 255u << 24}};
    return m;
}

class Kv6DrawTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        // Names made in an earlier test's context mean nothing in this one.
        kv6_reset();
        textures.blank = Texture{};
        settings = settings_default();
        kv6_scene = Kv6Scene{};
        // Each team has a single pure channel, so one channel shows which team was used and the
        // others must stay near zero.
        kv6_scene.team_colours[0][1] = 255; // green
        kv6_scene.team_colours[1][2] = 255; // blue
        kv6_scene.viewport_height = H;
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
    }

    // Starts a fresh picture with known matrices and light. The light is set after the modelview
    // is applied because GL transforms GL_POSITION by the modelview current at that call.
    void frame() {
        matrix_ortho(matrix_projection, -1, 1, -1, 1, -10, 10);
        matrix_identity(matrix_view);
        matrix_identity(matrix_model);
        matrix_apply_projection();
        matrix_apply_modelview();
        float dir[4] = {0, -1, 1, 0};
        float half[4] = {0.5f, 0.5f, 0.5f, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glLightfv(GL_LIGHT0, GL_AMBIENT, half);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
        // Grey, about 77 per channel, so a model that was not drawn fails the tests: red is not
        // three times green, and red plus blue is about 153, not below 20.
        glClearColor(0.3f, 0.3f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static int r(uint32_t c) { return int(c >> 16 & 255); }
    static int g(uint32_t c) { return int(c >> 8 & 255); }
    static int b(uint32_t c) { return int(c & 255); }
    // The view is 2 units wide, so in a 128-pixel frame 16 pixels are 0.25 units, the middle of a
    // voxel.
    uint32_t left() { return pixel(W / 2 - 16, H / 2); }
    uint32_t right() { return pixel(W / 2 + 16, H / 2); }
};

TEST_F(Kv6DrawTest, TeamVoxelsTakeTheTeamOfTheDrawInEveryForm) {
    for (int points : {0, 1})
        for (bool lists : {false, true}) {
            gpu_init(lists);
            settings.voxlap_models = points;
            // A new model for each pass, since geometry is built at the first draw and keeps the
            // form it was built in.
            KV6Model m = pair_model();
            std::string form = std::string(points ? "points " : "cubes ") + form_name(lists);
            frame();
            kv6_draw(&m, 0);
            EXPECT_EQ(m.points, points);
            // The voxel's own ratio is 0xE0 to 0x10, or 14 to 1, so a factor of 3 leaves room for
            // lighting.
            EXPECT_GT(r(left()), 3 * g(left())) << form << std::hex << " " << left();
            EXPECT_GT(g(right()), 100) << form << std::hex << " " << right();
            EXPECT_LT(r(right()) + b(right()), 20) << form << std::hex << " " << right();
            frame();
            // Same built geometry, other team: the team colour has to come from the draw call, not
            // from what the first draw stored.
            kv6_draw(&m, 1);
            EXPECT_GT(b(right()), 100) << form << std::hex << " " << right();
            EXPECT_LT(g(right()), 20) << form;
            // Numbers that are neither team give a nearly black team voxel, and the red one keeps
            // its colour.
            for (int other : {2, -1}) {
                frame();
                kv6_draw(&m, other);
                EXPECT_LT(r(right()) + g(right()) + b(right()), 12) << form << " team " << other;
                EXPECT_GT(r(left()), 100) << form;
            }
            kv6_release(&m);
            EXPECT_FALSE(m.built);
        }
    EXPECT_GT(kv6_shader(), 0) << "llvmpipe compiles the point program";
}

TEST_F(Kv6DrawTest, ATintedModelShowsItsTintNotItsColours) {
    for (int points : {0, 1}) {
        gpu_init(false);
        settings.voxlap_models = points;
        KV6Model m = pair_model();
        m.tinted = 1;
        m.red = 0.1f, m.green = 0.2f, m.blue = 1.0f;
        frame();
        // The left voxel is red by itself, so blue can lead there only through the tint.
        kv6_draw(&m, 0);
        EXPECT_GT(b(left()), 3 * r(left())) << points << std::hex << " " << left();
        EXPECT_GT(b(left()), 2 * g(left())) << points;
        kv6_release(&m);
    }
}

TEST_F(Kv6DrawTest, AnEmptyModelChangesNothingAndReleasingRebuildsInTheNewForm) {
    gpu_init(false);
    KV6Model empty; // as a file with a wrong magic leaves it
    frame();
    // Read back rather than written as a constant, because 0.3 * 255 = 76.5 may round either way.
    uint32_t before = pixel(W / 2, H / 2);
    kv6_draw(&empty, 0);
    kv6_draw(nullptr, 0);
    EXPECT_EQ(pixel(W / 2, H / 2), before);
    EXPECT_TRUE(empty.built);

    KV6Model m = pair_model();
    settings.voxlap_models = 0;
    // No frame() is needed here: these two draws only check which form the model was built in.
    kv6_draw(&m, 0);
    EXPECT_FALSE(m.points);
    settings.voxlap_models = 1;
    kv6_draw(&m, 0);
    EXPECT_FALSE(m.points) << "built geometry stays until released";
    kv6_release(&m);
    frame();
    kv6_draw(&m, 0);
    EXPECT_TRUE(m.points);
    EXPECT_GT(g(right()), 100);
    kv6_release(&m);
    kv6_release(&empty);
}

TEST_F(Kv6DrawTest, TheDrawLeavesTheCallersStateAsItWas) {
    gpu_init(false);
    KV6Model m = pair_model();
    frame();
    glDisable(GL_LIGHTING);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    kv6_draw(&m, 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(c[1], 0.5f);
    GLint mode = 0;
    // GL_MODULATE is GL's default and the test never sets it, so a draw that switches the mode has
    // to put it back.
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
    kv6_release(&m);
}

TEST_F(Kv6DrawTest, WithoutOpenGl2PointsAreLitPerVertex) {
    gpu_init(true);
    gl_has_v2 = false; // no GLSL program is built or used
    settings.voxlap_models = 1;
    KV6Model m = pair_model();
    frame();
    // Points shrink with the eye distance here: one unit away they keep their size.
    matrix_translate(matrix_model, 0, 0, -1);
    // frame() loaded the modelview before the translation, so it is loaded again. The projection
    // is orthographic, so the move along z leaves the voxels at the same pixels.
    matrix_apply_modelview();
    kv6_draw(&m, 0);
    EXPECT_EQ(kv6_shader(), 0);
    EXPECT_GT(r(left()), 3 * g(left())) << std::hex << left();
    // The grey background would pass this lower bound; the red plus blue check on the next line is
    // what rules it out.
    EXPECT_GT(g(right()), 60) << std::hex << right();
    EXPECT_LT(r(right()) + b(right()), 20) << std::hex << right();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    kv6_release(&m);
}

// Only addresses are compared, so this test needs no GL context.
TEST(Kv6Tables, UnknownWeaponsHaveNoModels) {
    EXPECT_EQ(kv6_gun(0), &kv6_models.semi);
    EXPECT_EQ(kv6_gun(2), &kv6_models.shotgun);
    EXPECT_EQ(kv6_tracer(1), &kv6_models.smgtracer);
    EXPECT_EQ(kv6_casing(2), &kv6_models.shotguncasing);
    // The first number past the table, the largest byte and a negative one.
    for (int w : {3, 255, -1}) {
        EXPECT_EQ(kv6_gun(w), nullptr) << w;
        EXPECT_EQ(kv6_tracer(w), nullptr) << w;
        EXPECT_EQ(kv6_casing(w), nullptr) << w;
        EXPECT_EQ(texture_ammo(w), nullptr) << w;
        EXPECT_EQ(texture_scope(w), nullptr) << w;
    }
    EXPECT_EQ(texture_ammo(1), &textures.smgammo);
    EXPECT_EQ(texture_scope(2), &textures.shotgun);
}

} // namespace
