// The client's game state by lifetime. What lasts as long as a map is one record, `game`:
// every player slot, the local player's slot and counters, the match state the server
// sends with the map, the player under the crosshair, the local gun's reload and the
// grenade in hand. It is cleared in one place (game_map_reset) when a map starts loading,
// since the server sends every player and the match again after it, and in each
// connection's reset (game_reset, session/connection), so nothing of an earlier map or
// server stays behind. The session's handlers get it from network_update, the game step
// runs on it, and the drawing gets it as const from the frame loop.
#pragma once

#include "game/grenades.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/weapons.h"

#include <optional>

struct GameState {
    Player players[PLAYERS_MAX];
    LocalPlayer local;
    MatchState match;
    CrosshairTarget crosshair;
    LocalGun gun;
    GrenadeHand grenade_hand;
};

extern GameState game;

// A new map starts loading: `game` as at start-up (no slot connected, no local slot, the
// default sky), no grenade, tracer or particle in flight, no block damage.
void game_map_reset();

// The local player's slot record, or nullptr while there is none (before the server's
// state names it, after a map start or a connection's reset).
inline Player* local_slot(GameState& g) {
    return g.local.slot ? &g.players[*g.local.slot] : nullptr;
}
inline const Player* local_slot(const GameState& g) {
    return g.local.slot ? &g.players[*g.local.slot] : nullptr;
}
// Whether slot `id` is the local player's: never while there is none.
inline bool is_local_slot(const GameState& g, int id) {
    return g.local.slot && *g.local.slot == id;
}
