// Bullet tracers: what each shot's ray hit (a hit scan from just ahead of the muzzle), the
// point flying along it at 32 times the shot's direction per second, and the impact sound
// where it reaches what it hit. One list under its own lock; the sound is started once
// that lock is released.
#pragma once

#include "core/entity_list.h"
#include "sim/hitscan.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <cstddef>

struct Tracer {
    HitResult hit;
    glm::vec3 start{0}, pos{0}, dir{0};
    double created = 0;
    int weapon = 0;
};

// A tracer lives half a second at most; a full match fires far fewer in that time.
inline constexpr size_t TRACERS_MAX = 1024;

EntityList<Tracer>& tracers();
void tracers_reset();

// A tracer of the weapon from origin along direction (the shot's direction times 8 plus
// the shooter's velocity): it starts a quarter of the direction ahead, and its ray (the
// direction normalised, range 128, every player a target) decides where it stops.
void tracer_add(int weapon, glm::vec3 origin, glm::vec3 direction, const MapQuery& map,
                std::span<const HitTarget> targets, double now);

// Each live tracer's horizontal place and direction (game x, z), for the HUD's maps: copied
// out first, so `each` runs with the list's lock released.
void tracers_each_on_map(void (*each)(float x, float z, float dx, float dz, void* user),
                         void* user);

// One variable step: a tracer that got as far as what it hit sounds "wav/impact.wav" there
// and goes, one that hit nothing goes silently after 0.5 s, the others fly on.
void tracers_update(float dt, double now);
