/*
 * Checks switching between screens, the UI sizes at two window scales, and the frame cap chosen
 * for a screen. The switching tests use two bare screens, one whose init counts its runs and one
 * without an init, and read the outcome from the globals active_screen and window_key_down. Their
 * fixture resets settings, input and the counter before each test; the frame cap test needs none
 * of that.
 */
#include "config/keys.h"
#include "config/settings.h"
#include "hud/connecting.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "window/input.h"

#include <gtest/gtest.h>

namespace {

int g_inits = 0;
// Returns the running count, so the value screen_switch hands back shows which run it came from.
int counting_init() {
    return ++g_inits;
}

HudScreen g_a = {counting_init, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr,       nullptr, nullptr, 0,       0,       nullptr};
HudScreen g_b = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, 1,       0,       nullptr};

class Screens : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = settings_default();
        config_reload_text("");
        window_input_reset();
        g_inits = 0;
    }
    // Otherwise a later test would start with g_a or g_b still active.
    void TearDown() override { active_screen = nullptr; }
};

} // namespace

TEST_F(Screens, SwitchRunsInitEachTimeAndReturnsItsResult) {
    EXPECT_EQ(screen_switch(&g_a), 1);
    EXPECT_EQ(active_screen, &g_a);
    EXPECT_EQ(screen_switch(&g_a), 2) << "switching to the same screen runs init again";
    EXPECT_EQ(screen_switch(&g_b), 0) << "no init: 0";
    EXPECT_EQ(active_screen, &g_b);
}

TEST_F(Screens, SwitchReleasesTogglesOnly) {
    for (int k : {WINDOW_KEY_MAP, WINDOW_KEY_HIDEHUD, WINDOW_KEY_NETWORKSTATS, WINDOW_KEY_UP,
                  WINDOW_KEY_SPRINT})
        window_key_down[k] = 1;
    // g_b has no init, so any key that changes was changed by the switch itself.
    screen_switch(&g_b);
    EXPECT_EQ(window_key_down[WINDOW_KEY_MAP], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_HIDEHUD], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_NETWORKSTATS], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_UP], 1) << "held keys are not toggles";
    EXPECT_EQ(window_key_down[WINDOW_KEY_SPRINT], 1);
}

TEST_F(Screens, UiMetricsFollowTheWindowHeight) {
    // Sizes are not proportional to the scale: from 1 to 2, padding goes from 5 to 15.
    HudUiMetrics m = hud_ui_metrics(1200 / 600.0f);
    EXPECT_EQ(m.padding, 15);
    EXPECT_EQ(m.spacing, 12);
    EXPECT_EQ(m.title_height, 72);
    EXPECT_EQ(m.scrollbar_size, 24);
    EXPECT_EQ(m.thumb_size, 16);
    m = hud_ui_metrics(1.0f);
    EXPECT_EQ(m.padding, 5);
    EXPECT_EQ(m.spacing, 4);
    EXPECT_EQ(m.title_height, 24);
}

// The menus never draw faster than MENU_FPS_MAX, whatever vsync says for the game; the
// game keeps the setting.
TEST(MenuFrameCap, MenusAreCappedTheGameKeepsItsSetting) {
    // In a menu, 0 and 1 both give the maximum, while 30 stays as the lower limit. A null screen
    // passes the setting through.
    const struct {
        int vsync;
        HudScreen* screen;
        int cap;
    } cases[] = {
        {0, &screen_serverlist, MENU_FPS_MAX},
        {1, &screen_settings, MENU_FPS_MAX},
        {240, &screen_controls, MENU_FPS_MAX},
        {0, &screen_connecting, MENU_FPS_MAX},
        {30, &screen_serverlist, 30},
        {0, &screen_ingame, 0},
        {1, &screen_ingame, 1},
        {240, &screen_ingame, 240},
        {0, nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu_frame_cap(c.vsync, c.screen), c.cap)
            << "vsync " << c.vsync << (menu_screen(c.screen) ? " in a menu" : " in the game");
}
