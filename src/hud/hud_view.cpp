/*
 * Collects what the HUD shows about one slot. The local slot gets its counters from local_player
 * and local_gun, another slot from its entry in players, with fixed figures for health, grenades
 * and blocks.
 */
#include "hud/hud_view.h"

#include "game/player.h"
#include "game/weapons.h"
#include "session/network.h"

HudView hud_view_of(int viewed) {
    HudView v;
    v.local = local_player.id & 0xFF;
    v.viewed = viewed & 0xFF;
    v.self = v.viewed == v.local;
    const Player& me = players[v.local];
    const Player& p = players[v.viewed];
    v.local_on_team = team_is_playing(me.team);
    v.alive = p.alive != 0;
    // A dead local player takes the other branch and shows 0, marked low.
    if (v.self && v.alive) {
        v.health = local_player.health;
        // 30 is low, 31 is not.
        v.health_low = local_player.health < 31;
    } else {
        v.health = v.alive ? 100 : 0;
        v.health_low = !v.alive;
    }
    v.tool = p.tool;
    v.weapon = p.weapon;
    if (v.self) {
        v.magazine = local_player.ammo;
        v.reserve = local_player.ammo_reserve;
        v.grenades = local_player.grenades;
        v.blocks = local_player.blocks;
    } else {
        v.magazine = p.ammo;
        v.reserve = int(p.ammo_reserve);
        v.grenades = 3;
        v.blocks = 50;
    }
    for (int i = 0; i < 3; i++) v.block_colour[i] = p.color[i];
    // Sprinting or dying hides the scope even while the button's bit stays set.
    v.aiming = p.tool == TOOL_GUN && (p.buttons & PLAYER_BUTTON_SECONDARY) && p.alive &&
               !(p.input_keys & PLAYER_KEY_SPRINT);
    // The scope's kick follows the viewed gun's last shot.
    v.last_shot = v.self ? local_gun.last_shot : p.shot_time;
    return v;
}

int hud_ping() {
    if (!net_session.connected || !net_session.peer) return 0;
    return int(net_session.peer->roundTripTime);
}
