// The four screens' records. The in-game screen opens the chat input and drives the team
// and weapon menus and the exit prompt; the rest of its input is ingame_input, its drawing
// ingame_hud; the menus live in browser, settings_menu and controls_menu.
#include "core/clock.h"
#include "core/log.h"
#include "hud/browser.h"
#include "hud/chat.h"
#include "hud/controls_menu.h"
#include "hud/ingame_hud.h"
#include "hud/ingame_input.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "hud/settings_menu.h"
#include "hud/ui_glue.h"
#include "window/input.h"
#include "window/window.h"

#include <cstdio>
#include <cstring>

namespace {

// One raw key stands for several logical keys ("2" is a tool key and a menu choice), each
// its own event: once a menu's choice changed the menu, the rest of that release does
// nothing, so the choice does not also select a tool.
int g_menu_chose_raw = -1;

int ingame_init() {
    g_menu_chose_raw = -1;
    chat_mode = CHAT_CLOSED;
    hud_selection.exit_prompt = false;
    if (window_get_mousemode() == WINDOW_CURSOR_NORMAL) window_mousemode(WINDOW_CURSOR_DISABLED);
    return 0;
}

void open_chat(int mode, const char* text) {
    chat_mode = mode;
    snprintf(chat_lines[0].text, sizeof chat_lines[0].text, "%s", text);
}

// Every key goes to exactly one handler: the chat input's while it is open, else the play's
// keys that act before and through a menu, the chat and prompt keys here, the open menu's,
// the tool keys, and last the menus' and the prompt's own keys.
void ingame_key(int key, WindowAction action, int ctrl, int raw_key) {
    log_debug("screen key %i action %i raw %i", key, action, raw_key);
    if (raw_key > 0 && raw_key == g_menu_chose_raw && action == WINDOW_RELEASE) return;
    g_menu_chose_raw = -1;
    if (chat_mode != CHAT_CLOSED) {
        hud_ingame_chat_key(key, action, ctrl != 0);
        return;
    }
    // A key acts on its release (a gamepad button comes as a whole click when pressed).
    if (action != WINDOW_RELEASE) return;
    const double now = clock_now();
    if (hud_ingame_play_key(key, now)) return;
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
    // An open menu takes every key left: the tool keys share 1, 2 and 3 with its choices.
    const int menu = hud_selection.menu;
    if (hud_selection_menu_key(key)) {
        if (hud_selection.menu != menu) g_menu_chose_raw = raw_key;
        return;
    }
    if (hud_ingame_tool_key(key)) return;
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
    hud_ingame_mouse_motion,
    hud_ingame_mouse_button,
    hud_ingame_scroll,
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
