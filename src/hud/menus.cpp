/*
 * Gives the menu screens their common window, tab row, moving background and frame cap. Between
 * menu_begin and menu_end a screen lays out its own content; a click on another tab calls
 * screen_switch at once, while the current screen still finishes its frame. Pixel sizes are worked
 * back from the scales, which are relative to 800 x 600. The callbacks in menu_seams get defaults
 * during static initialisation, so they can be called before the program wires its own.
 */
#include "hud/menus.h"

#include "config/keys.h"
#include "hud/connecting.h"
#include "hud/demo_screen.h"
#include "hud/screen.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>

MenuSeams menu_seams;
bool menu_background_still = false;

namespace {

bool no_connect(const char*) {
    return false;
}
void no_action() {}
bool not_connected() {
    return false;
}
bool no_map(const uint8_t*, size_t) {
    return false;
}
void no_apply(const Settings&) {}
void no_title(const char*) {}

constexpr MenuSeams DEFAULTS = {
    no_connect, no_action, no_action, not_connected,   no_map,
    no_apply,   no_title,  no_action, config_key_name,
};

} // namespace

void menu_seams_reset() {
    menu_seams = DEFAULTS;
}

namespace {
// A static constructor in another source file may run before this one and would still find null
// pointers in menu_seams.
struct InitSeams {
    InitSeams() { menu_seams_reset(); }
} g_init_seams;
} // namespace

int menu_xres(float sx) {
    // The scale came from a float division, so the product can land just under the whole number;
    // adding a half before truncating brings 1365.9999 back to 1366.
    return static_cast<int>(sx * 800.0f + 0.5f);
}

int menu_yres(float sy) {
    return static_cast<int>(sy * 600.0f + 0.5f);
}

int menu_text_width(UiContext* ui, const char* text) {
    return ui->text_width(ui->style.font, text, -1);
}

int menu_text_height(UiContext* ui) {
    return ui->text_height(ui->style.font);
}

bool menu_begin(UiContext* ui, float sx, float sy, int tab, const char* right_text) {
    int xres = menu_xres(sx), yres = menu_yres(sy);
    // Centred, with an eighth of the width free on both sides: a 1600 pixel window gives x = 200
    // and a width of 1200.
    UiRect rect = {static_cast<int>(0.125 * xres), 0, static_cast<int>(0.75 * xres), yres};
    if (!ui_begin_window(*ui, "Main", rect,
                         UI_OPT_NOTITLE | UI_OPT_NOFRAME | UI_OPT_NORESIZE | UI_OPT_NOCLOSE))
        return false;
    static const char* const TABS[] = {"Servers", "Demos", "Settings", "Controls"};
    constexpr int TAB_COUNT = 4;
    int widths[TAB_COUNT + 1];
    for (int i = 0; i < TAB_COUNT; i++)
        widths[i] = static_cast<int>(1.5 * menu_text_width(ui, TABS[i]));
    widths[TAB_COUNT] = -1;
    ui_layout_row(*ui, TAB_COUNT + 1, widths, 0);
    // Same order as TABS and MenuTab, since one index picks the label, the target and the
    // highlighted tab.
    HudScreen* targets[] = {&screen_serverlist, &screen_demos, &screen_settings, &screen_controls};
    for (int i = 0; i < TAB_COUNT; i++) {
        // The current tab takes no clicks: switching to the screen being drawn would reset its UI
        // context in mid-frame. The text colour is put back at once so that the next tabs are not
        // yellow too.
        if (i == tab) {
            UiColor text = ui->style.colors[UI_COLOR_TEXT];
            ui->style.colors[UI_COLOR_TEXT] = {255, 255, 0, 255};
            ui_button(*ui, TABS[i], 0, UI_OPT_ALIGNCENTER | UI_OPT_NOINTERACT);
            ui->style.colors[UI_COLOR_TEXT] = text;
        } else if (ui_button(*ui, TABS[i], 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) {
            // Another screen's context is wiped, not this one: safe within the frame.
            screen_switch(targets[i]);
        }
    }
    ui_button(*ui, right_text, 0, UI_OPT_ALIGNRIGHT | UI_OPT_NOINTERACT);
    return true;
}

void menu_end(UiContext* ui) {
    ui->style.colors[UI_COLOR_TEXT] = ui_default_style().colors[UI_COLOR_TEXT];
    ui_end_window(*ui);
}

bool menu_screen(const HudScreen* s) {
    // A join's screen waits like a menu: the same background, the same cap.
    return s && (s == &screen_serverlist || s == &screen_settings || s == &screen_controls ||
                 s == &screen_connecting || s == &screen_demos);
}

int menu_frame_cap(int vsync, const HudScreen* screen) {
    if (!menu_screen(screen)) return vsync;
    // A vsync of 0 or 1 is no rate, so it gives 60 here; 144 also gives 60, while 30 stays 30.
    return vsync > 1 ? std::min(vsync, MENU_FPS_MAX) : MENU_FPS_MAX;
}

// At t = 40 the image has moved 1.25 repeats, of which 0.25 is kept; a 1024 pixel width spans 2
// repeats.
MenuBackground menu_background(int width, int height, double t) {
    // Only the fraction matters, and a float holds it exactly after days of running.
    float scroll = static_cast<float>(t / 32.0 - std::floor(t / 32.0));
    return {scroll, scroll, static_cast<float>(width) / 512.0f,
            static_cast<float>(height) / 512.0f};
}
