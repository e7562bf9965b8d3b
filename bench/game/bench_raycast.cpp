/*
 * Times single ray casts against two maps, a hand-made hilly one and a generated one, and then one
 * player's movement step on the hilly one. The ray benchmarks share one loop, which takes a
 * prepared list of rays and a map query, so they differ only in the slope of the rays and the map
 * behind the query. Both maps are built once, on first use, and kept for later runs.
 */
#include "fixture_map.h"

#include "game/live_map.h"
#include "game/player.h"
#include "sim/raycast.h"

#include "world/map.h"
#include "world/mapgen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Rolling hills between heights 8 and 40, as a map's terrain might be.
const FixtureMap& hills() {
    static FixtureMap map = [] {
        FixtureMap m;
        for (int x = 0; x < MAP_SIZE_X; x++)
            for (int z = 0; z < MAP_SIZE_Z; z++) {
                // The waves add at most 16 either way: at x = 0, z = 0 the height is 24 + 6 = 30.
                int h = 24 + int(10 * std::sin(x * 0.05) + 6 * std::cos(z * 0.07));
                m.fill(x, x, 0, h, z, z);
            }
        return m;
    }();
    return map;
}

struct Ray {
    glm::vec3 origin, direction;
};

// The fixed seed gives every run the same rays. They start at y = 45, above the highest hill, so
// level ones meet no terrain. Tilts reach from -0.6 to 0.1, so some of the others miss too.
std::vector<Ray> rays(bool level) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> pos(16, 496), angle(0, 6.283f), tilt(-0.6f, 0.1f);
    std::vector<Ray> out(1024);
    for (Ray& r : out) {
        float yaw = angle(rng), up = level ? 0.0f : tilt(rng);
        r.origin = {pos(rng), 45, pos(rng)};
        r.direction = glm::vec3(std::sin(yaw), up, std::cos(yaw));
        r.direction /= std::sqrt(r.direction.x * r.direction.x + r.direction.y * r.direction.y +
                                 r.direction.z * r.direction.z);
    }
    return out;
}

void run(benchmark::State& state, bool level, MapQuery q) {
    std::vector<Ray> list = rays(level);
    size_t i = 0;
    long hits = 0;
    for (auto _ : state) {
        // The mask wraps the index after 1023 and relies on the list holding exactly 1024 rays.
        const Ray& r = list[i++ & 1023];
        auto hit = map_ray_cast(RAY_CAST_SOLID, r.origin, r.direction, q);
        hits += bool(hit);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_ratio"] = double(hits) / double(state.iterations());
}

// Aimed downwards into the hills: the usual hit scan or build cast.
void BM_MapRayCastIntoTerrain(benchmark::State& state) {
    run(state, false, hills().query());
}
// Level above the hills: the full 128-unit reach without a hit.
void BM_MapRayCastFullReach(benchmark::State& state) {
    run(state, true, hills().query());
}

// The generated map through the live map's read lock, one lock per cell as in the game.
void BM_MapRayCastLiveMap(benchmark::State& state) {
    static bool ready = [] {
        map_init();
        std::vector<uint8_t> vxl = mapgen_generate(1);
        map_replace(vxl.data(), vxl.size());
        return true;
    }();
    (void)ready;
    run(state, false, map_query_live());
}

void BM_PlayerStepWalking(benchmark::State& state) {
    const FixtureMap& map = hills();
    BodyStepEnv env;
    env.map = map.query();
    Player p{};
    p.alive = p.connected = 1;
    p.pos = {256.5f, 60, 256.5f};
    p.orientation = {0.6f, 0, 0.8f};
    p.input_keys = PLAYER_KEY_FORWARD;
    for (auto _ : state) {
        env.now += BODY_STEP;
        body_step_alive(p, env);
        // Heading (0.6, 0, 0.8) gains z faster than x. Going back to the start keeps a long run
        // away from the map's edge; only the position is reset.
        if (p.pos.x > 480 || p.pos.z > 480) p.pos = {256.5f, 60, 256.5f};
        benchmark::DoNotOptimize(p);
    }
}

} // namespace

BENCHMARK(BM_MapRayCastIntoTerrain);
BENCHMARK(BM_MapRayCastFullReach);
BENCHMARK(BM_MapRayCastLiveMap);
BENCHMARK(BM_PlayerStepWalking);
