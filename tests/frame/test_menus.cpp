// The team and weapon menus drawn the game's way (the HUD's two passes, the frame's
// figures, models sized like the game's) at the default 800 × 600 and larger: every model
// stands in its own box, and no text touches another text, a model or the logo.
#include "../gfx/gl_fixture.h"
#include "../support/test_fonts.h"
#include "config/keys.h"
#include "config/settings.h"
#include "frame/players.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_seams.h"
#include "hud/hud_session.h"
#include "hud/ingame_hud.h"
#include "hud/render2d.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "models_fixture.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "window/input.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Size {
    int w, h;
};

// SetUp leaves the HUD, match and models filled but nothing drawn. A test then calls target() to
// make a framebuffer of the wanted size and models() to learn which pixels the 3D pass covers.
// target() has to come first, since models() draws into and reads from whatever framebuffer is
// bound.
class MenusTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        gpu_init(false);
        settings = settings_default();
        config_reload_text("");
        window_input_reset();
        fonts_ = std::make_unique<TestFonts>();
        font_init();
        font_cache_clear();
        kv6_reset();
        fixture_models();
        connection_reset();
        hud_session_start();
        strcpy(game.match.team_names[0], "Blue");
        strcpy(game.match.team_names[1], "Green");
        const uint8_t blue[3] = {40, 60, 230}, red[3] = {230, 50, 40};
        memcpy(game.match.team_colors[0], blue, 3);
        memcpy(game.match.team_colors[1], red, 3);
        memcpy(kv6_scene.team_colours[0], blue, 3); // as the frame hands them on
        memcpy(kv6_scene.team_colours[1], red, 3);
        hud_seams_reset();
        // Set after the reset on the line above, so that the reset can't undo it.
        hud_seams.player_figure = frame_player_figure;
        // Eight players a team and a spectator: full lists.
        for (int id = 0; id < 17; id++) {
            Player& p = game.players[id];
            p.connected = p.alive = 1;
            // Even ids 0 to 14 go to team 0 and odd ids 1 to 15 to team 1, eight each; id 16
            // spectates.
            p.team = int8_t(id == 16 ? TEAM_SPECTATOR : id % 2);
            // Each name is 15 characters long, so the lists are laid out with wide rows. The
            // checks on "Player00LongNam" and "Player14LongNam" below depend on this format.
            snprintf(p.name, sizeof p.name, "Player%02dLongNam", id);
            // Scores run from 0 to 112, giving one, two and three digits.
            p.kills = id * 7;
        }
        // The local player is the spectator, so neither team's eight includes it.
        game.local.slot = 16;
        active_screen = &screen_ingame;
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rb_);
    }
    // The GL objects and caches go before the base class's TearDown. The fonts are reset by hand
    // because a member's own destructor would run only after TearDown has finished.
    void TearDown() override {
        active_screen = nullptr;
        hud_seams_reset();
        kv6_release_all();
        font_cache_clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, rb_);
        fonts_.reset();
        GlFixture::TearDown();
    }

    // Gives the same two renderbuffers new storage at each size, so one framebuffer serves the
    // whole test. It returns void because ASSERT_EQ needs that.
    void target(Size s) {
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, s.w, s.h);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, s.w, s.h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // Binding a framebuffer doesn't change the viewport, so it is set anew for each size.
        glViewport(0, 0, s.w, s.h);
    }

    // The models alone on black: a mask of the pixels they cover, from the top-left.
    std::vector<bool> models(Size s) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        hud_ingame_render_3d();
        glDisable(GL_DEPTH_TEST);
        // Four bytes a pixel keep every row a multiple of four, so glReadPixels adds no padding at
        // its default alignment, even at a width of 1366.
        std::vector<uint8_t> p(size_t(s.w) * s.h * 4);
        glReadPixels(0, 0, s.w, s.h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        std::vector<bool> mask(size_t(s.w) * s.h);
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) {
                // glReadPixels gives the bottom row first, while the HUD counts y from the top: at
                // height 600, y = 0 reads row 599.
                const uint8_t* c = &p[(size_t(s.h - 1 - y) * s.w + x) * 4];
                // One channel above 8 is enough to count as model. A model pixel darker than that
                // in all three is taken for background.
                mask[size_t(y) * s.w + x] = c[0] > 8 || c[1] > 8 || c[2] > 8;
            }
        return mask;
    }

    GLuint fbo_ = 0, rb_[2] = {0, 0};
    std::unique_ptr<TestFonts> fonts_;
};

// Rectangles that only share an edge don't overlap: with x spans 0 to 10 and 10 to 20, the test 10
// < 10 fails.
bool overlap(float ax, float ay, float aw, float ah, float bx, float by, float bw, float bh) {
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

} // namespace

TEST_F(MenusTest, NothingOverlapsAtTheDefaultSizeAndLarger) {
    const Size sizes[] = {{800, 600}, {1024, 768}, {1280, 1024}, {1366, 768}, {1920, 1080}};
    for (Size s : sizes)
        for (int menu : {SELECTION_TEAM, SELECTION_WEAPON})
            for (bool over_map : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << s.w << " x " << s.h << (over_map ? " over the map" : " in play")
                             << (menu == SELECTION_TEAM ? ", teams" : ", guns"));
                target(s);
                camera.mode = over_map ? CAM_OVERVIEW : CAM_FIRST_PERSON;
                hud_selection.menu = menu;
                // The mask is a copy taken before any text is drawn, so the 2D pass that follows
                // on the same framebuffer can't add to it.
                std::vector<bool> mask = models(s);
                glClear(GL_COLOR_BUFFER_BIT);
                screen_render_2d(&screen_ingame, s.w, s.h);
                const std::vector<HudText>& texts = hud_texts();
                MenuLayout l = hud_menu_layout(float(s.w), float(s.h));

                // Every model inside its own box, and there.
                int stray = 0;
                int inside[3] = {0, 0, 0};
                for (int y = 0; y < s.h; y++)
                    for (int x = 0; x < s.w; x++) {
                        if (!mask[size_t(y) * s.w + x]) continue;
                        bool in = false;
                        // All three boxes are tried without stopping at the first hit, so a pixel
                        // in two boxes would count for both. It is stray only if no box holds it.
                        for (int i = 0; i < 3; i++) {
                            const MenuRect& r = l.models[i];
                            if (x >= r.x && x < r.right() && y >= r.y && y < r.bottom()) {
                                inside[i]++;
                                in = true;
                            }
                        }
                        stray += !in;
                    }
                EXPECT_EQ(stray, 0) << "model pixels outside their boxes";
                for (int i = 0; i < 3; i++) {
                    // Only the minimum is waived here. A model pixel inside the third box still
                    // isn't counted as stray.
                    if (menu == SELECTION_TEAM && i == 2) continue; // spectating has no model
                    // A model must cover more than a hundredth of its box: for a box of 100 by
                    // 200, over 200 pixels.
                    EXPECT_GT(inside[i], int(l.models[i].w * l.models[i].h / 100)) << "model " << i;
                }
                // No text on a model, on the logo or on another text; all on screen.
                ASSERT_FALSE(texts.empty());
                for (size_t a = 0; a < texts.size(); a++) {
                    const HudText& t = texts[a];
                    SCOPED_TRACE(t.text);
                    EXPECT_GE(t.x, 0);
                    EXPECT_GE(t.y, 0);
                    EXPECT_LE(t.x + t.w, float(s.w));
                    EXPECT_LE(t.y + t.h, float(s.h));
                    int covered = 0;
                    // A failed EXPECT above doesn't stop the test, so the loops are clamped to the
                    // screen to keep the mask index in range for a text that sticks out.
                    for (int y = std::max(0, int(t.y)); y < std::min(s.h, int(t.y + t.h)); y++)
                        for (int x = std::max(0, int(t.x)); x < std::min(s.w, int(t.x + t.w)); x++)
                            covered += mask[size_t(y) * s.w + x];
                    EXPECT_EQ(covered, 0) << "a model under the text";
                    if (over_map) {
                        EXPECT_FALSE(
                            overlap(t.x, t.y, t.w, t.h, l.logo.x, l.logo.y, l.logo.w, l.logo.h))
                            << "the logo over the text";
                    }
                    // Starting at a + 1 compares each pair once and no text with itself.
                    for (size_t b = a + 1; b < texts.size(); b++) {
                        const HudText& u = texts[b];
                        EXPECT_FALSE(overlap(t.x, t.y, t.w, t.h, u.x, u.y, u.w, u.h))
                            << "over \"" << u.text << "\"";
                    }
                }
                // What a newcomer looks for: the teams, the guns by name, the keys.
                auto shown = [&](const std::string& text) {
                    // The whole string has to match, so a name inside a longer text doesn't count.
                    for (const HudText& t : texts)
                        if (t.text == text) return true;
                    return false;
                };
                if (menu == SELECTION_TEAM) {
                    EXPECT_TRUE(shown("Press 1 to join Blue"));
                    EXPECT_TRUE(shown("Press 3 to spectate"));
                } else {
                    for (const char* name : {"Rifle", "SMG", "Shotgun", "Press 2 to select"})
                        EXPECT_TRUE(shown(name)) << name;
                }
                if (over_map) {
                    // This works both ways: the heading must be there in the team menu and must be
                    // missing from the gun menu.
                    EXPECT_EQ(shown("CONTROLS"), menu == SELECTION_TEAM);
                    EXPECT_TRUE(shown("Player00LongNam"));
                    // Player14 is the last id of team 0. Its list may show all eight names or end
                    // in a line standing for the two left out.
                    EXPECT_TRUE(shown("+2 more") || shown("Player14LongNam"));
                }
            }
}
