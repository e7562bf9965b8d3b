#include "rules/weapons.h"

#include "rules/timing.h"

#include <algorithm>

namespace {

constexpr WeaponSpec WEAPONS[WEAPON_COUNT] = {
    {"Rifle", 10, 50, 0.5f, 1, 0.006f, 50, 0.0001f, 0.05f, false, 2.5f},
    {"SMG", 30, 120, 0.1f, 1, 0.012f, 34, 0.00005f, 0.0125f, false, 2.5f},
    {"Shotgun", 6, 48, 1.0f, 8, 0.024f, 20, 0.0002f, 0.1f, true, 0.5f},
};

// What a reload of the whole magazine can move.
int room(const WeaponAmmo& a, const WeaponSpec& w) {
    // A rifle with 7 loaded and 2 in reserve gets min(10, 2, 3) = 2.
    return std::min({w.magazine, a.reserve, w.magazine - a.magazine});
}

} // namespace

const WeaponSpec* weapon_spec(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? &WEAPONS[weapon] : nullptr;
}

WeaponAmmo weapon_ammo_full(int weapon) {
    WeaponAmmo a;
    if (const WeaponSpec* w = weapon_spec(weapon)) {
        a.magazine = w->magazine;
        a.reserve = w->reserve;
    }
    return a;
}

bool weapon_reload_begin(WeaponAmmo& a, int weapon, double now) {
    const WeaponSpec* w = weapon_spec(weapon);
    if (!w || a.reloading || a.reserve <= 0 || room(a, *w) < 1) return false;
    a.reloading = true;
    a.reload_start = now;
    return true;
}

WeaponReloadEvent weapon_reload_update(WeaponAmmo& a, int weapon, double now) {
    const WeaponSpec* w = weapon_spec(weapon);
    if (!w || !a.reloading) return WEAPON_RELOAD_IDLE;
    WeaponReloadEvent event = WEAPON_RELOAD_IDLE;
    if (!w->reload_by_shell) {
        if (now - a.reload_start < w->reload_time) return event;
        int n = std::max(0, room(a, *w));
        a.magazine += n;
        a.reserve -= n;
        a.reloading = false;
        return WEAPON_RELOAD_DONE;
    }
    // Shell by shell; a long pause between calls loads every shell that was due.
    while (a.reloading && now - a.reload_start >= w->reload_time) {
        if (a.reserve > 0 && a.magazine < w->magazine) {
            a.magazine++;
            a.reserve--;
        }
        // Advances by one interval rather than to now, so leftover time counts towards the next
        // shell: a shotgun first updated 1.2 s after the start loads two shells and keeps 0.2 s.
        a.reload_start += w->reload_time;
        if (a.magazine < w->magazine && a.reserve > 0) {
            event = WEAPON_RELOAD_SHELL;
        } else {
            a.reloading = false;
            event = WEAPON_RELOAD_DONE;
        }
    }
    return event;
}

void weapon_reload_cancel(WeaponAmmo& a) {
    // Shells already loaded stay in; only the time spent on the current one is lost.
    a.reloading = false;
}

bool weapon_ready(const WeaponAmmo& a, int weapon, double last_shot, double now) {
    const WeaponSpec* w = weapon_spec(weapon);
    return w && a.magazine >= 1 && timing_passed(last_shot, now, w->delay);
}

double weapon_beat(int weapon, double last_shot, double now) {
    const WeaponSpec* w = weapon_spec(weapon);
    if (!w) return now;
    bool held = now - last_shot < w->delay + 2 * TIMING_STEP;
    return held ? last_shot + w->delay : now;
}

float weapon_spread_factor(int weapon, bool aiming, bool crouching) {
    const WeaponSpec* w = weapon_spec(weapon);
    if (!w) return 0;
    float s = w->spread;
    if (aiming) s *= 0.5f;
    if (crouching && weapon != 2) s *= 0.5f;
    return s;
}

glm::vec3 weapon_spread(glm::vec3 d, float factor, Rand15& rng) {
    for (int i = 0; i < 3; i++) {
        // Two statements fix the order of the draws, which one expression would leave open; the
        // same seed then gives the same spread.
        int r1 = rand15_next(rng);
        int r2 = rand15_next(rng);
        // The difference spans -32767..32767, so a component moves by up to about twice the
        // factor, small shifts being likelier. The result is not normalised.
        d[i] += factor * float(r1 - r2) / 16383.0f;
    }
    return d;
}
