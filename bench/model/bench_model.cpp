// Model geometry on first draw (faces with and without greedy merging, points) and the
// per-frame work of the player pass that is not drawing: a player's pose with its
// muzzle, and the crosshair's hit test.
#include "bench_summary.h"
#include "game/player_pose.h"
#include "model/kv6.h"

#include <cmath>

namespace {

// A ball of 24 voxels across in two colours with a team-coloured band, surface voxels
// only, as the game's files store them.
Kv6Data ball() {
    Kv6Data m;
    m.xsiz = m.ysiz = m.zsiz = 24;
    m.xpiv = m.ypiv = m.zpiv = 12;
    m.scale = 0.1f;
    auto inside = [](int x, int y, int z) {
        float dx = x - 11.5f, dy = y - 11.5f, dz = z - 11.5f;
        return dx * dx + dy * dy + dz * dz <= 11.5f * 11.5f;
    };
    for (int x = 0; x < 24; x++)
        for (int y = 0; y < 24; y++)
            for (int z = 23; z >= 0; z--) {
                if (!inside(x, y, z)) continue;
                uint8_t vis = 0;
                const int d[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                     {0, 1, 0},  {0, 0, 1}, {0, 0, -1}};
                for (int f = 0; f < 6; f++)
                    if (!inside(x + d[f][0], y + d[f][1], z + d[f][2])) vis |= uint8_t(1 << f);
                if (!vis) continue;
                uint32_t colour = z > 10 && z < 14 ? 0 : (x < 12 ? 0x2F6BD8 : 0xD8A02F);
                m.voxels.push_back({uint16_t(x), uint16_t(y), uint16_t(z), vis, colour});
            }
    return m;
}

void BM_Cubes(benchmark::State& state) {
    Kv6Data m = ball();
    bool greedy = state.range(0) != 0;
    size_t vertices = 0;
    for (auto _ : state) {
        Kv6Mesh mesh = kv6_build_cubes(m, false, greedy);
        vertices = mesh.solid.vertex_count() + mesh.team.vertex_count();
        benchmark::DoNotOptimize(mesh.solid.quads.data());
    }
    state.counters["quads"] = double(vertices / 4);
    state.counters["voxels"] = double(m.voxels.size());
}
BENCHMARK(BM_Cubes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Points(benchmark::State& state) {
    Kv6Data m = ball();
    for (auto _ : state) {
        Kv6Mesh mesh = kv6_build_points(m, false);
        benchmark::DoNotOptimize(mesh.solid.points.data());
    }
}
BENCHMARK(BM_Points)->Unit(benchmark::kMicrosecond);

PartShape intel() {
    return {8, 3, 7, 4, 1.5f, 0, 0.2f};
}

Player walker(int i) {
    Player p{};
    p.pos = p.eye = glm::vec3(100 + i, 30, 100);
    p.orientation = p.orientation_smooth = glm::normalize(glm::vec3(1, 0.2f * (i % 3), 0.5f));
    p.velocity = glm::vec3(0.2f, 0, 0.1f);
    p.input_keys = PLAYER_KEY_FORWARD;
    p.alive = p.connected = 1;
    p.tool = uint8_t(i % 4);
    return p;
}

// The pass's work for 16 players besides drawing: pose and muzzle for each, the
// crosshair ray against each.
void BM_SixteenPlayers(benchmark::State& state) {
    PartShape b = intel();
    Player ps[16];
    for (int i = 0; i < 16; i++) ps[i] = walker(i);
    PoseOptions o;
    double now = 5;
    int hits = 0;
    for (auto _ : state) {
        o.now = now += 0.016f;
        for (Player& p : ps) {
            PlayerPose pose = player_pose(p, b, o);
            player_muzzle(pose.body.item, &p.gun_muzzle, &p.casing_dir);
            BodyHits h = body_hit_frames(pose.body, pose.crouched, glm::vec3(90, 31, 100),
                                         glm::vec3(1, 0, 0));
            hits += body_nearest_part(h, nullptr, nullptr);
        }
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SixteenPlayers)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench_main(argc, argv, [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        double plain = r.counter("BM_Cubes/0", "quads"), greedy = r.counter("BM_Cubes/1", "quads");
        out.push_back({"kv6_cubes_us", r.time("BM_Cubes/0") * 1e6});
        out.push_back({"kv6_greedy_cubes_us", r.time("BM_Cubes/1") * 1e6});
        out.push_back({"kv6_greedy_quad_share", plain > 0 ? greedy / plain : 0});
        out.push_back({"kv6_points_us", r.time("BM_Points") * 1e6});
        out.push_back({"players16_pose_hit_us", r.time("BM_SixteenPlayers") * 1e6});
        return out;
    });
}
