/*
 * Steps groups of falling blocks through map_debris_update and checks contact, bounce, shattering
 * and the hooks these call. Groups are built straight from cell lists, with no matching blocks in
 * the map, so what they hit is the bottom layer. A step adds gravity to the velocity, then either
 * moves the group or, on contact, leaves it in place and reverses the fall; a bounce that comes
 * out too slow breaks the group into particles. The hooks are expected to run after the list lock
 * is given up.
 */
#include "map_fixture.h"

#include <glm/geometric.hpp>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>

namespace {

FallingBlocks group_of(std::initializer_list<std::array<int, 3>> cells) {
    auto table = std::make_shared<HashTable<uint32_t, uint32_t>>(256);
    for (auto [x, y, z] : cells) table->put(map_key(x, y, z), 0x102030);
    return debris_make(table);
}

// Returning false keeps a group in the list, so this can be called between updates. The count
// check makes the copy unambiguous: with no group the caller would get a default one.
FallingBlocks only_group() {
    FallingBlocks out;
    int n = 0;
    map_debris().foreach ([&](FallingBlocks& g) {
        out = g;
        n++;
        return false;
    });
    EXPECT_EQ(n, 1);
    return out;
}

} // namespace

TEST_F(MapTest, ContactBouncesWithReducedSpeedAndNewSpin) {
    FallingBlocks g = group_of({{200, 1, 200}});
    g.velocity = glm::vec3(0.4f, -1.0f, 0.2f);
    g.spin = 3;
    map_debris().add(g);
    const float dt = 1.0f / 32.0f;
    // The velocity becomes -1 - 1/32 = -1.03125 and 32 * dt is 1, so the centre would go from 1.5
    // to 0.469, inside layer 0. The bounce speed is then 1.03125 * 0.85 = 0.877.
    map_debris_update(dt); // the block moves into the bottom layer: a contact
    FallingBlocks after = only_group();
    EXPECT_FLOAT_EQ(after.velocity.x, 0.4f * 0.85f);
    EXPECT_FLOAT_EQ(after.velocity.y, (1.0f + dt) * 0.85f) << "reversed and reduced";
    EXPECT_FLOAT_EQ(after.velocity.z, 0.2f * 0.85f);
    EXPECT_EQ(after.spin, 0) << "(3 + 1) mod 4";
    EXPECT_EQ(after.position, g.position) << "no move on contact";
    EXPECT_FLOAT_EQ(after.rotation[0], -dt * 75.0f);
    EXPECT_FLOAT_EQ(after.rotation[1], -dt * 75.0f);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], "wav/bounce.wav");
    EXPECT_TRUE(particles.empty());

    map_debris_update(dt); // in the air again: falls and spins the other way on x
    after = only_group();
    EXPECT_EQ(after.spin, 0);
    EXPECT_NEAR(after.position.y, g.position.y + (after.velocity.y) * 32 * dt, 1e-5);
}

TEST_F(MapTest, BounceSoundsStartOnceTheDebrisListIsReleased) {
    // The sound system takes its own list's lock: a bounce sounded inside the debris walk
    // would hold two list locks at once.
    static int free_when_sounded;
    static std::vector<glm::vec3> where;
    // Kept past the hook: a thread still waiting for the lock is joined after the update.
    static std::vector<std::future<size_t>> others;
    free_when_sounded = 0;
    where.clear();
    world_seams.sound = [](const char*, glm::vec3 at) {
        where.push_back(at);
        // Another thread gets the list only when this one does not hold it.
        others.push_back(std::async(std::launch::async, [] { return map_debris().size(); }));
        // The wait has a limit so that a held lock shows up as a missing count after 10 seconds,
        // not as a deadlock.
        free_when_sounded +=
            others.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    FallingBlocks a = group_of({{200, 1, 200}}), b = group_of({{300, 1, 310}});
    a.velocity.y = b.velocity.y = -1.0f;
    map_debris().add(a);
    map_debris().add(b);
    map_debris_update(1.0f / 32.0f);
    // A std::async future waits for its thread when destroyed. Destroyed inside the hook, it would
    // hang if the update still held the lock.
    others.clear();
    ASSERT_EQ(where.size(), 2u);
    EXPECT_EQ(free_when_sounded, 2);
    EXPECT_EQ(where[0], a.position);
    EXPECT_EQ(where[1], b.position);
}

TEST_F(MapTest, ShatteredParticlesLeaveOnceTheDebrisListIsReleased) {
    // The particles have a list and a lock of their own.
    static int free_when_thrown;
    static std::vector<std::future<size_t>> others;
    free_when_thrown = 0;
    world_seams.debris_particle = [](const DebrisParticle& p) {
        particles.push_back(p);
        others.push_back(std::async(std::launch::async, [] { return map_debris().size(); }));
        free_when_thrown +=
            others.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    FallingBlocks g = group_of({{300, 1, 300}, {301, 1, 300}});
    // A slow group cannot cross from 1.5 into layer 0 in one step, so it starts with its block
    // centres already at 0.9.
    g.position.y = g.centre.y - 0.6f;
    g.velocity.y = -0.05f;
    map_debris().add(g);
    map_debris_update(1.0f / 32.0f);
    others.clear();
    ASSERT_EQ(particles.size(), 4u);
    EXPECT_EQ(free_when_thrown, 4);
}

TEST_F(MapTest, ShattersBelowTheThresholdWithTwoParticlesPerBlock) {
    struct Case {
        float vy;
        bool shatters;
    };
    const float dt = 1.0f / 32.0f;
    // With dt added and 0.85 applied, the three speeds become 0.069, 0.197 and 0.095 against the
    // threshold of 0.1.
    for (Case c : {Case{-0.05f, true}, Case{-0.2f, false}, Case{-0.08f, true}}) {
        SCOPED_TRACE(c.vy);
        // The second case leaves its group in the list; without a fresh set-up it would be counted
        // in the third.
        SetUp();
        FallingBlocks g = group_of({{300, 1, 300}, {301, 1, 300}, {300, 2, 300}});
        g.position.y = g.centre.y - 0.6f; // the lowest blocks' points at y = 0.9
        g.velocity.y = c.vy;
        map_debris().add(g);
        map_debris_update(dt);
        const float bounced = std::fabs((c.vy - dt) * 0.85f);
        ASSERT_EQ(bounced < 0.1f, c.shatters);
        EXPECT_EQ(map_debris().size(), c.shatters ? 0u : 1u);
        EXPECT_EQ(particles.size(), c.shatters ? 6u : 0u);
        EXPECT_EQ(released, c.shatters ? 1 : 0);
        for (const DebrisParticle& p : particles) {
            EXPECT_NEAR(glm::length(p.velocity), 2.5f, 1e-4);
            EXPECT_GE(p.size, 0.25f);
            EXPECT_LE(p.size, 0.4f);
            EXPECT_EQ(p.color, 0x102030u);
        }
    }
}

TEST_F(MapTest, DroppedGroupBouncesUntilItShatters) {
    FallingBlocks g = group_of({{100, 20, 100}, {101, 20, 100}, {100, 21, 100}, {101, 21, 101}});
    g.velocity = glm::vec3(0.1f, 0, 0);
    map_debris().add(g);
    int steps = 0, last_spin = g.spin, spin_changes = 0;
    size_t bounces = 0;
    while (map_debris().size() && steps < 20000) {
        map_debris_update(1.0f / 60.0f);
        steps++;
        if (sounds.size() != bounces) {
            bounces = sounds.size();
            map_debris().foreach ([&](FallingBlocks& now) {
                spin_changes += now.spin == (last_spin + 1) % 4;
                last_spin = now.spin;
                return false;
            });
        }
    }
    EXPECT_EQ(map_debris().size(), 0u) << "shattered within " << steps << " steps";
    EXPECT_GE(bounces, 2u);
    // The last contact sounds too but removes the group, so the walk above finds nothing and one
    // spin change fewer is counted.
    EXPECT_EQ(spin_changes, int(bounces) - 1) << "every kept bounce turns the spin";
    EXPECT_EQ(particles.size(), 8u);
}
