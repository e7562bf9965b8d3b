// The controls screen: the named key bindings under their category headers, a button per
// binding that captures the next key, "Reset" for changed ones; every change is saved.
#pragma once

#include "window/input.h"

struct UiContext;
struct ConfigKeyPair;

int hud_controls_init();
void hud_controls_render(UiContext* ui, float sx, float sy);
void hud_controls_keyboard(int key, WindowAction action, int mods, int raw_key);
// The binding waiting for a key, or null.
ConfigKeyPair* hud_controls_capture();
