// The client's grenades: every throw, the local player's and those the server reports,
// flown with the shared flight step, bouncing off the map, going off at their fuse with a
// sound and a burst of particles (the damage is the server's). One list under its own
// lock; sounds and particles are made once that lock is released. Also the local
// player's throw: the pin, the release and the grenade that goes off in the hand.
#pragma once

#include "core/entity_list.h"
#include "net/protocol.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>

struct Grenade {
    uint8_t team = 0;   // the thrower's, for drawing
    float fuse = 0;     // seconds from creation to the blast
    int steps_left = 0; // flight steps before the blast (rules/grenade)
    double created = 0;
    glm::vec3 pos{0};      // game frame
    glm::vec3 velocity{0}; // the position moves by velocity * 32 * dt
};

// Each player holds three and the fuse is three seconds: a full match has far fewer live.
inline constexpr size_t GRENADES_MAX = 512;

EntityList<Grenade>& grenades();
void grenades_reset();

// A grenade of a PacketGrenade payload (wire axes) thrown by a player of `team`, made now.
// Values that are not finite are refused (false), as is a grenade beyond the list's cap.
bool grenade_add(const PacketGrenade& m, int team, double now);
// The same from game-frame values.
bool grenade_add_flight(int team, float fuse, glm::vec3 pos, glm::vec3 velocity, double now);

// One game step of dt seconds for every grenade: the flight and its bounces
// ("wav/grenadebounce.wav" when fast), and once its flight steps are done the blast:
// "wav/waterexplode.wav" below height 1, else "wav/explode.wav", and 64 particles of the
// sea floor's colour below height 1, else grey. A grenade flies from the step after the
// one that made it.
void grenades_update(float dt, double now, const MapQuery& map);

// The local player's throw (first person, the grenade tool). The pin primes the grenade
// only with grenades left; only a primed grenade is thrown or goes off, once.
struct GrenadeHand {
    bool primed = false;
};

// The left button went down: with the tool ready (0.5 s after its last use) and
// grenades left, the pin ("wav/pin.wav") and the press time. False when nothing happened.
bool grenade_pin(double now);
// The left button came up: a primed grenade leaves the hand with fuse 3 - held (none
// left: fuse 0, no speed) from the player's position along its orientation plus its
// velocity; sent to the server, flown here too. False when nothing was thrown.
bool grenade_release(double now);
// Each game step while the button stays down: a primed grenade held past its fuse goes off in
// the hand (fuse 0, no speed), the tool counts as used, and the later release throws
// nothing.
void grenade_hold_check(double now, bool primary_held);
