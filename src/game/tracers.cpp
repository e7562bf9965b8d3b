/*
 * Keeps the list of flying tracers and moves them. tracer_add settles by one scan what a tracer
 * will hit, and tracers_update then only compares the distance flown with that result, so later
 * changes to the map or players do not alter it.
 */
#include "game/tracers.h"

#include "game/seams.h"
#include "rules/coords.h"

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <vector>

namespace {

EntityList<Tracer> g_tracers(64);

} // namespace

EntityList<Tracer>& tracers() {
    return g_tracers;
}

void tracers_reset() {
    g_tracers.clear();
}

void tracers_each_on_map(void (*each)(float x, float z, float dx, float dz, void* user),
                         void* user) {
    static std::vector<glm::vec4> flat; // main thread only; kept to spare an allocation a frame
    flat.clear();
    g_tracers.foreach ([](Tracer& t) {
        flat.emplace_back(t.pos.x, t.pos.z, t.dir.x, t.dir.z);
        return false;
    });
    for (const glm::vec4& f : flat) each(f.x, f.y, f.z, f.w, user);
}

void tracer_add(int weapon, glm::vec3 origin, glm::vec3 direction, const MapQuery& map,
                std::span<const HitTarget> targets, double now) {
    float len = glm::length(direction);
    // A zero or non-finite length would spoil the division that normalises the ray below.
    if (!finite3(origin) || !std::isfinite(len) || len == 0) return;
    Tracer t;
    t.weapon = weapon;
    t.start = t.pos = origin + direction * 0.25f;
    t.dir = direction;
    t.created = now;
    t.hit = hit_scan(map, targets, -1, t.start, direction / len, 128, HIT_REACH_GUN);
    g_tracers.add_within(TRACERS_MAX, t);
}

void tracers_update(float dt, double now) {
    // Written as a negation so that NaN is refused along with negative steps.
    if (!(dt >= 0) || !std::isfinite(dt)) return;
    std::vector<glm::vec3> impacts;
    g_tracers.foreach ([&](Tracer& t) {
        bool hit = t.hit.kind != HIT_NOTHING;
        if ((hit && glm::length(t.pos - t.start) > t.hit.distance) || now - t.created > 0.5) {
            if (hit) impacts.push_back(t.pos);
            return true;
        }
        // Speed follows the direction's length: at length 8 a tracer covers 256 units a second, so
        // the scan's full 128 takes 0.5 s.
        t.pos += t.dir * 32.0f * dt;
        return false;
    });
    // Sounds take the sound list's lock: never while this list's lock is held.
    for (glm::vec3 at : impacts) game_seams.sound(GameSound{"wav/impact.wav", at});
}
