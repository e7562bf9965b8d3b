// The four screens' records. The in-game screen's input is hud/ingame_input; its 2D pass
// names the player under the crosshair for now; the menus live in browser, settings_menu
// and controls_menu.
#include "core/log.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "gfx/font.h"
#include "hud/browser.h"
#include "hud/chat.h"
#include "hud/controls_menu.h"
#include "hud/ingame_input.h"
#include "hud/screen.h"
#include "hud/settings_menu.h"
#include "hud/ui_glue.h"
#include "session/game_state.h"
#include "window/input.h"
#include "window/window.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>

namespace {

bool on_team(int team) {
    return team == 0 || team == 1;
}

// "%s's %s" for a team mate (or anyone, seen as a spectator) under the crosshair.
void crosshair_name(float sx, float sy) {
    const CrosshairTarget& t = crosshair_target;
    if (t.part < 0 || t.player < 0 || t.player >= PLAYERS_MAX) return;
    const Player& aimed = players[t.player];
    int own = players[local_player.id & 0xFF].team;
    if (on_team(own) && own != aimed.team) return;
    static constexpr const char* PARTS[4] = {"torso", "head", "arms", "legs"};
    char text[64];
    snprintf(text, sizeof text, "%s's %s", aimed.name, PARTS[t.part & 3]);
    uint32_t c = on_team(aimed.team) ? game_team_color(aimed.team) : 0xFFFFFF;
    font_select(FONT_TERMINAL);
    float size = 8 * sy;
    glColor3ub(GLubyte(c), GLubyte(c >> 8), GLubyte(c >> 16));
    font_render(text, 400 * sx - font_text_width(text, size) / 2, 0.2f * 600 * sy, size);
    glColor3f(1, 1, 1);
    font_select(FONT_FIXEDSYS);
}

void ingame_render_2d(UiContext*, float sx, float sy) {
    // A player on a team sees its own item; the team menu will close it while it is open.
    screen_ingame.first_person = on_team(players[local_player.id & 0xFF].team);
    crosshair_name(sx, sy);
}

} // namespace

HudScreen screen_ingame = {
    hud_ingame_init,
    nullptr,
    ingame_render_2d,
    hud_ingame_key,
    hud_ingame_mouse_motion,
    hud_ingame_mouse_button,
    hud_ingame_scroll,
    nullptr,
    nullptr,
    1,
    0,
    nullptr,
};

// The team and weapon menus arrive with the in-game HUD; until then none opens.
int hud_menu_open() {
    return 0;
}
void hud_menu_key(int) {}
void hud_menu_show(int) {}

HudScreen screen_serverlist = {
    hud_serverlist_init,
    nullptr,
    hud_serverlist_render,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    hud_serverlist_icon,
    0,
    0,
    nullptr,
};

HudScreen screen_settings = {
    hud_settings_init, nullptr, hud_settings_render, nullptr, nullptr, nullptr,
    nullptr,           nullptr, hud_menu_icon,       0,       0,       nullptr,
};

HudScreen screen_controls = {
    hud_controls_init,
    nullptr,
    hud_controls_render,
    hud_controls_keyboard,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    hud_menu_icon,
    0,
    0,
    nullptr,
};
