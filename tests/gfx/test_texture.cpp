// Textures and the 2D rectangle drawers, read back from an offscreen frame.
#include "../support/capture.h"
#include "gfx/matrix_gl.h"
#include "gfx/texture.h"
#include "gl_fixture.h"

#include <lodepng.h>

#include <cstdio>

namespace {

class TextureTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        gpu_init(false);
        // The 2D pass: pixels from the bottom-left.
        matrix_ortho(matrix_projection, 0, W, 0, H, -1, 1);
        matrix_identity(matrix_view);
        matrix_identity(matrix_model);
        matrix_apply_projection();
        matrix_apply_modelview();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// Four opaque pixels: red, green (top row), blue, white (bottom row).
const uint8_t QUAD[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

TEST_F(TextureTest, ARegionIsDrawnTopLeftDownwardsWithItsTexels) {
    Texture t;
    texture_create(&t, 2, 2, QUAD);
    glColor3f(1, 1, 1);
    // Top-left corner at (32, 96): the rectangle spans x 32..96 and y 32..96.
    texture_draw_region(&t, 32, 96, 64, 64, 0, 0, 1, 1);
    EXPECT_EQ(pixel(40, 88), 0xFF0000u); // top left of the image at the top left
    EXPECT_EQ(pixel(88, 88), 0x00FF00u);
    EXPECT_EQ(pixel(40, 40), 0x0000FFu);
    EXPECT_EQ(pixel(88, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(20, 64), 0u); // outside
    EXPECT_EQ(pixel(64, 100), 0u);
    // Half of the texture's width into the whole rectangle: only its left column.
    glClear(GL_COLOR_BUFFER_BIT);
    texture_draw_region(&t, 32, 96, 64, 64, 0, 0, 0.5f, 1);
    EXPECT_EQ(pixel(88, 88), 0xFF0000u);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    texture_destroy(&t);
}

TEST_F(TextureTest, RectanglesTakeTheCurrentColourAndRotatedOnesTurnAboutTheirCentre) {
    glColor3ub(10, 200, 30);
    texture_draw_rect(0, 20, 10, 20); // untextured: x 0..10, y 0..20
    EXPECT_EQ(pixel(5, 10), 0x0AC81Eu);
    EXPECT_EQ(pixel(15, 10), 0u);
    // A 60 × 8 bar through (64, 64) turned by 90 degrees stands upright.
    glColor3f(1, 1, 1);
    texture_draw_rotated(64, 64, 60, 8, 1.5707964f);
    EXPECT_EQ(pixel(64, 90), 0xFFFFFFu);
    EXPECT_EQ(pixel(90, 64), 0u);
}

TEST_F(TextureTest, TexturesOwnACopyOfTheirPixels) {
    std::vector<uint8_t> caller(QUAD, QUAD + 16);
    Texture t;
    texture_create(&t, 2, 2, caller.data());
    caller.assign(16, 0);
    caller.shrink_to_fit();
    ASSERT_EQ(t.pixels.size(), 16u);
    EXPECT_EQ(t.pixels[0], 255);
    EXPECT_EQ(t.width, 2);
    glColor3f(1, 1, 1);
    texture_draw_region(&t, 0, 128, 128, 128, 0, 0, 1, 1);
    EXPECT_EQ(pixel(10, 118), 0xFF0000u);
    texture_destroy(&t);
}

TEST_F(TextureTest, APngIsLoadedAndABrokenOneLeavesAnEmptyTextureThatStillDraws) {
    char dir[] = "/tmp/cw_png_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string good = std::string(dir) + "/good.png", bad = std::string(dir) + "/bad.png";
    ASSERT_EQ(lodepng_encode32_file(good.c_str(), QUAD, 2, 2), 0u);
    FILE* f = fopen(bad.c_str(), "wb");
    fputs("\x89PNG not really", f);
    fclose(f);

    Texture t;
    EXPECT_TRUE(texture_load_png(&t, good));
    EXPECT_EQ(t.width, 2);
    EXPECT_NE(t.id, 0u);
    Texture broken;
    std::string err = capture_stderr([&] { EXPECT_FALSE(texture_load_png(&broken, bad)); });
    EXPECT_NE(err.find("Could not load texture ("), std::string::npos) << err;
    EXPECT_EQ(broken.id, 0u);
    EXPECT_EQ(broken.width, 0);
    EXPECT_EQ(texture_aspect(broken), 1.0f) << "callers divide by it";
    texture_draw_region(&broken, 0, 128, 128, 128, 0, 0, 1, 1); // binds name 0
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    texture_destroy(&t);
    unlink(good.c_str());
    unlink(bad.c_str());
    rmdir(dir);
}

TEST(TextureSizes, PowersOfTwoOrTheLimit) {
    struct Case {
        int w, h, limit;
        bool npot;
        int nw, nh;
    } cases[] = {
        {100, 60, 2048, false, 128, 64},  {1, 1, 2048, false, 1, 1},
        {0, 3, 2048, false, 1, 4},        {4096, 4096, 2048, true, 2048, 2048},
        {300, 200, 2048, true, 300, 200}, {3000, 10, 2048, false, 2048, 16},
    };
    for (const Case& c : cases) {
        TextureSize s = texture_fit_size(c.w, c.h, c.limit, c.npot);
        EXPECT_EQ(s.width, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.nh) << c.w << "x" << c.h;
    }
}

TEST(TextureResample, EdgePixelsRepeatInsteadOfReadingPastTheImage) {
    // 3 × 2: the right column and the bottom row are what the last samples blend with.
    const uint8_t grey[] = {0, 0, 0, 255, 0, 0, 0, 255, 90, 90, 90, 255,
                            0, 0, 0, 255, 0, 0, 0, 255, 90, 90, 90, 255};
    std::vector<uint8_t> out = texture_resample(grey, 3, 2, 4, 4);
    ASSERT_EQ(out.size(), 64u);
    // Target column 3 samples x = 2.25: between the last column and itself, so 90 (the
    // next row's first pixel, 0, would darken it).
    EXPECT_EQ(out[(0 * 4 + 3) * 4], 90);
    EXPECT_EQ(out[(3 * 4 + 3) * 4], 90); // bottom right corner
    EXPECT_EQ(out[(3 * 4 + 3) * 4 + 3], 255);
    EXPECT_EQ(out[(3 * 4 + 0) * 4], 0);
    // Too few pixels for the size claimed: nothing.
    EXPECT_TRUE(texture_resample(std::span<const uint8_t>(grey, 8), 3, 2, 4, 4).empty());
}

TEST(TexturePalette, GreysThenFullColoursDarkAndLight) {
    struct Case {
        int c, r;
        uint32_t rgb;
    } cases[] = {
        {0, 0, 0x0F0F0F}, {7, 0, 0xEFEFEF}, {7, 1, 0xDFDFFF}, {4, 6, 0xFF1F1F},
        {0, 1, 0x00001F}, {3, 1, 0x0000DF}, {4, 1, 0x1F1FFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_colour(c.c, c.r), c.rgb) << c.c << "," << c.r; // red in the low byte
}

} // namespace
