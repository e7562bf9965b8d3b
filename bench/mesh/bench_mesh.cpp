// Chunk meshing against a naive reference that asks the snapshot's solid test about all
// six neighbours of every cell, and the worker pool against one thread.
#include "bench_summary.h"
#include "core/heap.h"
#include "mesh/chunk.h"
#include "mesh/chunk_mesh.h"
#include "world/map.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// The values index Maps::map and FIXTURE_NAMES and also appear in the run names, so BM_Naive/0 is
// the terrain. Renumbering them would break the lookups in main.
enum Fixture { TERRAIN = 0, FLAT = 1, CHECKER = 2 };
const char* const FIXTURE_NAMES[] = {"terrain", "flat", "checker"};

// Terrain: the generated map's chunk with the median number of colour entries (a fair
// chunk: neither open sea nor the busiest structure).
int g_terrain_cx = 0, g_terrain_cy = 0;

// The three test maps, each 512 × 512 × 64 cells. The constructor also picks the terrain chunk to
// measure and leaves its position in g_terrain_cx and g_terrain_cy.
struct Maps {
    VxlMap map[3];
    Maps() {
        mapgen_build(&map[TERRAIN], 11);
        std::vector<std::pair<uint32_t, int>> counts;
        for (int i = 0; i < 1024; i++) counts.push_back({map[TERRAIN].chunks[i].count, i});
        // Pairs sort by count and then by index, so equal counts still give the same chunk on
        // every run.
        std::sort(counts.begin(), counts.end());
        // Chunks are numbered row by row, 32 to a row: index 100 is x = 4, y = 3.
        g_terrain_cx = counts[512].second % 32;
        g_terrain_cy = counts[512].second / 32;
        std::vector<uint32_t> solid(vxl_word_count(512, 512, 64), 0);
        auto set = [&](int x, int y, int z) {
            // One bit per cell, with z running fastest. Cell (1, 0, 3) is bit 67, which is bit 3
            // of word 2.
            size_t i = size_t(z) + 64 * (size_t(x) + 512 * size_t(y));
            solid[i / 32] |= 1u << (i % 32);
        };
        // z grows downwards, so this is a solid slab of 24 layers with its surface at z = 40.
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++)
                for (int z = 40; z < 64; z++) set(x, y, z);
        vxl_create_from_solid(
            &map[FLAT], 512, 512, 64, solid, [](void*, int, int, int) { return 0x3C8C28u; },
            nullptr);
        // The bit array is reused, so the slab has to be cleared or it would fill the gaps of the
        // checker pattern.
        std::fill(solid.begin(), solid.end(), 0);
        // No two solid cells share a face, so almost every face is exposed: the heaviest load for
        // a mesher that skips hidden faces.
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++)
                for (int z = 32; z < 64; z++)
                    if ((x + y + z) % 2 == 0) set(x, y, z);
        // Solid cells have even sums, so the remainder is 0 or 2 and both colours occur: a sum of
        // 34 gives the light one, 36 the dark one.
        vxl_create_from_solid(
            &map[CHECKER], 512, 512, 64, solid,
            [](void*, int x, int y, int z) { return (x + y + z) % 4 ? 0xC0C0C0u : 0x404040u; },
            nullptr);
    }
};

Maps& maps() {
    static Maps m;
    return m;
}

// The flat and checker maps repeat every 16 cells, so one chunk there stands for all of them.
int chunk_x(int f) {
    return f == TERRAIN ? g_terrain_cx : 3;
}
int chunk_y(int f) {
    return f == TERRAIN ? g_terrain_cy : 3;
}

// The reference: every cell of the chunk, all six neighbours through the public solid
// test (wrapped by hand), colour through the public colour lookup.
void naive_mesh(const VxlChunkSnapshot* s, int cx, int cy, Tesselator* out) {
    // For each face, the step to the neighbour that could hide it and its fixed shade. Face 3
    // looks towards smaller z, which is up, and keeps full brightness; face 2 is the underside at
    // half.
    static const struct {
        int face, dx, dy, dz;
        float shade;
    } table[6] = {{4, 0, -1, 0, 0.875f}, {5, 0, 1, 0, 0.625f}, {0, -1, 0, 0, 0.75f},
                  {1, 1, 0, 0, 0.75f},   {3, 0, 0, -1, 1.0f},  {2, 0, 0, 1, 0.5f}};
    for (int y = cy * 16; y < cy * 16 + 16; y++)
        for (int x = cx * 16; x < cx * 16 + 16; x++)
            for (int z = 0; z < 64; z++) {
                if (!vxl_snapshot_is_solid(s, x, y, z)) continue;
                for (const auto& t : table) {
                    // The map wraps around sideways. Adding 512 first keeps the remainder from
                    // going negative: from x = 0 the neighbour at -1 becomes 511.
                    int nx = (x + t.dx + 512) % 512, ny = (y + t.dy + 512) % 512;
                    bool open = !vxl_snapshot_is_solid(s, nx, ny, z + t.dz);
                    // z has no wrap, so its two ends are decided here whatever the solid test
                    // says: the top layer always shows its upper face and the bottom layer never
                    // its underside.
                    if (t.face == 3 && z == 0) open = true;
                    if (t.face == 2 && z == 63) open = false;
                    if (!open) continue;
                    uint32_t c = vxl_snapshot_get_color(s, x, y, z);
                    // The colour comes as 0xRRGGBB. Each channel is shaded and cut to a whole
                    // number: 0x8C is 140, and 140 * 0.75 = 105.
                    int r = (int)((c >> 16 & 0xFF) * t.shade), g = (int)((c >> 8 & 0xFF) * t.shade),
                        b = (int)((c & 0xFF) * t.shade);
                    // The vertex colour has red in the lowest byte, so the channels are packed in
                    // the opposite order, with full alpha.
                    tesselator_set_color(out, (uint32_t)r | g << 8 | b << 16 | 0xFF000000u);
                    // The mesh has its height axis second and pointing up, so map y goes last and
                    // z is flipped: z = 40 becomes height 23.
                    tesselator_addi_box_face(out, t.face, x, 63 - z, y, 1, 1, 1);
                }
            }
}

// The snapshot is taken once before the loop and its cost is not counted, whereas BM_Mesh pays for
// its copy in every iteration.
void BM_Naive(benchmark::State& state) {
    int f = (int)state.range(0);
    VxlChunkSnapshot snap;
    vxl_chunk_snapshot(&maps().map[f], &snap, chunk_x(f) * 16, chunk_y(f) * 16);
    Tesselator t;
    tesselator_create(&t, TESSELATOR_SHORT, false);
    for (auto _ : state) {
        // Starts each pass empty, so the quads counter describes one mesh and not the sum of all
        // iterations.
        tesselator_clear(&t);
        naive_mesh(&snap, chunk_x(f), chunk_y(f), &t);
        benchmark::DoNotOptimize(t.vertices);
    }
    state.counters["quads"] = t.quad_count;
    state.SetLabel(std::string(FIXTURE_NAMES[f]) + " chunk " + std::to_string(chunk_x(f)) + "," +
                   std::to_string(chunk_y(f)));
    tesselator_free(&t);
    vxl_snapshot_free(&snap);
}

// The second argument of BM_Mesh, and so the last number in its run names.
enum Mode { SIMPLE = 0, AO = 1, GREEDY = 2 };

// Ours, including the copy of the cells it reads from the store.
void BM_Mesh(benchmark::State& state) {
    int f = (int)state.range(0), mode = (int)state.range(1);
    auto input = std::make_unique<ChunkInput>();
    Tesselator t;
    tesselator_create(&t, TESSELATOR_SHORT, false);
    for (auto _ : state) {
        tesselator_clear(&t);
        chunk_input_from_map(&maps().map[f], nullptr, chunk_x(f), chunk_y(f), input.get());
        if (mode == GREEDY)
            chunk_mesh_greedy(*input, &t);
        else
            chunk_mesh_simple(*input, mode == AO, &t);
        benchmark::DoNotOptimize(t.vertices);
    }
    state.counters["quads"] = t.quad_count;
    state.counters["entries"] = (double)input->entries.size();
    state.SetLabel(FIXTURE_NAMES[f]);
    tesselator_free(&t);
}

// Registers all nine pairs of fixture and mode, giving names from BM_Mesh/0/0 to BM_Mesh/2/2.
void mesh_args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 3; f++)
        for (int m = 0; m < 3; m++) b->Args({f, m});
}

BENCHMARK(BM_Naive)->Arg(TERRAIN)->Arg(FLAT)->Arg(CHECKER)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mesh)->Apply(mesh_args)->Unit(benchmark::kMicrosecond);

// All 1024 chunks of the generated map in the game's map, simple meshing with ambient
// occlusion: on this thread, then through the workers.
std::once_flag g_map_once;
// Both whole-map benchmarks call this, and the library may enter each more than once; the map is
// still generated only the first time.
void load_game_map() {
    std::call_once(g_map_once, [] {
        map_init();
        std::vector<uint8_t> bytes = mapgen_generate(11);
        map_replace(bytes.data(), bytes.size());
        chunk_init_grid();
    });
}

// The machine is shared, so each iteration times three passes and keeps the fastest, for
// both forms alike.
// The process's CPU time in seconds (every thread's).
double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The machine is shared, so each iteration times three passes and keeps the fastest, for
// both forms alike; "cpu_ms" is the CPU time of every thread over the passes, per pass.
template <typename Pass> void time_best_of_three(benchmark::State& state, Pass pass) {
    double cpu = 0;
    long passes = 0;
    for (auto _ : state) {
        double best = 1e30;
        for (int i = 0; i < 3; i++) {
            const double c0 = process_cpu();
            auto t0 = std::chrono::steady_clock::now();
            pass();
            best = std::min(
                best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu += process_cpu() - c0;
            passes++;
        }
        state.SetIterationTime(best);
    }
    if (passes > 0) state.counters["cpu_ms"] = 1e3 * cpu / (double)passes;
}

void BM_AllChunksOneThread(benchmark::State& state) {
    load_game_map();
    auto input = std::make_unique<ChunkInput>();
    long quads = 0;
    time_best_of_three(state, [&] {
        // Reset in each pass, so the counter ends up with the quads of one full map.
        quads = 0;
        for (int cz = 0; cz < CHUNK_GRID; cz++)
            for (int cx = 0; cx < CHUNK_GRID; cx++) {
                chunk_map_source(cx, cz, input.get());
                ChunkResult r;
                // The same pair of flags goes to chunk_set_options in the pool form; change both
                // together or the speedup compares different work.
                chunk_mesh_job(*input, true, false, &r);
                quads += r.tess.quad_count;
                chunk_result_free(&r);
            }
    });
    state.counters["quads"] = (double)quads;
}

// How the drawing thread takes the results: one blocking receive per result, which
// wakes it for every chunk, or as the game does (chunk_update_all: every result that is
// in at once; here a short sleep stands for the frame while none is in).
enum Receive { ONE_BY_ONE = 0, AS_THE_GAME = 1 };

void BM_AllChunksPool(benchmark::State& state) {
    load_game_map();
    chunk_set_options(true, false);
    chunk_start_workers(chunk_map_source, 0);
    Channel<ChunkResult>& results = chunk_result_channel();
    const bool batched = state.range(0) == AS_THE_GAME;
    long quads = 0;
    std::vector<ChunkResult> batch;
    time_best_of_three(state, [&] {
        quads = 0;
        for (int cz = 0; cz < CHUNK_GRID; cz++)
            for (int cx = 0; cx < CHUNK_GRID; cx++)
                chunk_work_channel().send(ChunkWork{cx, cz, &chunks[cz][cx]});
        for (int got = 0; got < CHUNK_GRID * CHUNK_GRID;) {
            batch.clear();
            if (batched) {
                for (size_t n = results.size(); n > 0; n--)
                    if (auto r = results.try_receive()) batch.push_back(std::move(*r));
                if (batch.empty()) std::this_thread::sleep_for(std::chrono::microseconds(20));
            } else {
                batch.push_back(results.receive());
            }
            for (ChunkResult& r : batch) {
                quads += r.tess.quad_count;
                chunk_result_free(&r);
            }
            got += (int)batch.size();
        }
    });
    state.counters["quads"] = (double)quads;
    state.counters["workers"] = chunk_workers();
    // The pool can only scale onto idle cores: the one-minute load average beside it.
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0) state.counters["load_average"] = load[0];
    chunk_shutdown();
}

BENCHMARK(BM_AllChunksOneThread)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AllChunksPool)
    ->Arg(ONE_BY_ONE)
    ->Arg(AS_THE_GAME)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    heap_keep_warm(); // as the game starts
    return bench_main(argc, argv, [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        double naive = r.time("BM_Naive/0");
        if (naive > 0) {
            out.push_back({"mesh_simple_speedup", ratio(naive, r.time("BM_Mesh/0/0"))});
            out.push_back({"mesh_ao_speedup", ratio(naive, r.time("BM_Mesh/0/1"))});
            out.push_back({"mesh_greedy_speedup", ratio(naive, r.time("BM_Mesh/0/2"))});
            out.push_back({"mesh_simple_quads", r.counter("BM_Mesh/0/0", "quads")});
            out.push_back({"mesh_greedy_quads", r.counter("BM_Mesh/0/2", "quads")});
        }
        double one = r.time("BM_AllChunksOneThread/manual_time");
        const std::string pool_name = "BM_AllChunksPool/0/manual_time";
        double pool = r.time(pool_name), batched = r.time("BM_AllChunksPool/1/manual_time");
        if (one > 0 && pool > 0) {
            const double workers = r.counter(pool_name, "workers");
            out.push_back({"mesh_pool_speedup", ratio(one, pool)});
            out.push_back({"mesh_pool_per_worker", ratio(ratio(one, pool), workers)});
            out.push_back({"mesh_pool_speedup_batched", ratio(one, batched)});
            out.push_back({"mesh_pool_workers", workers});
            out.push_back({"mesh_pool_load_average", r.counter(pool_name, "load_average")});
            // The work the pool adds: all threads' CPU time over one thread's, per pass.
            const double one_cpu = r.counter("BM_AllChunksOneThread/manual_time", "cpu_ms");
            out.push_back({"mesh_pool_cpu_ratio", ratio(r.counter(pool_name, "cpu_ms"), one_cpu)});
        }
        return out;
    });
}
