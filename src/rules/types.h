// The values every side of the game agrees on: teams, tools and weapons, as the wire
// carries them and as the players, the HUD and the server keep them.
#pragma once

#include <cstdint>

// A player's team; any other value counts as a spectator.
enum Team : int8_t { TEAM_FIRST = 0, TEAM_SECOND = 1, TEAM_SPECTATOR = -1 };
enum Weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };
enum Tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };

inline constexpr int TEAM_COUNT = 2;
inline constexpr int WEAPON_COUNT = 3;
inline constexpr int TOOL_COUNT = 4;

inline constexpr bool team_is_playing(int team) {
    return team == TEAM_FIRST || team == TEAM_SECOND;
}
// Outside values come from the network: only these index per-weapon tables.
inline constexpr bool weapon_is_known(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT;
}
