// The guns in play: the local player's shots (all pellets with their spread, the hit
// scan, block damage and destroy requests, hits on players, tracers, the casing, recoil),
// its magazine and reloads (whole magazine or shell by shell, cancelled by the trigger),
// the empty click, and the shots of other players replayed for their effects only. Block
// damage is kept in the map's table (world/map). The server decides what really happened.
#pragma once

#include "rules/random.h"
#include "sim/hitscan.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

struct GameState;

// The local player's gun beyond the magazine and reserve (local_player.ammo, .ammo_reserve).
struct LocalGun {
    bool reloading = false;
    double reload_start = 0; // of the reload, or of the shell being loaded
    double last_shot = -1e300;
    Rand15 spread; // every random draw of the spread
};
// The shot and reload sound files of a weapon; none for a weapon we do not know.
const char* weapon_shot_sound(int weapon);
const char* weapon_reload_sound(int weapon);
// No reload, no shot yet, the spread's generator seeded with 1.
void local_gun_reset();

// The reload key: starts a reload with the gun in hand, rounds in reserve, none running and
// room in the magazine: the reload sound and PacketWeaponReload. False when none started.
bool weapon_reload_start(double now);
// A reload ends unfinished (a restock, a new life).
void weapon_reload_cancel();
// Each game step: rounds whose time has come move into the magazine.
void weapon_reload_progress(GameState& g, double now);

// The left button went down with the gun in hand (first person): a shotgun reload is cut
// short so the gun fires at once; an empty magazine clicks and asks for a reload.
void weapon_trigger_press(double now);
// Each game step with the trigger held (first person, gun in hand, no menu): a shot when the
// gun is ready: 0.5 s after sprinting, a round in the magazine, the weapon's delay since
// the last shot. While the trigger stays down the gun keeps its own beat (a shot every
// delay on average, whatever the frame rate). True when it fired.
bool weapon_fire_update(GameState& g, double now, const MapQuery& map);
// One shot of the local player, every pellet, along the camera's view (the crosshair); the
// player's orientation becomes that view.
void weapon_fire_local(GameState& g, double now, const MapQuery& map);
// The kick of one shot on the camera (yaw and pitch).
void weapon_recoil(GameState& g, double now);

// Each game step: every other living player holding the gun with the trigger down fires when
// its weapon's delay has passed and it has a round: sound, tracers, casing, hit effects.
void weapons_remote_update(double now, const MapQuery& map);

// Adds damage (at most 100 in all) to a cell's entry in the map's damage table. True when
// the damage reached 100, may_request is set and no destroy request went out for the cell
// in the last 5 s: the request time is then now.
bool block_damage_add(glm::ivec3 cell, int amount, double now, bool may_request);
// The cell's damage, 0 without an entry.
int block_damage_of(glm::ivec3 cell);

// What a hit on a player shows: "wav/whack.wav" for the head (else "wav/hitplayer.wav")
// following the victim, and blood at its eye (raised 1 for the head, 0.25 for the arms,
// lowered 1 for the legs).
void weapon_hit_player_effects(int victim, BodyPart part, double now);
