#include "map_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

// The worker thread end to end: a removal under a floating cube reaches the main thread
// as one falling group.
TEST_F(MapTest, CubeLosingItsOnlySupportFallsAsOneGroup) {
    collapse_start();
    box(100, 1, 100, 100, 9, 100); // pillar on the ground
    box(99, 10, 99, 101, 12, 101); // 3 x 3 x 3 cube at heights 10..12
    block_updates = 0;
    map_set(100, 9, 100, MAP_REMOVE);
    map_update_physics(100, 9, 100);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (collapse_results().size() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    collapse_stop(); // also waits for the pillar's own check
    map_debris_accept();
    ASSERT_EQ(map_debris().size(), 1u);
    map_debris().foreach ([](FallingBlocks& g) {
        EXPECT_EQ(g.count, 27);
        EXPECT_FLOAT_EQ(g.centre.x, 100.5f);
        EXPECT_FLOAT_EQ(g.centre.y, 11.5f);
        EXPECT_FLOAT_EQ(g.centre.z, 100.5f);
        return false;
    });
    for (int y = 10; y <= 12; y++)
        for (int z = 99; z <= 101; z++)
            for (int x = 99; x <= 101; x++) EXPECT_FALSE(map_is_solid(x, y, z));
    for (int y = 1; y <= 8; y++) EXPECT_TRUE(map_is_solid(100, y, 100)) << "pillar stays";
    EXPECT_EQ(block_updates, 1 + 27);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], "wav/debris.wav");
}

// Edits on the main thread while the worker searches: both only go through the lock.
TEST_F(MapTest, WorkerAndMainThreadShareTheMap) {
    collapse_start();
    for (int i = 0; i < 40; i++) {
        int x = 20 + (i % 8) * 6, z = 20 + (i / 8) * 6;
        box(x, 1, z, x, 6, z);
        box(x - 1, 7, z - 1, x + 1, 8, z + 1);
        map_set(x, 6, z, MAP_REMOVE);
        map_update_physics(x, 6, z);
        map_set(x + 2, 3, z, 0x111111); // unrelated edits meanwhile
    }
    collapse_stop();
    map_debris_accept();
    EXPECT_EQ(map_debris().size(), 40u);
}

// Leaving the program with the worker still running must not abort it.
TEST(CollapseWorker, ProgramEndsWithTheWorkerRunning) {
    EXPECT_EXIT(
        {
            collapse_start();
            collapse_request(5, 30, 5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
