/*
 * Turns raw window events and gamepad polls into logical keys, mouse buttons and cursor motion,
 * and passes them out through the function pointers in window_seams. A keyboard key fans out to
 * the logical keys bound to it, while a gamepad poll is compared with the previous one so that
 * button changes become events. Mouse buttons from both sources meet in window_mouse_event, which
 * picks the real or the emulated cursor by gamepad_active. The state is plain globals without
 * locks, so events, polls and resets belong on one thread.
 */
#include "window/input.h"

#include "core/log.h"
#include "core/text.h"
#include "window/window.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

int window_key_down[WINDOW_KEY_COUNT] = {};
bool gamepad_active = false;
int gamepad_id = 0;

namespace {

WindowGamepadState g_pad_previous = {};
float g_pad_cursor_x = 0.0f;
float g_pad_cursor_y = 0.0f;

// Empty handlers stand in for null pointers, so the routing code calls a seam without testing it
// first.
void no_key(int, WindowAction, int) {}
void no_screen_key(int, WindowAction, int, int) {}
void no_motion(double, double) {}
void no_button(double, double, WindowMouseButton, WindowAction, int) {}
void no_scroll(double, double) {}
void no_character(char) {}
void no_resize(int, int) {}

constexpr WindowSeams DEFAULTS = {
    .key = no_key,
    .screen_key = no_screen_key,
    .mouse_motion = no_motion,
    .mouse_button = no_button,
    .scroll = no_scroll,
    .character = no_character,
    .resized = no_resize,
};

struct PadKey {
    int button;
    int key;
};

// A and B are absent because window_gamepad_feed sends them as mouse buttons instead.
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

WindowSeams window_seams = DEFAULTS;

void window_seams_reset() {
    window_seams = DEFAULTS;
}

namespace {

// The one place the window system's actions become ours.
std::optional<WindowAction> action_of(int raw_action) {
    switch (raw_action) {
    case WINDOW_RAW_RELEASE:
        return WINDOW_RELEASE;
    case WINDOW_RAW_PRESS:
        return WINDOW_PRESS;
    case WINDOW_RAW_REPEAT:
        return WINDOW_REPEAT;
    default:
        return std::nullopt;
    }
}

WindowMouseButton button_of(int raw_button) {
    if (raw_button == WINDOW_RAW_BUTTON_RIGHT) return WINDOW_MOUSE_RMB;
    if (raw_button == WINDOW_RAW_BUTTON_MIDDLE) return WINDOW_MOUSE_MMB;
    return WINDOW_MOUSE_LMB;
}

} // namespace

void window_on_key(int raw_key, int scancode, int raw_action, int mods) {
    std::optional<WindowAction> action = action_of(raw_action);
    if (!action) return;
    std::array<int, 64> bound;
    size_t n = config_key_actions(raw_key, bound);
    // The count may exceed the array, and the loop below must not read past its 64 entries.
    if (n > bound.size()) n = bound.size();
    // This keeps the bit itself, so ctrl is 0 or 2, not 0 or 1; handlers should test it for
    // non-zero.
    int ctrl = mods & WINDOW_MOD_CONTROL;
    if (n == 0) {
        window_seams.screen_key(WINDOW_KEY_UNKNOWN, *action, ctrl, raw_key);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        window_seams.key(bound[i], *action, ctrl);
        window_seams.screen_key(bound[i], *action, ctrl, raw_key);
    }
}

void window_on_mouse_button(int raw_button, int raw_action, int mods) {
    std::optional<WindowAction> action = action_of(raw_action);
    // Buttons do not repeat.
    if (!action || *action == WINDOW_REPEAT) return;
    window_mouse_event(button_of(raw_button), *action, mods & WINDOW_MOD_CONTROL);
}

void window_mouse_event(WindowMouseButton button, WindowAction action, int ctrl) {
    double x, y;
    if (gamepad_active) {
        // The gamepad drives the cursor, so its clicks land where it points.
        x = g_pad_cursor_x;
        y = g_pad_cursor_y;
    } else {
        window_mouseloc(&x, &y);
    }
    log_debug("mouse button %i action %i at %.0f,%.0f", button, action, x, y);
    window_seams.mouse_button(x, y, button, action, ctrl);
}

void window_on_cursor(double x, double y) {
    // While the gamepad owns the cursor, real mouse motion would make it jump between two
    // positions.
    if (gamepad_active) return;
    window_seams.mouse_motion(x, y);
}

void window_on_scroll(double dx, double dy) {
    window_seams.scroll(dx, dy);
}

void window_on_char(unsigned codepoint) {
    window_seams.character(static_cast<char>(codepoint & 0xFF));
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
    // A failed read stays all zero, so buttons held in the last poll produce their releases below
    // and the sticks count as centred.
    WindowGamepadState state = {};
    if (read) state = *read;

    for (const PadKey& pk : PAD_KEYS) {
        bool now = state.buttons[pk.button] != 0;
        bool before = g_pad_previous.buttons[pk.button] != 0;
        if (now == before) continue;
        window_seams.key(pk.key, now ? WINDOW_PRESS : WINDOW_RELEASE, 0);
        // The screen gets the whole click at once: a key acts on its release, a button
        // when it goes down.
        if (now) {
            window_seams.screen_key(pk.key, WINDOW_PRESS, 0, 0);
            window_seams.screen_key(pk.key, WINDOW_RELEASE, 0, 0);
        }
    }

    float lx = state.axes[WINDOW_PAD_LEFT_X];
    float ly = state.axes[WINDOW_PAD_LEFT_Y];
    // Written on every poll, not just on a change, so a centred stick clears all four directions.
    // The comparisons are strict: 0.25 is still centred, and a NaN axis compares false and reads
    // as not held.
    window_key_down[WINDOW_KEY_UP] = ly < -PAD_DEAD_ZONE;
    window_key_down[WINDOW_KEY_DOWN] = ly > PAD_DEAD_ZONE;
    window_key_down[WINDOW_KEY_LEFT] = lx < -PAD_DEAD_ZONE;
    window_key_down[WINDOW_KEY_RIGHT] = lx > PAD_DEAD_ZONE;

    float rx = state.axes[WINDOW_PAD_RIGHT_X];
    float ry = state.axes[WINDOW_PAD_RIGHT_Y];
    // The step is per poll, not per second: a stick at 0.5 moves the cursor 7.5 units each time. A
    // NaN or infinity is skipped because once added it would stay in the cursor through all later
    // sums.
    if (std::isfinite(rx)) g_pad_cursor_x += rx * PAD_CURSOR_SPEED;
    if (std::isfinite(ry)) g_pad_cursor_y += ry * PAD_CURSOR_SPEED;
    window_seams.mouse_motion(g_pad_cursor_x, g_pad_cursor_y);

    constexpr struct {
        int button;
        WindowMouseButton mouse;
    } PAD_MOUSE[] = {{WINDOW_PAD_A, WINDOW_MOUSE_LMB}, {WINDOW_PAD_B, WINDOW_MOUSE_RMB}};
    // Runs after the cursor has moved, so a click made in this poll lands at the new position.
    for (const auto& pm : PAD_MOUSE) {
        bool now = state.buttons[pm.button] != 0;
        bool before = g_pad_previous.buttons[pm.button] != 0;
        if (now != before) window_mouse_event(pm.mouse, now ? WINDOW_PRESS : WINDOW_RELEASE, 0);
    }

    // Stored last, since both button loops compare against the previous poll.
    g_pad_previous = state;
}

void window_gamepad_cursor(float* x, float* y) {
    *x = g_pad_cursor_x;
    *y = g_pad_cursor_y;
}

void window_input_reset() {
    window_seams_reset();
    for (int& k : window_key_down) k = 0;
    gamepad_active = false;
    gamepad_id = 0;
    // With the previous poll forgotten, a button still held at the next feed counts as a new
    // press.
    g_pad_previous = {};
    g_pad_cursor_x = g_pad_cursor_y = 0.0f;
}
