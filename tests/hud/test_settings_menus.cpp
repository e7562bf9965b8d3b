// The settings and controls screens through their command list and clicks: widgets,
// labels, value rules, apply and the bytes of "config.ini".
#include "menu_fixture.h"

#include "hud/controls_menu.h"
#include "hud/settings_menu.h"

namespace {

// Drives the settings and controls screens through simulated input, then checks the drawn texts,
// the stored values and the saved file. Input goes to the active screen's UI and is handled when a
// frame runs; the tests then search the command list by text and take their click positions from
// the rectangles found there. Edits on the settings screen collect in settings_tmp and reach
// settings and the file through "Apply changes", while a changed key binding is saved at once.
class SettingsScreen : public MenuTest {
  protected:
    // The value text drawn in the second column of the row labelled name.
    const UiCommand* value_of(const std::string& name) {
        const UiCommand* label = text(name);
        if (!label) return nullptr;
        // Label and value are separate commands, paired by geometry: the same y, and a start more
        // than 100 pixels right of the label's. The result points into the command list, so look
        // it up again after a frame.
        for (const UiCommand& c : ui_commands(*last_->ui))
            if (c.type == UI_COMMAND_TEXT && c.rect.y == label->rect.y &&
                c.rect.x > label->rect.x + 100)
                return &c;
        return nullptr;
    }
    // Shift + click on a number or slider, then types a value and Enter.
    void type_into(const std::string& name, const char* typed) {
        frame();
        const UiCommand* v = value_of(name);
        ASSERT_TRUE(v) << name;
        click_at(v->rect.x + v->rect.w / 2, v->rect.y + v->rect.h / 2, true);
        UiContext& ui = *active_screen->ui;
        // The old value is deleted from its end, one press and release per frame. A text longer
        // than twelve characters would keep its head in front of the typed value.
        for (int i = 0; i < 12; i++) {
            ui_input_keydown(ui, UI_KEY_BACKSPACE);
            frame();
            ui_input_keyup(ui, UI_KEY_BACKSPACE);
        }
        ui_input_text(ui, typed);
        frame();
        ui_input_keydown(ui, UI_KEY_RETURN);
        frame();
        ui_input_keyup(ui, UI_KEY_RETURN);
        frame();
    }
};

TEST_F(SettingsScreen, PresetSlidersShowTheirLabels) {
    settings.xres = 1000; // not a preset: the slider sits on 854
    settings.vsync = 1;
    screen_switch(&screen_settings);
    frame();
    ASSERT_TRUE(value_of("Game width"));
    EXPECT_EQ(value_of("Game width")->text, "854px");
    EXPECT_EQ(value_of("Game height")->text, "default: 600px");
    EXPECT_EQ(value_of("V-Sync")->text, "enabled");
    EXPECT_EQ(value_of("Multisamples")->text, "No MSAA");
    EXPECT_EQ(value_of("Camera FOV")->text, "70.00");
    // Pressing near the slider's left end stores the first preset, not a position.
    const UiCommand* width = value_of("Game width");
    // The rectangle is that of the value text, not of the slider, so the press goes 60 pixels to
    // its left.
    click_at(width->rect.x - 60, width->rect.y + width->rect.h / 2);
    EXPECT_EQ(settings_tmp.xres, 640);
    EXPECT_EQ(value_of("Game width")->text, "640px");
}

TEST_F(SettingsScreen, TypedValuesAreCheckedAndApplyWritesTheFile) {
    screen_switch(&screen_settings);
    type_into("Camera FOV", "85");
    EXPECT_EQ(settings_tmp.camera_fov, 85.0f);
    // Starting from 85 tells a refused entry, which keeps 85, from a reset to the default 70.
    type_into("Camera FOV", "nan");
    EXPECT_EQ(settings_tmp.camera_fov, 85.0f);
    type_into("Camera FOV", "1000");
    EXPECT_EQ(settings_tmp.camera_fov, 100.0f);
    type_into("Mouse sensitivity", "-4");
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 0.0f);
    // Infinity is refused, not clamped: clamping would give the upper bound, 1.
    type_into("Mouse sensitivity", "inf");
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 0.0f);
    // 5000 thousandths are 5 radians, which the bound cuts to 1.
    type_into("Mouse sensitivity", "5000");
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 1.0f) << "a radian per pixel at most";
    type_into("Mouse sensitivity", "2.5"); // thousandths of a radian
    EXPECT_FLOAT_EQ(settings_tmp.mouse_sensitivity, 0.0025f);
    type_into("Volume", "1e30");
    EXPECT_EQ(settings_tmp.volume, 10);
    EXPECT_EQ(settings.camera_fov, 70.0f) << "edits stay in the copy until applied";

    // The check box of "Show fps" sits in the second column of its row.
    frame();
    const UiCommand* label = text("Show fps");
    ASSERT_TRUE(label);
    const UiCommand* apply = text("Apply changes");
    ASSERT_TRUE(apply);
    // The lookup finds texts, not boxes, so x is borrowed from the button's text in the second
    // column and y from the label's row.
    click_at(apply->rect.x, label->rect.y + label->rect.h / 2);
    EXPECT_EQ(settings_tmp.show_fps, 1);

    click("Apply changes");
    EXPECT_EQ(g_menu.applies, 1);
    EXPECT_EQ(settings.camera_fov, 100.0f);
    EXPECT_EQ(settings.show_fps, 1);
    std::string ini = file("config.ini");
    // rfind from position 0 can match only at the start, so the file must begin with these bytes,
    // blank line included.
    EXPECT_EQ(ini.rfind("\r\n[client]\r\nname                           = DEV_CLIENT\r\n", 0), 0u);
    EXPECT_NE(ini.find("\r\nmouse_sensitivity              = 0.002500\r\n"), std::string::npos)
        << "the file keeps radians";
    EXPECT_NE(ini.find("\r\nshow_fps                       = 1\r\n"), std::string::npos);
    EXPECT_NE(ini.find("\r\ncamera_fov                     = 100.000000\r\n"), std::string::npos);
}

TEST_F(SettingsScreen, MouseSensitivityReadsInThousandthsAndDragsByAFewPercent) {
    screen_switch(&screen_settings);
    frame();
    const UiCommand* v = value_of("Mouse sensitivity");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "2.00") << "the default, 0.002 radians per pixel";
    // Fifteen pixels of dragging to the right.
    UiContext& ui = *active_screen->ui;
    // The coordinates are copied before the next frame rebuilds the command list that v points
    // into.
    int x = v->rect.x + v->rect.w / 2, y = v->rect.y + v->rect.h / 2;
    // The pointer arrives in a frame before the press, so its jump to the number is not part of
    // the drag.
    ui_input_mousemove(ui, x, y);
    frame();
    ui_input_mousedown(ui, x, y, UI_MOUSE_LEFT);
    frame();
    // Each pixel adds 0.002 * 0.025 = 0.00005, so fifteen add 0.00075 and 0.002 becomes 0.00275.
    for (int i = 1; i <= 15; i++) {
        ui_input_mousemove(ui, x + i, y);
        frame();
    }
    ui_input_mouseup(ui, x + 15, y, UI_MOUSE_LEFT);
    frame();
    EXPECT_NEAR(settings_tmp.mouse_sensitivity, 0.00275f, 1e-6f) << "2.5 % of the default a pixel";
    EXPECT_EQ(value_of("Mouse sensitivity")->text, "2.75");
}

TEST_F(SettingsScreen, LeavingWithoutApplyDropsTheEdits) {
    screen_switch(&screen_settings);
    type_into("Camera FOV", "90");
    click("Controls");
    click("Settings");
    // Coming back shows the value from settings again, not the 90 typed before leaving.
    EXPECT_EQ(settings_tmp.camera_fov, 70.0f);
    EXPECT_EQ(access("config.ini", F_OK), -1) << "nothing was saved";
}

class ControlsScreen : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        screen_switch(&screen_controls);
    }
    // Looks up by the name used in the file, such as "cube_color_up", not by the drawn label
    // "Color up".
    ConfigKeyPair* binding(const char* name) { return config_key_find(name); }
};

TEST_F(ControlsScreen, CaptureBindsTheNextKeyAndSaves) {
    frame();
    ASSERT_TRUE(text("Color up"));
    ASSERT_TRUE(text("Up"));
    // "Reset" is drawn only while a binding differs from its default, so it is absent here and
    // again after the reset below.
    EXPECT_FALSE(text("Reset"));
    click("Up");
    EXPECT_EQ(hud_controls_capture(), binding("cube_color_up"));
    EXPECT_EQ(text("Up")->color, (UiColor{255, 0, 0, 255}));
    hud_controls_keyboard(0, WINDOW_PRESS, 0, -1); // a gamepad or unknown key: ignored
    hud_controls_keyboard(0, WINDOW_PRESS, 0, 0);
    EXPECT_EQ(hud_controls_capture(), binding("cube_color_up"));
    hud_controls_keyboard(0, WINDOW_RELEASE, 0, RAW_KEY_F1); // even a release binds
    EXPECT_EQ(binding("cube_color_up")->key, RAW_KEY_F1);
    EXPECT_EQ(hud_controls_capture(), nullptr);
    EXPECT_NE(file("config.ini").find("\r\ncube_color_up                  = 290\r\n"),
              std::string::npos);
    frame();
    EXPECT_TRUE(text("F1"));
    // Just one binding has changed, so the text "Reset" can mean only its button.
    click("Reset");
    EXPECT_EQ(binding("cube_color_up")->key, RAW_KEY_UP);
    EXPECT_NE(file("config.ini").find("\r\ncube_color_up                  = 265\r\n"),
              std::string::npos);
    frame();
    EXPECT_FALSE(text("Reset"));
}

TEST_F(ControlsScreen, ClickingTwiceCancelsAndCategoriesHeadTheirBindings) {
    click("Up");
    // The key's name stays on the button during capture, so the same text finds it for the second
    // click.
    click("Up");
    EXPECT_EQ(hud_controls_capture(), nullptr);
    hud_controls_keyboard(0, WINDOW_PRESS, 0, RAW_KEY_F1);
    EXPECT_EQ(binding("cube_color_up")->key, RAW_KEY_UP);
    frame();
    std::vector<std::string> order = texts();
    // Gives the index of a text's first occurrence, or order.size() if it is absent.
    auto at = [&](const char* t) {
        return std::find(order.begin(), order.end(), t) - order.begin();
    };
    EXPECT_LT(at("Block"), at("Color down"));
    EXPECT_LT(at("Color down"), at("Game"));
    EXPECT_LT(at("Game"), at("Quit"));
    // Several bindings share this category, yet its heading is drawn once.
    EXPECT_EQ(std::count(order.begin(), order.end(), "Block"), 1);
    // Fixed bindings are not shown.
    EXPECT_EQ(std::find(order.begin(), order.end(), "Enter"), order.end());
}

} // namespace
