/*
 * Sends one key event to the active screen's UI, to the held state in window_key_down and, on a
 * press, to the global actions. Saving a map and recording a demo go through keys_seams, whose
 * defaults do nothing until the program replaces them. The binding table in config/keys decides
 * whether a press sets or flips a state.
 */
#include "app/keys.h"

#include "config/keys.h"
#include "core/log.h"
#include "hud/chat.h"
#include "hud/screen.h"
#include "hud/ui_feed.h"
#include "ui/ui.h"
#include "window/input.h"
#include "window/window.h"

#include <cstdio>
#include <ctime>

namespace {

std::string no_map(const std::string&) {
    return {};
}
void no_recording() {}
constexpr KeysSeams DEFAULTS = {.save_map = no_map, .record_demo = no_recording};

} // namespace

KeysSeams keys_seams = DEFAULTS;

void keys_seams_reset() {
    keys_seams = DEFAULTS;
}

namespace {

// 0 means the UI has no bit for the key, and keys() then feeds it nothing.
int ui_key_bit(int key) {
    switch (key) {
    case WINDOW_KEY_ENTER:
        return UI_KEY_RETURN;
    case WINDOW_KEY_BACKSPACE:
        return UI_KEY_BACKSPACE;
    case WINDOW_KEY_SHIFT:
        return UI_KEY_SHIFT;
    default:
        return 0;
    }
}

void screenshot_saved(const std::string& name) {
    char text[CHAT_LINE_SIZE];
    snprintf(text, sizeof text, "Saved screenshot as screenshots/%s", name.c_str());
    chat_add(CHAT_RED, text);
}

void save_map() {
    long t = static_cast<long>(time(nullptr));
    char name[64];
    snprintf(name, sizeof name, "vxl/%ld.vxl", t);
    // The name returned may differ from the one asked for, so the chat line below reports the
    // returned one.
    std::string written = keys_seams.save_map(name);
    if (written.empty()) {
        log_warn("No map to save");
        return;
    }
    char text[CHAT_LINE_SIZE];
    snprintf(text, sizeof text, "Saved map as %s", written.c_str());
    chat_add(CHAT_RED, text);
}

} // namespace

void keys(int key, WindowAction action, int ctrl) {
    // The key indexes window_key_down below, so anything outside 0 to 47 must stop here.
    if (key < 0 || key >= WINDOW_KEY_COUNT) return;
    HudScreen* screen = active_screen;

    if (screen && screen->ui) {
        int bit = ui_key_bit(key);
        if (bit) ui_feed_key(screen->ui, bit, action);
        if (key == WINDOW_KEY_V && action == WINDOW_PRESS && ctrl) {
            const char* clip = window_clipboard();
            if (clip) ui_feed_text(screen->ui, clip);
        }
    }

    bool toggle = config_key_toggles(key);
    if (action == WINDOW_PRESS) {
        // A toggling key flips only while the chat is closed, so typing a message that contains
        // the map key doesn't open the map.
        if (!toggle)
            window_key_down[key] = 1;
        else if (chat_mode == CHAT_CLOSED)
            window_key_down[key] = !window_key_down[key];
        log_debug("key %i press state %i", key, window_key_down[key]);
        switch (key) {
        case WINDOW_KEY_FULLSCREEN:
            window_fullscreen();
            break;
        case WINDOW_KEY_SCREENSHOT:
            window_screenshot_request(screenshot_saved);
            break;
        case WINDOW_KEY_SAVE_MAP:
            save_map();
            break;
        case WINDOW_KEY_RECORD_DEMO:
            keys_seams.record_demo();
            break;
        default:
            break;
        }
    } else if (action == WINDOW_RELEASE) {
        // A toggled state outlives the release; only the next press flips it back.
        if (!toggle) window_key_down[key] = 0;
        log_debug("key %i release state %i", key, window_key_down[key]);
    }
}

bool keys_chat_open() {
    return chat_mode != CHAT_CLOSED;
}
