#include "window/ui_feed.h"

// Filled in with the UI toolkit's input calls.
void ui_feed_mouse_move(UiContext*, int, int) {}
void ui_feed_mouse_button(UiContext*, int, bool) {}
void ui_feed_scroll(UiContext*, int, int) {}
void ui_feed_key(UiContext*, int, bool) {}
void ui_feed_text(UiContext*, const char*) {}
