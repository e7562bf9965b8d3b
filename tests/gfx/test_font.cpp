// Glyph atlases and text on an offscreen frame, for both fonts.
#include "../support/capture.h"
#include "../support/test_fonts.h"
#include "config/settings.h"
#include "core/paths.h"
#include "gfx/font.h"
#include "gfx/matrix_gl.h"
#include "gl_fixture.h"

#include <memory>
#include <string>

namespace {

// Sets up a projection in which one unit is one pixel and y grows upwards from the bottom, so text
// positions can be compared directly with pixels read back. Each test starts with FONT_FIXEDSYS
// selected, an empty atlas cache and a black frame.
class FontTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        fonts_ = std::make_unique<TestFonts>();
        font_init();
        // The cache outlives a single test but the context doesn't; the cache size checked in a
        // later test also relies on this empty start.
        font_cache_clear();
        font_select(FONT_FIXEDSYS);
        matrix_ortho(matrix_projection, 0, W, 0, H, -1, 1);
        matrix_identity(matrix_view);
        matrix_identity(matrix_model);
        matrix_apply_projection();
        matrix_apply_modelview();
        glDisable(GL_DEPTH_TEST);
        clear();
    }
    void TearDown() override {
        // Has to run before the base class destroys the context the atlases were made in.
        font_cache_clear();
        fonts_.reset();
        GlFixture::TearDown();
    }
    void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Bounding box and count of lit pixels (any channel above 60).
    struct Ink {
        // The box starts inside out, so the first lit pixel sets all four edges through min and
        // max. With no ink, count stays 0 and x1 stays below x0.
        int count = 0, x0 = W, y0 = H, x1 = -1, y1 = -1;
    };
    // Reads the whole frame, so a test has to call clear() between two texts it wants to measure
    // apart. y1 is the upper edge, as rows count from the bottom.
    Ink ink() {
        std::vector<uint8_t> p(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        Ink k;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint8_t* c = &p[(size_t(y) * W + x) * 4];
                if (c[0] > 60 || c[1] > 60 || c[2] > 60) {
                    k.count++;
                    k.x0 = std::min(k.x0, x), k.x1 = std::max(k.x1, x);
                    k.y0 = std::min(k.y0, y), k.y1 = std::max(k.y1, y);
                }
            }
        return k;
    }

    std::unique_ptr<TestFonts> fonts_;
};

TEST_F(FontTest, GlyphsCoverTheirBoxAndWidthsFollowTheFontAndSize) {
    struct Case {
        int type;
        float size;
    } cases[] = {
        {FONT_FIXEDSYS, 16}, {FONT_FIXEDSYS, 32}, {FONT_TERMINAL, 16}, {FONT_TERMINAL, 32}};
    float widths[4];
    int i = 0;
    for (const Case& c : cases) {
        font_select(c.type);
        // Terminal's real pixel height: size 16 is drawn at 24. The ink bounds below scale with
        // it.
        float px = c.type == FONT_TERMINAL ? c.size * 1.5f : c.size;
        clear();
        glColor3f(1, 1, 1);
        font_render("HH", 10, 110, c.size);
        Ink k = ink();
        float w = font_text_width("HH", c.size);
        // The width contains a margin of 0.125 × the requested size, 2 at size 16. It doesn't grow
        // with Terminal's factor of 1.5, so it is taken off before the widths are compared.
        widths[i++] = w - c.size * 0.125f;
        // Two capitals: ink inside the text's box (top-left at (10, 110), a line high).
        EXPECT_GT(k.count, int(px * px * 0.15f)) << c.type << " " << c.size;
        EXPECT_GE(k.x0, 10) << c.type << " " << c.size;
        EXPECT_LE(k.x1, 10 + int(w)) << c.type << " " << c.size;
        // Capitals may reach a little above the line's top (0.75 size above the baseline).
        EXPECT_LE(k.y1, 110 + int(0.15f * px)) << c.type << " " << c.size;
        EXPECT_GE(k.y0, int(110 - px)) << c.type << " " << c.size;
        // The capitals reach most of the way across their advance.
        EXPECT_GT(k.x1 - k.x0, int(0.6f * (w - c.size * 0.125f))) << c.type << " " << c.size;
    }
    EXPECT_NEAR(widths[1], 2 * widths[0], 1.0f) << "twice the size, twice the width";
    EXPECT_NEAR(widths[2], 1.5f * widths[0], 1.0f) << "Terminal is drawn at 1.5 × the size";
    EXPECT_NEAR(widths[3], 2 * widths[2], 1.5f);
}

TEST_F(FontTest, AtlasesAreBakedOncePerTypeAndSizeAndDroppedByAClear) {
    // Baking writes a line to stderr, so the number of such lines in the captured log tells how
    // many atlases were baked.
    std::string log = capture_stderr([] {
        font_select(FONT_TERMINAL);
        EXPECT_NE(font_find(16), nullptr);
        EXPECT_EQ(font_find(16), font_find(16));
    });
    EXPECT_NE(log.find("font texsize: "), std::string::npos) << log;
    // The log gives the enlarged size: 16 × 1.5 = 24.
    EXPECT_NE(log.find("[size 24.000000] type: 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("font texsize: ", log.find("font texsize: ") + 1), std::string::npos)
        << "the second request hits the cache";
    const FontAtlas* a = font_find(16);
    EXPECT_TRUE(a->complete);
    EXPECT_EQ(font_cache_size(), 1u);
    font_cache_clear();
    EXPECT_EQ(font_cache_size(), 0u);
    EXPECT_NE(font_find(16), nullptr);
    // An unknown type can be selected, but it yields no atlas and zero width.
    font_select(7);
    EXPECT_EQ(font_find(16), nullptr);
    EXPECT_EQ(font_text_width("abc", 16), 0);
    font_select(FONT_FIXEDSYS);
    for (float bad : {0.0f, -3.0f, std::nanf(""), 1e9f}) EXPECT_EQ(font_find(bad), nullptr) << bad;
}

TEST_F(FontTest, LargeSizesGrowTheAtlasUntilTheyFitOrTheLimitIsReached) {
    // 200 pixels a glyph cannot fit 64 × 64; the atlas grows until they do.
    const FontAtlas* a = font_find(200);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->complete);
    EXPECT_GT(a->width * a->height, 200 * 200);
    // 700 pixels: not all 224 glyphs fit the largest atlas; what fits is kept and drawn.
    const FontAtlas* huge = font_find(700);
    ASSERT_NE(huge, nullptr);
    EXPECT_FALSE(huge->complete);
    EXPECT_EQ(huge->width, FONT_ATLAS_MAX);
    EXPECT_EQ(huge->height, FONT_ATLAS_MAX);
    // The glyph table starts at FONT_FIRST_CHAR, not at character 0. An x1 above 0 shows that this
    // glyph got a place in the atlas.
    EXPECT_GT(huge->glyphs['A' - FONT_FIRST_CHAR].x1, 0) << "the first glyphs fit";
    EXPECT_GT(font_text_width("A", 700), 300);
}

TEST_F(FontTest, WidthsOfLinesControlAndHighCharacters) {
    const float s = 16;
    float ab = font_text_width("ab", s), abcd = font_text_width("abcd", s);
    // Even an empty text has the margin: 2 at size 16.
    EXPECT_FLOAT_EQ(font_text_width("", s), s * 0.125f);
    EXPECT_FLOAT_EQ(font_text_width("ab\nabcd", s), abcd);
    EXPECT_FLOAT_EQ(font_text_width("abcd\nab", s), abcd);
    EXPECT_FLOAT_EQ(font_text_width("a\tb", s), ab) << "a tab is skipped";
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_FLOAT_EQ(font_text_width("a\xC3\xA9\xFF"
                                    "b",
                                    s),
                    ab)
        << "bytes above 127";
    EXPECT_FLOAT_EQ(font_text_width_n("abcdef", 2, s), ab) << "a prefix without a copy";
    settings.yres = 600;
    EXPECT_EQ(ui_text_height(), 16);
    // The second argument limits the length, so only "abcd" is measured; -1 below takes the whole
    // string. Widths are rounded up to whole pixels.
    EXPECT_EQ(ui_text_width("abcdef", 4), int(std::ceil(font_text_width("abcd", 16))));
    EXPECT_EQ(ui_text_width("ab", -1), int(std::ceil(ab)));
    // The height grows with the screen: 16 × 1000 / 600.
    settings.yres = 1000; // 26.67
    EXPECT_EQ(ui_text_height(), 27);
}

TEST_F(FontTest, HighBytesDrawNothingAndASecondLineIsOneSizeLower) {
    glColor3f(1, 1, 1);
    font_render("\x80\xFE\xFF\t", 10, 100, 16);
    EXPECT_EQ(ink().count, 0);
    // No clear() is needed before this, since the check above has just shown the frame to be
    // empty.
    font_render("ab\nab", 10, 100, 16);
    Ink both = ink();
    clear();
    font_render("ab", 10, 100, 16);
    Ink first = ink();
    EXPECT_EQ(both.y1, first.y1);
    EXPECT_EQ(both.y0, first.y0 - 16);
}

TEST_F(FontTest, ALongTextIsDrawnInSeveralBatches) {
    // 24 lines of 30 glyphs: 720 glyphs, more than two buffers' worth.
    std::string text;
    for (int line = 0; line < 24; line++) {
        text += std::string(30, 'W');
        // Newlines go only between lines, so no empty 25th line is added.
        if (line < 23) text += '\n';
    }
    const float s = 5;
    glColor3f(1, 1, 1);
    font_render(text.c_str(), 1, 127, s);
    EXPECT_EQ(font_last_batches(), 3);
    Ink k = ink();
    // The last line (third batch) is drawn at the bottom: 23 lines below the first.
    EXPECT_LE(k.y0, int(127 - 23 * s - 0.75f * s) + 1);
    EXPECT_GT(k.count, 720 * 3);
    // The same text measures as one line of 30.
    EXPECT_FLOAT_EQ(font_text_width(text.c_str(), s),
                    font_text_width(std::string(30, 'W').c_str(), s));
}

} // namespace
