// The four screens. Their contents grow with the game: for now the in-game screen
// handles opening and closing the chat input, and the menus are empty UI windows.
#include "core/log.h"
#include "hud/chat.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "window/input.h"
#include "window/window.h"

#include <cstring>

namespace {

int ingame_init() {
    chat_mode = CHAT_CLOSED;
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

void ingame_key(int key, int action, int mods, int raw_key) {
    log_debug("screen key %i action %i raw %i", key, action, raw_key);
    if (chat_mode != CHAT_CLOSED) {
        ingame_chat_key(key, action);
        return;
    }
    // A key's release (or a gamepad button's press) acts.
    if (action != 0) return;
    if (key == WINDOW_KEY_CHAT) {
        chat_mode = CHAT_GLOBAL;
        chat_lines[0].text[0] = 0;
    } else if (key == WINDOW_KEY_COMMAND) {
        chat_mode = CHAT_GLOBAL;
        strcpy(chat_lines[0].text, "/");
    }
}

void ingame_render_2d(UiContext*, float, float) {}

// Menus need the pointer: coming back from the game it is still captured.
int menu_init() {
    if (window_get_mousemode() == WINDOW_CURSOR_DISABLED) window_mousemode(WINDOW_CURSOR_NORMAL);
    return 0;
}

void serverlist_render_2d(UiContext* ui, float sx, float sy) {
    hud_ui_empty_window(ui, sx, sy);
}

} // namespace

HudScreen screen_ingame = {
    ingame_init, nullptr, ingame_render_2d, ingame_key, nullptr, nullptr,
    nullptr,     nullptr, nullptr,          1,          0,       nullptr,
};

HudScreen screen_serverlist = {
    menu_init, nullptr, serverlist_render_2d,
    nullptr,   nullptr, nullptr,
    nullptr,   nullptr, nullptr,
    0,         0,       nullptr,
};

HudScreen screen_settings = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
};

HudScreen screen_controls = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
};
