/*
 * Forwards window input to the UI toolkit, treating every action but a release as down. Button
 * events carry no position of their own: they use the context's mouse_pos, so the latest move has
 * to be fed before them.
 */
#include "hud/ui_feed.h"

#include "ui/ui.h"

void ui_feed_mouse_move(UiContext* ui, int x, int y) {
    if (ui) ui_input_mousemove(*ui, x, y);
}

void ui_feed_mouse_button(UiContext* ui, int bit, WindowAction action) {
    if (!ui) return;
    if (action != WINDOW_RELEASE)
        ui_input_mousedown(*ui, ui->mouse_pos.x, ui->mouse_pos.y, bit);
    else
        ui_input_mouseup(*ui, ui->mouse_pos.x, ui->mouse_pos.y, bit);
}

void ui_feed_scroll(UiContext* ui, int dx, int dy) {
    if (ui) ui_input_scroll(*ui, dx, dy);
}

void ui_feed_key(UiContext* ui, int bit, WindowAction action) {
    if (!ui) return;
    if (action != WINDOW_RELEASE)
        ui_input_keydown(*ui, bit);
    else
        ui_input_keyup(*ui, bit);
}

void ui_feed_text(UiContext* ui, const char* text) {
    if (ui && text) ui_input_text(*ui, text);
}
