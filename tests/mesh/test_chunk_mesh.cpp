#include "mesh/chunk.h"
#include "mesh/chunk_mesh.h"
#include "mesh_fixture.h"
#include "world/mapgen.h"
#include "world/open_air.h"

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

namespace {

// A full store from a solid rule, with its open-air bits, meshed through the game's copy.
struct StoreFixture {
    VxlMap map{};
    OpenAir air;
    explicit StoreFixture(const std::function<bool(int, int, int)>& solid) {
        std::vector<uint32_t> bits(vxl_word_count(512, 512, 64), 0);
        for (int y = 0; y < 64; y++) // the rules only cut into the first chunks
            for (int x = 0; x < 64; x++)
                for (int z = 0; z < 64; z++)
                    if (solid(x, y, z)) {
                        size_t i = size_t(z) + 64 * (size_t(x) + 512 * size_t(y));
                        bits[i / 32] |= 1u << (i % 32);
                    }
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++)
                if (x >= 64 || y >= 64)
                    for (int z = 30; z < 64; z++) {
                        size_t i = size_t(z) + 64 * (size_t(x) + 512 * size_t(y));
                        bits[i / 32] |= 1u << (i % 32);
                    }
        vxl_create_from_solid(
            &map, 512, 512, 64, bits, [](void*, int, int, int) { return 0x808080u; }, nullptr);
        open_air_build(&air, &map);
    }
    ~StoreFixture() { vxl_free(&map); }
    std::unique_ptr<ChunkInput> input(int cx, int cy, bool open_air) const {
        auto in = std::make_unique<ChunkInput>();
        chunk_input_from_map(&map, open_air ? &air : nullptr, cx, cy, in.get());
        return in;
    }
};

// Game-frame unit faces of the blocks around store cell (x, y, z) that face it.
int faces_toward(const Tesselator& t, int x, int y, int z) {
    const int h = 63 - z;
    const std::set<UnitFace> around = {{1, x - 1, h, y}, {0, x + 1, h, y}, {3, x, h - 1, y},
                                       {2, x, h + 1, y}, {5, x, h, y - 1}, {4, x, h, y + 1}};
    int n = 0;
    for (const UnitFace& f : unit_faces_of(t)) n += around.count(f);
    return n;
}

} // namespace

TEST(ChunkMesh, FacesTowardSealedAirAreLeftOut) {
    // Ground from z = 30; a sealed cell at (40, 50, 40) and one at (44, 50, 40) that a
    // shaft links to the sky. Both lie in chunk (2, 3).
    StoreFixture f([](int x, int y, int z) {
        bool sealed = x == 40 && y == 50 && z == 40, linked = x == 44 && y == 50 && z <= 40;
        return z >= 30 && !sealed && !linked;
    });
    for (bool greedy : {false, true}) {
        for (bool open_air : {true, false}) {
            auto in = f.input(2, 3, open_air);
            Mesh m;
            if (greedy)
                chunk_mesh_greedy(*in, &m.t);
            else
                chunk_mesh_simple(*in, false, &m.t);
            // Greedy meshes keep faces toward sealed air (they can crack open).
            int sealed = open_air && !greedy ? 0 : 6;
            EXPECT_EQ(faces_toward(m.t, 40, 50, 40), sealed) << greedy << open_air;
            EXPECT_EQ(faces_toward(m.t, 44, 50, 40), 5) << greedy << open_air; // not from above
        }
    }
}

TEST(ChunkMesh, QuadsComeByFaceAndLayerWithTheirBounds) {
    VxlMap map{};
    mapgen_build(&map, 7);
    OpenAir air;
    open_air_build(&air, &map);
    const int order[6] = {4, 5, 0, 1, 3, 2};
    for (auto [cx, cy] : {std::pair{7, 9}, {16, 16}, {31, 0}})
        for (bool greedy : {false, true}) {
            auto in = std::make_unique<ChunkInput>();
            chunk_input_from_map(&map, &air, cx, cy, in.get());
            Mesh m;
            ChunkRanges r;
            if (greedy)
                chunk_mesh_greedy(*in, &m.t, &r);
            else
                chunk_mesh_simple(*in, false, &m.t, &r);
            ASSERT_GT(m.t.quad_count, 100);
            // The faces' runs follow each other in emission order and cover the mesh.
            uint32_t at = 0;
            for (int face : order) {
                ASSERT_EQ(r.start[face][0], at) << face;
                for (int g = 0; g < CHUNK_FACE_LAYERS[face]; g++)
                    ASSERT_LE(r.start[face][g], r.start[face][g + 1]);
                at = r.start[face][CHUNK_FACE_LAYERS[face]];
            }
            ASSERT_EQ(at, (uint32_t)m.t.quad_count);
            // Each group's runs follow each other through it, one per non-empty block.
            for (int face = 0; face < 6; face++)
                for (int g = 0; g < CHUNK_FACE_LAYERS[face]; g++) {
                    uint32_t q = r.start[face][g];
                    for (int i = r.run_start[face][g]; i < r.run_start[face][g + 1]; i++) {
                        ASSERT_LT((size_t)i, r.runs.size());
                        ASSERT_EQ(r.runs[i].first, q);
                        ASSERT_GT(r.runs[i].count, 0u);
                        q += r.runs[i].count;
                    }
                    ASSERT_EQ(q, r.start[face][g + 1]) << face << "," << g;
                }
            const int x0 = cx * 16, z0 = cy * 16;
            for (int face = 0; face < 6; face++)
                for (int g = 0; g < CHUNK_FACE_LAYERS[face]; g++) {
                    const int layer =
                        chunk_face_positive(face) ? CHUNK_FACE_LAYERS[face] - 1 - g : g;
                    for (uint32_t q = r.start[face][g]; q < r.start[face][g + 1]; q++) {
                        size_t run = r.run_start[face][g];
                        while (r.runs[run].first + r.runs[run].count <= q) run++;
                        const uint8_t* b = r.runs[run].bounds;
                        const uint8_t* gb = r.bounds[face][g];
                        ASSERT_TRUE(b[0] >= gb[0] && b[1] <= gb[1] && b[2] >= gb[2] &&
                                    b[3] <= gb[3]);
                        const int16_t* v = (const int16_t*)m.t.vertices + 12 * q;
                        Tesselator one = m.t;
                        one.vertices = (void*)v;
                        one.quad_count = 1;
                        auto cells = unit_faces_of(one);
                        for (auto [f, x, h, z] : cells) {
                            ASSERT_EQ(f, face) << "quad " << q;
                            const int across[3][2] = {{z - z0, h}, {x - x0, z - z0}, {x - x0, h}};
                            const int own[3] = {x - x0, h, z - z0};
                            ASSERT_EQ(own[face >> 1], layer) << "quad " << q << " face " << face;
                            const int* a = across[face >> 1];
                            ASSERT_TRUE(a[0] >= b[0] && a[0] <= b[1] && a[1] >= b[2] &&
                                        a[1] <= b[3])
                                << "quad " << q << " outside its run's bounds";
                        }
                    }
                }
        }
    vxl_free(&map);
}

TEST(ChunkMesh, OccluderBoxesHoldOnlyOpaqueCells) {
    // Flat ground to height 34 with an open cave under one corner and a sealed pocket
    // under another: the sealed one does not break a box, the open one does.
    StoreFixture f([](int x, int y, int z) {
        bool cave = x < 4 && y < 4 && z >= 40 && z < 44;
        bool shaft = x == 1 && y == 1 && z < 44;
        bool sealed = x >= 12 && y >= 12 && z >= 40 && z < 44;
        return z >= 30 && !cave && !shaft && !sealed;
    });
    auto in = f.input(0, 0, true);
    ChunkOccluders o;
    chunk_occluders(*in, &o);
    // The shaft's column is opaque only below the cave, the others above it: no box.
    EXPECT_GE(o.bottom[0][0], o.top[0][0]);
    EXPECT_EQ(o.bottom[3][3], 0);
    EXPECT_EQ(o.top[3][3], 34) << "sealed air counts as opaque";
    EXPECT_EQ(o.bottom[1][2], 0);
    EXPECT_EQ(o.top[1][2], 34);

    // On the generated map, every cell of every box is solid or sealed.
    VxlMap map{};
    mapgen_build(&map, 7);
    OpenAir air;
    open_air_build(&air, &map);
    int boxes = 0;
    for (int cy = 0; cy < 32; cy += 3)
        for (int cx = 0; cx < 32; cx += 3) {
            chunk_input_from_map(&map, &air, cx, cy, in.get());
            chunk_occluders(*in, &o);
            for (int by = 0; by < CHUNK_OCCLUDERS; by++)
                for (int bx = 0; bx < CHUNK_OCCLUDERS; bx++) {
                    boxes += o.bottom[by][bx] < o.top[by][bx];
                    for (int h = o.bottom[by][bx]; h < o.top[by][bx]; h++)
                        for (int dy = 0; dy < CHUNK_OCCLUDER_SPAN; dy++)
                            for (int dx = 0; dx < CHUNK_OCCLUDER_SPAN; dx++) {
                                int x = cx * 16 + bx * CHUNK_OCCLUDER_SPAN + dx;
                                int y = cy * 16 + by * CHUNK_OCCLUDER_SPAN + dy;
                                ASSERT_FALSE(open_air_is_open(air, x, y, 63 - h))
                                    << x << "," << y << " height " << h;
                            }
                }
        }
    EXPECT_GT(boxes, 500);
    vxl_free(&map);
}
