// Shared set-up for tests of the map module: a fresh empty map, no hooks, no debris.
#pragma once

#include "world/collapse.h"
#include "world/debris.h"
#include "world/map.h"
#include "world/seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

// The records are static so that hooks without captures can reach them. They outlive each test,
// which is why SetUp clears them.
struct MapTest : ::testing::Test {
    static inline std::atomic<int> block_updates{0};
    static inline std::vector<DebrisParticle> particles;
    static inline std::vector<std::string> sounds;
    static inline int released = 0;

    void SetUp() override {
        map_init();
        block_updates = 0;
        particles.clear();
        sounds.clear();
        released = 0;
        world_seams.block_changed = [](int, int, int) { block_updates++; };
        world_seams.debris_particle = [](const DebrisParticle& p) { particles.push_back(p); };
        world_seams.sound = [](const char* file, glm::vec3) { sounds.push_back(file); };
        world_seams.debris_release = [](FallingBlocks&) { released++; };
        map_debris().clear();
        // Takes out results an earlier test left in the queue, which would otherwise turn up here
        // as extra debris.
        while (collapse_results().try_receive()) {}
    }
    void TearDown() override {
        // The worker stops before the hooks and the debris list are reset, so it cannot run
        // against a half-cleared state.
        collapse_stop();
        world_seams_reset();
        map_debris().clear();
    }

    // Solid box of one colour, game coordinates, inclusive.
    static void box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color = 0x3366CC) {
        // Each cell passes through map_set, so block_updates counts it; a test counting later
        // edits zeroes it after building.
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++)
                for (int x = x0; x <= x1; x++) map_set(x, y, z, color);
    }
};
