// Guns, the spade and grenades on the server: the shots a player's trigger and magazine
// allow, the hits it reports (a living enemy, within the gun's range and in sight, no more
// than its shots can make), reloads, and every thrown grenade's flight, fuse and blast.
#pragma once

#include "server/match.h"

// How far the checks look (documented in docs/server.md); the hits' reaches and the delays
// are the client's own (rules/hitbox, rules/timing).
inline constexpr float COMBAT_GRENADE_REACH = 6.0f; // a grenade starts at the thrower
inline constexpr double COMBAT_CREDIT_TIME = 1.0;   // hits may trail their shot this long
// A hit may come this long ahead of the shot it belongs to, and a press the gun was not
// ready for still fires when it gets ready within this time.
inline constexpr double COMBAT_AHEAD_TIME = 0.1;
// How far from the shooter's line of view a body may be hit: the body's own size and
// where lag has moved it (the guns' spread comes on top).
inline constexpr float COMBAT_AIM_SLACK = 4.0f;
inline constexpr int COMBAT_DIG_CREDIT_MAX = 300;
inline constexpr int COMBAT_SPADE_DIG_DAMAGE = 50; // block damage of one spade swing

void combat_hit(Match& m, int id, const PacketHit& hit);
void combat_reload(Match& m, int id);
void combat_grenade(Match& m, int id, const PacketGrenade& grenade);
// A shot when the held (or just pressed) trigger, the sprint and the gun allow one; the
// hits that waited for it are applied.
void combat_try_fire(Match& m, int id);
// A swing of the spade when the held button and the swing's pace allow one: its block damage
// is owed to the player's destroy requests.
void combat_try_swing(Match& m, int id);
// Per step of a living player: reload progress, the held trigger, spade swings, hits
// that waited too long for their shot.
void combat_step(Match& m, int id);
// Per step: every grenade flies, and goes off at its fuse.
void combat_grenades_step(Match& m);
// A grenade going off at `pos` (game frame): damage to those it sees, the block cube.
void combat_explode(Match& m, const ServerGrenade& g);
