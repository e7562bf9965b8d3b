/*
 * Checks the world map through its game-side calls, where y is height and red is the low colour
 * byte, against the store below, where depth is 63 - y and red is the high byte. Most cases build
 * shapes with box and map_set, then read back cells, update counts and what the world_seams
 * callbacks recorded. Collapse cases call the search directly on the test thread, so their results
 * don't depend on a worker's timing. Callbacks are expected after map_lock is released, because
 * the helpers here take that lock themselves.
 */
#include "map_fixture.h"

#include "world/mapgen.h"
#include "world/open_air.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <shared_mutex>

TEST_F(MapTest, GameCellsAndColoursMapToTheStore) {
    map_set(10, 20, 300, 0x00332211); // game form: red 0x11
    EXPECT_TRUE(vxl_is_solid(map_vxl(), 10, 300, 63 - 20));
    EXPECT_EQ(vxl_get_color(map_vxl(), 10, 300, 43), 0x112233u) << "store form";
    EXPECT_EQ(map_get(10, 20, 300), 0x332211u);
    EXPECT_TRUE(map_is_solid(10, 20, 300));
    // Lookups wrap sideways, so 522 reads column 10 and -212 reads 300; height doesn't wrap but
    // counts as air above and solid below.
    EXPECT_TRUE(map_is_solid(10 + 512, 20, 300 - 512)) << "x and z wrap";
    EXPECT_FALSE(map_is_solid(10, 64, 300)) << "above the map";
    EXPECT_TRUE(map_is_solid(10, -1, 300)) << "below the map";
    EXPECT_TRUE(map_is_solid(10, 0, 300)) << "the bottom layer";
    EXPECT_TRUE(map_is_air(10, 21, 300));
    EXPECT_EQ(block_updates, 1);

    map_set(10, 20, 300, MAP_REMOVE);
    EXPECT_FALSE(map_is_solid(10, 20, 300));
    EXPECT_EQ(map_get(10, 20, 300), 0u);
    map_set(10, 0, 300, MAP_REMOVE);
    EXPECT_TRUE(map_is_solid(10, 0, 300)) << "the bottom layer stays";
}

// Edits don't wrap as lookups do: x = 512 must be dropped, not land in column 0. The INT32
// extremes catch a range check whose own arithmetic overflows, such as 63 - y.
TEST_F(MapTest, EditsOutsideTheMapChangeNothingAndMarkNothing) {
    for (auto [x, y, z] : {std::array{-1, 10, 10},
                           {512, 10, 10},
                           {10, 64, 10},
                           {10, -1, 10},
                           {10, 10, 512},
                           {10, 10, -1},
                           {INT32_MIN, INT32_MAX, 0},
                           {0, INT32_MIN, 0}}) {
        map_set(x, y, z, 0x123456);
        map_set(x, y, z, MAP_REMOVE);
        map_update_physics(x, y, z);
        EXPECT_EQ(map_get(x, y, z), 0u);
    }
    EXPECT_EQ(block_updates, 0);
    EXPECT_EQ(collapse_pending(), 0u);
}

// A listener that reads the map takes the lock itself, so calling it with the lock still held
// would deadlock.
TEST_F(MapTest, ListenerRunsAfterTheLockIsReleased) {
    static bool could_lock;
    could_lock = false;
    world_seams.block_changed = [](int x, int y, int z) {
        could_lock = map_lock.try_lock();
        if (could_lock) map_lock.unlock();
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 6);
        EXPECT_EQ(z, 7);
    };
    map_set(5, 6, 7, 1);
    EXPECT_TRUE(could_lock);
}

TEST_F(MapTest, ReplaceAndSaveGoThroughTheLock) {
    std::vector<uint8_t> bytes;
    vxl_encode(map_vxl(), bytes);
    map_set(1, 30, 1, 0xFF);
    // The bytes were encoded before the edit, so loading them must take the block at (1, 30, 1)
    // away again.
    EXPECT_EQ(map_replace(bytes.data(), bytes.size()), 1);
    EXPECT_FALSE(map_is_solid(1, 30, 1));
    EXPECT_EQ(map_replace(bytes.data(), 5), 0) << "truncated";
    std::string path = ::testing::TempDir() + "cw_map_save.vxl";
    EXPECT_GT(map_save(path.c_str()), 0u);
    std::remove(path.c_str());
}

namespace {

// A set, because one change may report the same chunk repeatedly and in no promised order.
std::set<std::pair<int, int>> g_opened;
bool g_opened_unlocked = true;

void record_opened(int cx, int cz) {
    g_opened.insert({cx, cz});
    bool could_lock = map_lock.try_lock();
    if (could_lock) map_lock.unlock();
    // One call made under the lock turns this false until a test resets it, so a later good call
    // can't hide it.
    g_opened_unlocked = g_opened_unlocked && could_lock;
}

// Takes game coordinates and swaps them into the store's order: x, then z, then depth 63 - y. It
// locks map_lock, so the caller must not hold it.
bool open_game(int x, int y, int z) {
    std::shared_lock lock(map_lock);
    return open_air_is_open(*map_open_air(), x, z, 63 - y);
}

} // namespace

// A room across the chunk border x = 16, sealed by building it, then broken into.
TEST_F(MapTest, BreakingIntoASealedRoomOpensItAndMarksTheChunksFacingIt) {
    g_opened.clear();
    g_opened_unlocked = true;
    world_seams.air_opened = record_opened;
    // The box is filled solid before it is hollowed, so the cells dug out never touch outside air.
    // The walls are one cell thick: x 13 and 18, y 4 and 8, z 19 and 23.
    box(13, 4, 19, 18, 8, 23);
    for (int y = 5; y <= 7; y++)
        for (int z = 20; z <= 22; z++)
            for (int x = 14; x <= 17; x++) map_set(x, y, z, MAP_REMOVE);
    EXPECT_FALSE(open_game(15, 6, 21)) << "dug out inside the sealed box";
    EXPECT_TRUE(g_opened.empty());

    // This wall cell has outside air at x = 12 and the room at x = 14, so removing it joins the
    // two.
    map_set(13, 6, 21, MAP_REMOVE);
    EXPECT_TRUE(open_game(15, 6, 21));
    EXPECT_TRUE(open_game(17, 7, 22));
    // The opened columns x 13..17, z 20..22 and their neighbours' chunks.
    EXPECT_EQ(g_opened, (std::set<std::pair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_TRUE(g_opened_unlocked) << "the seam runs after the lock is released";

    // Closing the hole leaves the room open; opening it from inside reports nothing new.
    g_opened.clear();
    map_set(13, 6, 21, 0x445566);
    EXPECT_TRUE(open_game(15, 6, 21));
    map_keep_open(15, 6, 21);
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(MapTest, KeepOpenOpensTheAirAPlayerIsSealedIn) {
    g_opened.clear();
    world_seams.air_opened = record_opened;
    // A room built round a cell in the air: it was open when it was closed.
    box(100, 10, 200, 104, 14, 204);
    for (int y = 11; y <= 13; y++)
        for (int z = 201; z <= 203; z++)
            for (int x = 101; x <= 103; x++) map_set(x, y, z, MAP_REMOVE);
    EXPECT_FALSE(open_game(102, 12, 202)) << "emptied inside the sealed box";
    // The walls stay whole: opening starts at the given cell and spreads through the air joined to
    // it, as far as the corner checked next.
    map_keep_open(102, 12, 202);
    EXPECT_TRUE(open_game(101, 11, 201));
    // The room and its neighbours span x 100..104 and z 200..204, which all lie in chunk (6, 12).
    EXPECT_EQ(g_opened, (std::set<std::pair<int, int>>{{6, 12}}));
    g_opened.clear();
    map_keep_open(102, 12, 202); // already open
    map_keep_open(100, 10, 200); // solid
    map_keep_open(-5, 10, 200);  // outside
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(MapTest, NewMapsGetTheirOpenAir) {
    EXPECT_TRUE(open_game(7, 1, 7)) << "the empty map is all open above its bottom";
    std::vector<uint8_t> bytes = mapgen_generate(7);
    // Replacing the map must also rebuild the open-air bits, or they would still describe the
    // empty map.
    ASSERT_EQ(map_replace(bytes.data(), bytes.size()), 1);
    EXPECT_TRUE(open_air_valid(*map_open_air()));
    EXPECT_TRUE(open_game(7, 63, 7));
    EXPECT_FALSE(open_game(7, 0, 7)) << "the bottom layer is solid";
}

TEST(CollapseHeap, PopsLowestHeightFirst) {
    CollapseHeap heap;
    // Heights 2, 5 and 17 occur twice. Ties may pop in either order, hence the <= below, while the
    // differing x keeps every key unique.
    const int heights[] = {30, 5, 17, 5, 2, 63, 9, 2, 40, 11, 0, 17};
    std::vector<uint32_t> pushed;
    for (int i = 0; i < int(std::size(heights)); i++) {
        uint32_t key = map_key(i, heights[i], 100 + i);
        pushed.push_back(key);
        collapse_heap_push(&heap, key);
    }
    std::vector<uint32_t> popped;
    while (!heap.keys.empty()) popped.push_back(collapse_heap_pop(&heap));
    ASSERT_EQ(popped.size(), pushed.size());
    for (size_t i = 1; i < popped.size(); i++)
        EXPECT_LE(map_key_y(popped[i - 1]), map_key_y(popped[i]));
    // Sorting both lists compares them whatever the tie order, and shows that no key was lost or
    // returned twice.
    std::sort(pushed.begin(), pushed.end());
    std::sort(popped.begin(), popped.end());
    EXPECT_EQ(popped, pushed);
}

TEST_F(MapTest, PillarOnTheGroundIsNeverReported) {
    box(50, 1, 50, 50, 63, 50);
    FallingBlocks g;
    for (int y = 1; y <= 63; y++) EXPECT_FALSE(collapse_process(50, y, 50, &g)) << y;
    // A reported group is taken out of the map, so the pillar still standing confirms that no call
    // removed part of it.
    for (int y = 1; y <= 63; y++) ASSERT_TRUE(map_is_solid(50, y, 50));
    // Heights 0 and 1 are ground: such requests are ignored at once.
    box(60, 1, 60, 60, 1, 60);
    EXPECT_FALSE(collapse_process(60, 1, 60, &g));
    EXPECT_FALSE(collapse_process(60, 0, 60, &g));
    EXPECT_FALSE(collapse_process(70, 30, 70, &g)) << "empty cell";
}

TEST_F(MapTest, GroundedCheckDescendsInsteadOfFlooding) {
    // A wide slab on one pillar: started next to the pillar, the search goes down at once.
    box(100, 30, 100, 199, 30, 199);
    box(100, 1, 100, 100, 29, 100);
    CollapseTable visited(256);
    EXPECT_TRUE(collapse_search(100, 30, 100, &visited));
    // The ground is some 29 steps below. A breadth-first flood would take in over 400 slab cells
    // before getting that far, while going down first visits little beyond the pillar.
    EXPECT_LT(visited.size(), 100u) << "of 10 000 slab cells";
}

TEST_F(MapTest, SearchDoesNotWrapAcrossTheMapEdge) {
    // A cube at x = 0..1 beside a grounded pillar at x = 511.
    box(0, 20, 50, 1, 21, 51);
    box(511, 1, 50, 511, 21, 51);
    EXPECT_TRUE(vxl_is_solid(map_vxl(), -1, 50, 63 - 20)) << "the store itself wraps";
    FallingBlocks g;
    // If the search wrapped, x = 0 would touch the grounded pillar at x = 511 and the cube would
    // stay. It must therefore check the edges itself, as the store's lookup doesn't stop there.
    ASSERT_TRUE(collapse_process(0, 20, 50, &g));
    EXPECT_EQ(g.count, 8);
    EXPECT_FALSE(map_is_solid(0, 20, 50));
    EXPECT_TRUE(map_is_solid(511, 20, 50));
}

TEST_F(MapTest, FloatingGroupBecomesDebrisWithItsFaces) {
    box(10, 10, 10, 12, 12, 12, 0x0000FF);
    map_set(11, 11, 11, 0x00FF00);
    FallingBlocks g;
    ASSERT_TRUE(collapse_process(11, 12, 11, &g));
    EXPECT_EQ(g.count, 27);
    // Cells 10..12 fill the space from 10 to 13, so the middle is 11.5.
    EXPECT_FLOAT_EQ(g.centre.x, 11.5f);
    EXPECT_FLOAT_EQ(g.centre.y, 11.5f);
    EXPECT_FLOAT_EQ(g.centre.z, 11.5f);
    EXPECT_EQ(g.position, g.centre);
    EXPECT_EQ(*g.blocks->get(map_key(10, 10, 10)), 0x0000FFu);
    EXPECT_EQ(*g.blocks->get(map_key(11, 11, 11)), color_store_to_game(VXL_DEFAULT_COLOR))
        << "the enclosed centre kept no colour";
    ASSERT_TRUE(g.mesh);
    // A 3 x 3 x 3 cube shows 6 sides of 9 faces; those between two of its cells are left out.
    EXPECT_EQ(g.mesh->size(), 54u) << "only the outer faces";
    int per_face[6] = {};
    for (const DebrisFace& f : *g.mesh) {
        per_face[f.face]++;
        EXPECT_EQ(f.a, 0xCC);
    }
    for (int f = 0; f < 6; f++) EXPECT_EQ(per_face[f], 9);
    // Shading: red 0xFF; below x 0.5, above x 1.0, x - 1 x 0.9.
    auto shade = [&](int face) {
        return std::find_if(g.mesh->begin(), g.mesh->end(),
                            [face](const DebrisFace& f) { return f.face == face; })
            ->r;
    };
    // Results are cut to whole numbers: 255 x 0.5 = 127.5 gives 127, and 255 x 0.9 = 229.5 gives
    // 229.
    EXPECT_EQ(shade(2), 127);
    EXPECT_EQ(shade(3), 255);
    EXPECT_EQ(shade(0), 229);
    EXPECT_EQ(shade(1), 204);
    EXPECT_EQ(shade(4), 178);
    EXPECT_EQ(shade(5), 153);
    for (int y = 10; y <= 12; y++) EXPECT_FALSE(map_is_solid(10, y, 10));
}

TEST_F(MapTest, DamageOverlayShowsRecentSolidCellsAndTheStepDropsTheRest) {
    map_set(5, 10, 5, 0xFF);
    map_set(6, 10, 5, 0xFF);
    map_damage().put(map_key(5, 10, 5), BlockDamage{50, 100.0f, -1e30f});
    map_damage().put(map_key(6, 10, 5), BlockDamage{100, 85.0f, -1e30f}); // 15 s old
    map_damage().put(map_key(7, 10, 5), BlockDamage{20, 100.0f, -1e30f}); // empty cell
    struct Seen {
        int x, y, z, alpha;
    };
    std::vector<Seen> seen;
    // At time 101 the first entry is 1 s old and the second 16 s. The third is recent too, but its
    // cell is empty, so only the first is drawn.
    map_damage_fill(
        101.0f,
        [](void* user, int x, int y, int z, int alpha) {
            static_cast<std::vector<Seen>*>(user)->push_back({x, y, z, alpha});
        },
        &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].x, 5);
    EXPECT_EQ(seen[0].alpha, 95);
    EXPECT_EQ(map_damage().size(), 3u) << "drawing drops nothing";
    map_damage_expire(101.0f);
    // Both the aged entry and the one on an empty cell go. The survivor is 11 s old at time 111
    // and goes then.
    EXPECT_EQ(map_damage().size(), 1u);
    map_damage_expire(111.0f);
    EXPECT_EQ(map_damage().size(), 0u) << "older than 10 s";
}
