// The four screens' records. The in-game screen opens and closes the chat input and
// drives the team and weapon menus and the exit prompt; its drawing is ingame_hud, the
// menus live in browser, settings_menu and controls_menu.
#include "core/log.h"
#include "hud/browser.h"
#include "hud/chat.h"
#include "hud/controls_menu.h"
#include "hud/ingame_hud.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "hud/settings_menu.h"
#include "hud/ui_glue.h"
#include "window/input.h"
#include "window/window.h"

#include <cstdio>
#include <cstring>

namespace {

int ingame_init() {
    chat_mode = CHAT_CLOSED;
    hud_selection.exit_prompt = false;
    if (window_get_mousemode() == WINDOW_CURSOR_NORMAL) window_mousemode(WINDOW_CURSOR_DISABLED);
    return 0;
}

void ingame_chat_key(int key, int action) {
    if (action == WINDOW_RAW_PRESS) return;
    char* line = chat_lines[0].text;
    switch (key) {
    case WINDOW_KEY_ENTER:
    case WINDOW_KEY_ESCAPE:
        chat_mode = CHAT_CLOSED;
        break;
    case WINDOW_KEY_BACKSPACE: {
        size_t len = strnlen(line, CHAT_LINE_SIZE - 1);
        if (len > 0) line[len - 1] = 0;
        break;
    }
    default:
        break;
    }
}

void open_chat(int mode, const char* text) {
    chat_mode = mode;
    snprintf(chat_lines[0].text, sizeof chat_lines[0].text, "%s", text);
}

void ingame_key(int key, int action, int mods, int raw_key) {
    log_debug("screen key %i action %i raw %i", key, action, raw_key);
    if (chat_mode != CHAT_CLOSED) {
        ingame_chat_key(key, action);
        return;
    }
    // A key's release (or a gamepad button's press) acts.
    if (action != 0) return;
    HudSelection& s = hud_selection;
    switch (key) {
    case WINDOW_KEY_COMMAND:
        open_chat(CHAT_GLOBAL, "/");
        return;
    case WINDOW_KEY_CHAT:
        open_chat(CHAT_GLOBAL, "");
        return;
    case WINDOW_KEY_NO:
        if (s.exit_prompt) {
            hud_exit_prompt_close();
            return;
        }
        break;
    case WINDOW_KEY_YES:
        if (s.exit_prompt)
            screen_switch(&screen_serverlist); // which ends the connection
        else
            open_chat(CHAT_TEAM, "");
        return;
    default:
        break;
    }
    // An open menu takes every key: the tool keys share 1, 2 and 3 with its choices.
    if (hud_selection_menu_key(key)) return;
    switch (key) {
    case WINDOW_KEY_CHANGETEAM:
        hud_selection_open(SELECTION_TEAM);
        break;
    case WINDOW_KEY_CHANGEWEAPON:
        hud_selection_open(SELECTION_WEAPON);
        break;
    case WINDOW_KEY_ESCAPE:
        hud_exit_prompt_toggle();
        break;
    default:
        break;
    }
}

} // namespace

HudScreen screen_ingame = {
    ingame_init,
    hud_ingame_render_3d,
    hud_ingame_render_2d,
    ingame_key,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    1,
    0,
    nullptr,
};

HudScreen screen_serverlist = {
    hud_serverlist_init,
    nullptr,
    hud_serverlist_render,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    hud_serverlist_icon,
    0,
    0,
    nullptr,
};

HudScreen screen_settings = {
    hud_settings_init, nullptr, hud_settings_render, nullptr, nullptr, nullptr,
    nullptr,           nullptr, hud_menu_icon,       0,       0,       nullptr,
};

HudScreen screen_controls = {
    hud_controls_init,
    nullptr,
    hud_controls_render,
    hud_controls_keyboard,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    hud_menu_icon,
    0,
    0,
    nullptr,
};
