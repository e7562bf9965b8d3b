// The three guns as both sides count them: the weapon table (names, magazines, reserves,
// shot delay, pellets, spread, block damage, recoil, reload timing), the ammunition of one
// gun with its reload, and the random spread of a shot. The client fires and reloads with
// these rules; the server runs the same ones to know what a player can have fired.
#pragma once

#include "rules/random.h"
#include "rules/types.h"

#include <glm/vec3.hpp>

#include <cstdint>

struct WeaponSpec {
    const char* name; // as the kill feed shows it
    int magazine;
    int reserve;
    double delay; // seconds between shots (in double: 0.1 as a float is a hair long)
    int pellets; // rays per shot
    float spread;
    int block_damage; // per pellet that hits a block; 100 destroys it
    float recoil_horizontal;
    float recoil_vertical;
    bool reload_by_shell; // one shell per reload_time, else the whole magazine after it
    float reload_time;
};

// The table's row, or null for a weapon value without one (3 and above).
const WeaponSpec* weapon_spec(int weapon);

// One gun's rounds. Times are seconds on the caller's clock.
struct WeaponAmmo {
    int magazine = 0;
    int reserve = 0;
    bool reloading = false;
    double reload_start = 0; // of the whole reload, or of the shell being loaded
};

// Magazine and reserve full, no reload; all zero for an unknown weapon.
WeaponAmmo weapon_ammo_full(int weapon);
// Starts a reload when one can start: none running, reserve left and room in the
// magazine. False (and nothing changed) otherwise.
bool weapon_reload_begin(WeaponAmmo& ammo, int weapon, double now);

enum WeaponReloadEvent : uint8_t {
    WEAPON_RELOAD_IDLE,  // nothing happened
    WEAPON_RELOAD_SHELL, // a shell went in and the next one is on its way
    WEAPON_RELOAD_DONE,  // the reload ended (rounds moved, or the reserve ran out)
};
// Moves the rounds whose time has come. A shotgun loads one shell every reload_time while
// its magazine has room and the reserve lasts; the others move what fits after reload_time.
WeaponReloadEvent weapon_reload_update(WeaponAmmo& ammo, int weapon, double now);
void weapon_reload_cancel(WeaponAmmo& ammo);

// A round in the magazine and the weapon's delay passed since the last shot.
bool weapon_ready(const WeaponAmmo& ammo, int weapon, double last_shot, double now);
// The time a shot fired at `now` counts as fired at: while the trigger stays down the gun
// keeps its own beat (the last shot plus the delay), so that both sides fire every delay at
// any step or frame rate; a fresh pull starts the beat at now.
double weapon_beat(int weapon, double last_shot, double now);

// The spread factor of a shot: the weapon's, halved when aiming, and halved again when
// crouching unless the weapon is the shotgun.
float weapon_spread_factor(int weapon, bool aiming, bool crouching);
// Adds factor * (r1 - r2) / 16383 to each component, with fresh 15-bit pairs for x, y, z.
glm::vec3 weapon_spread(glm::vec3 direction, float factor, Rand15& rng);
