// A thrown grenade's flight as both sides run it: the throw from the pin and the hold, the
// fixed step under gravity with bounces off blocks, the fuse counted in steps, the server's
// catching up with a throw that took a while to arrive, and the sanity bounds for a grenade
// that came from the network. Positions and velocities are in the game frame
// (x, z horizontal, y up); the step itself works in the map's axes like the map does.
#pragma once

#include <glm/vec3.hpp>

#include <cstdint>

inline constexpr float GRENADE_FUSE = 3.0f; // seconds from the pin to the blast
inline constexpr float GRENADE_STEP = 1.0f / 60.0f;

struct GrenadeFlight {
    glm::vec3 pos{0};
    glm::vec3 velocity{0}; // the position moves by velocity * 32 * dt
};

// Is map cell (x, y, z) solid? Map axes: x, y in 0..511 (already wrapped), z in 0..62
// (0 at the top). The caller's store answers it.
using GrenadeSolidFn = bool (*)(const void* ctx, int x, int y, int z);

enum GrenadeStep : uint8_t {
    GRENADE_FLEW,
    GRENADE_BOUNCED,      // stayed put, turned and slowed down
    GRENADE_BOUNCED_LOUD, // the same, fast enough to be heard
};

// One step of dt seconds: gravity, then the move, or a bounce off the cell it would enter
// (rows above the map are free, the bottom row counts as the one above it, below the map
// is solid; x and y wrap around the map).
GrenadeStep grenade_flight_step(GrenadeFlight& g, float dt, GrenadeSolidFn solid, const void* ctx);

// A grenade released after holding the pin for `held` seconds: fuse 3 - held from the
// player's position with its velocity plus the view direction; none left (fuse 0, still)
// when held 3 s or more.
struct GrenadeThrow {
    float fuse;
    GrenadeFlight flight;
};
GrenadeThrow grenade_throw(glm::vec3 player_pos, glm::vec3 player_velocity, glm::vec3 orientation,
                           float held);

// How many steps a grenade with `fuse` seconds to go flies before it goes off, on the step
// after the last: both sides count the same steps from the throw, so the blast lands in the
// same place whatever the phase of each side's steps. A fuse of 0 goes off where it is.
int grenade_flight_steps(float fuse);
// The server takes a throw some time after the client made it: the grenade flies the steps
// the client's has flown meanwhile (at most those it has left). Returns the steps flown.
int grenade_catch_up(GrenadeFlight& g, int& steps_left, double seconds, GrenadeSolidFn solid,
                     const void* ctx);

// Values a grenade from the network may carry: all finite, the fuse within 0..3, the
// position near the map (64 cells around it) and the speed that of a throw (at most 4).
bool grenade_sane(const GrenadeFlight& g, float fuse);
