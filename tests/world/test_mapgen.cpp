#include "world/mapgen.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <set>

namespace {

struct Spans {
    size_t columns_with_gaps = 0; // more than one span
    size_t bottom_colour_spans = 0;
};

// Walks the VXL bytes as a reader would, counting what real maps are made of.
Spans count_spans(const std::vector<uint8_t>& b) {
    Spans s;
    size_t off = 0;
    for (int c = 0; c < 512 * 512; c++) {
        int spans = 1;
        while (b.at(off) != 0) {
            int n = b[off], top = b[off + 2] - b[off + 1] + 1;
            if (n - 1 - top > 0) s.bottom_colour_spans++;
            off += size_t(n) * 4;
            spans++;
        }
        off += size_t(b[off + 2] - b[off + 1] + 2) * 4;
        s.columns_with_gaps += spans > 1;
    }
    EXPECT_EQ(off, b.size());
    return s;
}

} // namespace

TEST(Mapgen, SameSeedSameBytes) {
    EXPECT_EQ(mapgen_generate(99), mapgen_generate(99));
    EXPECT_NE(mapgen_generate(99), mapgen_generate(100));
}

// Servers built by different compilers serve one map per seed: each seed's VXL is pinned
// by its CRC-32 (the clang tree runs this file too). A deliberate change of the generator
// writes new figures here.
TEST(Mapgen, SeedsGiveThePinnedMaps) {
    struct Case {
        uint64_t seed;
        uint32_t crc;
        size_t size;
    } cases[] = {
        {1, 0x13457722, 3197048},                            // the server's default
        {5, 0x3B04C097, 3054092},  {7, 0x44344BAC, 3375992}, // the tests' map
        {11, 0x5AEBCE75, 3029368}, {12345, 0xE260BE8A, 3395124},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = mapgen_generate(c.seed);
        EXPECT_EQ(libdeflate_crc32(0, bytes.data(), bytes.size()), c.crc) << "seed " << c.seed;
        EXPECT_EQ(bytes.size(), c.size) << "seed " << c.seed;
    }
}

// The generated map holds what real maps hold: several spans per column, bottom
// colours, a sea on the bottom layer, varied heights and colours, cells exposed only
// across the map edge.
TEST(Mapgen, MapsLookLikePlaces) {
    const std::vector<uint8_t> bytes = mapgen_generate(4);
    Spans spans = count_spans(bytes);
    EXPECT_GT(spans.columns_with_gaps, 512u * 512u / 100);
    EXPECT_GT(spans.bottom_colour_spans, 1000u);

    VxlMap m{};
    ASSERT_EQ(vxl_create(&m, 512, 512, 64, bytes), 1);
    size_t sea = 0, edge = 0;
    int highest = 63, lowest_land = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            int z = 0;
            while (!vxl_is_solid(&m, x, y, z)) z++;
            uint32_t c = vxl_get_color(&m, x, y, z);
            colours.insert(c);
            if (z == 63) {
                sea++;
                EXPECT_GT(c & 0xFF, c >> 16 & 0xFF) << "water is blue";
            }
            highest = std::min(highest, z);
            lowest_land = std::max(lowest_land, z == 63 ? 0 : z);
        }
    for (int i = 0; i < 512; i++)
        for (int z = 0; z < 64; z++) {
            edge += vxl_is_solid(&m, 0, i, z) != vxl_is_solid(&m, 511, i, z);
            edge += vxl_is_solid(&m, i, 0, z) != vxl_is_solid(&m, i, 511, z);
        }
    EXPECT_GT(sea, 512u * 512u / 50) << "some sea";
    EXPECT_LT(sea, 512u * 512u / 2) << "mostly land";
    EXPECT_LT(highest, 20) << "hills and towers rise high";
    EXPECT_GT(colours.size(), 2000u);
    EXPECT_GT(edge, 500u) << "the map does not tile";
    vxl_free(&m);
}
