// The generated voxel models, read back with a reader of the test's own and with the
// game's.
#include "core/file.h"
#include "model/kv6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One voxel as the tests use it. The file stores no x or y for it: read_kv6 works them out from
// the column counts, while the other fields come from the voxel's 8-byte record.
struct Kv6Voxel {
    int x, y, z; // z as in the file: 0 at the top
    // The first colour byte of the record sits in the lowest bits. The shape tests count the value
    // 0 as the team colour, so a plain black voxel can't be told from a team one.
    uint32_t rgb;
    // In vis, bits 0 to 5 stand for one face each, in the order of bit_dir in the neighbour test;
    // normal is an index into normal_table().
    uint8_t vis, normal;
};

struct Kv6 {
    uint32_t xsiz = 0, ysiz = 0, zsiz = 0, n = 0;
    float xpiv = 0, ypiv = 0, zpiv = 0; // as in the file
    // Voxels per x slice, one entry for each x. It repeats what the column counts already say, so
    // the two can be checked against each other.
    std::vector<uint32_t> xcount;
    // Voxels per (x, y) column, at index x * ysiz + y.
    std::vector<uint16_t> column;
    std::vector<Kv6Voxel> voxels;
    size_t file_size = 0;
};

// Copies the bytes instead of casting the pointer, because an offset in the file need not be
// aligned for T. There is no bounds check, so the caller must know that off + sizeof(T) lies
// within d. The value is taken in the machine's own byte order.
template <class T> T get(const std::string& d, size_t off) {
    T v{};
    std::memcpy(&v, d.data() + off, sizeof(T));
    return v;
}

// Fails the test (and returns false) on anything malformed.
bool read_kv6(const std::string& path, Kv6& m) {
    std::string d = file_load(path);
    m.file_size = d.size();
    // The fixed fields end at byte 32: seven 4-byte values after the 4-byte magic. The get calls
    // below rely on this check.
    if (d.size() < 32) {
        ADD_FAILURE() << path << ": shorter than the header";
        return false;
    }
    EXPECT_EQ(d.substr(0, 4), "Kvxl") << path;
    // The same four bytes as a number: 'K' is 0x4B, 'v' 0x76, 'x' 0x78 and 'l' 0x6C, lowest byte
    // first. This holds only on a little-endian machine, which get needs for the other fields too.
    EXPECT_EQ(get<uint32_t>(d, 0), 0x6C78764Bu) << path;
    m.xsiz = get<uint32_t>(d, 4), m.ysiz = get<uint32_t>(d, 8), m.zsiz = get<uint32_t>(d, 12);
    m.xpiv = get<float>(d, 16), m.ypiv = get<float>(d, 20), m.zpiv = get<float>(d, 24);
    m.n = get<uint32_t>(d, 28);
    // Header, 8 bytes per voxel, 4 per x slice, 2 per column. A 6 x 6 x 6 model with 100 voxels
    // needs 32 + 800 + 24 + 72 = 928 bytes. The exact match is what keeps the table reads below
    // within the data; the size_t casts keep large counts from wrapping at 32 bits.
    size_t expect = 32 + 8 * size_t(m.n) + 4 * size_t(m.xsiz) + 2 * size_t(m.xsiz) * m.ysiz;
    if (d.size() != expect) {
        ADD_FAILURE() << path << ": " << d.size() << " bytes, the counts need " << expect;
        return false;
    }
    for (uint32_t i = 0; i < m.xsiz; i++)
        m.xcount.push_back(get<uint32_t>(d, 32 + 8 * m.n + 4 * i));
    // The column table follows the voxel records and the per-x counts.
    size_t cols = 32 + 8 * size_t(m.n) + 4 * m.xsiz;
    for (size_t i = 0; i < size_t(m.xsiz) * m.ysiz; i++)
        m.column.push_back(get<uint16_t>(d, cols + 2 * i));
    // Runs on through all the columns: the records are stored column after column, so the order
    // alone gives each voxel its x and y. If the counts add up to less than n, the rest stay
    // unread and true is still returned; ParsesBackWithCountsThatAddUp catches that by comparing
    // the sizes.
    size_t v = 0;
    for (uint32_t x = 0; x < m.xsiz; x++)
        for (uint32_t y = 0; y < m.ysiz; y++)
            for (uint16_t c = 0; c < m.column[x * m.ysiz + y]; c++, v++) {
                // The counts come from the file, so they may ask for more records than there are.
                // Reading on would take the tables behind the records for voxels.
                if (v >= m.n) {
                    ADD_FAILURE() << path << ": column counts exceed the voxel count";
                    return false;
                }
                size_t o = 32 + 8 * v;
                // The uint8_t casts matter: a plain char may be signed, and a byte above 127 would
                // then fill the upper bits with ones. Bytes 0x10, 0x20, 0x30 give 0x302010. The
                // byte at o + 3 is skipped.
                uint32_t rgb = uint8_t(d[o]) | uint8_t(d[o + 1]) << 8 | uint8_t(d[o + 2]) << 16;
                m.voxels.push_back({int(x), int(y), int(get<uint16_t>(d, o + 4)), rgb,
                                    uint8_t(d[o + 6]), uint8_t(d[o + 7])});
            }
    return true;
}

std::string model_path(const std::string& name) {
    return std::string(CW_BINARY_DIR) + "/kv6/" + name;
}

// The 256 directions of the format: golden-angle spiral, file axes (z down).
std::vector<std::array<float, 3>> normal_table() {
    std::vector<std::array<float, 3>> t(256);
    // The golden angle, about 2.4 radians: each direction is turned by this much from the one
    // before.
    float a = 3.14159265f * (3 - std::sqrt(5.0f));
    for (int i = 0; i < 255; i++) {
        // z climbs in steps of 2/255 from -254/255 at i = 0, through 0 at i = 127, to 254/255 at i
        // = 254. It never reaches -1 or 1, so the root stays real, and r makes each direction unit
        // length.
        float z = i * (2.0f / 255) + (1.0f / 255 - 1), r = std::sqrt(1 - z * z);
        t[i] = {std::cos(i * a) * r, std::sin(i * a) * r, z};
    }
    // The last index is outside the spiral: straight down in file axes.
    t[255] = {0, 0, 1};
    return t;
}

// One row of the model tests. The scale is world units per voxel, and the limit applies to the
// longest side after scaling.
struct ModelCase {
    const char* file;
    float scale;
    float limit; // 0: none
};

// Each row runs through every Model test. The part before the dot becomes the test's name, so it
// must be unique and made of letters, digits or underscores.
const ModelCase MODELS[] = {
    {"playerdead.kv6", 0.1f, 0},
    {"playerhead.kv6", 0.1f, 1.2f},
    {"playertorso.kv6", 0.1f, 1.8f},
    {"playertorsoc.kv6", 0.1f, 1.6f},
    {"playerarms.kv6", 0.1f, 2.0f},
    {"playerleg.kv6", 0.1f, 2.0f},
    {"playerlegc.kv6", 0.1f, 1.6f},
    {"intel.kv6", 0.2f, 0},
    {"cp.kv6", 0.278f, 0},
    {"semi.kv6", 0.05f, 2.25f},
    {"smg.kv6", 0.05f, 2.25f},
    {"shotgun.kv6", 0.05f, 2.25f},
    {"spade.kv6", 0.05f, 2.25f},
    {"block.kv6", 0.05f, 2.25f},
    {"grenade.kv6", 0.05f, 2.25f},
    {"semitracer.kv6", 0.05f, 0},
    {"smgtracer.kv6", 0.05f, 0},
    {"shotguntracer.kv6", 0.05f, 0},
    {"semicasing.kv6", 0.0125f, 0},
    {"smgcasing.kv6", 0.0125f, 0},
    {"shotguncasing.kv6", 0.0125f, 0},
};

// Readable, stable test names.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.file;
}

class Model : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Model, ParsesBackWithCountsThatAddUp) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path(GetParam().file), m));
    EXPECT_GT(m.n, 0u);
    EXPECT_EQ(m.voxels.size(), m.n) << "column counts must cover every voxel";
    ASSERT_EQ(m.xcount.size(), m.xsiz);
    uint64_t sum_x = 0;
    for (uint32_t x = 0; x < m.xsiz; x++) {
        // Adds up the slice's columns, which the stored per-x count must equal.
        uint32_t cols = 0;
        for (uint32_t y = 0; y < m.ysiz; y++) cols += m.column[x * m.ysiz + y];
        EXPECT_EQ(m.xcount[x], cols) << "per-x count of x = " << x;
        sum_x += m.xcount[x];
    }
    EXPECT_EQ(sum_x, m.n);
    // Columns run top to bottom with every z inside the model.
    for (size_t i = 0; i < m.voxels.size(); i++) {
        const Kv6Voxel& v = m.voxels[i];
        EXPECT_LT(uint32_t(v.z), m.zsiz);
        // Only neighbours in the same column are compared. The strict order also rules out two
        // voxels in one place.
        if (i > 0 && m.voxels[i - 1].x == v.x && m.voxels[i - 1].y == v.y) {
            EXPECT_GT(v.z, m.voxels[i - 1].z)
                << "column (" << v.x << ", " << v.y << ") out of order";
        }
    }
}

TEST_P(Model, StaysWithinItsSizeLimit) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path(GetParam().file), m));
    // At scale 0.05 a limit of 2.25 leaves room for 45 voxels along the longest side; at 0.1 a
    // limit of 1.2 leaves 12.
    float largest = float(std::max({m.xsiz, m.ysiz, m.zsiz})) * GetParam().scale;
    if (GetParam().limit > 0) {
        EXPECT_LE(largest, GetParam().limit);
    }
    EXPECT_LE(m.xsiz, 256u);
    EXPECT_LE(m.zsiz, 256u);
}

TEST_P(Model, TheGamesReaderTakesItWhole) {
    Kv6 file;
    ASSERT_TRUE(read_kv6(model_path(GetParam().file), file));
    Kv6Data m;
    ASSERT_TRUE(kv6_read_file(&m, model_path(GetParam().file), GetParam().scale));
    EXPECT_EQ(m.voxels.size(), file.n);
    EXPECT_EQ(m.xsiz, file.xsiz);
    EXPECT_EQ(m.zsiz, file.zsiz);
    // The file measures the pivot down from the top, the game up from the bottom. With zsiz 9 and
    // a stored pivot of -0.5 the game must hold 9.5.
    EXPECT_FLOAT_EQ(m.zpiv, float(file.zsiz) - file.zpiv);
    if (GetParam().limit > 0) {
        EXPECT_TRUE(kv6_check_size(&m, GetParam().limit));
    }
    // Every stored voxel shows at least one face, merged or not.
    Kv6Mesh cubes = kv6_build_cubes(m, false, true);
    // The faces are split between two meshes, and a model may fill just one of them, so only the
    // sum must be above zero.
    EXPECT_GT(cubes.solid.vertex_count() + cubes.team.vertex_count(), 0u);
    // The point form has one vertex for each voxel, again over both meshes.
    EXPECT_EQ(kv6_build_points(m, false).solid.vertex_count() +
                  kv6_build_points(m, false).team.vertex_count(),
              m.voxels.size());
}

// A face bit is set exactly where the neighbour is open to the outside; a stored voxel has at
// least one open face (hidden ones are left out); the normal points out of the model.
TEST_P(Model, FaceBitsAndNormalsMatchTheNeighbours) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path(GetParam().file), m));
    // One empty cell of padding on every side, so that a voxel at the edge has neighbours that can
    // be looked up. With xsiz 6, x runs from -1 to 6 and idx moves it to 0 to 7.
    const int X = int(m.xsiz) + 2, Y = int(m.ysiz) + 2, Z = int(m.zsiz) + 2;
    auto idx = [&](int x, int y, int z) { return (size_t(x + 1) * Y + (y + 1)) * Z + (z + 1); };
    std::vector<uint8_t> present(size_t(X) * Y * Z, 0), outside(size_t(X) * Y * Z, 0);
    for (const Kv6Voxel& v : m.voxels) present[idx(v.x, v.y, v.z)] = 1;
    // Flood the open space from the padded border.
    std::vector<std::tuple<int, int, int>> stack = {{-1, -1, -1}};
    // Cells are marked when pushed, not when popped, so none enters the stack twice. The start
    // lies in the padding, which is free of voxels and joined all round the model, so the fill
    // reaches every opening to the outside.
    outside[idx(-1, -1, -1)] = 1;
    const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    while (!stack.empty()) {
        auto [x, y, z] = stack.back();
        stack.pop_back();
        for (auto& d : dirs) {
            int a = x + d[0], b = y + d[1], c = z + d[2];
            // X - 2 equals xsiz, the padding cell on the far side; beyond it idx would land in
            // another row or past the end.
            if (a < -1 || b < -1 || c < -1 || a > X - 2 || b > Y - 2 || c > Z - 2) continue;
            size_t i = idx(a, b, c);
            if (present[i] || outside[i]) continue;
            outside[i] = 1;
            stack.emplace_back(a, b, c);
        }
    }
    // Bits in the file's order: -x, +x, -y, +y, top (-z), bottom (+z).
    const int bit_dir[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    auto table = normal_table();
    // with_open counts the voxels whose normal can be judged. Its division by 20 below is a
    // whole-number one: 100 voxels allow 5 inward normals, fewer than 20 allow none.
    int wrong_faces = 0, hidden = 0, inward = 0, with_open = 0;
    for (const Kv6Voxel& v : m.voxels) {
        float ox = 0, oy = 0, oz = 0;
        if (v.vis == 0) hidden++;
        // Six faces use bits 0 to 5, so the top two must be clear.
        if (v.vis & 0xC0) wrong_faces++;
        for (int b = 0; b < 6; b++) {
            size_t n = idx(v.x + bit_dir[b][0], v.y + bit_dir[b][1], v.z + bit_dir[b][2]);
            bool set = v.vis & (1 << b);
            // A stored neighbour must leave the bit clear and an outside one must have it set. A
            // cell that is neither is an enclosed gap or a left-out hidden voxel; the file can't
            // tell these apart, so either bit value passes.
            if (present[n] && set) wrong_faces++;
            if (outside[n] && !set) wrong_faces++;
            // The sum of the open directions is a rough outward direction for the voxel.
            if (set) ox += bit_dir[b][0], oy += bit_dir[b][1], oz += bit_dir[b][2];
        }
        // Open faces on opposite sides cancel out, as in a sheet one voxel thick, and leave no
        // direction to compare with.
        if (ox == 0 && oy == 0 && oz == 0) continue;
        with_open++;
        const auto& t = table[v.normal];
        // A dot product of zero or less means sideways or inwards. With +x and the top open the
        // sum is (1, 0, -1), so the normal's x must exceed its z.
        if (t[0] * ox + t[1] * oy + t[2] * oz <= 0) inward++;
    }
    EXPECT_EQ(wrong_faces, 0);
    EXPECT_EQ(hidden, 0) << "voxels with no open face are stored";
    // Estimated normals may lean across a corner, but not point inwards as a rule.
    EXPECT_LE(inward, with_open / 20) << inward << " of " << with_open << " normals point inwards";
}

// Cuts "playerhead.kv6" to "playerhead", as gtest takes no dot in a test name.
INSTANTIATE_TEST_SUITE_P(Kv6, Model, ::testing::ValuesIn(MODELS), [](const auto& info) {
    std::string s = info.param.file;
    return s.substr(0, s.find('.'));
});

// World-space extent of the stored voxels around the pivot, per model axis
// (x across, y forward, z up), in the units the game draws them.
struct Extent {
    float lo[3], hi[3];
};

Extent extent(const Kv6& m, float scale) {
    // Starts inside out, so that the first voxel sets both ends.
    Extent e{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    float zpiv_bottom = float(m.zsiz) - m.zpiv;
    for (const Kv6Voxel& v : m.voxels) {
        // Turns z round to count up from the bottom, like the pivot: in a model 12 high the file's
        // z = 0 becomes 11.
        float p[3] = {v.x - m.xpiv, v.y - m.ypiv, float(int(m.zsiz) - 1 - v.z) - zpiv_bottom};
        for (int a = 0; a < 3; a++) {
            e.lo[a] = std::min(e.lo[a], p[a] * scale);
            // A voxel fills the space from p to p + 1, so its far side counts for the upper end.
            e.hi[a] = std::max(e.hi[a], (p[a] + 1) * scale);
        }
    }
    return e;
}

// One body part with the box it must fill. Pivot and size are in voxels of 0.1: the head, with
// pivot 2.5 and size 6, spans -0.25 to 0.35 in x.
struct HitBoxCase {
    const char* file;
    float pivot[3];
    int size[3];
    bool team; // shirt or trousers
};

// The game's fixed hit boxes: a box spans [-0.1 pivot, 0.1 (size - pivot)] per axis.
const HitBoxCase HIT_BOXES[] = {
    {"playerhead.kv6", {2.5f, 2.5f, 0.5f}, {6, 6, 6}, false},
    {"playertorso.kv6", {3.5f, 1.5f, 9.5f}, {8, 4, 9}, true},
    {"playertorsoc.kv6", {3.5f, 6.5f, 6.5f}, {8, 8, 7}, true},
    {"playerleg.kv6", {1, 1.5f, 12}, {3, 5, 12}, true},
    {"playerlegc.kv6", {1, 1.5f, 7}, {3, 7, 8}, true},
};

void PrintTo(const HitBoxCase& c, std::ostream* os) {
    *os << c.file;
}

class PlayerPart : public ::testing::TestWithParam<HitBoxCase> {};

TEST_P(PlayerPart, FillsItsHitBox) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path(GetParam().file), m));
    Extent e = extent(m, 0.1f);
    const char* axis[] = {"x", "y", "z"};
    for (int a = 0; a < 3; a++) {
        float lo = -0.1f * GetParam().pivot[a],
              hi = 0.1f * (GetParam().size[a] - GetParam().pivot[a]);
        // Each side may be off by one voxel of 0.1, plus a little for rounding.
        EXPECT_NEAR(e.lo[a], lo, 0.101f) << axis[a];
        EXPECT_NEAR(e.hi[a], hi, 0.101f) << axis[a];
    }
    int team = 0;
    for (const Kv6Voxel& v : m.voxels) team += v.rgb == 0;
    if (GetParam().team) {
        EXPECT_GT(team, int(m.voxels.size()) / 4) << "shirt or trousers in the team colour";
    } else {
        // A part outside the team's clothing may still hold some black voxels, just under a
        // quarter.
        EXPECT_LT(team, int(m.voxels.size()) / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Kv6, PlayerPart, ::testing::ValuesIn(HIT_BOXES), [](const auto& info) {
    std::string s = info.param.file;
    return s.substr(0, s.find('.'));
});

TEST(PlayerShape, ArmsReachForwardToTheHeldItem) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path("playerarms.kv6"), m));
    Extent e = extent(m, 0.1f);
    // The item is held 1.0 forward and 0.34 to the right (-x) of the arms' origin.
    EXPECT_GT(e.hi[1], 0.85f);
    EXPECT_LT(e.hi[1], 1.45f);
    EXPECT_LT(e.lo[0], -0.3f);
    // The wider of the two sides, measured from the arms' origin.
    EXPECT_LT(std::max(-e.lo[0], e.hi[0]), 0.8f) << "arms wider than a body";
    int team = 0, other = 0;
    for (const Kv6Voxel& v : m.voxels) (v.rgb == 0 ? team : other)++;
    EXPECT_GT(team, 0) << "sleeves in the team colour";
    EXPECT_GT(other, 0) << "hands";
}

TEST(PlayerShape, DeadBodyLiesFlat) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path("playerdead.kv6"), m));
    Extent e = extent(m, 0.1f);
    float height = e.hi[2] - e.lo[2];
    // The body may lie along either horizontal axis.
    float length = std::max(e.hi[0] - e.lo[0], e.hi[1] - e.lo[1]);
    EXPECT_LT(height, 0.8f);
    EXPECT_GT(length, 2.0f) << "about as long as a standing player is tall";
    EXPECT_NEAR((e.lo[0] + e.hi[0]) / 2, 0, 0.3f);
    EXPECT_NEAR((e.lo[1] + e.hi[1]) / 2, 0, 0.3f);
}

std::map<uint32_t, int> colours(const Kv6& m) {
    std::map<uint32_t, int> c;
    for (const Kv6Voxel& v : m.voxels) c[v.rgb]++;
    return c;
}

TEST(ItemShape, GunsDifferAndPointForward) {
    std::vector<Kv6> guns(3);
    const char* names[] = {"semi.kv6", "smg.kv6", "shotgun.kv6"};
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> shapes;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(read_kv6(model_path(names[i]), guns[i]));
        const Kv6& g = guns[i];
        // Length over 1.5 times the larger cross side, in whole numbers: 31 against 20 passes, as
        // 62 > 60.
        EXPECT_GT(g.ysiz * 2, 3 * std::max(g.xsiz, g.zsiz))
            << names[i] << " is long along y (forward)";
        // Only the dimensions and the voxel count are compared, so two guns that agree in all four
        // would count as one.
        shapes.insert({g.xsiz, g.ysiz, g.zsiz, g.n});
        EXPECT_GE(colours(g).size(), 3u) << names[i] << " has some detail";
    }
    EXPECT_EQ(shapes.size(), 3u) << "three different weapons";
}

TEST(ItemShape, TintedBlockIsACubeWithoutTeamVoxels) {
    Kv6 m;
    ASSERT_TRUE(read_kv6(model_path("block.kv6"), m));
    EXPECT_EQ(m.xsiz, m.ysiz);
    EXPECT_EQ(m.ysiz, m.zsiz);
    for (const Kv6Voxel& v : m.voxels) ASSERT_NE(v.rgb, 0u) << "black voxels would ignore the tint";
    Extent e = extent(m, 0.05f);
    // lo + hi is twice the centre, so the middle may lie 0.03 from the pivot.
    for (int a = 0; a < 3; a++) EXPECT_NEAR(e.lo[a] + e.hi[a], 0, 0.06f) << "pivot in the middle";
}

TEST(ItemShape, ObjectivesCarryTheTeamColourAndStandOnTheirPivot) {
    for (auto [name, scale] : {std::pair{"intel.kv6", 0.2f}, std::pair{"cp.kv6", 0.278f}}) {
        Kv6 m;
        ASSERT_TRUE(read_kv6(model_path(name), m));
        // Looking up a missing colour in the map gives 0, so a model without team voxels fails
        // here.
        EXPECT_GT(colours(m)[0], int(m.n) / 5) << name;
        Extent e = extent(m, scale);
        EXPECT_NEAR(e.lo[2], 0, 0.01f) << name << " rests on the ground at its pivot";
    }
}

} // namespace
