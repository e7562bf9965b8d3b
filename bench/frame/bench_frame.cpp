// The world draw on software OpenGL (llvmpipe under a private Xvfb, 800 × 600) against
// its real limit: at each pose the faces that show a pixel are found by drawing every
// face of the chunks in view in a colour of its own and reading the picture back; that
// minimal set is then drawn alone (front to back, fogged, one buffer) and the game's
// frame is timed against it. The plain path (every face of every chunk in view) and the
// facing-only path are timed beside them as information, and at one pose 16 players
// stand in view, drawn in both model forms, against the same frame without them.
//
// The heap settings hold for a whole process, so each measurement runs in a fresh child
// process, the paths interleaved in it frame block by frame block; children with the
// default heap and with the warm heap alternate, and the medians are kept. The machine
// is shared, so wall-clock times move with its load: the goals are judged on the CPU
// time of a child whose driver rasterises on the drawing thread (the frame's whole
// work, which other processes do not add to); children with the driver's own threads
// give the wall clock beside it.
#include "bench_display.h"
#include "bench_summary.h"
#include "config/settings.h"
#include "core/file.h"
#include "core/heap.h"
#include "core/paths.h"
#include "frame/fog.h"
#include "frame/players.h"
#include "game/camera.h"
#include "game/live_map.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/chunk_gl.h"
#include "gfx/gpu_buffer.h"
#include "gfx/kv6_draw.h"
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
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;
constexpr float RENDER_DISTANCE = 128.0f;
constexpr uint64_t SEED = 7; // the map the join tests serve
const float FOG[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
constexpr int PLAYERS = 16;

struct Pose {
    const char* name;
    float x, y, z, pitch, yaw;
    bool overview; // the team selection's camera, straight down on the map centre
};

// The highest solid cell of a column at or below height from.
int ground(int x, int z, int from = MAP_HEIGHT - 1) {
    int y = from;
    while (y > 0 && !map_is_solid(x, y, z)) y--;
    return y;
}

// The first, "lobby", looks across the map from above its centre, as joining players did
// before the team menu: the view the landed figures were taken from. "overview" is the
// camera of the team selection.
std::vector<Pose> poses() {
    int top = 0;
    for (int z = 256 - 32; z < 256 + 32; z += 2)
        for (int x = 256 - 32; x < 256 + 32; x += 2) top = std::max(top, ground(x, z));
    return {
        {"lobby", 256.5f, (float)(top + 8), 256.5f, 1.79f, 2.04f, false},
        {"overview", 256, 79, 256, 0, 0, true},
        {"hills", 100.5f, (float)ground(100, 400) + 12, 400.5f, 1.95f, 0.6f, false},
        {"edge", 2.5f, (float)ground(2, 300) + 4, 300.5f, 1.62f, 3.3f, false},
        {"street", 300.5f, (float)ground(300, 150) + 3, 150.5f, 1.57f, 4.0f, false},
        {"down", 200.5f, 62.0f, 200.5f, 3.14f, 0.0f, false},
        {"up", 420.5f, (float)ground(420, 60) + 2, 60.5f, 0.3f, 1.0f, false},
    };
}
constexpr size_t PLAYERS_POSE = 4; // street: level, players on the ground ahead

// Camera, matrices, frustum and the cleared frame of pose p; the fog is left on.
ChunkView begin_frame(const Pose& p, Frustum* f) {
    // First person, so that nobody's name tag is drawn (the bench has no fonts).
    camera.mode = p.overview ? CAM_OVERVIEW : CAM_FIRST_PERSON;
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
    float light0[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light0);
    frustum_extract(f, matrix_projection * matrix_view * matrix_model);
    frustum_planes = *f;
    glShadeModel(GL_FLAT);
    MapQuery live = map_query_live();
    return ChunkView{p.x,
                     p.y,
                     p.z,
                     RENDER_DISTANCE,
                     f,
                     occlusion_view_clear(camera.pos, live.solid_fn, live.ctx),
                     fog_clear_distance(false, RENDER_DISTANCE)};
}

// SOFTWARE is the game's draw with multisampling, where only the software test of opaque
// boxes hides anything (information); TURNING is the game's draw while the camera turns
// to and fro by 0.02 radians a frame (what showed in the last frame is never quite what
// shows now); the players' paths add 16 players to the game's frame, batched in either
// model form or (as before) one part at a time.
enum Path {
    PLAIN,
    FACING,
    GAME,
    MINIMAL,
    SOFTWARE,
    TURNING,
    GAME_CUBES,
    GAME_POINTS,
    GAME_CUBES_ONE_BY_ONE,
    PATHS
};
const char* const PATH_NAMES[PATHS] = {
    "plain",  "facing",        "game",           "minimal",
    "software", "turning", "players_cubes", "players_points", "players_cubes_one_by_one"};

ChunkMeshes g_plain; // every face (the game's own set holds the open-air meshes)

// The game's meshes as uploaded, kept on this side for the face-id picture.
struct CpuMesh {
    std::vector<int16_t> vertices; // 12 a quad
    std::vector<uint8_t> colours;  // 16 a quad
};
CpuMesh g_cpu[CHUNK_GRID][CHUNK_GRID];

// The pose's visible faces, front to back, in one buffer.
struct Minimal {
    GpuBuffer buffer{};
    long visible = 0, in_view = 0;
    long run_faces = 0, group_faces = 0; // of the runs and groups with a face that shows
};

ChunkDrawStats draw(int path, const Pose& pose, const Minimal& minimal) {
    Pose p = pose;
    if (path == TURNING) {
        static int turn = 0;
        turn = (turn + 1) % 20;
        p.yaw += 0.02f * (float)(turn < 10 ? turn : 20 - turn);
    }
    Frustum f;
    ChunkView view = begin_frame(p, &f);
    fog_begin(false, FOG, p.x, p.z, RENDER_DISTANCE);
    kv6_scene.fog_on = true;
    ChunkDrawStats stats{0, 0, 0, 0};
    switch (path) {
    case PLAIN:
        stats = chunk_draw(g_plain, view, CHUNK_DRAW_PLAIN);
        break;
    case FACING:
        stats = chunk_draw(chunk_meshes(), view, CHUNK_DRAW_FACING);
        break;
    case SOFTWARE:
        stats = chunk_draw(chunk_meshes(), view, CHUNK_DRAW_SOFTWARE);
        break;
    case MINIMAL:
        gpu_buffer_draw(&minimal.buffer, GPU_SHORT_QUADS);
        stats.quads = (long)minimal.buffer.vertex_count / 4;
        stats.calls = 1;
        break;
    default:
        stats = chunk_draw_game(chunk_meshes(), view, false);
        break;
    }
    if (path >= GAME_CUBES) {
        players_batch(path != GAME_CUBES_ONE_BY_ONE);
        frame_players_draw(game);
        matrix_identity(matrix_model);
        matrix_apply_modelview();
    }
    fog_end(false);
    kv6_scene.fog_on = false;
    return stats;
}

// Draws every face of the chunks in view in a colour of its own and keeps those that
// show a pixel in one buffer with their own colours, front to back as the game draws:
// nearest chunk first, each chunk's faces in its mesh's order (faster on this driver
// than one sort of every face by its distance).
Minimal minimal_set(const Pose& p) {
    Frustum f;
    ChunkView view = begin_frame(p, &f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DITHER);
    struct Face {
        const int16_t* v;
        const uint8_t* c;
        int dx, dz; // the tile's offset
    };
    std::vector<Face> faces;
    std::vector<int16_t> pos;
    std::vector<uint8_t> colours;
    auto put = [&](const Face& fc, const uint8_t* c) {
        for (int k = 0; k < 4; k++)
            pos.insert(pos.end(), {(int16_t)(fc.v[3 * k] + fc.dx), fc.v[3 * k + 1],
                                   (int16_t)(fc.v[3 * k + 2] + fc.dz)});
        colours.insert(colours.end(), c, c + 16);
    };
    for (const ChunkTile& t : chunk_tiles(chunk_meshes(), view)) {
        const CpuMesh& m = g_cpu[t.cz][t.cx];
        const int dx = t.tile_x * CHUNK_GRID * CHUNK_SIZE, dz = t.tile_z * CHUNK_GRID * CHUNK_SIZE;
        for (size_t q = 0; q < m.vertices.size() / 12; q++) {
            faces.push_back({&m.vertices[q * 12], &m.colours[q * 16], dx, dz});
            const uint32_t id = (uint32_t)faces.size(); // 0: nothing
            const uint8_t c[4] = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), 255};
            const uint8_t four[16] = {c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3],
                                      c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3]};
            put(faces.back(), four);
        }
    }
    GpuBuffer b{};
    b.has_colours = 1;
    gpu_buffer_create(&b);
    gpu_buffer_upload(&b, (unsigned)(pos.size() / 3), GPU_SHORT_QUADS, colours.data(), pos.data(),
                      nullptr);
    gpu_buffer_draw(&b, GPU_SHORT_QUADS);
    std::vector<uint8_t> picture((size_t)WIDTH * HEIGHT * 4);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glEnable(GL_DITHER);
    std::vector<bool> seen(faces.size() + 1, false);
    for (size_t i = 0; i < picture.size(); i += 4)
        seen[picture[i] | picture[i + 1] << 8 | picture[i + 2] << 16] = true;
    pos.clear();
    colours.clear();
    Minimal m;
    // Information: the faces of every 4 x 4 block run (and of every layer group) that
    // shows a pixel, what an exact test of whole runs could get down to.
    {
        long run_faces = 0, group_faces = 0;
        size_t base = 0;
        for (const ChunkTile& t : chunk_tiles(chunk_meshes(), view)) {
            const CpuMesh& cm = g_cpu[t.cz][t.cx];
            const ChunkRanges& r = t.gpu->ranges;
            for (const ChunkRun& run : r.runs) {
                bool any = false;
                for (uint32_t q = run.first; q < run.first + run.count && !any; q++)
                    any = seen[base + q + 1];
                if (any) run_faces += run.count;
            }
            for (int face = 0; face < 6; face++)
                for (int g = 0; g < CHUNK_FACE_LAYERS[face]; g++) {
                    bool any = false;
                    for (uint32_t q = r.start[face][g]; q < r.start[face][g + 1] && !any; q++)
                        any = seen[base + q + 1];
                    if (any) group_faces += r.start[face][g + 1] - r.start[face][g];
                }
            base += cm.vertices.size() / 12;
        }
        m.run_faces = run_faces;
        m.group_faces = group_faces;
    }
    for (size_t i = 0; i < faces.size(); i++)
        if (seen[i + 1]) {
            put(faces[i], faces[i].c);
            m.visible++;
        }
    gpu_buffer_upload(&b, (unsigned)(pos.size() / 3), GPU_SHORT_QUADS, colours.data(), pos.data(),
                      nullptr);
    m.buffer = b;
    m.in_view = (long)faces.size();
    return m;
}

// The plain meshes: the cells without their open-air bits.
void plain_source(int cx, int cz, ChunkInput* input) {
    std::shared_lock lock(map_lock);
    chunk_input_from_map(map_vxl(), nullptr, cx, cz, input);
}

// Every chunk through the worker pool, as a new map is meshed in the game.
void mesh_all(ChunkSource source, ChunkMeshes* set, bool keep) {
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
        if (keep) {
            CpuMesh& m = g_cpu[r.chunk->z][r.chunk->x];
            const size_t q = (size_t)std::max(r.tess.quad_count, 0);
            const int16_t* v = (const int16_t*)r.tess.vertices;
            m.vertices.assign(v, v + q * 12);
            m.colours.assign(r.tess.colours, r.tess.colours + q * 16);
        }
        chunk_result_free(&r);
    }
    chunk_shutdown();
}

// Sixteen players of both teams on the ground ahead of the pose, 5 to 40 blocks away,
// holding each tool and gun in turn.
void players_place(const Pose& p) {
    game_map_reset(); // no local slot: every slot below is someone else
    const glm::vec3 ahead(std::sin(p.yaw), 0, std::cos(p.yaw)), side(ahead.z, 0, -ahead.x);
    for (int i = 0; i < PLAYERS; i++) {
        const float along = 5.0f + 35.0f * (float)i / (PLAYERS - 1);
        const float across = ((i % 5) - 2) * 0.12f * along;
        glm::vec3 at = glm::vec3(p.x, 0, p.z) + along * ahead + across * side;
        // On the ground under anything overhead (the street has a bridge).
        at.y = (float)ground((int)std::floor(at.x), (int)std::floor(at.z), (int)p.y) + 2.25f;
        Player& pl = game.players[i];
        player_spawn(pl, i % 2, i % 3, at, "Bench");
        pl.orientation = pl.orientation_smooth = -ahead;
        pl.tool = (uint8_t)(i % 4);
        pl.item_show_time = -100;
    }
}

void models_form(bool points) {
    kv6_release_all();
    settings.voxlap_models = points ? 1 : 0;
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
    settings = settings_default();
    asset_set_root(CW_BENCH_ASSETS);
    kv6_models_init();
    game_map_reset();
    const uint8_t teams[2][3] = {{40, 60, 230}, {230, 50, 40}};
    for (int t = 0; t < 2; t++)
        for (int c = 0; c < 3; c++) kv6_scene.team_colours[t][c] = teams[t][c];
    for (int c = 0; c < 3; c++) kv6_scene.fog[c] = FOG[c];
    kv6_scene.viewport_height = HEIGHT;
    kv6_scene.render_distance = RENDER_DISTANCE;
    mesh_all(plain_source, &g_plain, false);
    mesh_all(chunk_map_source, &chunk_meshes(), true);
    std::vector<Pose> ps = poses();
    std::vector<Minimal> minimal;
    for (const Pose& p : ps) minimal.push_back(minimal_set(p));
    players_place(ps[PLAYERS_POSE]);
    // CW_BENCH_LOOP="pose path frames": draws only that, for a profiler.
    if (const char* loop = getenv("CW_BENCH_LOOP")) {
        char pose[32], path[32];
        int n = 0;
        if (sscanf(loop, "%31s %31s %d", pose, path, &n) == 3)
            for (size_t i = 0; i < ps.size(); i++)
                for (int k = 0; k < PATHS; k++)
                    if (!strcmp(ps[i].name, pose) && !strcmp(PATH_NAMES[k], path)) {
                        if (k >= GAME_CUBES) models_form(k == GAME_POINTS);
                        for (int f = 0; f < n; f++) {
                            draw(k, ps[i], minimal[i]);
                            glfwSwapBuffers(window);
                        }
                    }
        glFinish();
        return 0;
    }
    long quads[PATHS] = {};
    std::vector<long> submitted(ps.size()), ranges(ps.size()), chunks(ps.size());
    // What each path submits at each pose once it has settled (the game's draws first
    // what showed in its last frame there).
    for (int k = 0; k <= TURNING; k++)
        for (size_t i = 0; i < ps.size(); i++) {
            ChunkDrawStats s{};
            for (int f = 0; f < 3; f++) s = draw(k, ps[i], minimal[i]);
            quads[k] += s.quads;
            if (k == GAME) submitted[i] = s.quads, ranges[i] = s.ranges, chunks[i] = s.chunks;
            glfwSwapBuffers(window);
        }
    // The paths timed at a pose, and how long a block of frames of each took at best:
    // the machine is shared, and a block that other work cut into says nothing.
    auto paths_at = [](size_t pose) {
        std::vector<int> v = {PLAIN, FACING, GAME, MINIMAL, SOFTWARE, TURNING};
        if (pose == PLAYERS_POSE)
            v.insert(v.end(), {GAME_CUBES, GAME_POINTS, GAME_CUBES_ONE_BY_ONE});
        return v;
    };
    // Each block timed three ways: the wall clock, the CPU time of the whole process (the
    // main thread and the driver's rasteriser threads) and the main thread's alone.
    enum { WALL, CPU, MAIN, CLOCKS };
    std::vector<std::vector<double>> best[CLOCKS];
    for (auto& b : best) b.assign(ps.size(), std::vector<double>(PATHS, 1e30));
    auto cpu_now = [](clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
    };
    for (int r = 0; r < rounds; r++)
        for (size_t i = 0; i < ps.size(); i++) {
            std::vector<int> paths = paths_at(i);
            for (size_t j = 0; j < paths.size(); j++) {
                const int k = paths[(r + j) % paths.size()]; // which path goes first turns
                if (k >= GAME_CUBES) models_form(k == GAME_POINTS);
                for (int f = 0; f < 2; f++) { // settle (and build the models)
                    draw(k, ps[i], minimal[i]);
                    glfwSwapBuffers(window);
                }
                glFinish();
                auto t0 = Clock::now();
                const double c0 = cpu_now(CLOCK_PROCESS_CPUTIME_ID),
                             m0 = cpu_now(CLOCK_THREAD_CPUTIME_ID);
                for (int f = 0; f < frames; f++) {
                    draw(k, ps[i], minimal[i]);
                    glfwSwapBuffers(window);
                }
                glFinish();
                const double t[CLOCKS] = {
                    std::chrono::duration<double>(Clock::now() - t0).count(),
                    cpu_now(CLOCK_PROCESS_CPUTIME_ID) - c0, cpu_now(CLOCK_THREAD_CPUTIME_ID) - m0};
                for (int c = 0; c < CLOCKS; c++)
                    best[c][i][(size_t)k] = std::min(best[c][i][(size_t)k], t[c] / frames);
            }
        }
    double seconds[PATHS] = {}, cpu_seconds[PATHS] = {};
    for (size_t i = 0; i < ps.size(); i++) {
        for (int k = 0; k <= TURNING; k++) {
            seconds[k] += best[WALL][i][(size_t)k];
            cpu_seconds[k] += best[CPU][i][(size_t)k];
        }
        for (int k : paths_at(i)) {
            printf("ms_%s_%s %f\n", PATH_NAMES[k], ps[i].name, best[WALL][i][(size_t)k] * 1e3);
            printf("cpu_%s_%s %f\n", PATH_NAMES[k], ps[i].name, best[CPU][i][(size_t)k] * 1e3);
            printf("main_%s_%s %f\n", PATH_NAMES[k], ps[i].name, best[MAIN][i][(size_t)k] * 1e3);
        }
        printf("ranges_%s %ld\nchunks_%s %ld\n", ps[i].name, ranges[i], ps[i].name, chunks[i]);
        printf("run_faces_%s %ld\ngroup_faces_%s %ld\n", ps[i].name, minimal[i].run_faces,
               ps[i].name, minimal[i].group_faces);
        printf("visible_faces_%s %ld\nsubmitted_faces_%s %ld\nview_faces_%s %ld\n", ps[i].name,
               minimal[i].visible, ps[i].name, submitted[i], ps[i].name, minimal[i].in_view);
    }
    for (int k = 0; k <= TURNING; k++) {
        printf("ms_%s %f\n", PATH_NAMES[k], seconds[k] * 1e3);
        printf("cpu_%s %f\n", PATH_NAMES[k], cpu_seconds[k] * 1e3);
    }
    printf("quads_plain %ld\nquads_game %ld\n", quads[PLAIN], quads[GAME]);
    printf("players_drawn %d\n", players_drawn_last_frame());
    for (Minimal& m : minimal) gpu_buffer_destroy(&m.buffer);
    kv6_release_all();
    chunk_meshes_destroy(g_plain);
    chunk_destroy_meshes();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

std::string g_map_path; // the zlib stream the children load

using Figures = std::vector<std::pair<std::string, double>>;

// Runs one child and reads its lines; one_thread: the driver rasterises on the thread
// that draws (LP_NUM_THREADS=0), so the process's CPU time is the frame's whole work.
bool measure(bool warm, bool one_thread, Figures* out) {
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
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "LP_NUM_THREADS=", 15) != 0) env.push_back(*e);
    if (one_thread) env.push_back("LP_NUM_THREADS=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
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

// Children with the driver on one thread, of each heap form: the figures the goals are
// judged on (the CPU time of the process, which other processes' load does not add to).
// Then children with the driver's own threads, warm heap: the wall clock (information).
constexpr int CHILDREN = 3, WALL_CHILDREN = 2;

const char* const POSE_NAMES[] = {"lobby", "overview", "hills", "edge", "street", "down", "up"};

Figures g_figures; // the summary's, in order

void BM_WorldFrames(benchmark::State& state) {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    enum { DEFAULT_HEAP, WARM, WALL, SETS };
    std::vector<Figures> runs[SETS];
    for (auto _ : state) {
        for (int i = 0; i < 2 * CHILDREN + WALL_CHILDREN; i++) {
            const int set = i < 2 * CHILDREN ? i % 2 : WALL;
            Figures f;
            if (!measure(set != DEFAULT_HEAP, set != WALL, &f)) {
                state.SkipWithError("a measuring child failed");
                return;
            }
            runs[set].push_back(f);
        }
    }
    double after[3] = {0, 0, 0};
    getloadavg(after, 3);
    auto key = [](const std::string& a, const std::string& b) { return a + "_" + b; };
    auto med = [&](int set, const std::string& k) {
        std::vector<double> v;
        for (const Figures& f : runs[set]) v.push_back(figure(f, k));
        return median(v);
    };
    // Per child, so both times come from the same load; then the median over children.
    auto ratio_med = [&](int set_a, const std::string& a, int set_b, const std::string& b) {
        std::vector<double> v;
        for (size_t i = 0; i < runs[set_a].size() && i < runs[set_b].size(); i++) {
            double d = figure(runs[set_b][i], b);
            if (d > 0) v.push_back(figure(runs[set_a][i], a) / d);
        }
        return median(v);
    };
    Figures& out = g_figures;
    out.clear();
    // The game's heap form: warm while the program keeps it warm.
    const int heap = WARM;
    out.push_back({"frame_vs_visible", ratio_med(heap, "cpu_game", heap, "cpu_minimal")});
    double visible = 0, submitted = 0;
    for (const char* p : POSE_NAMES) {
        out.push_back({key("frame_vs_visible", p),
                       ratio_med(heap, key("cpu_game", p), heap, key("cpu_minimal", p))});
        visible += med(heap, key("visible_faces", p));
        submitted += med(heap, key("submitted_faces", p));
    }
    out.push_back({"frame_visible_faces", visible});
    out.push_back({"frame_submitted_faces", submitted});
    for (const char* p : POSE_NAMES) {
        out.push_back({key("frame_visible_faces", p), med(heap, key("visible_faces", p))});
        out.push_back({key("frame_submitted_faces", p), med(heap, key("submitted_faces", p))});
        out.push_back({key("frame_view_faces", p), med(heap, key("view_faces", p))});
        out.push_back({key("frame_run_faces", p), med(heap, key("run_faces", p))});
    }
    const std::string street = POSE_NAMES[PLAYERS_POSE];
    for (int set : {heap, (int)WALL}) {
        const std::string c = set == WALL ? "ms" : "cpu", w = set == WALL ? "_wall" : "";
        const double cubes = ratio_med(set, key(c + "_players_cubes", street), set,
                                       key(c + "_game", street));
        const double points = ratio_med(set, key(c + "_players_points", street), set,
                                        key(c + "_game", street));
        out.push_back({"frame_players16_ratio_cubes" + w, cubes});
        out.push_back({"frame_players16_ratio_points" + w, points});
        out.push_back({"frame_players16_ratio" + w, std::max(cubes, points)});
    }
    out.push_back({"frame_players16_ratio_cubes_one_by_one",
                   ratio_med(heap, key("cpu_players_cubes_one_by_one", street), heap,
                             key("cpu_game", street))});
    out.push_back({"frame_players_drawn", med(heap, "players_drawn")});
    double plain = med(heap, "quads_plain");
    out.push_back({"frame_quads_fraction", plain > 0 ? med(heap, "quads_game") / plain : 0});
    // Information: the wall clock with the driver's threads, a turning camera, the plain,
    // facing-only and software-test paths, and what the warm heap gains.
    out.push_back({"frame_vs_visible_wall", ratio_med(WALL, "ms_game", WALL, "ms_minimal")});
    for (const char* p : POSE_NAMES)
        out.push_back({key("frame_vs_visible_wall", p),
                       ratio_med(WALL, key("ms_game", p), WALL, key("ms_minimal", p))});
    for (const char* p : POSE_NAMES)
        out.push_back({key("frame_turning_ratio", p),
                       ratio_med(heap, key("cpu_turning", p), heap, key("cpu_game", p))});
    out.push_back({"frame_fps_ratio", ratio_med(heap, "cpu_plain", heap, "cpu_game")});
    out.push_back({"frame_facing_ratio", ratio_med(heap, "cpu_facing", heap, "cpu_game")});
    out.push_back({"frame_software_ratio", ratio_med(heap, "cpu_software", heap, "cpu_game")});
    for (const char* p : POSE_NAMES)
        out.push_back({key("frame_software_ratio", p),
                       ratio_med(heap, key("cpu_software", p), heap, key("cpu_game", p))});
    out.push_back({"frame_heap_gain", ratio_med(DEFAULT_HEAP, "cpu_game", WARM, "cpu_game")});
    out.push_back(
        {"frame_heap_gain_plain", ratio_med(DEFAULT_HEAP, "cpu_plain", WARM, "cpu_plain")});
    // The table: milliseconds a frame by path and pose, CPU on one thread and wall clock.
    const std::vector<std::string> paths = {"plain",   "facing",   "game",
                                            "minimal", "software", "turning"};
    for (const char* p : POSE_NAMES)
        for (const std::string& path : paths) {
            out.push_back({"frame_ms_" + key(path, p), med(heap, key("cpu_" + path, p))});
            out.push_back({"frame_wall_ms_" + key(path, p), med(WALL, key("ms_" + path, p))});
        }
    for (const std::string path : {"players_cubes", "players_points", "players_cubes_one_by_one"}) {
        out.push_back({"frame_ms_" + key(path, street), med(heap, key("cpu_" + path, street))});
        out.push_back({"frame_wall_ms_" + key(path, street), med(WALL, key("ms_" + path, street))});
    }
    out.push_back({"frame_load_average", 0.5 * (load[0] + after[0])});
    for (const auto& [k, v] : out) state.counters[k] = v;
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
    int rc = 0;
    if (argc == 2 && strcmp(argv[1], "--raw") == 0) {
        // One child with the warm heap, its lines as they are (for working on the draw).
        Figures f;
        rc = measure(true, getenv("LP_NUM_THREADS") != nullptr, &f) ? 0 : 1;
        for (const auto& [k, v] : f) printf("%s %f\n", k.c_str(), v);
    } else {
        rc = bench_main(argc, argv, [](const BenchResults&) { return g_figures; });
    }
    bench_xvfb_stop();
    unlink(g_map_path.c_str());
    return rc;
}
