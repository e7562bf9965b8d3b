/*
 * Keeps the live grenades, steps them, and runs the local player's pin, release and in-hand blast.
 * A packet and a local throw both end in grenade_add_flight, which turns the fuse into a count of
 * flight steps; grenades_update counts these down and sets off the blast. The primed flag ties the
 * hand functions together: the pin sets it, and release or the hold check clears it before a
 * grenade leaves, so one pin gives at most one grenade.
 */
#include "game/grenades.h"

#include "game/particles.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/state.h"
#include "rules/coords.h"
#include "rules/grenade.h"
#include "rules/timing.h"

#include <cmath>
#include <vector>

namespace {

EntityList<Grenade> g_grenades(16);

struct MapCtx {
    const MapQuery* map;
};

// The flight's map axes (x, y = game z, z down in 0..62, wrapped) to the game's cells.
bool flight_solid(const void* ctx, int x, int y, int z) {
    // A flight z equal to WORLD_BOTTOM is game height 0, and the flight's y goes in as the game's
    // z.
    return static_cast<const MapCtx*>(ctx)->map->solid(x, WORLD_BOTTOM - z, y);
}

int floor_cell(float v) {
    // The negated range test also catches NaN. Converting NaN or a float beyond int's range to int
    // is undefined, so such values give cell 0.
    if (!(v > -1e6f && v < 1e6f)) return 0;
    return int(std::floor(v));
}

struct Blast {
    glm::vec3 pos;
    bool water;
    uint32_t color;
};

// The wire form of a throw (positions (x, z, 63 - y), velocities (x, z, -y)).
PacketGrenade throw_packet(int id, float fuse, glm::vec3 pos, glm::vec3 velocity) {
    return PacketGrenade{uint8_t(id), fuse, client_position_to_wire(pos),
                         client_direction_to_wire(velocity)};
}

// The local grenade is built from the very packet that is sent, so the server and this client
// start the flight from the same values.
void leave_hand(int id, Player& p, float fuse, glm::vec3 velocity, double now) {
    PacketGrenade m = throw_packet(id, fuse, p.pos, velocity);
    game_seams.send(m);
    grenade_add(m, p.team, now);
}

} // namespace

EntityList<Grenade>& grenades() {
    return g_grenades;
}

void grenades_reset() {
    g_grenades.clear();
    game.grenade_hand = GrenadeHand{};
}

bool grenade_add(const PacketGrenade& m, int team, double now) {
    return grenade_add_flight(team, m.fuse, wire_position_to_client(m.position),
                              wire_direction_to_client(m.velocity), now);
}

bool grenade_add_flight(int team, float fuse, glm::vec3 pos, glm::vec3 velocity, double now) {
    // A position of any size is flown (the flight wraps it), but not infinity or NaN.
    if (!std::isfinite(fuse) || !finite3(pos) || !finite3(velocity)) return false;
    Grenade g;
    g.team = uint8_t(team);
    g.fuse = fuse;
    // grenades_update counts these steps and compares neither fuse nor created with the clock, so
    // the blast comes after a number of steps.
    g.steps_left = grenade_flight_steps(fuse);
    g.created = now;
    g.pos = pos;
    g.velocity = velocity;
    return g_grenades.add_within(GRENADES_MAX, g);
}

void grenades_update(float dt, double now, const MapQuery& map) {
    std::vector<glm::vec3> bounces;
    std::vector<Blast> blasts;
    MapCtx ctx{&map};
    g_grenades.foreach ([&](Grenade& g) {
        // Tested before the flight: a grenade made with 5 steps moves in five updates and goes off
        // in the sixth, where the fifth left it. Returning true takes it off the list.
        if (g.steps_left <= 0) {
            bool water = g.pos.y < 1;
            uint32_t color = rgb_to_game(Rgb{80, 80, 80});
            if (water) color = map.color(floor_cell(g.pos.x), 0, floor_cell(g.pos.z));
            blasts.push_back({g.pos, water, color});
            return true;
        }
        GrenadeFlight f{g.pos, g.velocity};
        if (grenade_flight_step(f, dt, flight_solid, &ctx) == GRENADE_BOUNCED_LOUD)
            bounces.push_back(f.pos);
        g.steps_left--;
        g.pos = f.pos;
        g.velocity = f.velocity;
        return false;
    });
    // Sounds and particles take their own lists' locks: never while this one is held.
    for (glm::vec3 at : bounces) game_seams.sound(GameSound{"wav/grenadebounce.wav", at});
    for (const Blast& b : blasts) {
        game_seams.sound(GameSound{b.water ? "wav/waterexplode.wav" : "wav/explode.wav", b.pos});
        particles_explosion(b.color, b.pos + glm::vec3(0, 1.5f, 0), now);
    }
}

bool grenade_pin(double now) {
    Player* me = local_slot(game);
    if (!me) return false;
    Player& p = *me;
    if (!timing_passed(p.tool_time, now, TIMING_TOOL_COOLDOWN) || game.local.grenades == 0)
        return false;
    game_seams.sound(GameSound{"wav/pin.wav", {}, -1, true});
    p.primary_time = now;
    game.grenade_hand.primed = true;
    return true;
}

bool grenade_release(double now) {
    Player* me = local_slot(game);
    if (!me || !game.grenade_hand.primed || game.local.grenades == 0) return false;
    Player& p = *me;
    game.grenade_hand.primed = false;
    game.local.grenades--;
    // The held time runs from the pin: pulled at 10.0 and let go at 11.2 it is 1.2 s, which leaves
    // a fuse of 1.8.
    GrenadeThrow t = grenade_throw(p.pos, p.velocity, p.orientation, float(now - p.primary_time));
    leave_hand(*game.local.slot, p, t.fuse, t.flight.velocity, now);
    // Starts the cool-down that grenade_pin tests before the next pin.
    p.tool_time = now;
    return true;
}

void grenade_hold_check(double now, bool primary_held) {
    Player* me = local_slot(game);
    // With no local slot the flag drops, so the next line returns before the null pointer is used.
    if (!me) game.grenade_hand.primed = false;
    if (!game.grenade_hand.primed) return;
    Player& p = *me;
    // Put away, the pin goes back in.
    if (p.tool != TOOL_GRENADE) game.grenade_hand.primed = false;
    if (!game.grenade_hand.primed || !primary_held || now - p.primary_time <= GRENADE_FUSE) return;
    game.grenade_hand.primed = false;
    if (game.local.grenades > 0) game.local.grenades--;
    leave_hand(*game.local.slot, p, 0, glm::vec3(0), now);
    // As after a throw: the next pin waits the cool-down, as the server counts it.
    p.tool_time = now;
}
