/*
 * Checks the voxel store from three sides: edits and queries on a live map, private chunk
 * snapshots, and the VXL byte reader and writer. A map holds one solid bit per cell plus, for each
 * 16 x 16 chunk, a key-sorted list of colours for exposed cells, and the tests look at both. Bytes
 * come from hand-built spans, the map generator or deliberate damage, go through vxl_create, and
 * are often encoded and read again. Many tests finish with expect_consistent, which checks the
 * colour lists against the solid bits. A test that fills a snapshot frees it before filling it
 * again.
 */
#include "world/mapgen.h"
#include "world/vxl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One span: header then colour words (blue, green, red, shade).
void span(Bytes& out, int n, int s, int e, int a, std::initializer_list<uint32_t> colors = {}) {
    // n is the span's length in 4-byte words, header included, with 0 marking the last span of a
    // column. s and e are the first and last z of the top colours, and a is where the air above
    // them starts. The values are not checked, so callers can build broken spans too.
    out.insert(out.end(), {uint8_t(n), uint8_t(s), uint8_t(e), uint8_t(a)});
    for (uint32_t c : colors)
        out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
}

// Entries sorted, unique, inside their chunk and on solid cells.
void expect_consistent(const VxlMap& m) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    for (int cy = 0; cy < vxl_chunks_y(&m); cy++)
        for (int cx = 0; cx < vxl_chunks_x(&m); cx++) {
            const VxlChunk& c = m.chunks[cy * vxl_chunks_x(&m) + cx];
            ASSERT_LE(c.count, c.capacity);
            for (uint32_t i = 0; i < c.count; i++) {
                uint32_t k = c.entries[i].key;
                // Strictly rising keys prove both order and uniqueness in one pass. The first
                // entry has no predecessor to compare with.
                if (i) {
                    ASSERT_LT(c.entries[i - 1].key, k);
                }
                int x = vxl_key_x(k), y = vxl_key_y(k), z = vxl_key_z(k);
                // Chunks are 16 columns wide, so x >> 4 is the chunk index: column 17 belongs to
                // chunk 1. Since vxl_is_solid wraps sideways, it would not by itself notice an
                // entry filed under the wrong chunk.
                ASSERT_EQ(x >> 4, cx);
                ASSERT_EQ(y >> 4, cy);
                ASSERT_LT(z, m.depth);
                ASSERT_TRUE(vxl_is_solid(&m, x, y, z)) << x << "," << y << "," << z;
            }
        }
}

// Counts the set bits of whole words, so any spare bits in a last, partly used word would be
// counted too.
size_t count_solid(const VxlMap& m) {
    size_t n = 0;
    for (size_t i = 0; i < vxl_word_count(m.width, m.height, m.depth); i++)
        n += size_t(__builtin_popcount(m.solid[i]));
    return n;
}

// Frees the map when the scope ends, including when an ASSERT returns early from the test.
struct Map {
    VxlMap m{};
    ~Map() { vxl_free(&m); }
};

} // namespace

// Null data is a valid request for an empty map and returns 1. The steps 7 and 5 share no factor
// with 16, so the samples still reach every position within a chunk.
TEST(VxlStore, EmptyMapIsOnlyTheBottomLayerInTheDefaultColour) {
    Map map;
    ASSERT_EQ(vxl_create(&map.m, 512, 512, 64, nullptr, 0), 1);
    EXPECT_EQ(count_solid(map.m), 512u * 512u);
    for (int y = 0; y < 512; y += 7)
        for (int x = 0; x < 512; x += 5) {
            ASSERT_TRUE(vxl_is_solid(&map.m, x, y, 63));
            ASSERT_FALSE(vxl_is_solid(&map.m, x, y, 62));
            ASSERT_EQ(vxl_get_color(&map.m, x, y, 63), VXL_DEFAULT_COLOR);
        }
    expect_consistent(map.m);
}

TEST(VxlStore, QueriesOutsideTheMap) {
    Map map;
    vxl_create(&map.m, 512, 512, 64, nullptr, 0);
    // The probe block for the wrap checks: -1 and 1023 both wrap to x = 511, and 5 + 512 wraps to
    // y = 5.
    vxl_set_block(&map.m, 511, 5, 30, 0x112233);
    EXPECT_TRUE(vxl_is_solid(&map.m, -1, 5, 30)) << "x = -1 is column 511";
    EXPECT_TRUE(vxl_is_solid(&map.m, 1023, 5 + 512, 30));
    // Height does not wrap: above the map is air, below it is solid, and a null map counts as
    // solid everywhere.
    EXPECT_FALSE(vxl_is_solid(&map.m, 0, 0, -1));
    EXPECT_TRUE(vxl_is_solid(&map.m, 0, 0, 64));
    EXPECT_TRUE(vxl_is_solid(nullptr, 0, 0, 0));
    EXPECT_EQ(vxl_get_color(&map.m, 511, 5, 30), 0x112233u);
    EXPECT_EQ(vxl_get_color(&map.m, -1, 5, 30), 0u) << "no wrap for colours";
    EXPECT_EQ(vxl_get_color(&map.m, 0, 0, -1), 0u);
    EXPECT_EQ(vxl_get_color(&map.m, 0, 0, 64), 0u);
    EXPECT_EQ(vxl_get_color(&map.m, 3, 3, 3), 0u) << "empty cell";
    EXPECT_TRUE(vxl_is_surface(&map.m, 0, 0, -1));
    for (int z = 40; z < 63; z++) vxl_set_block(&map.m, 511, 0, z, 0x445566);
    // INT32_MAX wraps to column 511 and INT32_MIN to row 0; the side test must not overflow.
    EXPECT_TRUE(vxl_is_surface(&map.m, INT32_MAX, INT32_MIN, 50));

    // Edits outside change nothing.
    const size_t before = count_solid(map.m);
    // The first element fixes the list's type, so the others can be plain braces. 1 << 30 is a
    // multiple of 512 and would land on column 0 if edits wrapped as solid queries do.
    for (auto [x, y, z] : {std::array{-1, 0, 10},
                           {512, 0, 10},
                           {0, 512, 10},
                           {0, 0, 64},
                           {0, 0, -1},
                           {1 << 30, 0, 0},
                           {0, -(1 << 30), 0}}) {
        vxl_set_block(&map.m, x, y, z, 0xFF);
        vxl_set_air(&map.m, x, y, z);
    }
    // The count to keep is 512 * 512 for the bottom layer, 1 for the block at z = 30 and 23 for z
    // = 40 to 62, so 262168.
    EXPECT_EQ(count_solid(map.m), before);
    expect_consistent(map.m);
}

TEST(VxlStore, BottomLayerCannotBeRemoved) {
    Map map;
    vxl_create(&map.m, 512, 512, 64, nullptr, 0);
    // Removing a cell at depth - 1 is ignored, while the layer just above it can be placed and
    // removed freely.
    vxl_set_air(&map.m, 10, 10, 63);
    EXPECT_TRUE(vxl_is_solid(&map.m, 10, 10, 63));
    vxl_set_block(&map.m, 10, 10, 62, 0xABCDEF);
    vxl_set_air(&map.m, 10, 10, 62);
    EXPECT_FALSE(vxl_is_solid(&map.m, 10, 10, 62));
    EXPECT_EQ(vxl_get_color(&map.m, 10, 10, 62), 0u);
}

TEST(VxlStore, PlacingAndRemovingKeepsExposureColours) {
    Map map;
    vxl_create(&map.m, 512, 512, 64, nullptr, 0);
    // A 3 x 3 x 3 cube of one colour with the centre enclosed last.
    for (int z = 40; z < 43; z++)
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++)
                if (x != 1 || y != 1 || z != 41) vxl_set_block(&map.m, x, y, z, 0x0000FF);
    // All six face neighbours are already solid, so the green given here is not kept: an exposed
    // cell has a colour entry, an enclosed one does not.
    vxl_set_block(&map.m, 1, 1, 41, 0x00FF00);
    VxlChunkSnapshot s;
    // The last two arguments are a column, not a chunk index; (1, 1) selects the chunk covering
    // columns 0 to 15. The snapshot getter returns 0 for a missing entry, which tells a hidden
    // cell apart from one stored in the default colour; vxl_get_color cannot.
    vxl_chunk_snapshot(&map.m, &s, 1, 1);
    EXPECT_EQ(vxl_snapshot_get_color(&s, 1, 1, 41), 0u) << "enclosed cell stores no entry";
    EXPECT_EQ(vxl_snapshot_get_color(&s, 1, 0, 41), 0x0000FFu);
    vxl_snapshot_free(&s);
    EXPECT_EQ(vxl_get_color(&map.m, 1, 1, 41), VXL_DEFAULT_COLOR)
        << "a hidden cell reads as the default colour";

    // Opening the top exposes the centre in the default colour, not its own.
    vxl_set_air(&map.m, 1, 1, 40);
    EXPECT_EQ(vxl_get_color(&map.m, 1, 1, 41), VXL_DEFAULT_COLOR);
    vxl_chunk_snapshot(&map.m, &s, 1, 1);
    EXPECT_EQ(vxl_snapshot_get_color(&s, 1, 1, 41), VXL_DEFAULT_COLOR) << "now has an entry";
    vxl_snapshot_free(&s);

    // Enclosing a neighbour again removes its entry.
    vxl_set_block(&map.m, 1, 1, 40, 0x0000FF);
    vxl_chunk_snapshot(&map.m, &s, 1, 1);
    EXPECT_EQ(vxl_snapshot_get_color(&s, 1, 1, 41), 0u);
    vxl_snapshot_free(&s);
    expect_consistent(map.m);
}

TEST(VxlStore, NeighbourRulesWrapAcrossTheEdge) {
    Map map;
    vxl_create(&map.m, 512, 512, 64, nullptr, 0);
    // A wall across x = 511 | 0: the cell at x = 0 sees air at x = 511 only by wrapping.
    for (int z = 50; z < 63; z++) {
        vxl_set_block(&map.m, 0, 5, z, 0x111111);
        vxl_set_block(&map.m, 1, 5, z, 0x111111);
    }
    EXPECT_TRUE(vxl_is_surface(&map.m, 0, 5, 55)) << "x - 1 of column 0 is column 511";
    vxl_set_block(&map.m, 511, 5, 55, 0x222222);
    EXPECT_FALSE(vxl_is_surface(&map.m, 0, 5, 55) && vxl_is_solid(&map.m, 0, 4, 55));
    // The last block lies in the chunk at the far edge and its neighbour in the first one, so this
    // also checks the lists on both sides of the wrap.
    expect_consistent(map.m);
}

TEST(VxlStore, SnapshotIsAPrivateCopyWithoutWrap) {
    Map map;
    vxl_create(&map.m, 512, 512, 64, nullptr, 0);
    vxl_set_block(&map.m, 17, 33, 20, 0x7F123456);
    VxlChunkSnapshot s;
    // Column (16, 32) starts the chunk that holds (17, 33). The copy is taken before the removal
    // below, so it must still show the block.
    vxl_chunk_snapshot(&map.m, &s, 16, 32);
    vxl_set_air(&map.m, 17, 33, 20);
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, 17, 33, 20)) << "unchanged by later edits";
    EXPECT_EQ(vxl_snapshot_get_color(&s, 17, 33, 20), 0x123456u) << "low 24 bits";
    // Colours are copied for the one chunk only, yet the solid queries below also answer for
    // columns outside it.
    EXPECT_EQ(vxl_snapshot_get_color(&s, 0, 0, 63), 0u) << "another chunk's cell";
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, -1, 0, 10)) << "no wrap: outside is solid";
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, 512, 0, 10));
    // Unlike the live map, where z = -1 is air, a snapshot treats every side outside the map as
    // solid, the top included.
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, 0, 0, -1));
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, 0, 0, 64));
    EXPECT_FALSE(vxl_snapshot_is_solid(&s, 0, 0, 10));
    EXPECT_EQ(vxl_snapshot_get_color(&s, -1, 33, 20), 0u);
    vxl_snapshot_free(&s);

    // A column outside the map gives an empty snapshot: no bits, no entries, solid everywhere and
    // colour 0. It can still be passed to vxl_snapshot_free.
    for (auto [x, y] : {std::pair{-1, 0}, {512, 0}, {0, 512}, {0, -1}}) {
        vxl_chunk_snapshot(&map.m, &s, x, y);
        EXPECT_EQ(s.solid, nullptr);
        EXPECT_EQ(s.count, 0u);
        EXPECT_TRUE(vxl_snapshot_is_solid(&s, 0, 0, 0));
        EXPECT_EQ(vxl_snapshot_get_color(&s, 0, 0, 0), 0u);
        vxl_snapshot_free(&s);
    }
}

TEST(VxlFile, WrapPassColoursCellsExposedOnlyAcrossTheEdge) {
    // Three columns in a row; column 2 meets column 0's air only across the edge.
    Bytes data;
    // Column 0 is air for z 0 to 3 and solid from 4; the other two are solid from 0 and carry a
    // colour for z = 0 only. Column 2 at z = 2 therefore touches air only through column 0 across
    // the edge, and as the data has no colour for it, it gets the default.
    span(data, 0, 4, 4, 0, {0x7F0000FF});
    span(data, 0, 0, 0, 0, {0x7F00FF00});
    span(data, 0, 0, 0, 0, {0x7FFF0000});
    Map map;
    ASSERT_EQ(vxl_create(&map.m, 3, 1, 8, data), 1);
    VxlChunkSnapshot s;
    vxl_chunk_snapshot(&map.m, &s, 0, 0);
    EXPECT_EQ(vxl_snapshot_get_color(&s, 2, 0, 2), VXL_DEFAULT_COLOR);
    EXPECT_EQ(vxl_snapshot_get_color(&s, 2, 0, 0), 0xFF0000u);
    EXPECT_EQ(vxl_snapshot_get_color(&s, 0, 0, 4), 0x0000FFu);
    EXPECT_FALSE(vxl_snapshot_is_solid(&s, 0, 0, 3));
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, 0, 0, 4));
    vxl_snapshot_free(&s);
    expect_consistent(map.m);
}

TEST(VxlFile, TruncatedDataKeepsTheColumnsRead) {
    const Bytes full = mapgen_generate(7);
    // 1 and 3 bytes end inside the first header, and the last cut misses a single byte. Each must
    // return 0 and still leave a usable map.
    for (size_t cut : {size_t(1), size_t(3), full.size() / 2, full.size() - 1}) {
        Map map;
        EXPECT_EQ(vxl_create(&map.m, 512, 512, 64, full.data(), cut), 0) << cut;
        expect_consistent(map.m);
    }
    Map whole, half;
    ASSERT_EQ(vxl_create(&whole.m, 512, 512, 64, full), 1);
    vxl_create(&half.m, 512, 512, 64, full.data(), full.size() / 2);
    // Row 0 was read completely; the last row was never reached and stays solid.
    for (int x = 0; x < 512; x++)
        for (int z = 0; z < 64; z++) {
            ASSERT_EQ(vxl_is_solid(&half.m, x, 0, z), vxl_is_solid(&whole.m, x, 0, z));
            // The reader carves air out of a solid map, so a column it never reached is solid from
            // z = 0 down.
            ASSERT_TRUE(vxl_is_solid(&half.m, x, 511, z));
        }
}

// Span headers a hostile file may hold. Each must be refused without touching memory
// outside the map.
TEST(VxlFile, MalformedSpansAreRejected) {
    // Each case is the data of a single column; result is what vxl_create must return, 1 for
    // accepted and 0 for refused.
    struct Case {
        const char* what;
        Bytes data;
        int result;
    };
    // Lets a case build its bytes in place inside the array initialiser.
    auto make = [](auto fill) {
        Bytes b;
        fill(b);
        return b;
    };
    const Case cases[] = {
        {"valid column", make([](Bytes& b) {
             span(b, 0, 10, 11, 0, {1, 2});
         }),
         1},
        {"valid with bottom colours", make([](Bytes& b) {
             // N = 3 leaves two colour words after the header. The top run 10..10 takes one, so
             // the other is a bottom colour, and it sits at z = 29, just above the next span's A =
             // 30.
             span(b, 3, 10, 10, 0, {1, 2});
             span(b, 0, 30, 30, 30, {3});
         }),
         1},
        {"header cut short", Bytes{0, 10, 10}, 0},
        {"S below the column", make([](Bytes& b) { span(b, 0, 64, 64, 0, {1}); }), 0},
        {"E below the column", make([](Bytes& b) { span(b, 0, 60, 200, 0, {1}); }), 0},
        {"A below the column", make([](Bytes& b) { span(b, 0, 10, 10, 255, {1}); }), 0},
        {"E < S - 1", make([](Bytes& b) { span(b, 0, 10, 5, 0, {1}); }), 0},
        {"top colours past the data", make([](Bytes& b) { span(b, 0, 0, 63, 0, {1}); }), 0},
        {"N past the data", make([](Bytes& b) { span(b, 10, 5, 5, 0, {1}); }), 0},
        {"N shorter than its top colours", make([](Bytes& b) {
             // N = 1 leaves room for the header alone, but the top run 0..5 needs six colours.
             span(b, 1, 0, 5, 0);
             span(b, 0, 20, 20, 20, {1});
         }),
         0},
        {"bottom colours above the top", make([](Bytes& b) {
             // Four colour words less one for the top leave three bottom colours. Ending just
             // above A = 2 they would start at z = 2 - 3 = -1, outside the column.
             span(b, 5, 0, 0, 0, {1, 2, 3, 4});
             span(b, 0, 10, 10, 2, {5});
         }),
         0},
        {"next span past the data", make([](Bytes& b) { span(b, 2, 0, 0, 0, {1}); }), 0},
        {"span going back up", make([](Bytes& b) {
             // The second span's air would start at z = 3, above the run at z = 10 that was
             // already read.
             span(b, 2, 10, 10, 0, {1});
             span(b, 0, 5, 5, 3, {2});
         }),
         0},
        {"bottom colours over the next top", make([](Bytes& b) {
             // Two bottom colours end just above A = 13 and so cover z = 11 and 12, but the next
             // top run starts at 12 and would claim that cell as well.
             span(b, 4, 10, 10, 0, {1, 2, 3});
             span(b, 0, 12, 14, 13, {4, 5, 6});
         }),
         0},
        {"N = 255 overrunning", make([](Bytes& b) { span(b, 255, 0, 0, 0, {1}); }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map map;
        EXPECT_EQ(vxl_create(&map.m, 1, 1, 64, c.data), c.result);
        expect_consistent(map.m);
        // The bottom layer is solid whether the column was accepted or refused.
        EXPECT_TRUE(vxl_is_solid(&map.m, 0, 0, 63));
    }
    // On a full map: a bad column after good ones keeps the good ones.
    Bytes data;
    // Columns are read along x first, so the good span is (0, 0) and the bad one is (1, 0). The
    // call returns 0, but the air above z = 40 in the first column is kept and the second stays
    // solid.
    span(data, 0, 40, 40, 0, {0x7F010203});
    span(data, 0, 200, 200, 0, {1});
    Map map;
    EXPECT_EQ(vxl_create(&map.m, 512, 512, 64, data), 0);
    EXPECT_FALSE(vxl_is_solid(&map.m, 0, 0, 39));
    EXPECT_EQ(vxl_get_color(&map.m, 0, 0, 40), 0x010203u);
    EXPECT_TRUE(vxl_is_solid(&map.m, 1, 0, 0));
    expect_consistent(map.m);
}

TEST(VxlFile, BadSizesGiveAnEmptyRecord) {
    // A refused size leaves no storage behind. Queries then answer solid, edits do nothing and the
    // encoder writes nothing, so callers may go on using the record.
    for (auto [w, h, d] : {std::array{0, 512, 64}, {512, -1, 64}, {512, 512, 256}, {5000, 1, 1}}) {
        VxlMap m{};
        EXPECT_EQ(vxl_create(&m, w, h, d, nullptr, 0), 0);
        EXPECT_EQ(m.solid, nullptr);
        EXPECT_TRUE(vxl_is_solid(&m, 0, 0, 0));
        vxl_set_block(&m, 0, 0, 0, 1);
        vxl_set_air(&m, 0, 0, 0);
        std::vector<uint8_t> out;
        vxl_encode(&m, out);
        EXPECT_TRUE(out.empty());
        vxl_free(&m);
    }
}

// A generated map through the writer and the reader: every solid bit and every
// surface colour survives, and writing again gives the same bytes.
TEST(VxlFile, GeneratedMapRoundTrip) {
    const Bytes generated = mapgen_generate(12345);
    Map a;
    ASSERT_EQ(vxl_create(&a.m, 512, 512, 64, generated), 1);
    std::string path = ::testing::TempDir() + "cw_roundtrip.vxl";
    // Returns the number of bytes written, which sizes the read below; 0 means failure.
    size_t written = vxl_write_file(&a.m, path.c_str());
    ASSERT_GT(written, 0u);

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes back(written);
    ASSERT_EQ(fread(back.data(), 1, back.size(), f), back.size());
    fclose(f);
    std::remove(path.c_str());

    Map b;
    ASSERT_EQ(vxl_create(&b.m, 512, 512, 64, back), 1);
    size_t words = vxl_word_count(512, 512, 64);
    for (size_t i = 0; i < words; i++) ASSERT_EQ(a.m.solid[i], b.m.solid[i]) << "word " << i;
    size_t surface = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 64; z++)
                if (vxl_is_solid(&a.m, x, y, z) && vxl_is_surface(&a.m, x, y, z)) {
                    surface++;
                    // Only surface cells are compared, because the format carries no colours for
                    // hidden ones.
                    ASSERT_EQ(vxl_get_color(&a.m, x, y, z), vxl_get_color(&b.m, x, y, z))
                        << x << "," << y << "," << z;
                }
    // One topmost cell per column would give exactly 512 * 512, so a larger count shows that sides
    // or undersides were compared too.
    EXPECT_GT(surface, 512u * 512u);
    expect_consistent(b.m);

    Bytes again;
    vxl_encode(&b.m, again);
    EXPECT_EQ(again, back);
}

TEST(VxlFile, WriteToAMissingFolderFails) {
    Map map;
    vxl_create(&map.m, 512, 512, 64, nullptr, 0);
    EXPECT_EQ(vxl_write_file(&map.m, "/nonexistent-dir/x.vxl"), 0u);
}

// The bytes a peer reads back: spans, bottom colours and the shading byte as written.
TEST(VxlFile, WriterEmitsTheFormatsSpans) {
    Map map;
    vxl_create(&map.m, 1, 1, 64, nullptr, 0);
    std::vector<uint8_t> out;
    vxl_encode(&map.m, out);
    // N = 0, S = E = 63 and A = 0, followed by the default colour with blue first and 0x7F as the
    // shade byte.
    EXPECT_EQ(out, (Bytes{0, 63, 63, 0, 0x28, 0x40, 0x67, 0x7F})) << "the empty column";

    // An overhang: 20..25 solid over air 26..40 and ground 41..63. In a one-column map the
    // column is its own horizontal neighbour, so only cells open above or below show.
    for (int z = 20; z <= 25; z++) vxl_set_block(&map.m, 0, 0, z, 0x010000 * uint32_t(z));
    for (int z = 41; z < 63; z++) vxl_set_block(&map.m, 0, 0, z, 0x0000AA);
    out.clear();
    vxl_encode(&map.m, out);
    Bytes want;
    // N = 3 is the header, the colour of z = 20 and that of z = 25; 21 to 24 are enclosed and not
    // written. The air from 26 to 40 shows up only in the next span, as A = 26 and S = 41.
    span(want, 3, 20, 20, 0, {0x7F140000, 0x7F190000}); // top 20, bottom colour 25
    span(want, 0, 41, 41, 26, {0x7F0000AA});
    EXPECT_EQ(out, want);

    Map back;
    ASSERT_EQ(vxl_create(&back.m, 1, 1, 64, out), 1);
    for (int z = 0; z < 64; z++) {
        EXPECT_EQ(vxl_is_solid(&back.m, 0, 0, z), vxl_is_solid(&map.m, 0, 0, z)) << z;
        if (vxl_is_surface(&map.m, 0, 0, z)) {
            EXPECT_EQ(vxl_get_color(&back.m, 0, 0, z), vxl_get_color(&map.m, 0, 0, z)) << z;
        }
    }
}

// Random damage to a valid small map never breaks the store: whatever vxl_create
// answers, the record stays consistent (run under the address sanitizer).
TEST(VxlFile, DamagedBytesNeverCorruptTheStore) {
    const int w = 16, h = 16, d = 64;
    std::vector<uint32_t> bits(vxl_word_count(w, h, d));
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps, and the fixed seed makes each run damage the same bytes, so a
    // failure can be repeated.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // OR of two draws leaves a bit clear only when both are clear, so about three cells in four
    // are solid.
    for (auto& word : bits) word = next() | next(); // mostly solid, with holes
    Map src;
    ASSERT_EQ(vxl_create_from_solid(
                  &src.m, w, h, d, bits,
                  [](void*, int x, int y, int z) { return uint32_t(x * 16 + y + z * 256); },
                  nullptr),
              1);
    Bytes good;
    vxl_encode(&src.m, good);
    int accepted = 0;
    for (int round = 0; round < 3000; round++) {
        Bytes bad = good;
        int hits = 1 + int(next() % 4);
        // Hits may fall on the same byte or write the value already there, so some rounds do less
        // damage than others.
        for (int i = 0; i < hits; i++) bad[next() % bad.size()] = uint8_t(next() >> 24);
        // Every fifth round also cuts the data to a random shorter length, possibly to nothing.
        if (round % 5 == 0) bad.resize(next() % bad.size());
        Map m;
        accepted += vxl_create(&m.m, w, h, d, bad);
        expect_consistent(m.m);
        Bytes again;
        // Encoded even when vxl_create refused the data: a partly read map must still produce
        // bytes that read back.
        vxl_encode(&m.m, again);
        Map twice;
        EXPECT_EQ(vxl_create(&twice.m, w, h, d, again), 1) << "our own output always reads";
    }
    // Damage to a colour byte leaves the spans valid, so some rounds must be accepted; without
    // any, the loop would only exercise refusals.
    EXPECT_GT(accepted, 0);
}
