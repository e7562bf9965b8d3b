// The store's and the collapse search's hot paths, each beside a plain reference
// measured in the same run on the same generated map.
#include "bench_summary.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mapgen.h"
#include "world/open_air.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// Times map decoding, encoding, generation, collapse searches and open-air upkeep, mostly on one
// generated map whose bytes are made here once and shared. The collapse benchmarks work on the
// global map behind map_init and map_set, while the others hold a VxlMap of their own.
// Registration order matters: grounded_setup and slab_setup each remember that their map is built
// but do not notice when the other replaces it, so the grounded pair has to run before the slabs.
// main turns times and counters into named results and ratios.
const std::vector<uint8_t>& generated() {
    static const std::vector<uint8_t> bytes = mapgen_generate(1);
    return bytes;
}

void BM_VxlDecode(benchmark::State& state) {
    const auto& bytes = generated();
    for (auto _ : state) {
        VxlMap map;
        benchmark::DoNotOptimize(vxl_create(&map, 512, 512, 64, bytes));
        // Freeing the map is kept out of the decode time, but it has to happen in every iteration
        // because each one creates a new map.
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
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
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
        // Clearing keeps the capacity, so later iterations write into memory that is already
        // there.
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
    // Static so that calls reuse the memory, but the assign below still clears every bit, and that
    // is part of the measured time. For a map of 512 by 512 by 64 it is 262,144 words, or 2 MiB.
    static std::vector<uint64_t> seen;
    seen.assign(size_t(MAP_SIZE) * MAP_SIZE * MAP_HEIGHT / 64, 0);
    // Sets the bit for cell i and tells whether it was set before. Cell 130 is bit 2 of word 2.
    auto mark = [](uint32_t i) {
        bool was = seen[i >> 6] >> (i & 63) & 1;
        seen[i >> 6] |= 1ull << (i & 63);
        return was;
    };
    // Gives every cell of the map one dense number, with y running fastest, then x, then z. It is
    // valid only for coordinates inside the map, and it is separate from map_key, which the queue
    // stores.
    auto index = [](int cx, int cy, int cz) {
        return uint32_t(cy) + MAP_HEIGHT * (uint32_t(cx) + MAP_SIZE * uint32_t(cz));
    };
    std::vector<uint32_t> queue;
    queue.reserve(1 << 16);
    // The start cell is taken as solid without a check, so the result is at least 1.
    queue.push_back(map_key(x, y, z));
    mark(index(x, y, z));
    static constexpr int offsets[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    // Entries are never removed; head walks along the vector while it grows, so at the end it
    // holds the whole group.
    for (size_t head = 0; head < queue.size(); head++) {
        uint32_t k = queue[head];
        int cx = map_key_x(k), cy = map_key_y(k), cz = map_key_z(k);
        for (const auto& o : offsets) {
            int nx = cx + o[0], ny = cy + o[1], nz = cz + o[2];
            // Must come before the two tests below, since a coordinate of -1 would give an index
            // outside the bit array.
            if (!map_inside(nx, ny, nz)) continue;
            // Solidity is tested first, so air is never marked. Marking a cell when it is queued,
            // and not when it is visited, keeps it from being queued twice by two neighbours.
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
    // The dig below must happen only once, as both grounded benchmarks, and repeated calls of
    // each, use the same cell.
    static bool ready = false;
    if (!ready) {
        map_init();
        const auto& bytes = generated();
        map_replace(bytes.data(), bytes.size());
        int best = -1;
        for (int z = 0; z < MAP_SIZE; z += 3)
            for (int x = 0; x < MAP_SIZE; x += 3) {
                // In this map y grows upwards, so the scan goes down from the top to the first
                // solid block, or stops at 0. Only every third column in x and z is looked at.
                int y = MAP_HEIGHT - 1;
                while (y > 0 && !map_is_solid(x, y, z)) y--;
                // Skip towers and walls: their tops are not hill tops.
                if (y > best && y < 44 && map_is_solid(x + 1, y, z) && map_is_solid(x, y, z + 1)) {
                    // The comparison is strict, so among equal heights the first one found stays.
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
        // A new table for every search, since the last one's entries would count as visited;
        // making it is part of the time.
        CollapseTable table(256);
        supported = collapse_search(c.x, c.y, c.z, &table);
        visited = table.size();
    }
    // The search returns true for a supported group. A hill top that comes out as floating would
    // make the visited count meaningless.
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
// The count is part of the name that main looks up, "BM_BfsGrounded/iterations:2".
BENCHMARK(BM_BfsGrounded)->Unit(benchmark::kMillisecond)->Iterations(2);

// A floating slab of about n blocks, one block thick, at height 30 on an empty map.
Cell slab_setup(int n) {
    // The block count of the slab now in the map, or -1 for none, so that calls with the same n do
    // not build it again.
    static int built = -1;
    // Ends as the smallest side whose square is at least n: 100 for 10,000 and 200 for 40,000, but
    // 317 for 100,000, which makes 100,489 blocks.
    int side = 1;
    while (side * side < n) side++;
    if (built != n) {
        // Starts from an empty map, because a smaller slab laid over a larger one would leave the
        // old blocks attached and the group too big.
        map_init();
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) map_set(100 + x, 30, 100 + z, 0x808080);
        built = n;
    }
    // A corner of the slab, so the search has to spread across its full width both ways.
    return {100, 30, 100};
}

void BM_CollapseFloating(benchmark::State& state) {
    Cell c = slab_setup(int(state.range(0)));
    size_t visited = 0;
    for (auto _ : state) {
        CollapseTable table(256);
        // Here true is the wrong answer, as nothing holds the slab up.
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
    // Takes the global map over without telling slab_setup, so the floating benchmarks must have
    // run before this one.
    map_init();
    for (auto _ : state) {
        // Processing removes the slab, so each iteration needs a new one; laying it is not timed.
        state.PauseTiming();
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) map_set(100 + x, 30, 100 + z, 0x808080);
        state.ResumeTiming();
        FallingBlocks g;
        // The result has the opposite sense to collapse_search: false means that nothing fell.
        if (!collapse_process(100, 30, 100, &g)) state.SkipWithError("slab is supported");
        benchmark::DoNotOptimize(g.count);
    }
}
BENCHMARK(BM_CollapseCut)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000);

// The open-air bits of a new map, beside the decode above (same map).
void BM_OpenAirBuild(benchmark::State& state) {
    VxlMap map;
    // Decoded once outside the loop, so the time is that of the open-air pass alone.
    vxl_create(&map, 512, 512, 64, generated());
    OpenAir air;
    for (auto _ : state) {
        open_air_build(&air, &map);
        benchmark::DoNotOptimize(air.bits.data());
    }
    vxl_free(&map);
}
BENCHMARK(BM_OpenAirBuild)->Unit(benchmark::kMillisecond);

// Edits on the generated map: a block dug out of the surface and put back, with and
// without keeping the open-air bits; and breaking into the largest sealed pocket.
struct EditSetup {
    VxlMap map{};
    OpenAir air;
    int x = 0, y = 0, z = 0;    // a surface cell
    int wx = 0, wy = 0, wz = 0; // the wall between the largest pocket and the sky
    size_t pocket = 0;          // its cells
    EditSetup() {
        vxl_create(&map, 512, 512, 64, generated());
        open_air_build(&air, &map);
        // In a VxlMap z grows downwards, unlike y in the global map, so counting up from 0 finds
        // the topmost solid cell of the column.
        x = 300, y = 150;
        while (z < 63 && !vxl_is_solid(&map, x, y, z)) z++;
        // Sealed pockets by size, through a plain search over the closed cells.
        std::vector<uint8_t> seen(size_t(512) * 512 * 64, 0);
        auto index = [](int cx, int cy, int cz) {
            return size_t(cz) + 64 * (size_t(cx) + 512 * size_t(cy));
        };
        for (int cy = 0; cy < 512; cy++)
            for (int cx = 0; cx < 512; cx++)
                for (int cz = 1; cz < 63; cz++) {
                    // Starts a fill only from a closed air cell that no earlier fill has reached,
                    // so each pocket is gathered once.
                    if (vxl_is_solid(&map, cx, cy, cz) || open_air_is_open(air, cx, cy, cz) ||
                        seen[index(cx, cy, cz)])
                        continue;
                    // The stack holds cells still to be expanded, and cells collects the whole
                    // pocket for its size and for the wall search below.
                    std::vector<std::array<int, 3>> stack{{cx, cy, cz}}, cells;
                    seen[index(cx, cy, cz)] = 1;
                    while (!stack.empty()) {
                        auto c = stack.back();
                        stack.pop_back();
                        cells.push_back(c);
                        const int step[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
                        for (const auto& s : step) {
                            // x and y wrap round the map edge, and adding 512 first keeps the
                            // remainder from going negative: -1 becomes 511. z does not wrap and
                            // is checked against its range instead.
                            int nx = (c[0] + s[0] + 512) % 512, ny = (c[1] + s[1] + 512) % 512,
                                nz = c[2] + s[2];
                            if (nz < 0 || nz > 63 || vxl_is_solid(&map, nx, ny, nz) ||
                                seen[index(nx, ny, nz)])
                                continue;
                            // Marked when pushed, so a cell with several neighbours in the pocket
                            // enters the stack once.
                            seen[index(nx, ny, nz)] = 1;
                            stack.push_back({nx, ny, nz});
                        }
                    }
                    // Smaller or equal pockets are passed over. The size is recorded only once a
                    // fitting wall is found, so a larger pocket without one does not displace an
                    // earlier pocket that has one.
                    if (cells.size() <= pocket) continue;
                    // A wall cell with open air on its far side.
                    for (const auto& c : cells)
                        for (int s = 0; s < 4; s++) {
                            const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                            int ax = (c[0] + d[s][0] + 512) % 512,
                                ay = (c[1] + d[s][1] + 512) % 512;
                            // One more step in the same direction, so the wall is exactly one
                            // block thick. From a pocket cell at x 511 going right, the wall is at
                            // 0 and the open cell at 1.
                            int bx = (ax + d[s][0] + 512) % 512, by = (ay + d[s][1] + 512) % 512;
                            if (vxl_is_solid(&map, ax, ay, c[2]) &&
                                open_air_is_open(air, bx, by, c[2])) {
                                // The search goes on after a match, so the last fitting wall of
                                // the pocket is the one kept.
                                pocket = cells.size();
                                wx = ax, wy = ay, wz = c[2];
                            }
                        }
                }
    }
};
EditSetup& edits() {
    // Built on first use, before the caller's timed loop starts, and shared by both edit
    // benchmarks. Each of them must therefore leave the map and the bits as solid and as closed as
    // it found them.
    static EditSetup e;
    return e;
}

void BM_EditSurface(benchmark::State& state) {
    EditSetup& e = edits();
    const bool keep = state.range(0) != 0;
    for (auto _ : state) {
        // Made in both variants, so its cost does not show up as a difference between them.
        OpenAirColumns changed;
        vxl_set_air(&e.map, e.x, e.y, e.z);
        if (keep) open_air_cell_emptied(&e.air, &e.map, e.x, e.y, e.z, &changed);
        // Puts the cell back so that the next iteration digs into a solid block again; its colour
        // is now the grey given here.
        vxl_set_block(&e.map, e.x, e.y, e.z, 0x808080);
        if (keep) open_air_cell_filled(&e.air, e.x, e.y, e.z);
        benchmark::DoNotOptimize(changed.size());
    }
    state.SetLabel(keep ? "store and open air" : "store alone");
}
BENCHMARK(BM_EditSurface)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EditOpensPocket(benchmark::State& state) {
    EditSetup& e = edits();
    // A size of 0 means that the search found no pocket with a fitting wall, so the wall
    // coordinates are not usable.
    if (!e.pocket) {
        state.SkipWithError("no sealed pocket next to open air");
        return;
    }
    // The bits from before the wall is broken; each iteration ends by copying them back.
    const std::vector<uint64_t> sealed = e.air.bits;
    size_t columns = 0;
    for (auto _ : state) {
        OpenAirColumns changed;
        vxl_set_air(&e.map, e.wx, e.wy, e.wz);
        // Called after the store has changed, so it is given a map in which the wall is already
        // gone.
        open_air_cell_emptied(&e.air, &e.map, e.wx, e.wy, e.wz, &changed);
        columns = changed.size();
        state.PauseTiming();
        vxl_set_block(&e.map, e.wx, e.wy, e.wz, 0x808080);
        // Closes the pocket again for the next iteration, with the block restored just above. Both
        // steps are left out of the time.
        e.air.bits = sealed;
        state.ResumeTiming();
    }
    state.counters["pocket_cells"] = double(e.pocket);
    state.counters["columns"] = double(columns);
}
BENCHMARK(BM_EditOpensPocket)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench_main(argc, argv, [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        double group = r.counter("BM_BfsGrounded/iterations:2", "group");
        double visited = r.counter("BM_CollapseGrounded", "visited");
        // The share of the connected group that the collapse search had to look at: 500 cells
        // visited out of 1,000,000 give 0.0005.
        if (group > 0) out.push_back({"collapse_grounded_visited_fraction", ratio(visited, group)});
        if (r.time("BM_VxlDecode") > 0)
            out.push_back(
                {"vxl_decode_vs_copy", ratio(r.time("BM_VxlDecode"), r.time("BM_VxlCopy"))});
        if (r.time("BM_VxlEncode") > 0)
            out.push_back({"vxl_encode_ms", r.time("BM_VxlEncode") * 1e3});
        if (r.time("BM_VxlDecode") > 0)
            out.push_back({"vxl_decode_ms", r.time("BM_VxlDecode") * 1e3});
        if (r.time("BM_OpenAirBuild") > 0) {
            out.push_back({"open_air_build_ms", r.time("BM_OpenAirBuild") * 1e3});
            out.push_back({"open_air_build_vs_decode",
                           ratio(r.time("BM_OpenAirBuild"), r.time("BM_VxlDecode"))});
        }
        // The variant that keeps the bits decides whether both figures are written; its time
        // includes the store edit too, so the upkeep alone is the difference between the two.
        if (r.time("BM_EditSurface/1") > 0) {
            // One dig and one placement per iteration.
            out.push_back({"open_air_edit_us", r.time("BM_EditSurface/1") * 1e6 / 2});
            out.push_back({"store_edit_us", r.time("BM_EditSurface/0") * 1e6 / 2});
        }
        if (r.time("BM_EditOpensPocket") > 0) {
            out.push_back({"open_air_open_pocket_us", r.time("BM_EditOpensPocket") * 1e6});
            out.push_back(
                {"open_air_open_pocket_cells", r.counter("BM_EditOpensPocket", "pocket_cells")});
        }
        // Below 1 means that the collapse search was faster than the plain search on the same
        // slab.
        if (r.time("BM_CollapseFloating/100000") > 0)
            out.push_back(
                {"collapse_floating_100k_vs_bfs",
                 ratio(r.time("BM_CollapseFloating/100000"), r.time("BM_BfsFloating/100000"))});
        return out;
    });
}
