// The store's and the collapse search's hot paths, each beside a plain reference
// measured in the same run on the same generated map.
#include "bench_summary.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mapgen.h"

#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>& generated() {
    static const std::vector<uint8_t> bytes = mapgen_generate(1);
    return bytes;
}

void BM_VxlDecode(benchmark::State& state) {
    const auto& bytes = generated();
    for (auto _ : state) {
        VxlMap map;
        benchmark::DoNotOptimize(vxl_create(&map, 512, 512, 64, bytes));
        state.PauseTiming();
        vxl_free(&map);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_VxlDecode)->Unit(benchmark::kMillisecond);

// Reference: a plain copy of the same bytes.
void BM_VxlCopy(benchmark::State& state) {
    const auto& bytes = generated();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_VxlCopy)->Unit(benchmark::kMillisecond);

void BM_VxlEncode(benchmark::State& state) {
    VxlMap map;
    vxl_create(&map, 512, 512, 64, generated());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        vxl_encode(&map, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    vxl_free(&map);
}
BENCHMARK(BM_VxlEncode)->Unit(benchmark::kMillisecond);

void BM_MapgenBuild(benchmark::State& state) {
    for (auto _ : state) {
        VxlMap map;
        mapgen_build(&map, 1);
        state.PauseTiming();
        vxl_free(&map);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MapgenBuild)->Unit(benchmark::kMillisecond);

// Plain breadth-first search over the group of a cell, without wrap like the collapse
// search, with a dense visited bit array. Returns the group's size.
size_t bfs_group(int x, int y, int z) {
    static std::vector<uint64_t> seen;
    seen.assign(size_t(MAP_SIZE) * MAP_SIZE * MAP_HEIGHT / 64, 0);
    auto mark = [](uint32_t i) {
        bool was = seen[i >> 6] >> (i & 63) & 1;
        seen[i >> 6] |= 1ull << (i & 63);
        return was;
    };
    auto index = [](int cx, int cy, int cz) {
        return uint32_t(cy) + MAP_HEIGHT * (uint32_t(cx) + MAP_SIZE * uint32_t(cz));
    };
    std::vector<uint32_t> queue;
    queue.reserve(1 << 16);
    queue.push_back(map_key(x, y, z));
    mark(index(x, y, z));
    static constexpr int offsets[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (size_t head = 0; head < queue.size(); head++) {
        uint32_t k = queue[head];
        int cx = map_key_x(k), cy = map_key_y(k), cz = map_key_z(k);
        for (const auto& o : offsets) {
            int nx = cx + o[0], ny = cy + o[1], nz = cz + o[2];
            if (!map_inside(nx, ny, nz)) continue;
            if (!map_is_solid(nx, ny, nz) || mark(index(nx, ny, nz))) continue;
            queue.push_back(map_key(nx, ny, nz));
        }
    }
    return queue.size();
}

struct Cell {
    int x, y, z;
};

// The generated map, and the cell beside a block dug out of its highest hill top.
Cell grounded_setup() {
    static Cell cell{};
    static bool ready = false;
    if (!ready) {
        map_init();
        const auto& bytes = generated();
        map_replace(bytes.data(), bytes.size());
        int best = -1;
        for (int z = 0; z < MAP_SIZE; z += 3)
            for (int x = 0; x < MAP_SIZE; x += 3) {
                int y = MAP_HEIGHT - 1;
                while (y > 0 && !map_is_solid(x, y, z)) y--;
                // Skip towers and walls: their tops are not hill tops.
                if (y > best && y < 44 && map_is_solid(x + 1, y, z) && map_is_solid(x, y, z + 1)) {
                    best = y;
                    cell = {x, y, z};
                }
            }
        map_set(cell.x, cell.y, cell.z, MAP_REMOVE);
        cell.y -= 1; // the check runs on the block below the removed one
        ready = true;
    }
    return cell;
}

void BM_CollapseGrounded(benchmark::State& state) {
    Cell c = grounded_setup();
    size_t visited = 0;
    bool supported = true;
    for (auto _ : state) {
        CollapseTable table(256);
        supported = collapse_search(c.x, c.y, c.z, &table);
        visited = table.size();
    }
    if (!supported) state.SkipWithError("hill top reported as floating");
    state.counters["visited"] = double(visited);
    state.counters["height"] = double(c.y);
}
BENCHMARK(BM_CollapseGrounded)->Unit(benchmark::kMicrosecond);

void BM_BfsGrounded(benchmark::State& state) {
    Cell c = grounded_setup();
    size_t group = 0;
    for (auto _ : state) group = bfs_group(c.x, c.y, c.z);
    state.counters["group"] = double(group);
}
BENCHMARK(BM_BfsGrounded)->Unit(benchmark::kMillisecond)->Iterations(2);

// A floating slab of about n blocks, one block thick, at height 30 on an empty map.
Cell slab_setup(int n) {
    static int built = -1;
    int side = 1;
    while (side * side < n) side++;
    if (built != n) {
        map_init();
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) map_set(100 + x, 30, 100 + z, 0x808080);
        built = n;
    }
    return {100, 30, 100};
}

void BM_CollapseFloating(benchmark::State& state) {
    Cell c = slab_setup(int(state.range(0)));
    size_t visited = 0;
    for (auto _ : state) {
        CollapseTable table(256);
        if (collapse_search(c.x, c.y, c.z, &table)) state.SkipWithError("slab is supported");
        visited = table.size();
    }
    state.counters["group"] = double(visited);
}
BENCHMARK(BM_CollapseFloating)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(40000)->Arg(100000);

void BM_BfsFloating(benchmark::State& state) {
    Cell c = slab_setup(int(state.range(0)));
    size_t group = 0;
    for (auto _ : state) group = bfs_group(c.x, c.y, c.z);
    state.counters["group"] = double(group);
}
BENCHMARK(BM_BfsFloating)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(40000)->Arg(100000);

// The whole worker step on a cut slab: search, removal of every block through map_set
// and the debris record with its faces.
void BM_CollapseCut(benchmark::State& state) {
    const int n = int(state.range(0));
    int side = 1;
    while (side * side < n) side++;
    map_init();
    for (auto _ : state) {
        state.PauseTiming();
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) map_set(100 + x, 30, 100 + z, 0x808080);
        state.ResumeTiming();
        FallingBlocks g;
        if (!collapse_process(100, 30, 100, &g)) state.SkipWithError("slab is supported");
        benchmark::DoNotOptimize(g.count);
    }
}
BENCHMARK(BM_CollapseCut)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000);

} // namespace

int main(int argc, char** argv) {
    return bench_main(argc, argv, [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        double group = r.counter("BM_BfsGrounded/iterations:2", "group");
        double visited = r.counter("BM_CollapseGrounded", "visited");
        if (group > 0) out.push_back({"collapse_grounded_visited_fraction", ratio(visited, group)});
        if (r.time("BM_VxlDecode") > 0)
            out.push_back(
                {"vxl_decode_vs_copy", ratio(r.time("BM_VxlDecode"), r.time("BM_VxlCopy"))});
        if (r.time("BM_VxlEncode") > 0)
            out.push_back({"vxl_encode_ms", r.time("BM_VxlEncode") * 1e3});
        if (r.time("BM_VxlDecode") > 0)
            out.push_back({"vxl_decode_ms", r.time("BM_VxlDecode") * 1e3});
        if (r.time("BM_CollapseFloating/100000") > 0)
            out.push_back(
                {"collapse_floating_100k_vs_bfs",
                 ratio(r.time("BM_CollapseFloating/100000"), r.time("BM_BfsFloating/100000"))});
        return out;
    });
}
