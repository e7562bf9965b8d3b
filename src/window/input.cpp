#include "window/input.h"

#include "core/log.h"
#include "core/text.h"
#include "hud/chat.h"
#include "hud/screen.h"
#include "window/ui_feed.h"
#include "window/window.h"

#include <array>
#include <cmath>
#include <cstring>

int window_key_down[WINDOW_KEY_COUNT] = {};
bool gamepad_active = false;
int gamepad_id = 0;

namespace {

WindowKeyHandler g_key_handler = nullptr;
WindowGamepadState g_pad_previous = {};
float g_pad_cursor_x = 0.0f;
float g_pad_cursor_y = 0.0f;

// Window coordinates to the UI's ints; NaN and out-of-range values must not overflow.
int to_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

int ui_mouse_bit(int button) {
    switch (button) {
    case WINDOW_MOUSE_RMB:
        return UI_FEED_MOUSE_RIGHT;
    case WINDOW_MOUSE_MMB:
        return UI_FEED_MOUSE_MIDDLE;
    default:
        return UI_FEED_MOUSE_LEFT;
    }
}

void screen_key(int key, int raw_action, int ctrl, int raw_key) {
    HudScreen* s = active_screen;
    if (s && s->on_key) s->on_key(key, raw_action, ctrl, raw_key);
}

void emulated_cursor_moved() {
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_mouse_motion) s->on_mouse_motion(g_pad_cursor_x, g_pad_cursor_y);
    s = active_screen;
    if (s && s->ui) ui_feed_mouse_move(s->ui, to_int(g_pad_cursor_x), to_int(g_pad_cursor_y));
}

struct PadKey {
    int button;
    int key;
};

constexpr PadKey PAD_KEYS[] = {
    {WINDOW_PAD_DPAD_UP, WINDOW_KEY_TOOL1},     {WINDOW_PAD_DPAD_DOWN, WINDOW_KEY_TOOL3},
    {WINDOW_PAD_DPAD_LEFT, WINDOW_KEY_TOOL4},   {WINDOW_PAD_DPAD_RIGHT, WINDOW_KEY_TOOL2},
    {WINDOW_PAD_START, WINDOW_KEY_ESCAPE},      {WINDOW_PAD_RIGHT_BUMPER, WINDOW_KEY_SPACE},
    {WINDOW_PAD_LEFT_THUMB, WINDOW_KEY_CROUCH}, {WINDOW_PAD_LEFT_BUMPER, WINDOW_KEY_SPRINT},
    {WINDOW_PAD_X, WINDOW_KEY_RELOAD},
};

constexpr float PAD_DEAD_ZONE = 0.25f;
constexpr float PAD_CURSOR_SPEED = 15.0f;

} // namespace

void window_set_key_handler(WindowKeyHandler handler) {
    g_key_handler = handler;
}

int window_map_action(int raw_action) {
    switch (raw_action) {
    case WINDOW_RAW_RELEASE:
        return WINDOW_RELEASE;
    case WINDOW_RAW_PRESS:
        return WINDOW_PRESS;
    case WINDOW_RAW_REPEAT:
        return WINDOW_REPEAT;
    default:
        return -1;
    }
}

int window_map_button(int raw_button) {
    if (raw_button == WINDOW_RAW_BUTTON_RIGHT) return WINDOW_MOUSE_RMB;
    if (raw_button == WINDOW_RAW_BUTTON_MIDDLE) return WINDOW_MOUSE_MMB;
    return WINDOW_MOUSE_LMB;
}

void window_on_key(int raw_key, int scancode, int raw_action, int mods) {
    std::array<int, 64> bound;
    size_t n = config_key_actions(raw_key, bound);
    if (n > bound.size()) n = bound.size();
    int ctrl = mods & WINDOW_MOD_CONTROL;
    if (n == 0) {
        screen_key(WINDOW_KEY_UNKNOWN, raw_action, ctrl, raw_key);
        return;
    }
    int action = window_map_action(raw_action);
    for (size_t i = 0; i < n; i++) {
        if (g_key_handler) g_key_handler(bound[i], action, ctrl);
        screen_key(bound[i], raw_action, ctrl, raw_key);
    }
}

void window_on_mouse_button(int raw_button, int raw_action, int mods) {
    int action;
    if (raw_action == WINDOW_RAW_PRESS)
        action = WINDOW_PRESS;
    else if (raw_action == WINDOW_RAW_RELEASE)
        action = WINDOW_RELEASE;
    else
        return;
    window_mouse_event(window_map_button(raw_button), action, mods & WINDOW_MOD_CONTROL);
}

void window_mouse_event(int button, int action, int ctrl) {
    double x, y;
    if (gamepad_active) {
        // The gamepad drives the cursor, so its clicks land where it points.
        x = g_pad_cursor_x;
        y = g_pad_cursor_y;
    } else {
        window_mouseloc(&x, &y);
    }
    log_debug("mouse button %i action %i at %.0f,%.0f", button, action, x, y);
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_mouse_button) s->on_mouse_button(x, y, button, action, ctrl);
    s = active_screen;
    if (!s || !s->ui) return;
    ui_feed_mouse_move(s->ui, to_int(x), to_int(y));
    ui_feed_mouse_button(s->ui, ui_mouse_bit(button), action != WINDOW_RELEASE);
}

void window_on_cursor(double x, double y) {
    if (gamepad_active) return;
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_mouse_motion) s->on_mouse_motion(x, y);
    s = active_screen;
    if (s && s->ui) ui_feed_mouse_move(s->ui, to_int(x), to_int(y));
}

void window_on_scroll(double dx, double dy) {
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_scroll) s->on_scroll(dy);
    s = active_screen;
    if (s && s->ui) ui_feed_scroll(s->ui, to_int(dx * -50.0), to_int(dy * -50.0));
}

void window_on_char(unsigned codepoint) {
    char c = static_cast<char>(codepoint & 0xFF);
    HudScreen* s = active_screen;
    if (s && s->ui) {
        char text[2] = {c, 0};
        ui_feed_text(s->ui, text);
    }
    if (chat_mode != CHAT_CLOSED && c != 0) {
        char* line = chat_lines[0].text;
        size_t len = strnlen(line, CHAT_LINE_SIZE - 1);
        if (len <= static_cast<size_t>(CHAT_INPUT_TYPED_MAX)) {
            line[len] = c;
            line[len + 1] = 0;
        }
    }
}

void window_on_joystick_connected(int id, const char* name) {
    gamepad_active = true;
    gamepad_id = id;
    log_info("Joystick detected: %s", text_printable(name ? name : "").c_str());
}

void window_on_joystick_disconnected(const char* name) {
    gamepad_active = false;
    log_info("Joystick removed: %s", text_printable(name ? name : "").c_str());
}

void window_gamepad_feed(const WindowGamepadState* read) {
    WindowGamepadState state = {};
    if (read) state = *read;

    for (const PadKey& pk : PAD_KEYS) {
        bool now = state.buttons[pk.button] != 0;
        bool before = g_pad_previous.buttons[pk.button] != 0;
        if (now == before) continue;
        // The screen gets WINDOW_PRESS (0) for a press: the in-game screen acts on 0,
        // which is a key's release but a button's press, so buttons act at once.
        int action = now ? WINDOW_PRESS : WINDOW_RELEASE;
        if (g_key_handler) g_key_handler(pk.key, action, 0);
        screen_key(pk.key, action, 0, 0);
    }

    float lx = state.axes[WINDOW_PAD_LEFT_X];
    float ly = state.axes[WINDOW_PAD_LEFT_Y];
    window_key_down[WINDOW_KEY_UP] = ly < -PAD_DEAD_ZONE;
    window_key_down[WINDOW_KEY_DOWN] = ly > PAD_DEAD_ZONE;
    window_key_down[WINDOW_KEY_LEFT] = lx < -PAD_DEAD_ZONE;
    window_key_down[WINDOW_KEY_RIGHT] = lx > PAD_DEAD_ZONE;

    float rx = state.axes[WINDOW_PAD_RIGHT_X];
    float ry = state.axes[WINDOW_PAD_RIGHT_Y];
    if (std::isfinite(rx)) g_pad_cursor_x += rx * PAD_CURSOR_SPEED;
    if (std::isfinite(ry)) g_pad_cursor_y += ry * PAD_CURSOR_SPEED;
    emulated_cursor_moved();

    constexpr struct {
        int button;
        int mouse;
    } PAD_MOUSE[] = {{WINDOW_PAD_A, WINDOW_MOUSE_LMB}, {WINDOW_PAD_B, WINDOW_MOUSE_RMB}};
    for (const auto& pm : PAD_MOUSE) {
        bool now = state.buttons[pm.button] != 0;
        bool before = g_pad_previous.buttons[pm.button] != 0;
        if (now != before) window_mouse_event(pm.mouse, now ? WINDOW_PRESS : WINDOW_RELEASE, 0);
    }

    g_pad_previous = state;
}

void window_gamepad_cursor(float* x, float* y) {
    *x = g_pad_cursor_x;
    *y = g_pad_cursor_y;
}

void window_input_reset() {
    for (int& k : window_key_down) k = 0;
    gamepad_active = false;
    gamepad_id = 0;
    g_pad_previous = {};
    g_pad_cursor_x = g_pad_cursor_y = 0.0f;
}
