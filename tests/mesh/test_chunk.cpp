/*
 * Checks how chunk meshing work is chosen, queued and carried out. The grid tests run without
 * workers: a block edit marks chunks, chunk_queue_blocks turns the marks into jobs, and the test
 * drains the job channel itself. The pool tests start workers that take those jobs and send back
 * meshes, which the test must receive and free. The grid, marks and channels are global, so each
 * fixture test empties them before and after, and each pool test that starts workers shuts them
 * down.
 */
#include "mesh/chunk.h"

#include "world/map.h"
#include "world/mapgen.h"
#include "world/seams.h"
#include "world/vxl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace {

using Cell = std::pair<int, int>;

// Cells are (x, z) while the chunks array is indexed [z][x], so the pointer check catches swapped
// coordinates. The set drops duplicates, which is why job counts are checked on drained work
// instead.
std::set<Cell> marked_cells() {
    std::set<Cell> out;
    for (const ChunkWork& w : chunk_marked()) {
        EXPECT_EQ(w.chunk, &chunks[w.cz][w.cx]);
        out.insert({w.cx, w.cz});
    }
    return out;
}

// Empties the channel without blocking and keeps both order and duplicates, so it only gives a
// full answer while no worker is receiving.
std::vector<Cell> drain_work() {
    std::vector<Cell> out;
    while (auto w = chunk_work_channel().try_receive()) out.push_back({w->cx, w->cz});
    return out;
}

class ChunkGrid : public ::testing::Test {
  protected:
    void SetUp() override {
        chunk_init_grid();
        drain_work();
    }
    // Queuing turns leftover marks into jobs, and only then can draining discard them. In the
    // other order the jobs would stay for the next test.
    void TearDown() override {
        chunk_set_options(false, false);
        chunk_queue_blocks();
        drain_work();
    }
};

} // namespace

TEST(Chunk, WorkerCountRule) {
    // Half the cores, rounded down and held between 1 and 16: 15 gives 7, 64 gives 16, and an
    // unknown count of 0 still gives one worker.
    const std::pair<int, int> cases[] = {{1, 1},  {2, 1},   {3, 1},   {4, 2},   {8, 4},
                                         {15, 7}, {31, 15}, {32, 16}, {64, 16}, {0, 1}};
    for (auto [cores, workers] : cases) EXPECT_EQ(chunk_worker_count(cores), workers) << cores;
}

TEST_F(ChunkGrid, BlockUpdatesMarkTheAffectedChunks) {
    struct Case {
        int x, z;
        bool ao;
        std::set<Cell> marks;
    } cases[] = {
        {16, 16, false, {{1, 1}, {0, 1}, {1, 0}}},
        {16, 16, true, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {0, 0, false, {{0, 0}, {31, 0}, {0, 31}}},
        {0, 0, true, {{0, 0}, {31, 0}, {0, 31}}}, // no diagonal across the map edge
        {511, 511, true, {{31, 31}, {0, 31}, {31, 0}}},
        {40, 36, true, {{2, 2}}},
        {31, 40, true, {{1, 2}, {2, 2}, {1, 3}}}, // x border; sunlight reaches the next row
        {47, 47, true, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}},
        {8, 504, false, {{0, 31}, {0, 0}}}, // shade wraps to the first row
        {-1, 5, true, {}},
        {5, 512, true, {}},
    };
    for (const Case& c : cases) {
        chunk_set_options(c.ao, false);
        chunk_block_update(c.x, 40, c.z);
        EXPECT_EQ(marked_cells(), c.marks) << c.x << "," << c.z << " ao " << c.ao;
        chunk_queue_blocks();
        std::vector<Cell> sent = drain_work();
        EXPECT_EQ(std::set<Cell>(sent.begin(), sent.end()), c.marks);
        EXPECT_EQ(sent.size(), c.marks.size()); // each chunk once
        EXPECT_TRUE(marked_cells().empty());
    }
}

TEST_F(ChunkGrid, RepeatedEditsMergeIntoOneJob) {
    // x runs over 100 to 102 and z + 9 is 109, all inside chunk (6, 6), which spans 96 to 111, so
    // no neighbour is marked.
    for (int i = 0; i < 50; i++) chunk_block_update(100 + i % 3, 40, 100);
    chunk_queue_blocks();
    EXPECT_EQ(drain_work(), (std::vector<Cell>{{6, 6}}));
}

TEST_F(ChunkGrid, OpenedAirMarksItsChunkAloneAndMergesWithEdits) {
    // chunk_mark takes chunk coordinates, not blocks. It adds no neighbours, even at the grid's
    // edge, and ignores positions off the 32 x 32 grid.
    chunk_mark(31, 0);
    chunk_mark(6, 6);
    chunk_mark(-1, 3);
    chunk_mark(3, 32);
    EXPECT_EQ(marked_cells(), (std::set<Cell>{{31, 0}, {6, 6}}));
    chunk_block_update(100, 40, 100); // chunk (6, 6) again
    chunk_queue_blocks();
    std::vector<Cell> sent = drain_work();
    EXPECT_EQ(std::set<Cell>(sent.begin(), sent.end()), (std::set<Cell>{{31, 0}, {6, 6}}));
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(ChunkGrid, RebuildAllQueuesRingsFromTheCentre) {
    chunk_work_channel().send(ChunkWork{3, 3, &chunks[3][3]}); // dropped by the rebuild
    chunk_rebuild_all();
    std::vector<Cell> order = drain_work();
    // The ring walk visits some chunks twice: 1088 jobs for 1024 chunks, so 64 are repeats, as
    // (15, 15) shows in the first four. A surviving stale job would make it 1089.
    ASSERT_EQ(order.size(), 1088u);
    EXPECT_EQ(std::vector<Cell>(order.begin(), order.begin() + 4),
              (std::vector<Cell>{{15, 15}, {15, 16}, {15, 15}, {16, 15}}));
    std::set<Cell> all(order.begin(), order.end());
    EXPECT_EQ(all.size(), 1024u);
    // Ring k = max(|cx − 15.5|, |cz − 15.5|) − 0.5 never decreases.
    int ring = 0;
    for (auto [cx, cz] : order) {
        // The centre lies between chunks 15 and 16, so both count as distance 0 on an axis: (15,
        // 16) is ring 0 and (31, 31) is ring 15.
        int k = std::max(std::max(cx - 16, 15 - cx), std::max(cz - 16, 15 - cz));
        EXPECT_GE(k, ring);
        ring = k;
    }
    EXPECT_EQ(order.back(), (Cell{31, 31}));
}

namespace {

VxlMap g_map;

// Runs on the worker threads, which all read g_map at once, so the map must not change until they
// have stopped.
void map_source(int cx, int cz, ChunkInput* input) {
    chunk_input_from_map(&g_map, nullptr, cx, cz, input);
}

// Each quad has 4 corners of 3 coordinates and 4 colour bytes, hence 12 and 16. Comparing the
// counts first keeps the later ranges within both meshes.
bool same_mesh(const Tesselator& a, const Tesselator& b) {
    return a.quad_count == b.quad_count &&
           std::equal((const int16_t*)a.vertices, (const int16_t*)a.vertices + 12 * a.quad_count,
                      (const int16_t*)b.vertices) &&
           std::equal(a.colours, a.colours + 16 * a.quad_count, b.colours);
}

} // namespace

// The pool gives every chunk the mesh meshing it on this thread gives.
TEST(ChunkPool, WorkersMeshEveryChunkOfAGeneratedMap) {
    mapgen_build(&g_map, 5);
    for (bool greedy : {false, true}) {
        chunk_init_grid();
        // The two rounds cover simple meshing with ambient occlusion and greedy meshing without
        // it.
        chunk_set_options(!greedy, greedy);
        chunk_start_workers(map_source, 4);
        EXPECT_EQ(chunk_workers(), 4);
        chunk_rebuild_all();
        std::vector<int> seen(1024, 0);
        auto input = std::make_unique<ChunkInput>();
        // One result comes back per job, repeats included. Waiting for only 1024 would leave
        // results behind for the next round.
        for (int i = 0; i < 1088; i++) {
            ChunkResult r = chunk_result_channel().receive();
            ASSERT_NE(r.chunk, nullptr);
            int cx = r.chunk->x, cz = r.chunk->z;
            seen[cz * 32 + cx]++;
            // A repeated chunk is only counted and freed; its mesh is compared the first time.
            if (seen[cz * 32 + cx] == 1) {
                chunk_input_from_map(&g_map, nullptr, cx, cz, input.get());
                ChunkResult want;
                chunk_mesh_job(*input, !greedy, greedy, &want);
                EXPECT_TRUE(same_mesh(r.tess, want.tess)) << cx << "," << cz;
                EXPECT_EQ(r.max_height, want.max_height);
                EXPECT_TRUE(std::equal(r.pixels, r.pixels + 256, want.pixels));
                chunk_result_free(&want);
            }
            chunk_result_free(&r);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
        // The workers must be gone before the grid is set up again and before g_map is freed
        // below.
        chunk_shutdown();
        EXPECT_EQ(chunk_workers(), 0);
    }
    vxl_free(&g_map);
}

// The game's own road: map_set, its block listener, the update set, a worker.
TEST(ChunkPool, AnEditReachesTheWorkersThroughTheUpdateSet) {
    map_init(); // only the bottom layer
    world_seams.block_changed = chunk_block_update;
    chunk_init();
    EXPECT_EQ(chunk_workers(), chunk_worker_count((int)std::thread::hardware_concurrency()));
    chunk_set_options(false, false);
    map_set(100, 1, 200, 0x0000FF); // game colour: red
    chunk_queue_blocks();
    // Chunk (6, 12), and (6, 13) whose sunlight the block may shade.
    ChunkResult r = chunk_result_channel().receive();
    ChunkResult other = chunk_result_channel().receive();
    // Two workers may finish in either order, so the results are sorted by chunk before checking.
    if (r.chunk != &chunks[12][6]) std::swap(r, other);
    EXPECT_EQ(r.chunk, &chunks[12][6]);
    EXPECT_EQ(other.chunk, &chunks[13][6]);
    EXPECT_EQ(other.tess.quad_count, 256);
    // The floor's top is at height 1 and the block stands on it, so the highest top is 2.
    EXPECT_EQ(r.max_height, 2);
    // 256 floor tops, the new block's 5 faces (its bottom rests on the floor) minus the
    // floor top it covers; its top is red.
    EXPECT_EQ(r.tess.quad_count, 256 - 1 + 5);
    // Only the top face keeps the full 255; side faces are darkened by their shade, so they don't
    // count.
    int red = 0;
    for (int q = 0; q < r.tess.quad_count; q++)
        red += r.tess.colours[16 * q] == 255 && r.tess.colours[16 * q + 1] == 0;
    EXPECT_EQ(red, 1);
    chunk_result_free(&r);
    chunk_result_free(&other);
    world_seams_reset();
    chunk_shutdown();
}

// Copies taken on a worker while the main thread edits: bits and entries are copied under
// one read lock, so every copied entry is on a copied solid cell.
TEST(ChunkPool, CopiesOnAWorkerWhileTheMapChanges) {
    map_init();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, taken{0};
    std::thread reader([&] {
        auto input = std::make_unique<ChunkInput>();
        while (!done) {
            chunk_map_source(2, 2, input.get());
            for (const MeshEntry& e : input->entries) {
                // The key packs y from bit 20, x in bits 8 to 19 and the depth in the low 8 bits.
                // Chunk (2, 2) starts at 32, which is subtracted to get positions within the
                // chunk.
                int x = int(e.key >> 8 & 0xFFF), y = int(e.key >> 20), z = int(e.key & 0xFF);
                if (!chunk_input_solid(*input, x - 32, y - 32, z)) torn++;
            }
            taken++;
        }
    });
    for (int i = 0; i < 300; i++) {
        for (int y = 24; y < 34; y++) map_set(40, y, 40, 0x00FF00 + uint32_t(i));
        for (int y = 24; y < 34; y++) map_set(40, y, 40, MAP_REMOVE);
    }
    while (taken < 5) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_FALSE(map_is_solid(40, 30, 40));
}
