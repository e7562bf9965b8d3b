#include "hud/ui_glue.h"

HudUiMetrics hud_ui_metrics(float sy) {
    HudUiMetrics m;
    m.padding = static_cast<int>(sy * 10 - 5);
    m.spacing = static_cast<int>(sy * 8 - 4);
    m.title_height = static_cast<int>(sy * 48 - 24);
    m.scrollbar_size = static_cast<int>(sy * 12);
    m.thumb_size = static_cast<int>(sy * 8);
    return m;
}

// Filled in with the UI toolkit.
UiContext* hud_ui_create() { return nullptr; }
void hud_ui_reset(UiContext*) {}
void hud_ui_begin(UiContext*, float) {}
void hud_ui_end(UiContext*) {}
void hud_ui_walk(UiContext*, void (*)(const HudUiCommand&, void*), void*) {}
void hud_ui_empty_window(UiContext*, float, float) {}
