// The frame split into the game and the drawing, as the program runs it on software
// OpenGL (llvmpipe under a private Xvfb, 800 × 600): the busy match of game_scene.h, the
// frame's command and the game steps its time owes, then the world and the 31 other players
// drawn (the HUD's passes left out). The frame's own clock drives the game, so a slow
// picture means more steps in the next frame, as in play.
#include "bench_display.h"
#include "bench_summary.h"
#include "game/state.h"
#include "game_scene.h"

#include "core/paths.h"
#include "frame/frame.h"
#include "frame/players.h"
#include "game/live_map.h"
#include "game/match_state.h"
#include "gfx/chunk_gl.h"
#include "gfx/gpu_buffer.h"
#include "gfx/kv6_draw.h"
#include "hud/screen.h"
#include "mesh/chunk.h"
#include "session/connection.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

GLFWwindow* g_window = nullptr;

bool open_window() {
    if (!glfwInit()) return false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    g_window = glfwCreateWindow(WIDTH, HEIGHT, "bench", nullptr, nullptr);
    if (!g_window) return false;
    glfwMakeContextCurrent(g_window);
    glfwSwapInterval(0);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return false;
    gpu_init(false);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
    return true;
}

// Every chunk meshed through the worker pool, as a new map is in the game.
void mesh_all() {
    chunk_init_grid();
    chunk_start_workers(chunk_map_source, 0);
    chunk_rebuild_all();
    std::vector<bool> seen(CHUNK_GRID * CHUNK_GRID, false);
    for (int applied = 0; applied < CHUNK_GRID * CHUNK_GRID;) {
        ChunkResult r = chunk_result_channel().receive();
        size_t i = size_t(r.chunk->z * CHUNK_GRID + r.chunk->x);
        if (!seen[i]) {
            seen[i] = true;
            applied++;
        }
        chunk_meshes_upload(chunk_meshes(), r.chunk->x, r.chunk->z, r);
        chunk_result_free(&r);
    }
    chunk_shutdown();
}

void BM_FrameSplit(benchmark::State& state) {
    scene_setup();
    mesh_all();
    game_map_reset();
    connection.transfer.loading = false;
    frame_init();
    screen_ingame.render_3d = nullptr;
    screen_ingame.render_2d = nullptr;
    active_screen = &screen_ingame;
    const MapQuery map = map_query_live();
    std::vector<double> game, drawing;
    long steps = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        // A few seconds of play: every frame the game, then the drawing.
        game.clear();
        drawing.clear();
        steps = 0;
        for (int f = 0; f < 120; f++) {
            Clock::time_point t0 = Clock::now();
            steps += game_advance(::game, 10 + seconds_since(start), scene_command(), map);
            double g = seconds_since(t0);
            Clock::time_point t1 = Clock::now();
            frame_render(::game, WIDTH, HEIGHT);
            glFinish();
            glfwSwapBuffers(g_window);
            drawing.push_back(seconds_since(t1));
            game.push_back(g);
            scene_refill();
        }
    }
    double d = median(drawing), g = median(game);
    state.counters["drawing_ms"] = d * 1e3;
    state.counters["game_ms"] = g * 1e3;
    state.counters["game_share"] = g / (g + d);
    state.counters["fps"] = 1 / (g + d);
    state.counters["steps_per_frame"] = double(steps) / 120.0;
    state.counters["players_drawn"] = players_drawn_last_frame();
}
BENCHMARK(BM_FrameSplit)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (!bench_xvfb_start()) {
        fprintf(stderr, "bench_frame_split: Xvfb did not start\n");
        return 1;
    }
    asset_set_root(CW_ASSET_DIR);
    if (!open_window()) {
        fprintf(stderr, "bench_frame_split: no OpenGL window\n");
        bench_xvfb_stop();
        return 1;
    }
    kv6_models_init();
    int rc = bench_main(argc, argv, [](const BenchResults& r) {
        const std::string b = "BM_FrameSplit/iterations:1";
        auto c = [&](const char* key) { return r.counter(b, key); };
        return std::vector<std::pair<std::string, double>>{
            {"frame_split_drawing_ms", c("drawing_ms")},
            {"frame_split_game_ms", c("game_ms")},
            {"frame_split_game_share", c("game_share")},
            {"frame_split_fps", c("fps")},
            {"frame_split_steps_per_frame", c("steps_per_frame")},
            {"frame_split_players_drawn", c("players_drawn")},
        };
    });
    chunk_destroy_meshes();
    glfwDestroyWindow(g_window);
    glfwTerminate();
    bench_xvfb_stop();
    return rc;
}
