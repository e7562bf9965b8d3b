// The settings screen: every row of config_settings with its widget (check box, preset
// slider, slider, number field, text box) editing settings_tmp, help popups, and
// "Apply changes", which copies the edits into settings, applies them and saves.
#pragma once

struct UiContext;
struct Texture;

int hud_settings_init();
void hud_settings_render(UiContext* ui, float sx, float sy);
// "Apply changes": settings = settings_tmp (checked), the program applies it, config_save.
void hud_settings_apply();
Texture* hud_menu_icon(int id, bool* square);
