// The 2D pass draws a menu's UI commands: its text in our fonts, the screen's icons and
// flags from the atlas, into an 800 × 600 offscreen frame.
#include "../gfx/gl_fixture.h"
#include "../support/test_fonts.h"
#include "config/settings.h"
#include "core/clock.h"
#include "front/documents.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/browser.h"
#include "hud/menus.h"
#include "hud/render2d.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"

#include <memory>

namespace {

constexpr int FW = 800, FH = 600;

int g_checked = 1;
int g_flag = HUD_UI_FLAG_FIRST + 15; // column 1, row 1 of the atlas

void menu(UiContext* ui, float sx, float sy) {
    UiRect rect = {int(50 * sx), int(40 * sy), int(700 * sx), int(520 * sy)};
    if (!ui_begin_window(*ui, "Servers", rect, UI_OPT_NOCLOSE)) return;
    int widths[1] = {-1};
    ui_layout_row(*ui, 1, widths, 0);
    ui_checkbox(*ui, "Favourites only", &g_checked);
    ui_draw_icon(*ui, g_flag, {300, 300, 48, 48}, {255, 255, 255, 255});
    ui_draw_icon(*ui, UI_ICON_CLOSE, {400, 300, 48, 48}, {255, 255, 255, 255}); // no image
    ui_end_window(*ui);
}

class Render2dTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        gpu_init(false);
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, FW, FH);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, FW, FH);
        settings = settings_default();
        settings.xres = FW, settings.yres = FH;
        fonts_ = std::make_unique<TestFonts>();
        font_init();
        font_cache_clear();
        font_select(FONT_FIXEDSYS);
        // The check mark red; every flag cell its own colour.
        std::vector<uint8_t> red(4 * 4 * 4);
        for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
        texture_create(&textures.ui_box_check, 4, 4, red.data());
        std::vector<uint8_t> flags(512 * 512 * 4);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) {
                uint8_t* p = &flags[(size_t(y) * 512 + x) * 4];
                p[0] = uint8_t(40 * (x / 36)), p[1] = uint8_t(40 * (y / 24)), p[2] = 200;
                p[3] = 255;
            }
        texture_create(&textures.ui_flags, 512, 512, flags.data());
        ui_ = std::make_unique<UiContext>();
        screen_ = HudScreen{};
        screen_.render_2d = menu;
        screen_.ui_icon = hud_ui_icon;
        screen_.ui = ui_.get();
        screen_switch(&screen_);
    }
    void TearDown() override {
        active_screen = nullptr;
        texture_destroy(&textures.ui_box_check);
        texture_destroy(&textures.ui_flags);
        font_cache_clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &colour_);
        fonts_.reset();
        GlFixture::TearDown();
    }

    void draw() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Two frames: the toolkit lays out a window's contents from the frame before.
        screen_render_2d(&screen_, FW, FH);
        glClear(GL_COLOR_BUFFER_BIT);
        screen_render_2d(&screen_, FW, FH);
    }

    // Pixels of a rectangle given from the top-left, as the UI places it.
    std::vector<uint32_t> area(int x, int y, int w, int h) {
        std::vector<uint8_t> p(size_t(w) * h * 4);
        glReadPixels(x, FH - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        std::vector<uint32_t> out;
        for (size_t i = 0; i < p.size(); i += 4)
            out.push_back(uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2]);
        return out;
    }

    GLuint fbo_ = 0, colour_ = 0;
    std::unique_ptr<TestFonts> fonts_;
    std::unique_ptr<UiContext> ui_;
    HudScreen screen_{};
};

TEST_F(Render2dTest, TheTitleIsDrawnInTheFontItIsMeasuredWith) {
    draw();
    HudUiMetrics m = hud_ui_metrics(1.0f);
    // The title bar: dark, with light text left of its middle.
    int bright = 0, x1 = 0;
    std::vector<uint32_t> bar = area(50, 40, 700, m.title_height);
    for (int i = 0; i < int(bar.size()); i++)
        if ((bar[i] >> 8 & 255) > 150) {
            bright++;
            x1 = std::max(x1, i % 700);
        }
    EXPECT_GT(bright, 60) << "the title's glyphs";
    // The text ends where the font's measure says: padding + width of "Servers".
    int width = ui_text_width("Servers", -1);
    EXPECT_EQ(ui_->text_width(nullptr, "Servers", -1), width);
    EXPECT_EQ(ui_->text_height(nullptr), ui_text_height());
    EXPECT_NEAR(x1, m.padding + width - ui_text_height() / 8, 4);
    // The checkbox's label is text too.
    std::vector<uint32_t> row = area(50, 40 + m.title_height, 700, 40);
    int label = 0;
    for (uint32_t c : row) label += (c >> 8 & 255) > 150;
    EXPECT_GT(label, 60);
}

TEST_F(Render2dTest, IconsComeFromTheScreenAndFlagsFromTheAtlas) {
    draw();
    // The check mark's image (red, in the text colour) inside the checkbox at the left.
    auto is_mark = [](uint32_t c) { return (c >> 16) > 200 && (c >> 8 & 255) < 30; };
    HudUiMetrics m = hud_ui_metrics(1.0f);
    int red = 0;
    for (uint32_t c : area(50, 40 + m.title_height, 60, 40)) red += is_mark(c);
    EXPECT_GT(red, 50);
    // Flag 64 + 15 is the cell in column 1, row 1, drawn 48 wide and 32 high, lifted by
    // a sixth of its side.
    uint32_t flag = area(324, 300 + 16, 1, 1)[0];
    EXPECT_EQ(flag, 0x2828C8u) << std::hex << flag;
    // An id without an image draws nothing.
    for (uint32_t c : area(410, 310, 20, 20)) EXPECT_NE(c, 0xFFFFFFu);
    // Unchecked: no mark.
    g_checked = 0;
    draw();
    red = 0;
    for (uint32_t c : area(50, 40 + m.title_height, 60, 40)) red += is_mark(c);
    EXPECT_EQ(red, 0);
    g_checked = 1;
    // The neutral flag for codes outside the table: the cell at (0, 0.9375), row 20.
    g_flag = HUD_UI_FLAG_NEUTRAL;
    draw();
    EXPECT_EQ(area(324, 316, 1, 1)[0], 0x0020C8u) << std::hex << area(324, 316, 1, 1)[0];
    g_flag = HUD_UI_FLAG_FIRST + 15;
}

TEST_F(Render2dTest, NewsImagesBecomeTheBrowsersIconsWhenTheyArrive) {
    EXPECT_EQ(hud_serverlist_icon(HUD_UI_NEWS_FIRST + 2, nullptr), nullptr);
    NewsItem item;
    item.width = 2, item.height = 1;
    item.rgba = {255, 0, 0, 255, 0, 0, 255, 255};
    hud_news_image(2, item);
    Texture* t = hud_serverlist_icon(HUD_UI_NEWS_FIRST + 2, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->pixels, item.rgba);
    // Pixels short of the size claimed, or an entry past the icons: nothing made.
    item.rgba.resize(4);
    hud_news_image(3, item);
    EXPECT_EQ(hud_serverlist_icon(HUD_UI_NEWS_FIRST + 3, nullptr), nullptr);
    hud_news_image(int(DOC_NEWS_MAX), item);
    // The browser's own icons and the menus' come from the toolkit set.
    bool square = false;
    EXPECT_EQ(hud_serverlist_icon(16, &square), &textures.ui_join);
    EXPECT_TRUE(square);
    EXPECT_EQ(hud_serverlist_icon(1, nullptr), nullptr) << "no image for the close box";
    texture_destroy(t);
}

// The menus stand on their background: the image tiled every 512 pixels, at half its
// brightness, scrolling with the clock; the game screen has none.
TEST_F(Render2dTest, MenusDrawTheScrollingBackgroundAtHalfBrightness) {
    std::vector<uint8_t> bg(512 * 512 * 4);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            uint8_t* p = &bg[(size_t(y) * 512 + x) * 4];
            p[0] = uint8_t(x / 2), p[1] = uint8_t(y / 2), p[2] = 200, p[3] = 255;
        }
    texture_create(&textures.ui_bg, 512, 512, bg.data());
    static double now = 0;
    clock_set_source([] { return now; });
    screen_controls.ui = ui_.get();
    screen_switch(&screen_controls);
    const struct {
        double t;
        int x, y; // window pixels from the top-left, left of the menu's window
        int texel_x, texel_y;
    } cases[] = {
        {0, 10, 20, 10, 20},
        {0, 40, 530, 40, 18},   // the next repeat down
        {16, 10, 20, 266, 276}, // half a repeat on
        {32, 10, 20, 10, 20},   // a whole one
    };
    for (const auto& c : cases) {
        now = c.t;
        glClear(GL_COLOR_BUFFER_BIT);
        screen_render_2d(&screen_controls, FW, FH);
        uint32_t px = area(c.x, c.y, 1, 1)[0];
        int r = int(px >> 16), g = int(px >> 8 & 255), b = int(px & 255);
        EXPECT_NEAR(r, c.texel_x / 2 / 2, 2) << "t " << c.t << " at " << c.x << "," << c.y;
        EXPECT_NEAR(g, c.texel_y / 2 / 2, 2) << "t " << c.t << " at " << c.x << "," << c.y;
        EXPECT_NEAR(b, 100, 2);
    }
    // The game screen has none.
    screen_.ui = ui_.get();
    screen_switch(&screen_);
    draw();
    EXPECT_EQ(area(10, 20, 1, 1)[0], 0u);
    screen_controls.ui = nullptr;
    clock_set_source(nullptr);
    texture_destroy(&textures.ui_bg);
}

} // namespace
