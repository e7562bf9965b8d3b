/*
 * Draws one row per key binding and lets the player rebind it with the next key press. A click on
 * a row's key button leaves a pointer to that binding in shared state; the keyboard handler stores
 * the next usable key there, clears the pointer and saves the config. The init function drops a
 * capture left over from an earlier visit.
 */
#include "hud/controls_menu.h"

#include "config/keys.h"
#include "config/settings.h"
#include "core/log.h"
#include "hud/menus.h"
#include "ui/ui.h"

#include <cstring>

namespace {

ConfigKeyPair* g_capture = nullptr;

} // namespace

int hud_controls_init() {
    g_capture = nullptr;
    return 0;
}

ConfigKeyPair* hud_controls_capture() {
    return g_capture;
}

void hud_controls_keyboard(int, WindowAction, int, int raw_key) {
    // Gamepad buttons and keys the window system cannot name arrive as codes <= 0:
    // they cannot be stored as a binding.
    if (!g_capture || raw_key <= 0) return;
    log_info("Key %s bound to %i", g_capture->name, raw_key);
    g_capture->key = raw_key;
    // Cleared at once so that later keys bind nothing; the action is not looked at, so press and
    // release count alike.
    g_capture = nullptr;
    config_save();
}

void hud_controls_render(UiContext* ui, float sx, float sy) {
    if (!ui || !menu_begin(ui, sx, sy, MENU_TAB_CONTROLS, "")) return;
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, -1);
    ui_begin_panel(*ui, "Content");
    int W = ui_get_current_container(*ui)->body.w;
    const char* category = nullptr;
    bool expanded = false;
    for (ConfigKeyPair& pair : config_keys) {
        if (!pair.display[0]) continue;
        // A header is drawn whenever the category differs from the last shown row's, so bindings
        // of one category must stand together in config_keys.
        if (!category || strcmp(category, pair.category) != 0) {
            category = pair.category;
            expanded = ui_header(*ui, pair.category) & UI_RES_ACTIVE;
        }
        if (!expanded) continue;
        bool changed = pair.key != pair.def;
        if (changed) {
            int widths[] = {int(0.65 * W), int(1.5 * menu_text_width(ui, "Reset")), -int(0.05 * W),
                            -1};
            ui_layout_row(*ui, 4, widths, 0);
        } else {
            int widths[] = {int(0.65 * W), -int(0.05 * W), -1};
            ui_layout_row(*ui, 3, widths, 0);
        }
        // The rows repeat labels such as "Reset", so each row needs an id scope of its own.
        ui_push_id(*ui, pair.display, strnlen(pair.display, sizeof pair.display));
        ui_label(*ui, pair.display);
        if (changed && (ui_button(*ui, "Reset", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)) {
            pair.key = pair.def;
            config_save();
        }
        char name[32];
        menu_seams.key_name(pair.key, name, sizeof name);
        // The style is shared by all widgets: the colour is saved here and put back after the
        // button.
        UiColor text = ui->style.colors[UI_COLOR_TEXT];
        if (g_capture == &pair) ui->style.colors[UI_COLOR_TEXT] = {255, 0, 0, 255};
        // A second click on the same button cancels the capture; a click on another moves it
        // there.
        if (ui_button(*ui, name, 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
            g_capture = g_capture == &pair ? nullptr : &pair;
        ui->style.colors[UI_COLOR_TEXT] = text;
        ui_pop_id(*ui);
        ui_push_id(*ui, pair.name, strnlen(pair.name, sizeof pair.name));
        if (ui_button(*ui, "?", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) ui_open_popup(*ui, "Help");
        if (ui_begin_popup(*ui, "Help")) {
            int w[] = {menu_text_width(ui, pair.name) + 2 * ui->style.padding};
            ui_layout_row(*ui, 1, w, 0);
            ui_label(*ui, pair.name);
            ui_end_popup(*ui);
        }
        ui_pop_id(*ui);
    }
    ui_end_panel(*ui);
    menu_end(ui);
}
