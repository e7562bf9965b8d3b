#include "mesh/chunk_mesh.h"
#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace {

struct Mesh {
    Tesselator t;
    int max_height = 0;
    Mesh() { tesselator_create(&t, TESSELATOR_SHORT, false); }
    ~Mesh() { tesselator_free(&t); }
};

std::unique_ptr<ChunkInput> input_of(const TestMap& m, int cx, int cy) {
    auto in = std::make_unique<ChunkInput>();
    m.input(in.get(), cx, cy);
    return in;
}

struct FixtureCase {
    const char* what;
    int cx, cy;
    std::function<void(TestMap&)> build;
    int expect_quads; // −1: only compare with the face table
    int expect_max_height;
};

const std::vector<FixtureCase>& fixtures() {
    static const std::vector<FixtureCase> cases = {
        {"lone block", 2, 3, [](TestMap& m) { m.set(40, 50, 30); }, 6, 34},
        {"3 x 3 x 3 cube", 2, 3,
         [](TestMap& m) {
             for (int x = 37; x < 40; x++)
                 for (int y = 50; y < 53; y++)
                     for (int z = 20; z < 23; z++) m.set(x, y, z, 0x102030 * (x - 36));
         },
         54, 44},
        {"block at the top layer", 0, 0, [](TestMap& m) { m.set(5, 5, 0); }, 6, 64},
        {"top layer under a full row: top face all the same", 0, 0,
         [](TestMap& m) {
             for (int x = 0; x < 3; x++) m.set(x + 4, 4, 0);
         },
         14, 64},
        {"block on the bottom layer", 1, 1, [](TestMap& m) { m.set(20, 20, 63); }, 5, 1},
        {"bottom layer floor", 1, 1,
         [](TestMap& m) {
             for (int y = 0; y < 512; y++)
                 for (int x = 0; x < 512; x++) m.set(x, y, 63, 0x674028);
         },
         256, 1},
        {"blocks across a chunk border", 0, 0,
         [](TestMap& m) {
             m.set(15, 8, 30);
             m.set(16, 8, 30);
         },
         5, 34},
        {"neighbour chunk of the same pair", 1, 0,
         [](TestMap& m) {
             m.set(15, 8, 30);
             m.set(16, 8, 30);
         },
         5, 34},
        {"map edge wraps along x", 0, 0,
         [](TestMap& m) {
             m.set(0, 9, 30);
             m.set(511, 9, 30);
         },
         5, 34},
        {"map edge wraps along y", 31, 31,
         [](TestMap& m) {
             m.set(500, 511, 30);
             m.set(500, 0, 30);
         },
         5, 34},
        {"corner of the map", 31, 31,
         [](TestMap& m) {
             m.set(511, 511, 10);
             m.set(0, 511, 10);
             m.set(511, 0, 10);
         },
         4, 54},
        {"empty chunk", 5, 5, [](TestMap&) {}, 0, 1},
    };
    return cases;
}

} // namespace

TEST(ChunkMesh, SimpleMeshingEmitsExactlyTheFaceTablesFaces) {
    for (const FixtureCase& c : fixtures()) {
        TestMap m;
        c.build(m);
        auto in = input_of(m, c.cx, c.cy);
        Mesh mesh;
        int max_height = chunk_mesh_simple(*in, false, &mesh.t);
        auto expected = expected_quads(m, c.cx, c.cy);
        EXPECT_EQ(quads_of(mesh.t), expected) << c.what;
        if (c.expect_quads >= 0) {
            EXPECT_EQ(mesh.t.quad_count, c.expect_quads) << c.what;
        }
        EXPECT_EQ(max_height, c.expect_max_height) << c.what;
    }
}

TEST(ChunkMesh, GreedyCoversTheSameFacesOnceEach) {
    for (const FixtureCase& c : fixtures()) {
        TestMap m;
        c.build(m);
        auto in = input_of(m, c.cx, c.cy);
        Mesh simple, greedy;
        chunk_mesh_simple(*in, false, &simple.t);
        int max_height = chunk_mesh_greedy(*in, &greedy.t);
        auto want = unit_faces_of(simple.t);
        auto got = unit_faces_of(greedy.t);
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(std::set<UnitFace>(got.begin(), got.end()).size(), got.size()) << c.what;
        EXPECT_EQ(max_height, c.expect_max_height) << c.what;
    }
}

// Rolling noisy terrain with caves and overhangs, several colours.
void noisy_terrain(TestMap& m, unsigned seed, int colours) {
    std::mt19937 rng(seed);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 512; x++) {
            int top = 30 + (int)(8 * std::sin(x * 0.2) + 6 * std::cos(y * 0.3)) + (int)(rng() % 3);
            for (int z = top; z < 64; z++)
                if (z == 63 || rng() % 7) m.set(x, y, z, 0x203040 * (1 + rng() % colours));
        }
    for (int y = 448; y < 512; y++)
        for (int x = 0; x < 512; x++) m.set(x, y, 40 + (x / 7) % 5, 0x405060);
}

TEST(ChunkMesh, GreedyMatchesSimpleOnTerrainAndMergesFlatAreas) {
    TestMap m;
    noisy_terrain(m, 7, 3);
    for (auto [cx, cy] : {std::pair{0, 0}, {1, 2}, {31, 0}, {0, 31}, {31, 31}, {5, 29}}) {
        auto in = input_of(m, cx, cy);
        Mesh simple, greedy;
        chunk_mesh_simple(*in, true, &simple.t);
        chunk_mesh_greedy(*in, &greedy.t);
        EXPECT_EQ(unit_faces_of(greedy.t), unit_faces_of(simple.t)) << cx << "," << cy;
        EXPECT_LT(greedy.t.quad_count, simple.t.quad_count) << cx << "," << cy;
        EXPECT_EQ(quads_of(simple.t), expected_quads(m, cx, cy)) << cx << "," << cy;
    }

    // A flat single-coloured floor: one top quad, one side quad per chunk side.
    TestMap flat;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 50; z < 64; z++) flat.set(x, y, z, 0x336699);
    auto in = input_of(flat, 3, 3);
    Mesh greedy;
    chunk_mesh_greedy(*in, &greedy.t);
    ASSERT_EQ(greedy.t.quad_count, 1);
    const int16_t* v = (const int16_t*)greedy.t.vertices;
    int16_t expect[12] = {48, 14, 48, 48, 14, 64, 64, 14, 64, 64, 14, 48};
    for (int i = 0; i < 12; i++) EXPECT_EQ(v[i], expect[i]) << i;
    // Greedy shades by face only: the top keeps the full colour (game form).
    EXPECT_EQ(vertex_colour(greedy.t, 0, 0), 0xFF996633u);
}

TEST(ChunkMesh, SimpleFaceColoursUseShadeAndSunlight) {
    TestMap m;
    m.set(40, 50, 30, 0xC86432); // red 200, green 100, blue 50
    auto in = input_of(m, 2, 3);
    Mesh mesh;
    chunk_mesh_simple(*in, false, &mesh.t);
    ASSERT_EQ(mesh.t.quad_count, 6);
    // Emission order −z, +z, −x, +x, top, bottom with shades .875, .625, .75, .75, 1, .5.
    const float shades[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
    for (int q = 0; q < 6; q++) {
        uint32_t want = (uint32_t)(int)(200 * shades[q]) | (uint32_t)(int)(100 * shades[q]) << 8 |
                        (uint32_t)(int)(50 * shades[q]) << 16 | 0xFF000000u;
        for (int v = 0; v < 4; v++) EXPECT_EQ(vertex_colour(mesh.t, q, v), want) << q;
    }

    // Sunlight: a solid cell at (x, y − k, z − k) takes 20 − 2k off 127.
    struct Case {
        std::vector<int> shadowing; // the k of each shadowing cell
        int sun;
    } cases[] = {{{1}, 109}, {{2, 9}, 109}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 37}, {{}, 127}};
    for (const Case& c : cases) {
        TestMap s;
        s.set(40, 50, 30, 0xC86432);
        for (int k : c.shadowing) s.set(40, 50 - k, 30 - k);
        auto sin = input_of(s, 2, 3);
        Mesh sm;
        chunk_mesh_simple(*sin, false, &sm.t);
        float light = c.sun / 127.0f;
        int r = (int)(light * 200), g = (int)(light * 100), b = (int)(light * 50);
        uint32_t want = (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFF000000u;
        int16_t top[12];
        tesselator_box_face<int16_t>(3, 40, 33, 50, 1, 1, 1, top);
        int found = 0;
        for (int q = 0; q < sm.t.quad_count; q++) {
            const int16_t* v = (const int16_t*)sm.t.vertices + 12 * q;
            if (!std::equal(v, v + 12, top)) continue;
            found++;
            EXPECT_EQ(vertex_colour(sm.t, q, 0), want) << c.sun;
        }
        EXPECT_EQ(found, 1);
    }
}

namespace {

// The AO factor of each corner of the quad covering the given unit face, keyed by the
// corner's game position.
std::map<std::array<int, 3>, float> ao_of(const TestMap& m, int cx, int cy, int face, int x, int h,
                                          int z, uint32_t base) {
    auto in = input_of(m, cx, cy);
    Mesh mesh;
    chunk_mesh_simple(*in, true, &mesh.t);
    std::array<int16_t, 12> want;
    tesselator_box_face<int16_t>(face, (int16_t)x, (int16_t)h, (int16_t)z, 1, 1, 1, want.data());
    std::map<std::array<int, 3>, float> out;
    for (int q = 0; q < mesh.t.quad_count; q++) {
        const int16_t* v = (const int16_t*)mesh.t.vertices + 12 * q;
        if (!std::equal(v, v + 12, want.begin())) continue;
        for (int c = 0; c < 4; c++) {
            float red = (float)(vertex_colour(mesh.t, q, c) & 0xFF);
            out[{v[3 * c], v[3 * c + 1], v[3 * c + 2]}] = red / (float)base;
        }
    }
    return out;
}

} // namespace

TEST(ChunkMesh, AmbientOcclusionOnKnownCorners) {
    // A floor cell P at store (10, 10, 40) with walls on two sides one layer above it:
    // (9, 10, 39) at −x and (10, 11, 39) at +y. Its top face lies at height 24.
    TestMap m;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) m.set(x, y, 40, 0xC80000);
    m.set(9, 10, 39, 0xC80000);
    m.set(10, 11, 39, 0xC80000);
    m.set(21, 21, 39, 0xC80000); // diagonal only, for cell (20, 20, 40)
    auto top = ao_of(m, 0, 0, 3, 10, 23, 10, 200);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_NEAR(top[(std::array<int, 3>{10, 24, 11})], 0.25f, 0.01); // both edge cells solid
    EXPECT_NEAR(top[(std::array<int, 3>{10, 24, 10})], 0.75f, 0.01); // −x wall only
    EXPECT_NEAR(top[(std::array<int, 3>{11, 24, 11})], 0.75f, 0.01); // +y wall only
    EXPECT_NEAR(top[(std::array<int, 3>{11, 24, 10})], 1.0f, 0.01);
    auto diag = ao_of(m, 1, 1, 3, 20, 23, 20, 200);
    ASSERT_EQ(diag.size(), 4u);
    EXPECT_NEAR(diag[(std::array<int, 3>{21, 24, 21})], 0.75f, 0.01); // corner cell only
    EXPECT_NEAR(diag[(std::array<int, 3>{20, 24, 20})], 1.0f, 0.01);

    // A lone block on the bottom layer's cell row: its −x side's lower corners see the
    // cells below the map (solid), the upper ones open air.
    TestMap b;
    b.set(40, 40, 63, 0xC80000);
    auto side = ao_of(b, 2, 2, 0, 40, 0, 40, (int)(200 * 0.75f));
    ASSERT_EQ(side.size(), 4u);
    EXPECT_NEAR(side[(std::array<int, 3>{40, 0, 40})], 0.5f, 0.01);
    EXPECT_NEAR(side[(std::array<int, 3>{40, 0, 41})], 0.5f, 0.01);
    EXPECT_NEAR(side[(std::array<int, 3>{40, 1, 40})], 1.0f, 0.01);
    // And a block at the top layer sees open sky above the map.
    TestMap t;
    t.set(40, 40, 0, 0xC80000);
    t.set(39, 40, 1, 0xC80000); // below-left of the −x face
    auto high = ao_of(t, 2, 2, 0, 40, 63, 40, (int)(200 * 0.75f));
    EXPECT_NEAR(high[(std::array<int, 3>{40, 64, 40})], 1.0f, 0.01);
    EXPECT_NEAR(high[(std::array<int, 3>{40, 63, 40})], 0.75f, 0.01);
}

TEST(ChunkMesh, OverviewShowsTopColoursAndGridLines) {
    TestMap m;
    for (int y = 48; y < 80; y++)
        for (int x = 48; x < 80; x++) {
            m.set(x, y, 40, 0x112233);
            m.set(x, y, 41, 0x445566);
        }
    uint32_t px[256];
    auto in = input_of(m, 4, 4); // columns 64..79: grid lines at x = 64 and y = 64
    chunk_overview_pixels(*in, px);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[5], 0xFFFFFFFFu);      // y = 64 row
    EXPECT_EQ(px[16 * 5], 0xFFFFFFFFu); // x = 64 column
    EXPECT_EQ(px[1 + 16], 0xFF332211u); // topmost colour, game form, opaque
    auto in2 = input_of(m, 5, 5);       // 80..95: nothing there
    chunk_overview_pixels(*in2, px);
    EXPECT_EQ(px[17], 0u);
}

TEST(ChunkMesh, RejectsInputItCannotMeshSafely) {
    std::vector<uint32_t> solid(512 * 512 * 32 / 32, 0xFFFFFFFF);
    MeshEntry e[2] = {{TestMap::key(1, 1, 3), 0xFF}, {TestMap::key(200, 1, 3), 0xFF}};
    auto in = std::make_unique<ChunkInput>();
    chunk_input_gather(in.get(), solid.data(), 512, 512, 32, e, 2, 0, 0); // depth 32
    EXPECT_FALSE(in->valid);
    Mesh mesh;
    EXPECT_EQ(chunk_mesh_simple(*in, true, &mesh.t), 1);
    EXPECT_EQ(mesh.t.quad_count, 0);
    std::vector<uint32_t> full(512 * 512 * 64 / 32, 0);
    chunk_input_gather(in.get(), full.data(), 512, 512, 64, e, 2, 0, 0);
    ASSERT_TRUE(in->valid);
    EXPECT_EQ(in->entries.size(), 1u); // the entry outside the chunk is dropped
    chunk_input_gather(in.get(), full.data(), 512, 512, 64, e, 2, 32, 0); // chunk off the map
    EXPECT_FALSE(in->valid);
}
