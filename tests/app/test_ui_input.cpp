// What the window layer feeds into the active screen's UI context.
#include "app/keys.h"
#include "config/keys.h"
#include "config/settings.h"
#include "hud/screen.h"
#include "hud/ui_feed.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"
#include "window/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Runs the real key handler with a screen that has a UI context and no callbacks of its own, so
// the tests read the results straight from the context.
class UiInput : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = settings_default();
        config_reload_text("");
        window_input_reset();
        window_seams.key = keys;
        screen_input_install();
        ui = std::make_unique<UiContext>();
        hud_ui_reset(ui.get());
        screen = HudScreen{};
        screen.ui = ui.get();
        active_screen = &screen;
    }
    // The screen is a member of the fixture, so the global pointer would dangle once the test
    // object is gone.
    void TearDown() override { active_screen = nullptr; }
    std::unique_ptr<UiContext> ui;
    HudScreen screen;
};

} // namespace

// input_text has 32 bytes, the last kept for the terminator. Typing and pasting share that limit,
// and a second paste into the full buffer adds nothing.
TEST_F(UiInput, TextInputNeverGrowsPast31Bytes) {
    for (int i = 0; i < 40; i++) window_on_char('a' + i % 26);
    EXPECT_EQ(strlen(ui->input_text), 31u);
    EXPECT_EQ(ui->input_text[31], 0);

    ui->input_text[0] = 0;
    std::string paste(1000, 'p'); // what a long clipboard paste hands over
    ui_feed_text(ui.get(), paste.c_str());
    ui_feed_text(ui.get(), paste.c_str());
    EXPECT_EQ(strlen(ui->input_text), 31u);

    ui->input_text[0] = 0;
    // Sixteen two-byte characters make 32 bytes. Fifteen fit in 30; filling byte 31 would leave
    // half a character.
    ui_feed_text(ui.get(), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    EXPECT_EQ(strlen(ui->input_text), 30u) << "cut at a character boundary";
}

TEST_F(UiInput, MouseButtonsSetHeldAndPressedBits) {
    struct Case {
        int raw, bit;
    } cases[] = {{0, UI_MOUSE_LEFT}, {1, UI_MOUSE_RIGHT}, {2, UI_MOUSE_MIDDLE}, {4, UI_MOUSE_LEFT}};
    for (const Case& c : cases) {
        // No frame ends in this test, so the pressed bit of the previous case would otherwise
        // still be set.
        ui->mouse_down = ui->mouse_pressed = 0;
        window_on_mouse_button(c.raw, WINDOW_RAW_PRESS, 0);
        EXPECT_EQ(ui->mouse_down, c.bit) << c.raw;
        EXPECT_EQ(ui->mouse_pressed, c.bit) << c.raw;
        window_on_mouse_button(c.raw, WINDOW_RAW_RELEASE, 0);
        EXPECT_EQ(ui->mouse_down, 0) << c.raw;
        EXPECT_EQ(ui->mouse_pressed, c.bit) << "pressed stays until the frame ends";
    }
}

TEST_F(UiInput, CursorAndWheel) {
    window_on_cursor(12.9, 34.2);
    EXPECT_EQ(ui->mouse_pos.x, 12);
    EXPECT_EQ(ui->mouse_pos.y, 34);
    window_on_scroll(0.5, -1.0);
    window_on_scroll(0.0, 2.0);
    // Wheel movement adds up between frames at -50 per unit: x is 0.5 * -50 = -25, and y is 50 -
    // 100 = -50.
    EXPECT_EQ(ui->scroll_delta.x, -25);
    EXPECT_EQ(ui->scroll_delta.y, -50);
    // Converting a double beyond the int range is undefined in C++, so the position has to be
    // clamped first.
    window_on_cursor(1e300, -1e300); // must not overflow
    EXPECT_EQ(ui->mouse_pos.x, 2147483647);
}

TEST_F(UiInput, OnlyEnterBackspaceAndShiftFeedTheUi) {
    window_on_key(RAW_KEY_ENTER, 0, WINDOW_RAW_PRESS, 0);
    EXPECT_EQ(ui->key_down, UI_KEY_RETURN);
    window_on_key(RAW_KEY_ENTER, 0, WINDOW_RAW_RELEASE, 0);
    EXPECT_EQ(ui->key_down, 0);
    // key_pressed keeps its bits until the frame ends, so Enter has to be cleared by hand before
    // the next check.
    ui->key_pressed = 0;
    window_on_key(RAW_KEY_BACKSPACE, 0, WINDOW_RAW_REPEAT, 0);
    EXPECT_EQ(ui->key_pressed, UI_KEY_BACKSPACE) << "repeats delete again";
    window_on_key(RAW_KEY_LEFT_SHIFT, 0, WINDOW_RAW_PRESS, 0);
    // Backspace is still held because no release was sent; the repeat sets the held bit as well as
    // the pressed one.
    EXPECT_EQ(ui->key_down, UI_KEY_BACKSPACE | UI_KEY_SHIFT);
    ui->key_down = ui->key_pressed = 0;
    for (int raw : {RAW_KEY_W, RAW_KEY_ESCAPE, RAW_KEY_LEFT_CONTROL, RAW_KEY_TAB})
        window_on_key(raw, 0, WINDOW_RAW_PRESS, 0);
    EXPECT_EQ(ui->key_down, 0);
}

// Raw V is bound to two logical keys, and holding control must not keep either from going down.
TEST_F(UiInput, ControlVIsSneakAndVAndPastesWithoutClipboardSafely) {
    // No window here, so no clipboard: the paste does nothing, both keys still count.
    window_on_key(RAW_KEY_V, 0, WINDOW_RAW_PRESS, 2);
    EXPECT_EQ(window_key_down[WINDOW_KEY_SNEAK], 1);
    EXPECT_EQ(window_key_down[WINDOW_KEY_V], 1);
    EXPECT_STREQ(ui->input_text, "");
}

TEST_F(UiInput, SwitchWipesTheContextAndSetsOurColours) {
    window_on_cursor(5, 6);
    window_on_char('x');
    window_on_mouse_button(0, WINDOW_RAW_PRESS, 0);
    // A value the default style does not have, so the check below shows that the style is reset
    // along with the input.
    ui->style.padding = 99;
    // Switching to the screen that is already active must wipe the context too.
    screen_switch(&screen);
    EXPECT_EQ(ui->mouse_pos.x, 0);
    EXPECT_EQ(ui->mouse_down, 0);
    EXPECT_STREQ(ui->input_text, "");
    EXPECT_EQ(ui->style.padding, ui_default_style().padding);
    EXPECT_EQ(ui->style.colors[UI_COLOR_PANELBG], (UiColor{10, 10, 10, 192}));
    EXPECT_EQ(ui->style.colors[UI_COLOR_BUTTONHOVER], (UiColor{95, 95, 70, 255}));
    EXPECT_EQ(ui->style.colors[UI_COLOR_SCROLLTHUMB], (UiColor{128, 128, 128, 255}));
    EXPECT_EQ(ui->style.colors[UI_COLOR_TEXT], (UiColor{230, 230, 230, 255}));
}

// One window of the menus' size, framed in our style.
static void empty_window(UiContext* ui, float sx, float sy) {
    // Laid out for 800 x 600 and scaled: factors of 2 give {100, 80, 1400, 1040}. ui_end_window
    // may be called just when ui_begin_window returned true.
    UiRect rect = {int(50 * sx), int(40 * sy), int(700 * sx), int(520 * sy)};
    if (ui_begin_window(*ui, "Servers", rect, UI_OPT_NOCLOSE | UI_OPT_NORESIZE)) ui_end_window(*ui);
}

TEST_F(UiInput, FrameMetricsComeFromTheHeight) {
    hud_ui_begin(ui.get(), 2.0f);
    EXPECT_EQ(ui->style.padding, 15);
    EXPECT_EQ(ui->style.spacing, 12);
    EXPECT_EQ(ui->style.title_height, 72);
    empty_window(ui.get(), 2.0f, 2.0f);
    hud_ui_end(ui.get());
    // Indexed by the command kind, so the array has to grow if a kind of 4 or more is added.
    int counts[4] = {};
    // Walks the commands after hud_ui_end has closed the frame. The lambda captures nothing and
    // gets the counters through user.
    hud_ui_walk(
        ui.get(), [](const HudUiCommand& c, void* user) { static_cast<int*>(user)[c.kind]++; },
        counts);
    EXPECT_GT(counts[HUD_UI_RECT], 0) << "the empty window draws its frame";
    EXPECT_GT(counts[HUD_UI_CLIP], 0);
}
