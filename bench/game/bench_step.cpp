// The client's game step with 32 players on the generated map (game_scene.h): what one step
// costs, and what the steps of one frame cost at 10 and at 144 frames a second.
#include "bench_summary.h"
#include "game_scene.h"

#include "game/live_map.h"
#include "game/seams.h"

namespace {

long g_sounds = 0;

void BM_GameStep32(benchmark::State& state) {
    scene_setup();
    g_sounds = 0;
    game_seams.sound = [](const GameSound&) { g_sounds++; };
    const MapQuery map = map_query_live();
    GameCommand command = scene_command();
    double t = 10;
    game_advance(game, t, command, map);
    long n = 0;
    for (auto _ : state) {
        t += GAME_STEP;
        game_step(game, t, command, n == 0, map);
        if (++n % 60 == 0) scene_refill();
    }
    state.counters["players"] = SCENE_PLAYERS;
    // Shots, hits, swings and blasts heard: the scene is busy.
    state.counters["sounds_per_step"] = double(g_sounds) / double(n);
    game_seams_reset();
}
BENCHMARK(BM_GameStep32)->Unit(benchmark::kMicrosecond);

// One frame's game at a frame rate: the steps its time owes, and the crosshair after them.
void frames(benchmark::State& state, int fps) {
    scene_setup();
    const MapQuery map = map_query_live();
    double t = 10;
    game_advance(game, t, scene_command(), map);
    long n = 0, steps = 0;
    for (auto _ : state) {
        t += 1.0 / fps;
        steps += game_advance(game, t, scene_command(), map);
        if (++n % fps == 0) scene_refill();
    }
    state.counters["steps_per_frame"] = double(steps) / double(n);
}
void BM_GameFrame10(benchmark::State& state) {
    frames(state, 10);
}
void BM_GameFrame144(benchmark::State& state) {
    frames(state, 144);
}
BENCHMARK(BM_GameFrame10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame144)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench_main(argc, argv, [](const BenchResults& r) {
        double step = r.time("BM_GameStep32");
        return std::vector<std::pair<std::string, double>>{
            {"game_step_32_players_us", step * 1e6},
            // Of every second of play, the share the 60 steps take on this machine.
            {"game_step_32_players_share_of_a_second", step * 60},
            {"game_frame_10fps_us", r.time("BM_GameFrame10") * 1e6},
            {"game_frame_144fps_us", r.time("BM_GameFrame144") * 1e6},
        };
    });
}
