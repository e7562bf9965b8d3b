// Both game modes' objectives and the supply points: capture the intel (pickup on touch,
// drop at the body, capture at the own base, the win at the capture limit), territory
// control (capture progress of the players standing in a territory, the win when one team
// holds all), and the restock at the team's base or territories.
#pragma once

#include "server/match.h"

inline constexpr float OBJECTIVE_TOUCH = 2.5f;      // horizontal reach of an intel
inline constexpr float OBJECTIVE_BASE = 3.0f;       // of a base or a territory's centre
inline constexpr float OBJECTIVE_HEIGHT = 3.5f;     // vertical reach of both
inline constexpr float OBJECTIVE_TERRITORY = 20.0f; // where the capture bar shows
inline constexpr double OBJECTIVE_RESTOCK_INTERVAL = 5.0;

// Places the objects on the map's ground (the state data joiners get).
void objectives_init(Match& m);
// Per step: touches, captures, territory progress, restocks.
void objectives_step(Match& m);
// Player `id` dies or leaves: the intel it carries drops where it is.
void objectives_drop(Match& m, int id);
