#include "world/mapgen.h"
#include "world/open_air.h"
#include "world/vxl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <set>
#include <vector>

namespace {

constexpr int D = 64;

// A store of width × height columns from a solid rule (store coordinates), with its
// open-air bits.
struct Fixture {
    VxlMap map{};
    OpenAir air;
    Fixture(int w, int h, const std::function<bool(int, int, int)>& solid) {
        std::vector<uint32_t> bits(vxl_word_count(w, h, D), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int z = 0; z < D; z++)
                    if (solid(x, y, z)) {
                        size_t i = size_t(z) + D * (size_t(x) + size_t(w) * size_t(y));
                        bits[i / 32] |= 1u << (i % 32);
                    }
        vxl_create_from_solid(
            &map, w, h, D, bits, [](void*, int, int, int) { return 0x808080u; }, nullptr);
        open_air_build(&air, &map);
    }
    ~Fixture() { vxl_free(&map); }
    bool open(int x, int y, int z) const { return open_air_is_open(air, x, y, z); }
};

// Plain breadth-first search from the top layer through face-adjacent air, wrapping
// sideways: the reference the bits must equal.
std::vector<uint8_t> reference_open(const VxlMap& m) {
    const int w = m.width, h = m.height;
    std::vector<uint8_t> open(size_t(w) * size_t(h) * D, 0);
    auto at = [&](int x, int y, int z) -> uint8_t& {
        return open[size_t(z) + D * (size_t(x) + size_t(w) * size_t(y))];
    };
    std::deque<std::array<int, 3>> queue;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (!vxl_is_solid(&m, x, y, 0)) {
                at(x, y, 0) = 1;
                queue.push_back({x, y, 0});
            }
    const int step[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    while (!queue.empty()) {
        auto [x, y, z] = queue.front();
        queue.pop_front();
        for (const auto& s : step) {
            int nx = (x + s[0] + w) % w, ny = (y + s[1] + h) % h, nz = z + s[2];
            if (nz < 0 || nz >= D || vxl_is_solid(&m, nx, ny, nz) || at(nx, ny, nz)) continue;
            at(nx, ny, nz) = 1;
            queue.push_back({nx, ny, nz});
        }
    }
    return open;
}

// Ground from z = 30 down; rooms and tunnels are cut into it by the cases.
bool ground(int, int, int z) {
    return z >= 30;
}

} // namespace

TEST(OpenAir, GeneratedMapMatchesAPlainSearchFromTheSky) {
    VxlMap map{};
    mapgen_build(&map, 7);
    OpenAir air;
    open_air_build(&air, &map);
    std::vector<uint8_t> want = reference_open(map);
    size_t closed = 0, wrong = 0;
    for (int y = 0; y < map.height; y++)
        for (int x = 0; x < map.width; x++)
            for (int z = 0; z < D; z++) {
                bool w = want[size_t(z) + D * (size_t(x) + size_t(map.width) * size_t(y))];
                closed += !w && !vxl_is_solid(&map, x, y, z);
                if (w != open_air_is_open(air, x, y, z) && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y << "," << z << " should be " << w;
            }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(closed, 1000u) << "the map should have sealed pockets to test against";
    vxl_free(&map);
}

TEST(OpenAir, PocketsAreClosedUnlessAirLinksThemToTheSky) {
    struct Case {
        const char* name;
        std::function<bool(int, int, int)> solid;
        std::array<int, 3> probe; // a cell of the pocket
        bool open;
    } cases[] = {
        {"sealed room",
         [](int x, int y, int z) { return ground(x, y, z) && !(x == 5 && y == 5 && z == 40); },
         {5, 5, 40},
         false},
        {"shaft to the sky",
         [](int x, int y, int z) { return ground(x, y, z) && !(x == 5 && y == 5 && z <= 40); },
         {5, 5, 40},
         true},
        // A tunnel whose only way out is a shaft across the x edge of the map.
        {"across the x edge",
         [](int x, int y, int z) {
             bool tunnel = z == 40 && y == 9 && x <= 4, shaft = x == 31 && y == 9 && z <= 40;
             return ground(x, y, z) && !tunnel && !shaft;
         },
         {2, 9, 40},
         true},
        {"across the y edge",
         [](int x, int y, int z) {
             bool tunnel = z == 40 && x == 9 && y <= 4, shaft = y == 31 && x == 9 && z <= 40;
             return ground(x, y, z) && !tunnel && !shaft;
         },
         {9, 2, 40},
         true},
        // The same tunnel with the shaft a column short of the edge stays sealed.
        {"short of the edge",
         [](int x, int y, int z) {
             bool tunnel = z == 40 && y == 9 && x <= 4, shaft = x == 30 && y == 9 && z <= 40;
             return ground(x, y, z) && !tunnel && !shaft;
         },
         {2, 9, 40},
         false},
        // Diagonal neighbours do not link air.
        {"corner to corner",
         [](int x, int y, int z) {
             bool shaft = x == 5 && y == 5 && z <= 40, room = x == 6 && y == 6 && z == 41;
             return ground(x, y, z) && !shaft && !room;
         },
         {6, 6, 41},
         false},
    };
    for (const Case& c : cases) {
        Fixture f(32, 32, c.solid);
        EXPECT_EQ(f.open(c.probe[0], c.probe[1], c.probe[2]), c.open) << c.name;
        EXPECT_TRUE(f.open(c.probe[0] + 11, c.probe[1] + 7, 3)) << c.name; // the open sky
        EXPECT_FALSE(f.open(0, 0, 50)) << c.name;                          // solid
    }
}

TEST(OpenAir, EditsOpenPocketsAndClosingLeavesThemOpen) {
    // A sealed room 3 × 3 × 3 whose ceiling is one cell below the surface at (5, 5).
    auto room = [](int x, int y, int z) {
        bool inside = x >= 4 && x <= 6 && y >= 14 && y <= 16 && z >= 32 && z <= 34;
        return ground(x, y, z) && !inside;
    };
    Fixture f(32, 32, room);
    ASSERT_FALSE(f.open(5, 15, 33));

    // Digging inside the sealed room from within: still sealed.
    OpenAirColumns changed;
    vxl_set_air(&f.map, 5, 15, 35);
    open_air_cell_emptied(&f.air, &f.map, 5, 15, 35, &changed);
    EXPECT_FALSE(f.open(5, 15, 35));
    EXPECT_TRUE(changed.empty());

    // Removing the two ceiling cells links the room to the sky: every cell of it opens,
    // and the changed columns are the room's.
    vxl_set_air(&f.map, 5, 15, 31);
    open_air_cell_emptied(&f.air, &f.map, 5, 15, 31, &changed);
    EXPECT_FALSE(f.open(5, 15, 31)) << "joins the room, which is still sealed";
    vxl_set_air(&f.map, 5, 15, 30);
    open_air_cell_emptied(&f.air, &f.map, 5, 15, 30, &changed);
    for (int y = 14; y <= 16; y++)
        for (int x = 4; x <= 6; x++)
            for (int z = 32; z <= 34; z++)
                EXPECT_TRUE(f.open(x, y, z)) << x << "," << y << "," << z;
    EXPECT_TRUE(f.open(5, 15, 35));
    std::set<uint32_t> columns(changed.begin(), changed.end()), want;
    for (int y = 14; y <= 16; y++)
        for (int x = 4; x <= 6; x++) want.insert(uint32_t(x + 32 * y));
    EXPECT_EQ(columns, want);

    // Sealing it again: the room stays open (its faces may stay), the new block is not air.
    vxl_set_block(&f.map, 5, 15, 30, 0x808080);
    open_air_cell_filled(&f.air, 5, 15, 30);
    EXPECT_FALSE(f.open(5, 15, 30));
    EXPECT_TRUE(f.open(5, 15, 33));
}

TEST(OpenAir, OpeningFromInsideAPocketReachesAllOfItOnce) {
    // Two sealed rooms joined by a corridor through the x edge.
    auto rooms = [](int x, int y, int z) {
        bool a = x <= 1 && y == 7 && z == 45, b = x >= 29 && y == 7 && z == 45;
        return ground(x, y, z) && !a && !b;
    };
    Fixture f(32, 32, rooms);
    ASSERT_FALSE(f.open(30, 7, 45));
    OpenAirColumns changed;
    EXPECT_FALSE(open_air_open(&f.air, &f.map, 5, 7, 45, &changed)) << "solid: nothing to open";
    EXPECT_TRUE(open_air_open(&f.air, &f.map, 0, 7, 45, &changed));
    EXPECT_TRUE(f.open(30, 7, 45));
    EXPECT_TRUE(f.open(1, 7, 45));
    EXPECT_FALSE(f.open(2, 7, 45));
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed,
              (OpenAirColumns{7 * 32 + 0, 7 * 32 + 1, 7 * 32 + 29, 7 * 32 + 30, 7 * 32 + 31}));
    changed.clear();
    EXPECT_FALSE(open_air_open(&f.air, &f.map, 30, 7, 45, &changed)) << "already open";
    EXPECT_TRUE(changed.empty());
}

TEST(OpenAir, MapsOfOtherDepthsKeepNoBits) {
    VxlMap map{};
    ASSERT_EQ(vxl_create(&map, 16, 16, 32, nullptr, 0), 1);
    OpenAir air;
    open_air_build(&air, &map);
    EXPECT_FALSE(open_air_valid(air));
    EXPECT_FALSE(open_air_is_open(air, 1, 1, 1));
    OpenAirColumns changed;
    EXPECT_FALSE(open_air_open(&air, &map, 1, 1, 1, &changed));
    open_air_cell_emptied(&air, &map, 1, 1, 1, &changed);
    open_air_cell_filled(&air, 1, 1, 1);
    EXPECT_TRUE(changed.empty());
    vxl_free(&map);
}
