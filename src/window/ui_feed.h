// The window layer's road into a screen's UI context: mouse, wheel, the three UI keys
// and typed text. Kept apart so the toolkit's own input calls stay in one file.
#pragma once

struct UiContext;

enum UiFeedBits {
    UI_FEED_MOUSE_LEFT = 1,
    UI_FEED_MOUSE_RIGHT = 2,
    UI_FEED_MOUSE_MIDDLE = 4,
    UI_FEED_KEY_SHIFT = 1,
    UI_FEED_KEY_BACKSPACE = 8,
    UI_FEED_KEY_RETURN = 16,
};

void ui_feed_mouse_move(UiContext* ui, int x, int y);
// down: the bit joins the held and the pressed sets; up: it leaves the held set.
void ui_feed_mouse_button(UiContext* ui, int bit, bool down);
void ui_feed_scroll(UiContext* ui, int dx, int dy);
void ui_feed_key(UiContext* ui, int bit, bool down);
// Appends text to the context's 32-byte text input; what does not fit is dropped.
void ui_feed_text(UiContext* ui, const char* text);
