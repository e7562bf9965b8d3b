// The world draw on software OpenGL (llvmpipe under a private Xvfb, 800 × 600): frames per
// second of the game's path (faces toward open air only, only what can face the camera,
// the heap kept warm) against the plain path (every face of every chunk in view, glibc's
// heap as it comes), on the generated map from the same poses.
//
// The heap settings hold for a whole process, so each measurement runs in a fresh child
// process, plain and game path interleaved in it frame block by frame block; children
// with the default heap and with the warm heap alternate, and the medians are kept.
#include "bench_display.h"
#include "bench_summary.h"
#include "core/file.h"
#include "core/heap.h"
#include "frame/fog.h"
#include "game/camera.h"
#include "game/live_map.h"
#include "gfx/chunk_gl.h"
#include "gfx/gpu_buffer.h"
#include "gfx/matrix_gl.h"
#include "matrix/matrix.h"
#include "mesh/chunk.h"
#include "mesh/frustum.h"
#include "session/map_transfer.h"
#include "world/map.h"
#include "world/mapgen.h"

#include <libdeflate.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;
constexpr float RENDER_DISTANCE = 128.0f;
constexpr uint64_t SEED = 7; // the map the join tests serve
const float FOG[4] = {0.5f, 0.9098f, 1.0f, 1.0f};

struct Pose {
    const char* name;
    float x, y, z, pitch, yaw;
};

int ground(int x, int z) {
    int y = MAP_HEIGHT - 1;
    while (y > 0 && !map_is_solid(x, y, z)) y--;
    return y;
}

// The first, "lobby", looks across the map from above its centre, as joining players did
// before the team menu: the view the landed figures were taken from.
std::vector<Pose> poses() {
    int top = 0;
    for (int z = 256 - 32; z < 256 + 32; z += 2)
        for (int x = 256 - 32; x < 256 + 32; x += 2) top = std::max(top, ground(x, z));
    return {
        {"lobby", 256.5f, (float)(top + 8), 256.5f, 1.79f, 2.04f},
        {"hills", 100.5f, (float)ground(100, 400) + 12, 400.5f, 1.95f, 0.6f},
        {"edge", 2.5f, (float)ground(2, 300) + 4, 300.5f, 1.62f, 3.3f},
        {"street", 300.5f, (float)ground(300, 150) + 3, 150.5f, 1.57f, 4.0f},
        {"down", 200.5f, 62.0f, 200.5f, 3.14f, 0.0f},
        {"up", 420.5f, (float)ground(420, 60) + 2, 60.5f, 0.3f, 1.0f},
    };
}

ChunkDrawStats draw(const ChunkMeshes& set, int mode, const Pose& p) {
    camera.mode = CAM_FREE_FLY;
    camera.follow_eyes = false;
    camera.pos = glm::vec3(p.x, p.y, p.z);
    camera.pitch = p.pitch;
    camera.yaw = p.yaw;
    glClearColor(FOG[0], FOG[1], FOG[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    matrix_projection = camera_projection_matrix((float)WIDTH / HEIGHT);
    matrix_view = camera_view_matrix();
    matrix_identity(matrix_model);
    matrix_apply_projection();
    matrix_apply_modelview();
    Frustum f;
    frustum_extract(&f, matrix_projection * matrix_view * matrix_model);
    fog_begin(false, FOG, p.x, p.z, RENDER_DISTANCE);
    glShadeModel(GL_FLAT);
    MapQuery live = map_query_live();
    ChunkView view{p.x, p.y,
                   p.z, RENDER_DISTANCE,
                   &f,  occlusion_view_clear(camera.pos, live.solid_fn, live.ctx)};
    ChunkDrawStats stats = chunk_draw(set, view, mode);
    fog_end(false);
    return stats;
}

ChunkMeshes g_plain; // every face (the game's own set holds the open-air meshes)

// The plain meshes: the cells without their open-air bits.
void plain_source(int cx, int cz, ChunkInput* input) {
    std::shared_lock lock(map_lock);
    chunk_input_from_map(map_vxl(), nullptr, cx, cz, input);
}

// Every chunk through the worker pool, as a new map is meshed in the game.
void mesh_all(ChunkSource source, ChunkMeshes* set) {
    chunk_init_grid();
    chunk_start_workers(source, 0);
    chunk_rebuild_all();
    int applied = 0;
    std::vector<bool> seen(CHUNK_GRID * CHUNK_GRID, false);
    while (applied < CHUNK_GRID * CHUNK_GRID) {
        ChunkResult r = chunk_result_channel().receive();
        int i = r.chunk->z * CHUNK_GRID + r.chunk->x;
        if (!seen[(size_t)i]) {
            seen[(size_t)i] = true;
            applied++;
        }
        chunk_meshes_upload(*set, r.chunk->x, r.chunk->z, r);
        chunk_result_free(&r);
    }
    chunk_shutdown();
}

using Clock = std::chrono::steady_clock;

// One child: prints "key value" lines. The map arrives as the game gets it: a zlib
// stream inflated, the store replaced, the download's buffers freed, so that the heap
// has the game's history when the frames are timed.
int run_child(const char* map_path, bool warm, int rounds, int frames) {
    if (warm && !heap_keep_warm()) fprintf(stderr, "heap settings refused\n");
    map_init();
    {
        std::string zlib = file_load(map_path);
        MapInflateResult vxl =
            map_inflate(std::span<const uint8_t>((const uint8_t*)zlib.data(), zlib.size()));
        if (vxl.status != MAP_INFLATE_OK) return 1;
        map_replace(vxl.data.get(), vxl.size);
    }
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(WIDTH, HEIGHT, "bench", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    gpu_init(false);
    glViewport(0, 0, WIDTH, HEIGHT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    mesh_all(plain_source, &g_plain);
    mesh_all(chunk_map_source, &chunk_meshes());
    const ChunkMeshes* sets[2] = {&g_plain, &chunk_meshes()};
    const int modes[2] = {CHUNK_DRAW_PLAIN, CHUNK_DRAW_OCCLUDED};
    std::vector<Pose> ps = poses();
    long quads[2] = {0, 0};
    ChunkDrawStats lobby[2] = {};
    for (int k = 0; k < 2; k++)
        for (size_t i = 0; i < ps.size(); i++) {
            ChunkDrawStats s = draw(*sets[k], modes[k], ps[i]);
            quads[k] += s.quads;
            if (i == 0) lobby[k] = s;
            glfwSwapBuffers(window);
        }
    // The fastest block of frames per pose and path: the machine is shared, and a block
    // that other work cut into says nothing about the path.
    std::vector<double> best[2] = {std::vector<double>(ps.size(), 1e30),
                                   std::vector<double>(ps.size(), 1e30)};
    for (int r = 0; r < rounds; r++)
        for (size_t i = 0; i < ps.size(); i++)
            for (int j = 0; j < 2; j++) {
                int k = (r + j) % 2;          // which path goes first alternates
                for (int f = 0; f < 2; f++) { // settle
                    draw(*sets[k], modes[k], ps[i]);
                    glfwSwapBuffers(window);
                }
                glFinish();
                auto t0 = Clock::now();
                for (int f = 0; f < frames; f++) {
                    draw(*sets[k], modes[k], ps[i]);
                    glfwSwapBuffers(window);
                }
                glFinish();
                best[k][i] =
                    std::min(best[k][i], std::chrono::duration<double>(Clock::now() - t0).count());
            }
    double seconds[2] = {0, 0};
    for (int k = 0; k < 2; k++)
        for (double t : best[k]) seconds[k] += t;
    const double drawn = (double)(frames * ps.size());
    printf("fps_plain %f\nfps_game %f\n", drawn / seconds[0], drawn / seconds[1]);
    printf("quads_plain %ld\nquads_game %ld\n", quads[0], quads[1]);
    for (int k = 0; k < 2; k++)
        printf("lobby_chunks_%s %d\nlobby_calls_%s %d\nlobby_quads_%s %ld\n", k ? "game" : "plain",
               lobby[k].chunks, k ? "game" : "plain", lobby[k].calls, k ? "game" : "plain",
               lobby[k].quads);
    chunk_meshes_destroy(g_plain);
    chunk_destroy_meshes();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

std::string g_map_path; // the zlib stream the children load

using Figures = std::vector<std::pair<std::string, double>>;

// Runs one child and reads its lines.
bool measure(bool warm, Figures* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    char child[] = "--child";
    char mode[16];
    snprintf(mode, sizeof mode, "%s", warm ? "warm" : "default");
    std::string path = g_map_path;
    char* argv[] = {self, child, mode, path.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    char key[64];
    double value;
    const char* p = text.c_str();
    int used;
    while (sscanf(p, "%63s %lf%n", key, &value, &used) == 2) {
        out->push_back({key, value});
        p += used;
    }
    return true;
}

double figure(const Figures& f, const std::string& key) {
    for (const auto& [k, v] : f)
        if (k == key) return v;
    return 0;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

constexpr int CHILDREN = 3; // of each heap form

void BM_WorldFrames(benchmark::State& state) {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::vector<Figures> runs[2];
    for (auto _ : state) {
        for (int i = 0; i < 2 * CHILDREN; i++) {
            Figures f;
            if (!measure(i % 2 == 1, &f)) {
                state.SkipWithError("a measuring child failed");
                return;
            }
            runs[i % 2].push_back(f);
        }
    }
    double after[3] = {0, 0, 0};
    getloadavg(after, 3);
    auto med = [&](int heap, const char* key) {
        std::vector<double> v;
        for (const Figures& f : runs[heap]) v.push_back(figure(f, key));
        return median(v);
    };
    auto ratio_med = [&](int heap_a, const char* a, int heap_b, const char* b) {
        // Per pair of children run one after the other, so the load is alike.
        std::vector<double> v;
        for (size_t i = 0; i < runs[0].size() && i < runs[1].size(); i++) {
            double d = figure(runs[heap_b][i], b);
            if (d > 0) v.push_back(figure(runs[heap_a][i], a) / d);
        }
        return median(v);
    };
    state.counters["fps_plain_default_heap"] = med(0, "fps_plain");
    state.counters["fps_game_default_heap"] = med(0, "fps_game");
    state.counters["fps_plain_warm_heap"] = med(1, "fps_plain");
    state.counters["fps_game_warm_heap"] = med(1, "fps_game");
    state.counters["fps_ratio"] = ratio_med(1, "fps_game", 0, "fps_plain");
    state.counters["fps_ratio_same_heap"] = ratio_med(1, "fps_game", 1, "fps_plain");
    state.counters["heap_gain"] = ratio_med(1, "fps_plain", 0, "fps_plain");
    double plain = med(1, "quads_plain");
    state.counters["quads_fraction"] = plain > 0 ? med(1, "quads_game") / plain : 0;
    for (const char* k : {"lobby_chunks_plain", "lobby_calls_plain", "lobby_quads_plain",
                          "lobby_chunks_game", "lobby_calls_game", "lobby_quads_game"})
        state.counters[k] = med(1, k);
    state.counters["load_before"] = load[0];
    state.counters["load_after"] = after[0];
}
BENCHMARK(BM_WorldFrames)->Iterations(1)->Unit(benchmark::kSecond);

// The generated map as the server streams it.
bool write_map() {
    std::vector<uint8_t> vxl = mapgen_generate(SEED);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if (!c) return false;
    std::vector<uint8_t> zlib(libdeflate_zlib_compress_bound(c, vxl.size()));
    size_t n = libdeflate_zlib_compress(c, vxl.data(), vxl.size(), zlib.data(), zlib.size());
    libdeflate_free_compressor(c);
    char path[] = "/tmp/cw_bench_map_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    g_map_path = path;
    return n > 0 && file_write(g_map_path, std::span<const uint8_t>(zlib.data(), n));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--child") == 0)
        return run_child(argv[3], strcmp(argv[2], "warm") == 0, 5, 8);
    if (!write_map()) {
        fprintf(stderr, "bench_frame: cannot write the map\n");
        return 1;
    }
    if (!bench_xvfb_start()) {
        fprintf(stderr, "bench_frame: Xvfb did not start\n");
        return 1;
    }
    int rc = bench_main(argc, argv, [](const BenchResults& r) {
        const std::string b = "BM_WorldFrames/iterations:1";
        Figures out;
        auto c = [&](const char* key) { return r.counter(b, key); };
        if (c("fps_plain_warm_heap") <= 0) return out;
        out.push_back({"frame_fps_ratio", c("fps_ratio")});
        out.push_back({"frame_fps_ratio_same_heap", c("fps_ratio_same_heap")});
        out.push_back({"frame_heap_gain", c("heap_gain")});
        out.push_back({"frame_quads_fraction", c("quads_fraction")});
        for (const char* k :
             {"fps_plain_default_heap", "fps_game_default_heap", "fps_plain_warm_heap",
              "fps_game_warm_heap", "lobby_chunks_plain", "lobby_calls_plain", "lobby_quads_plain",
              "lobby_chunks_game", "lobby_calls_game", "lobby_quads_game"})
            out.push_back({std::string("frame_") + k, c(k)});
        out.push_back({"frame_load_average", 0.5 * (c("load_before") + c("load_after"))});
        return out;
    });
    bench_xvfb_stop();
    unlink(g_map_path.c_str());
    return rc;
}
