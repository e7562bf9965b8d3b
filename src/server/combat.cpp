#include "server/combat.h"

#include "server/blocks.h"
#include "server/damage.h"

#include "rules/hitbox.h"
#include "rules/timing.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace {

// A target point counts as seen when the first block on the way is this close to it:
// lag may have pushed it into the face of a block.
constexpr float SIGHT_SLACK = 0.75f;

// Head, chest, both knees and the held gun of a body (game frame): the points shots and
// blasts look for. A hit counts when any of them is in sight, so a leg or a gun showing
// from cover can be hit.
std::array<glm::vec3, 5> body_points(const Body& b) {
    glm::vec3 f(b.orientation.x, 0, b.orientation.z);
    float l = glm::length(f);
    f = l > 0 && std::isfinite(l) ? f / l : glm::vec3(1, 0, 0);
    glm::vec3 side(-f.z, 0, f.x);
    return {b.eye + glm::vec3(0, 1.15f, 0), b.eye + glm::vec3(0, 0.35f, 0),
            b.eye + glm::vec3(0, -0.9f, 0) + side * 0.25f,
            b.eye + glm::vec3(0, -0.9f, 0) - side * 0.25f,
            b.eye + glm::vec3(0, 0.3f, 0) + f * 0.6f + side * 0.45f};
}

bool solid_wire(const void* ctx, int x, int y, int z) {
    return vxl_is_solid(static_cast<const VxlMap*>(ctx), x, y, z);
}

// How far off the line of view a shot of this gun can go per block: every component of
// its direction moves by up to twice the spread.
float spread_slope(const WeaponSpec* w) {
    float r = w ? std::min(2.0f * std::sqrt(3.0f) * w->spread, 0.5f) : 0;
    return r / std::sqrt(1 - r * r);
}

// Does the shooter's line of view pass near the body: some point of it within the slack
// (and the spread's widening) of the ray ahead of the eye?
bool aimed_at(const MatchPlayer& s, const MatchPlayer& v, float slope) {
    const glm::vec3 eye = match_eye(s), o = s.body.orientation;
    for (const glm::vec3& point : body_points(v.body)) {
        glm::vec3 to = point - eye;
        float t = glm::dot(to, o);
        float off = t > 0 ? glm::length(to - o * t) : glm::length(to);
        if (off <= COMBAT_AIM_SLACK + std::max(t, 0.0f) * slope) return true;
    }
    return false;
}

// A gun hit its shot paid for.
void gun_hit(Match& m, int id, int victim, uint8_t kind) {
    MatchPlayer& s = m.players[id];
    s.shot_credit--;
    if (!match_alive(m, victim) || m.players[victim].team == s.team) return;
    m.counts.hits++;
    match_damage(m, victim, id, damage_hit(s.weapon, kind), kind == 1 ? KILL_HEADSHOT : KILL_WEAPON,
                 match_wire_position(s), true);
}

} // namespace

void combat_try_fire(Match& m, int id) {
    if (!match_alive(m, id)) return;
    MatchPlayer& p = m.players[id];
    // A press the gun was not ready for fires when it gets ready only if hits wait for
    // it: they show the client fired. Without them it may have been a click too early,
    // which the client did not fire either.
    const bool trigger =
        (p.body.buttons & PLAYER_BUTTON_PRIMARY) || (m.now <= p.press_until && p.pending_count > 0);
    if (p.tool != TOOL_GUN || !trigger) return;
    // Sprinting and a tool change lower the gun for as long as the client keeps it down.
    if (!timing_passed(p.sprint_time, m.now, TIMING_GUN_READY)) return;
    const WeaponSpec* w = weapon_spec(p.weapon);
    if (!w || !weapon_ready(p.ammo, p.weapon, p.last_shot, m.now)) return;
    p.ammo.magazine--;
    p.press_until = -1;
    p.last_shot = weapon_beat(p.weapon, p.last_shot, m.now);
    p.shot_credit = std::min(p.shot_credit + w->pellets, 2 * w->pellets);
    p.credit_until = m.now + COMBAT_CREDIT_TIME;
    p.dig_credit = std::min(p.dig_credit + w->block_damage * w->pellets, COMBAT_DIG_CREDIT_MAX);
    m.counts.shots++;
    // The hits that came ahead of this shot.
    int waiting = p.pending_count;
    p.pending_count = 0;
    for (int i = 0; i < waiting && match_alive(m, id); i++)
        gun_hit(m, id, p.pending[size_t(i)].victim, p.pending[size_t(i)].kind);
}

void combat_try_swing(Match& m, int id) {
    if (!match_alive(m, id)) return;
    MatchPlayer& p = m.players[id];
    if (p.tool != TOOL_SPADE || !(p.body.buttons & PLAYER_BUTTON_PRIMARY)) return;
    if (!timing_passed(p.last_swing, m.now, TIMING_SPADE_SWING)) return;
    p.last_swing = m.now;
    p.dig_credit = std::min(p.dig_credit + COMBAT_SPADE_DIG_DAMAGE, COMBAT_DIG_CREDIT_MAX);
}

void combat_step(Match& m, int id) {
    MatchPlayer& p = m.players[id];
    weapon_reload_update(p.ammo, p.weapon, m.now);
    if (m.now > p.credit_until && p.shot_credit > 0) p.shot_credit = 0;
    combat_try_fire(m, id);
    if (p.pending_count > 0 && m.now - p.pending[0].at > COMBAT_AHEAD_TIME) {
        match_refuse(m, id, "%d hits ahead of a shot that never came", p.pending_count);
        p.pending_count = 0;
    }
    combat_try_swing(m, id);
}

void combat_hit(Match& m, int id, const PacketHit& hit) {
    if (!match_alive(m, id)) return;
    MatchPlayer& s = m.players[id];
    const int vid = hit.player_id;
    if (vid == id || !match_alive(m, vid)) {
        match_refuse(m, id, "hit on #%d, not a living player", vid);
        return;
    }
    MatchPlayer& v = m.players[vid];
    if (v.team == s.team) {
        match_refuse(m, id, "hit on #%d of the own team", vid);
        return;
    }
    const glm::vec3 from = match_eye(s);
    const float distance = glm::length(v.body.pos - from);
    if (!hit_within_reach(from, v.body.pos, hit.kind == 4)) {
        match_refuse(m, id, "hit on #%d from %.1f away", vid, distance);
        return;
    }
    const WeaponSpec* w = weapon_spec(s.weapon);
    if (hit.kind == 4) {
        if (s.tool != TOOL_SPADE) {
            match_refuse(m, id, "spade hit without the spade");
            return;
        }
        if (!timing_passed_on_arrival(s.last_melee, m.now, TIMING_SPADE_SWING)) {
            match_refuse(m, id, "spade hits too fast");
            return;
        }
    } else if (hit.kind <= 3) {
        if (s.tool != TOOL_GUN || !w) {
            match_refuse(m, id, "shot without the gun");
            return;
        }
    } else {
        match_refuse(m, id, "hit of kind %d", hit.kind);
        return;
    }
    if (!aimed_at(s, v, hit.kind == 4 ? 0 : spread_slope(w))) {
        match_refuse(m, id, "hit on #%d away from where it looks", vid);
        return;
    }
    bool seen = false;
    for (const glm::vec3& point : body_points(v.body))
        seen = seen || match_line_clear(m, from, point, SIGHT_SLACK);
    if (!seen) {
        match_refuse(m, id, "hit on #%d through the map", vid);
        return;
    }
    if (hit.kind == 4) {
        m.counts.hits++;
        s.last_melee = m.now;
        match_damage(m, vid, id, damage_melee(), KILL_MELEE, match_wire_position(s), true);
        return;
    }
    if (s.shot_credit > 0) {
        gun_hit(m, id, vid, hit.kind);
        return;
    }
    // Ahead of its shot (the client fires on its own clock, a moment before the server's
    // beat or the gun's readiness here): it waits for the shot while one is coming, and
    // does nothing without it.
    const bool coming = (s.body.buttons & PLAYER_BUTTON_PRIMARY) || m.now <= s.press_until;
    if (!coming || s.ammo.magazine < 1 ||
        s.pending_count >= std::min(w->pellets, MATCH_PENDING_HITS)) {
        match_refuse(m, id,
                     s.ammo.magazine < 1 ? "shot with an empty magazine"
                                         : "hits beyond the shots the gun fired");
        return;
    }
    s.pending[size_t(s.pending_count++)] = {vid, hit.kind, m.now};
}

void combat_reload(Match& m, int id) {
    if (!match_alive(m, id)) return;
    MatchPlayer& p = m.players[id];
    if (p.tool != TOOL_GUN) {
        match_refuse(m, id, "reload without the gun");
        return;
    }
    // Started on the client half a round trip ago.
    if (!weapon_reload_begin(p.ammo, p.weapon, m.now - p.lag)) {
        match_refuse(m, id, "reload with %d in the magazine and %d in reserve", p.ammo.magazine,
                     p.ammo.reserve);
        return;
    }
    match_send(m, TO_OTHERS, id,
               PacketWeaponReload{uint8_t(id), uint8_t(std::clamp(p.ammo.magazine, 0, 255)),
                                  uint8_t(std::clamp(p.ammo.reserve, 0, 255))});
}

void combat_grenade(Match& m, int id, const PacketGrenade& g) {
    if (!match_alive(m, id)) return;
    MatchPlayer& p = m.players[id];
    if (p.tool != TOOL_GRENADE) {
        match_refuse(m, id, "grenade without holding one");
        return;
    }
    if (p.grenades < 1) {
        match_refuse(m, id, "grenade with none left");
        return;
    }
    if (!timing_passed_on_arrival(p.last_grenade, m.now, TIMING_TOOL_COOLDOWN)) {
        match_refuse(m, id, "grenades faster than a throw");
        return;
    }
    GrenadeFlight f{wire_position_to_client(g.position), wire_direction_to_client(g.velocity)};
    if (!grenade_sane(f, g.fuse)) {
        match_refuse(m, id, "grenade with a fuse of %.2f or an impossible flight", g.fuse);
        return;
    }
    if (!(glm::length(f.pos - p.body.pos) <= COMBAT_GRENADE_REACH)) {
        match_refuse(m, id, "grenade away from the thrower");
        return;
    }
    // Where the thrower can see it start: never behind a wall. The flight's point is
    // drawn a cell higher (see combat_explode).
    if (!match_line_clear(m, match_eye(p), f.pos + glm::vec3(0, 1, 0), 0)) {
        match_refuse(m, id, "grenade out of the thrower's sight");
        return;
    }
    p.grenades--;
    p.last_grenade = m.now;
    // Thrown half a round trip ago: it has flown as many steps on the thrower's screen, and
    // the others get it as it is now, with what is left of its fuse.
    ServerGrenade sg{id, p.team, m.now - p.lag, g.fuse, grenade_flight_steps(g.fuse), f};
    int flown = grenade_catch_up(sg.flight, sg.steps_left, p.lag, solid_wire, m.map);
    m.grenades.push_back(sg);
    m.counts.grenades++;
    PacketGrenade relay{uint8_t(id), g.fuse, g.position, g.velocity};
    if (flown > 0)
        relay = PacketGrenade{uint8_t(id), std::max(0.0f, g.fuse - float(flown * GRENADE_STEP)),
                              client_position_to_wire(sg.flight.pos),
                              client_direction_to_wire(sg.flight.velocity)};
    match_send(m, TO_OTHERS, id, relay);
}

void combat_explode(Match& m, const ServerGrenade& g) {
    const WireVec3 wire = client_position_to_wire(g.flight.pos);
    // The flight rests in its map cell z: the game draws that cell at height 63 - z, one
    // above the flight's own 63 - z. Sight and distance are taken where it is drawn.
    const glm::vec3 at = g.flight.pos + glm::vec3(0, 1, 0);
    for (int id = 0; id < int(m.players.size()); id++) {
        if (!match_alive(m, id)) continue;
        const MatchPlayer& v = m.players[id];
        if (v.team == g.team && id != g.thrower) continue; // no harm to the thrower's team
        float nearest = INFINITY;
        for (const glm::vec3& point : body_points(v.body)) {
            float d = glm::length(point - at);
            if (d < nearest && match_line_clear(m, at, point, SIGHT_SLACK)) nearest = d;
        }
        if (std::isfinite(nearest))
            match_damage(m, id, g.thrower, damage_grenade(nearest), KILL_GRENADE, wire, true);
    }
    PacketBlockAction blast{uint8_t(g.thrower), BLOCK_ACTION_GRENADE, int(std::floor(wire.x)),
                            int(std::floor(wire.y)), int(std::floor(wire.z))};
    if (block_action_apply(m.map, blast, 0)) {
        match_send(m, TO_ALL, -1, blast, true);
        match_edited(m);
    }
}

void combat_grenades_step(Match& m) {
    // Explosions may kill and drop intel but add no grenades, so indices stay valid.
    size_t kept = 0;
    for (size_t i = 0; i < m.grenades.size(); i++) {
        ServerGrenade g = m.grenades[i];
        if (g.steps_left <= 0) {
            combat_explode(m, g);
            continue;
        }
        grenade_flight_step(g.flight, GRENADE_STEP, solid_wire, m.map);
        g.steps_left--;
        m.grenades[kept++] = g;
    }
    m.grenades.resize(kept);
}
