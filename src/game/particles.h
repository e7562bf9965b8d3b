// Particles: coloured cubes (block debris, blood, explosions, falling debris that
// shatters) and spent casings, in one list under its own lock; how they are made, and
// their step (shrinking, gravity, bouncing off the map, damping). They never touch game
// state. The drawing side walks the list under its lock.
#pragma once

#include "core/entity_list.h"
#include "rules/random.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t PARTICLE_CUBE = 255; // kinds 0, 1, 2: the casing of that weapon

struct Particle {
    glm::vec3 pos{0};
    glm::vec3 velocity{0};  // units per second
    glm::vec3 model_dir{0}; // a casing's orientation (the shooter's at the shot)
    uint8_t kind = PARTICLE_CUBE;
    float size = 0; // edge at birth
    double created = 0;
    uint32_t color = 0; // game form
};

// Well above what a full match makes (an explosion throws 64, a shotgun shot up to 33,
// each lives two seconds at most): beyond it the newest are dropped.
inline constexpr size_t PARTICLES_MAX = 16384;

EntityList<Particle>& particles();
// The generator of every particle's random draws (tests seed it).
Rand15& particles_random();
// Empty list, generator seeded again.
void particles_reset();

// A unit vector from three uniform values in [-1, 1]; drawn again while they are all 0.
glm::vec3 particles_direction(Rand15& rng);

// count cubes from `at`: random directions at `speed` (y times y_factor), sizes uniform in
// [min_size, max_size]. Returns how many the list took.
int particles_cubes(int count, uint32_t color, glm::vec3 at, float speed, float min_size,
                    float max_size, float y_factor, double now);
// 8 cubes, sizes 0.1 .. max_size: blood (3.5, 0.4) and a destroyed block's debris (2.5, 0.25).
void particles_burst(uint32_t color, glm::vec3 at, float speed, float max_size, double now);
// 4 cubes at speed 2.5, sizes 0.1 .. 0.25: a bullet or spade hitting a block.
void particles_debris(uint32_t color, glm::vec3 at, double now);
// 64 cubes at speed 20 (y times 1.5), sizes 0.1 .. 0.5: a grenade going off.
void particles_explosion(uint32_t color, glm::vec3 at, double now);
// One casing of the weapon, thrown along the shooter's casing direction times 3.5 and
// turned along its orientation.
void particles_casing(int weapon, glm::vec3 muzzle, glm::vec3 casing_dir, glm::vec3 orientation,
                      double now);
// Any particle as it comes (the falling debris' shatter).
void particles_add(const Particle& p);

// The size of a particle now: it shrinks to nothing over two seconds.
inline float particle_size_now(const Particle& p, double now) {
    return p.size * float(1.0 - (now - p.created) / 2.0);
}

// One variable step of dt seconds for every particle.
void particles_update(float dt, double now, const MapQuery& map);
