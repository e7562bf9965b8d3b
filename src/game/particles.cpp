/*
 * Makes and steps short-lived cubes and casings. Each maker refuses positions that are not finite,
 * then offers the particle to the one shared list, which takes no more than PARTICLES_MAX. Cube
 * directions and sizes come from one shared generator, so the order of calls decides how a burst
 * looks. particles_update moves what is in the list and drops particles that have shrunk away.
 */
#include "game/particles.h"

#include "rules/coords.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace {

EntityList<Particle> g_particles(256);
Rand15 g_random;

// The cell of a position; far or broken positions land outside the map.
int cell(float v) {
    // NaN fails the range test as well, and as it is not above 0 it becomes -1000000. Without the
    // test the conversion to int would be undefined.
    if (!(v > -1e6f && v < 1e6f)) return v > 0 ? 1000000 : -1000000;
    return int(std::floor(v));
}

bool solid_at(const MapQuery& map, float x, float y, float z) {
    return map.solid(cell(x), cell(y), cell(z));
}

} // namespace

EntityList<Particle>& particles() {
    return g_particles;
}

Rand15& particles_random() {
    return g_random;
}

void particles_reset() {
    g_particles.clear();
    // The fixed seed makes the draws after each reset repeat.
    rand15_seed(g_random, 1);
}

glm::vec3 particles_direction(Rand15& rng) {
    // A zero vector has no direction: its normalisation would be NaN.
    for (;;) {
        // The draws fill a cube, not a ball, so directions lean somewhat towards its corners.
        glm::vec3 d(rand15_range(rng, -1, 1), rand15_range(rng, -1, 1), rand15_range(rng, -1, 1));
        float len = glm::length(d);
        if (len > 0) return d / len;
    }
}

int particles_cubes(int count, uint32_t color, glm::vec3 at, float speed, float min_size,
                    float max_size, float y_factor, double now) {
    if (!finite3(at)) return 0;
    int added = 0;
    for (int i = 0; i < count; i++) {
        Particle p;
        p.pos = at;
        p.velocity = particles_direction(g_random) * speed;
        // Applied after the scaling, so the speed is no longer the same in all directions: at
        // speed 20 and factor 1.5 a cube going straight up starts at 30.
        p.velocity.y *= y_factor;
        p.size = rand15_range(g_random, min_size, max_size);
        p.created = now;
        p.color = color;
        // Adds 1 when the list took the cube and 0 when it was full. The random draws are made in
        // either case.
        added += g_particles.add_within(PARTICLES_MAX, p);
    }
    return added;
}

void particles_burst(uint32_t color, glm::vec3 at, float speed, float max_size, double now) {
    particles_cubes(8, color, at, speed, 0.1f, max_size, 1, now);
}

void particles_debris(uint32_t color, glm::vec3 at, double now) {
    particles_cubes(4, color, at, 2.5f, 0.1f, 0.25f, 1, now);
}

void particles_explosion(uint32_t color, glm::vec3 at, double now) {
    particles_cubes(64, color, at, 20, 0.1f, 0.5f, 1.5f, now);
}

void particles_casing(int weapon, glm::vec3 muzzle, glm::vec3 casing_dir, glm::vec3 orientation,
                      double now) {
    // The weapon number is stored as the particle's kind, where only 0 to 2 mean a casing.
    if (weapon < 0 || weapon > 2 || !finite3(muzzle) || !finite3(casing_dir)) return;
    Particle p;
    p.pos = muzzle;
    p.velocity = casing_dir * 3.5f;
    p.model_dir = orientation;
    p.kind = uint8_t(weapon);
    p.size = 0.1f;
    p.created = now;
    g_particles.add_within(PARTICLES_MAX, p);
}

void particles_add(const Particle& p) {
    if (finite3(p.pos) && finite3(p.velocity)) g_particles.add_within(PARTICLES_MAX, p);
}

void particles_update(float dt, double now, const MapQuery& map) {
    // Negated so that NaN fails too; a step of 0 passes.
    if (!(dt >= 0) || !std::isfinite(dt)) return;
    // Both factors are close to 1 for a tiny step. At dt = 0.1 a particle that hit something keeps
    // about 0.80 of its speed, one in the air about 0.91.
    const float hit_damp = dt * (dt * 2.55114f - 2.30093f) + 0.999991f;
    const float air_damp = dt * (dt * 0.413432f - 0.916185f) + 1;
    g_particles.foreach ([&](Particle& p) {
        float size = particle_size_now(p, now);
        // A cube born at size 0.5 falls below this after 1.96 s. The negation also drops a size
        // that is NaN.
        if (!(size >= 0.01f)) return true;
        glm::vec3& v = p.velocity;
        const glm::vec3 at = p.pos;
        // Resting on the ground (vy = 0) it stays put.
        if (v.y != 0 && !solid_at(map, at.x, at.y + v.y * dt - size / 2, at.z)) v.y -= 32 * dt;
        glm::vec3 d = v * dt;
        bool hit = false;
        // The axes are tried in turn, each from the moves already accepted. A blocked axis loses
        // its move and turns its speed round at 0.6, so 5 becomes -3, while the other axes carry
        // on.
        if (solid_at(map, at.x + d.x, at.y, at.z)) {
            v.x *= -0.6f;
            d.x = 0;
            hit = true;
        }
        if (solid_at(map, at.x + d.x, at.y + d.y, at.z)) {
            v.y *= -0.6f;
            d.y = 0;
            hit = true;
        }
        if (solid_at(map, at.x + d.x, at.y + d.y, at.z + d.z)) {
            v.z *= -0.6f;
            d.z = 0;
            hit = true;
        }
        if (hit) {
            // The extra damping, with small speeds then set to exactly 0, is what lets a particle
            // come to rest: the gravity test above compares the vertical speed with 0.
            v *= hit_damp;
            for (int i = 0; i < 3; i++)
                if (std::fabs(v[i]) < 0.1f) v[i] = 0;
        } else {
            v *= air_damp;
        }
        // d was taken before the damping, so the slower speed shows from the next step on.
        p.pos += d;
        return false;
    });
}
