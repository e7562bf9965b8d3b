#include "rules/grenade.h"

#include "rules/coords.h"

#include <algorithm>
#include <cmath>

namespace {

int floor_int(float v) {
    return int(std::floor(v));
}

// Floor modulo: any cell wraps into the map, however far outside it lies.
int wrap(int v) {
    // C++ remainders keep the sign of v, hence the second step: -1 gives -1, then 511.
    return ((v % 512) + 512) % 512;
}

bool solid_at(GrenadeSolidFn solid, const void* ctx, int x, int y, int z) {
    if (z < 0) return false;
    if (z > 63) return true;
    if (z == 63) z = 62;
    return solid(ctx, wrap(x), wrap(y), z);
}

} // namespace

GrenadeStep grenade_flight_step(GrenadeFlight& g, float dt, GrenadeSolidFn solid, const void* ctx) {
    // Map frame: x, y = game z, z = 63 - game y (down).
    float p[3] = {g.pos.x, g.pos.z, 63.0f - g.pos.y};
    float v[3] = {g.velocity.x, g.velocity.z, -g.velocity.y};
    // Gravity goes in before the move, so this step already uses the new speed. v[2] points down,
    // so falling makes it grow.
    v[2] += dt;
    float n[3];
    for (int i = 0; i < 3; i++) n[i] = p[i] + v[i] * 32.0f * dt;
    // A grenade that got this far outside has nothing left to hit.
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]) ||
        std::fabs(n[0]) > 1e6f || std::fabs(n[1]) > 1e6f || std::fabs(n[2]) > 1e6f) {
        // Leaving here keeps huge or NaN values away from the int conversions below; the new
        // velocity is kept, the position is not.
        g.velocity = glm::vec3(v[0], -v[2], v[1]);
        return GRENADE_FLEW;
    }
    const int nx = floor_int(n[0]), ny = floor_int(n[1]), nz = floor_int(n[2]);
    GrenadeStep result = GRENADE_FLEW;
    if (solid_at(solid, ctx, nx, ny, nz)) {
        const int ox = floor_int(p[0]), oy = floor_int(p[1]), oz = floor_int(p[2]);
        // Judged on the speed before the damping below.
        bool loud = std::fabs(v[0]) > 0.1f || std::fabs(v[1]) > 0.1f || std::fabs(v[2]) > 0.1f;
        // Flips one axis, trying z, then x, then y. An axis qualifies when it alone changed cell,
        // or when the target cell with that axis put back is free. With none qualifying, the
        // grenade only slows down.
        if (nz != oz && ((nx == ox && ny == oy) || !solid_at(solid, ctx, nx, ny, oz)))
            v[2] = -v[2];
        else if (nx != ox && ((ny == oy && nz == oz) || !solid_at(solid, ctx, ox, ny, nz)))
            v[0] = -v[0];
        else if (ny != oy && ((nx == ox && nz == oz) || !solid_at(solid, ctx, nx, oy, nz)))
            v[1] = -v[1];
        for (float& c : v) c *= 0.36f;
        result = loud ? GRENADE_BOUNCED_LOUD : GRENADE_BOUNCED;
    } else {
        g.pos = glm::vec3(n[0], 63.0f - n[2], n[1]);
    }
    g.velocity = glm::vec3(v[0], -v[2], v[1]);
    return result;
}

GrenadeThrow grenade_throw(glm::vec3 player_pos, glm::vec3 player_velocity, glm::vec3 orientation,
                           float held) {
    GrenadeThrow t;
    t.fuse = GRENADE_FUSE - held;
    t.flight.pos = player_pos;
    if (t.fuse > 0) {
        t.flight.velocity = orientation + player_velocity;
    } else {
        t.fuse = 0;
        t.flight.velocity = glm::vec3(0);
    }
    return t;
}

int grenade_flight_steps(float fuse) {
    if (!(fuse > 0)) return 0;
    // A fuse sent as a float may fall a hair short of the step it was counted in.
    double steps = std::floor(double(std::min(fuse, 1e6f)) / GRENADE_STEP + 1e-3);
    return int(steps);
}

int grenade_catch_up(GrenadeFlight& g, int& steps_left, double seconds, GrenadeSolidFn solid,
                     const void* ctx) {
    if (!(seconds > 0)) return 0;
    int n = int(std::lround(std::min(seconds, 10.0) / GRENADE_STEP));
    n = std::min(n, steps_left);
    for (int i = 0; i < n; i++) grenade_flight_step(g, GRENADE_STEP, solid, ctx);
    steps_left -= n;
    return n;
}

bool grenade_sane(const GrenadeFlight& g, float fuse) {
    if (!finite3(g.pos) || !finite3(g.velocity) || !std::isfinite(fuse)) return false;
    if (fuse < 0 || fuse > GRENADE_FUSE) return false;
    const glm::vec3& p = g.pos;
    if (p.x < -64 || p.x > 576 || p.z < -64 || p.z > 576 || p.y < -64 || p.y > 192) return false;
    const glm::vec3& v = g.velocity;
    return v.x * v.x + v.y * v.y + v.z * v.z <= 16.0f;
}
