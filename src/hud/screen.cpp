#include "hud/screen.h"

#include "config/keys.h"
#include "hud/ui_glue.h"
#include "window/input.h"

int screen_switch(HudScreen* screen) {
    // Toggles never carry over from one screen to another.
    for (const ConfigKeyPair& b : config_keys)
        if (b.toggle && b.action >= 0 && b.action < WINDOW_KEY_COUNT) window_key_down[b.action] = 0;
    active_screen = screen;
    if (!screen) return 0;
    if (screen->ui) hud_ui_reset(screen->ui);
    return screen->init ? screen->init() : 0;
}
