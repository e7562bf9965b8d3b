// The road of window input into a screen's UI context: mouse, wheel, the three UI keys
// and typed text, with the toolkit's own bits (UI_MOUSE_*, UI_KEY_*). Null contexts are
// skipped.
#pragma once

#include "window/input.h"

struct UiContext;

void ui_feed_mouse_move(UiContext* ui, int x, int y);
// A press (or a key's repeat): the bit joins the held and the pressed sets; a release: it
// leaves the held set.
void ui_feed_mouse_button(UiContext* ui, int bit, WindowAction action);
void ui_feed_scroll(UiContext* ui, int dx, int dy);
void ui_feed_key(UiContext* ui, int bit, WindowAction action);
// Appends text to the context's 32-byte text input; what does not fit is dropped.
void ui_feed_text(UiContext* ui, const char* text);
