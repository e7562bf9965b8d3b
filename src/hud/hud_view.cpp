#include "hud/hud_view.h"

#include "game/player.h"
#include "game/state.h"
#include "game/weapons.h"
#include "session/connection.h"
#include "session/network.h"

const Player& hud_local_player() {
    // Static, so the returned reference stays valid after the call.
    static const Player nobody = [] {
        Player p{};
        p.team = TEAM_SPECTATOR;
        return p;
    }();
    const Player* me = local_slot(game);
    return me ? *me : nobody;
}

HudView hud_view_of(int viewed) {
    HudView v;
    v.local = game.local.slot ? *game.local.slot : -1;
    // Without a local slot the view is the nobody's.
    v.viewed = viewed >= 0 && viewed < PLAYERS_MAX ? viewed : v.local;
    v.self = v.viewed == v.local;
    const Player& me = hud_local_player();
    // With no local slot and an outside viewed, both are -1: self is true and players[] is not
    // indexed.
    const Player& p = v.self ? me : game.players[v.viewed];
    v.local_on_team = team_is_playing(me.team);
    v.alive = p.alive != 0;
    if (v.self && v.alive) {
        v.health = game.local.health;
        // 30 is low, 31 is not.
        v.health_low = game.local.health < 31;
    } else {
        v.health = v.alive ? 100 : 0;
        v.health_low = !v.alive;
    }
    v.tool = p.tool;
    v.weapon = p.weapon;
    if (v.self) {
        v.magazine = game.local.ammo;
        v.reserve = game.local.ammo_reserve;
        v.grenades = game.local.grenades;
        v.blocks = game.local.blocks;
    } else {
        v.magazine = p.ammo;
        v.reserve = int(p.ammo_reserve);
        // Another player's grenades and blocks are shown as fixed figures.
        v.grenades = 3;
        v.blocks = 50;
    }
    for (int i = 0; i < 3; i++) v.block_colour[i] = p.color[i];
    v.aiming = p.tool == TOOL_GUN && (p.buttons & PLAYER_BUTTON_SECONDARY) && p.alive &&
               !(p.input_keys & PLAYER_KEY_SPRINT);
    // The scope's kick follows the viewed gun's last shot.
    v.last_shot = v.self ? game.gun.last_shot : p.shot_time;
    return v;
}

int hud_ping() {
    if (!connection.session.connected || !connection.session.peer) return 0;
    return int(connection.session.peer->roundTripTime);
}
