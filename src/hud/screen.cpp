/*
 * Directs window input to the active screen and changes which screen that is. screen_input_install
 * hooks the route functions into window_seams. Mouse events go to the screen's callback first,
 * then to the UI context of the screen active by then; keys go to the callback alone, and
 * characters to the UI context and the chat.
 */
#include "hud/screen.h"

#include "config/keys.h"
#include "hud/chat.h"
#include "hud/ui_feed.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"
#include "window/input.h"

HudScreen* active_screen = nullptr;

namespace {

// Window coordinates to the UI's ints; NaN and out-of-range values must not overflow.
int to_int(double v) {
    // Only NaN differs from itself. The limits are tested before the cast because converting a
    // double outside int's range is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

int ui_mouse_bit(WindowMouseButton button) {
    switch (button) {
    case WINDOW_MOUSE_RMB:
        return UI_MOUSE_RIGHT;
    case WINDOW_MOUSE_MMB:
        return UI_MOUSE_MIDDLE;
    default:
        return UI_MOUSE_LEFT;
    }
}

// Each route reads active_screen again after the screen's callback, which may switch.
void route_key(int key, WindowAction action, int ctrl, int raw_key) {
    HudScreen* s = active_screen;
    if (s && s->on_key) s->on_key(key, action, ctrl, raw_key);
}

void route_motion(double x, double y) {
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_mouse_motion) s->on_mouse_motion(x, y);
    s = active_screen;
    if (s && s->ui) ui_feed_mouse_move(s->ui, to_int(x), to_int(y));
}

void route_button(double x, double y, WindowMouseButton button, WindowAction action, int ctrl) {
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_mouse_button) s->on_mouse_button(x, y, button, action, ctrl);
    s = active_screen;
    if (!s || !s->ui) return;
    // The position goes in first, so the click lands where it happened even if no motion event
    // came before it.
    ui_feed_mouse_move(s->ui, to_int(x), to_int(y));
    ui_feed_mouse_button(s->ui, ui_mouse_bit(button), action);
}

void route_scroll(double dx, double dy) {
    HudScreen* s = active_screen;
    if (!s) return;
    if (s->on_scroll) s->on_scroll(dy);
    s = active_screen;
    // A wheel step of 1 becomes -50 in the UI's units, with the sign turned round on both axes.
    if (s && s->ui) ui_feed_scroll(s->ui, to_int(dx * -50.0), to_int(dy * -50.0));
}

void route_character(char c) {
    HudScreen* s = active_screen;
    if (s && s->ui) {
        char text[2] = {c, 0};
        ui_feed_text(s->ui, text);
    }
    chat_type(c);
}

} // namespace

void screen_input_install() {
    window_seams.screen_key = route_key;
    window_seams.mouse_motion = route_motion;
    window_seams.mouse_button = route_button;
    window_seams.scroll = route_scroll;
    window_seams.character = route_character;
}

// Also accepts null, which clears the toggles and leaves input without a receiver.
int screen_switch(HudScreen* screen) {
    // Toggles never carry over from one screen to another.
    for (const ConfigKeyPair& b : config_keys)
        if (b.toggle && b.action >= 0 && b.action < WINDOW_KEY_COUNT) window_key_down[b.action] = 0;
    // Set before init runs, so an init that itself switches screens has the last word. The UI
    // context is reset before init too, which keeps whatever init puts in it.
    active_screen = screen;
    if (!screen) return 0;
    if (screen->ui) hud_ui_reset(screen->ui);
    return screen->init ? screen->init() : 0;
}
