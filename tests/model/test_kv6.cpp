// The KV6 reader and the model geometry, from files the tests write byte by byte.
#include "model/kv6.h"

#include "../support/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

namespace {

// The colour is 0xRRGGBB. By default the low six bits of the visibility byte are set, and the
// normal index is the last of the 256.
struct FileVoxel {
    int x, y, z; // z as in the file: 0 at the top
    uint32_t rgb;
    uint8_t vis = 63, normal = 255;
};

// A KV6 file: header, voxel records in column order, per-x and per-column counts.
struct Kv6File {
    // The z pivot counts from the top as in the file, so the default of 2 in a model 2 high lies
    // on the bottom.
    uint32_t xsiz = 2, ysiz = 2, zsiz = 2;
    float xpiv = 1, ypiv = 1, zpiv = 2;
    std::vector<FileVoxel> voxels; // any order: sorted into columns when written

    std::vector<uint8_t> bytes() const {
        std::vector<FileVoxel> v = voxels;
        // Records carry z but neither x nor y. The reader can place them only through the count
        // tables, so they must be written in the order in which those tables walk the columns: x
        // first, then y, then z downwards.
        std::stable_sort(v.begin(), v.end(), [](const FileVoxel& a, const FileVoxel& b) {
            return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
        });
        std::vector<uint8_t> out;
        // Writes the lowest byte first by shifting, so the result does not depend on the byte
        // order of the machine running the test.
        auto u32 = [&](uint32_t x) {
            for (int i = 0; i < 4; i++) out.push_back(uint8_t(x >> (8 * i)));
        };
        auto f32 = [&](float f) {
            uint32_t x;
            std::memcpy(&x, &f, 4);
            u32(x);
        };
        u32(KV6_MAGIC);
        u32(xsiz), u32(ysiz), u32(zsiz);
        f32(xpiv), f32(ypiv), f32(zpiv);
        u32(uint32_t(v.size()));
        for (const FileVoxel& f : v) {
            // Eight bytes per voxel: blue, green, red, a constant 128, z in two bytes, visibility
            // and normal index. The damage offsets further down rely on this size.
            out.insert(out.end(), {uint8_t(f.rgb), uint8_t(f.rgb >> 8), uint8_t(f.rgb >> 16), 128,
                                   uint8_t(f.z), uint8_t(f.z >> 8), f.vis, f.normal});
        }
        std::map<std::pair<int, int>, int> columns;
        // Indexed by x without a check, so every voxel must have x from 0 to xsiz - 1.
        std::vector<int> per_x(xsiz, 0);
        for (const FileVoxel& f : v) {
            columns[{f.x, f.y}]++;
            per_x[size_t(f.x)]++;
        }
        for (uint32_t x = 0; x < xsiz; x++) u32(uint32_t(per_x[x]));
        for (uint32_t x = 0; x < xsiz; x++)
            for (uint32_t y = 0; y < ysiz; y++) {
                // Looking up a column without voxels inserts a zero, which is the count the table
                // needs there. The table has an entry for every column, filled or not.
                int c = columns[{int(x), int(y)}];
                out.push_back(uint8_t(c));
                out.push_back(uint8_t(c >> 8));
            }
        return out;
    }
};

// Overwrites four bytes in place, lowest first. The buffer must already reach at + 4, since
// nothing is resized here.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// The two voxels of column (0, 0) are listed bottom first, so the file is right only if the writer
// sorts them. The third is black, which the reader's tests expect to count as a team voxel.
// Written out, the file has 32 + 24 + 8 + 8 = 72 bytes.
Kv6File sample() {
    Kv6File f;
    f.voxels = {{0, 0, 1, 0x102030, 16, 7}, {0, 0, 0, 0x405060}, {1, 1, 1, 0}};
    return f;
}

bool parse(const std::vector<uint8_t>& b, Kv6Data* out) {
    return kv6_parse(b, 0.1f, out);
}

TEST(Kv6Read, SizesPivotsAndVoxelsInFileOrder) {
    Kv6Data m;
    ASSERT_TRUE(parse(sample().bytes(), &m));
    EXPECT_EQ(m.xsiz, 2);
    EXPECT_EQ(m.ysiz, 2);
    EXPECT_EQ(m.zsiz, 2);
    EXPECT_FLOAT_EQ(m.xpiv, 1);
    EXPECT_FLOAT_EQ(m.zpiv, 0); // from the bottom: 2 - 2
    EXPECT_FLOAT_EQ(m.scale, 0.1f);
    ASSERT_EQ(m.voxels.size(), 3u);
    // Column (0, 0) top to bottom: file z 0 is the upper one, z 1 from the bottom.
    EXPECT_EQ(m.voxels[0].z, 1);
    // The top byte holds the normal index rather than an alpha value: 255 by default here, and 7
    // for the next voxel.
    EXPECT_EQ(m.voxels[0].colour, 0xFF405060u);
    EXPECT_EQ(m.voxels[1].z, 0);
    EXPECT_EQ(m.voxels[1].colour, 0x07102030u);
    EXPECT_EQ(m.voxels[1].visfaces, 16);
    EXPECT_EQ(m.voxels[2].x, 1);
    EXPECT_EQ(m.voxels[2].y, 1);
    EXPECT_TRUE(kv6_is_team_voxel(m.voxels[2]));
    // The result is an index into the voxel list, with z counted from the bottom, or -1 for an
    // empty cell.
    EXPECT_EQ(kv6_find(m, 1, 1, 0), 2);
    EXPECT_EQ(kv6_find(m, 0, 0, 1), 0);
    EXPECT_EQ(kv6_find(m, 1, 0, 0), -1);
}

TEST(Kv6Read, DamagedFilesAreRefusedLikeAWrongMagic) {
    const std::vector<uint8_t> good = sample().bytes();
    // Seven 4-byte fields come before the voxel count, hence 28. The column table follows three
    // 8-byte records and two 4-byte per-x counts, so it starts at 64. These offsets hold only for
    // the sample file. Writing 2 at columns_at + 2 changes column (0, 1), and the counts then add
    // up to 2 + 2 + 0 + 1 = 5, more than the 3 records.
    const size_t n_at = 28, voxels_at = 32, columns_at = 32 + 8 * 3 + 4 * 2;
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Damage damage;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short header", [](auto& b) { b.resize(31); }},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }},
        {"voxel count past the end", [&](auto& b) { put_u32(b, n_at, 4); }},
        {"voxel count near 2^32", [&](auto& b) { put_u32(b, n_at, 0xFFFFFFFF); }},
        {"per-x counts cut off", [](auto& b) { b.resize(32 + 8 * 3 + 2); }},
        {"column counts cut off", [](auto& b) { b.pop_back(); }},
        {"columns add up past n", [&](auto& b) { b[columns_at + 2] = 2; }},
        {"z past zsiz", [&](auto& b) { b[voxels_at + 4] = 2; }},
        {"xsiz beyond 16 bits", [](auto& b) { put_u32(b, 4, 0x10000); }},
        {"huge sizes", [](auto& b) { put_u32(b, 4, 0xFFFFFFFF), put_u32(b, 8, 0xFFFFFFFF); }},
        // 65535 × 65535 columns: an 8 GB table that a short file cannot hold.
        {"largest 16-bit sizes", [](auto& b) { put_u32(b, 4, 0xFFFF), put_u32(b, 8, 0xFFFF); }},
        {"zsiz 0 with voxels", [](auto& b) { put_u32(b, 12, 0); }},
    };
    // Each case damages its own copy, so no damage carries over to the next one.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        Kv6Data m;
        m.voxels.resize(5); // what was there before is dropped
        EXPECT_FALSE(parse(b, &m)) << c.what;
        EXPECT_TRUE(m.voxels.empty()) << c.what;
        EXPECT_EQ(m.xsiz + m.ysiz + m.zsiz, 0) << c.what;
    }
}

TEST(Kv6Read, VoxelsOutsideEveryColumnAreLeftOut) {
    std::vector<uint8_t> b = sample().bytes();
    // Columns claim two of the three records.
    const size_t columns_at = 32 + 8 * 3 + 4 * 2;
    // Column (1, 1) is entry 1 × 2 + 1 = 3 in a table of 2-byte counts. With it cleared the counts
    // add up to 2 for 3 records, which is accepted, whereas a sum above the record count is
    // refused. The per-x count for x = 1 still says 1, and that does not matter either.
    b[columns_at + 2 * 3] = 0; // column (1, 1) empty
    Kv6Data m;
    ASSERT_TRUE(parse(b, &m));
    EXPECT_EQ(m.voxels.size(), 2u);
}

TEST(Kv6Read, ARefusedFileIsLoggedAsNotKv6) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/cw_kv6_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "Kvxl", 4), 4);
    close(fd);
    Kv6Data m;
    std::string err = capture_stderr([&] { EXPECT_FALSE(kv6_read_file(&m, path, 0.05f)); });
    unlink(path);
    EXPECT_NE(err.find("Data not in kv6 format"), std::string::npos) << err;
    EXPECT_TRUE(m.voxels.empty());
}

TEST(Kv6Read, TooLargeModelsDrawNothing) {
    Kv6Data m;
    ASSERT_TRUE(parse(sample().bytes(), &m));
    // The size 2 × 0.1 equals the limit and still passes. At 0.19 the model is refused and its
    // voxels are dropped, so a caller that ignores the result has nothing left to draw.
    EXPECT_TRUE(kv6_check_size(&m, 0.2f)); // 2 voxels × 0.1
    std::string err = capture_stderr([&] { EXPECT_FALSE(kv6_check_size(&m, 0.19f)); });
    EXPECT_NE(err.find("Model dimensions too large"), std::string::npos);
    EXPECT_TRUE(m.voxels.empty());
}

TEST(Kv6Normals, SpiralOfUnitVectorsAndTheirBytes) {
    const auto& t = kv6_normals();
    for (int i = 0; i < 256; i++) {
        float len = std::sqrt(t[i][0] * t[i][0] + t[i][1] * t[i][1] + t[i][2] * t[i][2]);
        EXPECT_NEAR(len, 1.0f, 1e-3f) << i;
    }
    // Index 0 sits at one end of the spiral, with z close to -1 and only a small radius left for x
    // and y.
    EXPECT_NEAR(t[0][2], 1.0f / 255 - 1, 1e-5f);
    EXPECT_NEAR(t[0][0], std::sqrt(1 - t[0][2] * t[0][2]), 1e-4f); // cos 0 × r
    // z down in the file is -y up in the world; a unit component stays inside a byte.
    auto last = kv6_normal_bytes(255);
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[1], -128);
    EXPECT_EQ(last[2], 0);
    for (int i = 0; i < 256; i++) {
        auto b = kv6_normal_bytes(uint8_t(i));
        // The product is cut toward zero, not rounded: 0.999 × 128 = 127.87 becomes 127.
        EXPECT_EQ(b[0], int8_t(int(t[i][0] * 128))) << i;
    }
}

// ---- Geometry ---------------------------------------------------------------------------

Kv6Data slab(std::vector<FileVoxel> voxels, uint32_t xs = 2, uint32_t ys = 2, uint32_t zs = 1) {
    Kv6File f;
    f.xsiz = xs, f.ysiz = ys, f.zsiz = zs;
    // With pivots of 0 and a scale of 1, the geometry tests can reason in whole voxel units.
    f.xpiv = f.ypiv = f.zpiv = 0;
    f.voxels = std::move(voxels);
    Kv6Data m;
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one. A
    // failed parse is recorded here and the model is returned anyway.
    EXPECT_TRUE(kv6_parse(f.bytes(), 1.0f, &m));
    return m;
}

// Top quads (every corner at the top face's height) and their spans.
std::vector<std::pair<int, int>> top_quads(const Kv6Geometry& g, int top) {
    std::vector<std::pair<int, int>> out;
    // A quad is 12 coordinates: four corners of x, height and file y, in that order.
    for (size_t q = 0; q + 12 <= g.quads.size(); q += 12) {
        bool all = true;
        // The starting bounds lie outside any model used here, so the first corner replaces all
        // four.
        int x0 = 1 << 20, x1 = -1, z0 = 1 << 20, z1 = -1;
        for (int v = 0; v < 4; v++) {
            all &= g.quads[q + 3 * v + 1] == top;
            x0 = std::min<int>(x0, g.quads[q + 3 * v]), x1 = std::max<int>(x1, g.quads[q + 3 * v]);
            z0 = std::min<int>(z0, g.quads[q + 3 * v + 2]);
            z1 = std::max<int>(z1, g.quads[q + 3 * v + 2]);
        }
        // Side faces have corners below the top height and are skipped. A merged 2 × 2 face gives
        // {2, 2}.
        if (all) out.push_back({x1 - x0, z1 - z0});
    }
    return out;
}

const uint8_t TOP_ONLY = KV6_FACE_TOP;

TEST(Kv6Cubes, GreedyMergingJoinsLikeFacesIntoOneQuad) {
    Kv6Data m = slab({{0, 0, 0, 0x3080F0, TOP_ONLY},
                      {1, 0, 0, 0x3080F0, TOP_ONLY},
                      {0, 1, 0, 0x3080F0, TOP_ONLY},
                      {1, 1, 0, 0x3080F0, TOP_ONLY}});
    Kv6Mesh plain = kv6_build_cubes(m, false, false);
    // The round brackets ask for four copies of {1, 1}, while the braces in the merged case below
    // list a single element.
    EXPECT_EQ(top_quads(plain.solid, 1), (std::vector<std::pair<int, int>>(4, {1, 1})));
    Kv6Mesh merged = kv6_build_cubes(m, false, true);
    EXPECT_EQ(top_quads(merged.solid, 1), (std::vector<std::pair<int, int>>{{2, 2}}));
    // Only the top faces are marked visible, so one merged quad is the whole mesh.
    EXPECT_EQ(merged.solid.vertex_count(), 4u);
    // Top faces at full shade in the voxel's own colour (R, G, B bytes).
    EXPECT_EQ(merged.solid.colours[0], 0x30);
    EXPECT_EQ(merged.solid.colours[1], 0x80);
    EXPECT_EQ(merged.solid.colours[2], 0xF0);
    EXPECT_EQ(merged.solid.colours[3], 255);
}

TEST(Kv6Cubes, AnOtherColourStopsTheRectangleBeforeIt) {
    // 3 × 3 top faces, the centre one red: rows stop at the first incomplete row.
    std::vector<FileVoxel> v;
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++)
            v.push_back({x, y, 0, x == 1 && y == 1 ? 0xFF0000u : 0x00FF00u, TOP_ONLY});
    Kv6Data m = slab(v, 3, 3, 1);
    Kv6Mesh mesh = kv6_build_cubes(m, false, true);
    auto quads = top_quads(mesh.solid, 1);
    size_t cells = 0;
    // A cell left out or covered twice changes the sum of the areas, which must stay at 3 × 3 = 9.
    for (auto [l, w] : quads) cells += size_t(l * w);
    EXPECT_EQ(cells, 9u) << "every face drawn once";
    // The first rectangle is the column x = 0 (row x = 1 is broken by the red cell).
    ASSERT_FALSE(quads.empty());
    // The rectangle grew along file y to the full 3 cells but not along x, where the next row
    // contains the red cell.
    EXPECT_EQ(quads[0], (std::pair<int, int>{1, 3}));
    EXPECT_LT(quads.size(), 9u);
}

TEST(Kv6Cubes, SidesAreShadedAndTeamAndTintedVoxelsAreWhite) {
    // The grey voxel shows two faces, which makes 8 solid vertices. The black one shows one face
    // and goes to the team mesh with 4.
    Kv6Data m = slab(
        {{0, 0, 0, 0x646464, KV6_FACE_BOTTOM | KV6_FACE_POS_X}, {1, 0, 0, 0x000000, TOP_ONLY}});
    Kv6Mesh mesh = kv6_build_cubes(m, false, false);
    ASSERT_EQ(mesh.solid.vertex_count(), 8u);
    EXPECT_EQ(mesh.solid.colours[0], 60);  // bottom: 100 × 0.6
    // A quad has four vertices of 4 colour bytes, so byte 16 begins the second quad. The check
    // therefore also fixes the order: the bottom face comes before +x.
    EXPECT_EQ(mesh.solid.colours[16], 80); // +x: 100 × 0.8
    ASSERT_EQ(mesh.team.vertex_count(), 4u);
    EXPECT_EQ(mesh.team.colours[0], 255);
    Kv6Mesh tinted = kv6_build_cubes(m, true, false);
    // Tinting replaces the voxel's own 100 with 255 before shading, and 255 × 0.6 = 153.
    EXPECT_EQ(tinted.solid.colours[0], 153); // white × 0.6
    // Normal bytes follow the voxel's normal index (255: straight up in the world).
    EXPECT_EQ(mesh.solid.normals[1], -128);
}

TEST(Kv6Points, OnePointPerVoxelAroundThePivot) {
    Kv6File f;
    f.xsiz = 4, f.ysiz = 2, f.zsiz = 3;
    f.xpiv = 2, f.ypiv = 1, f.zpiv = 3; // zpiv from the bottom: 0
    f.voxels = {{3, 1, 0, 0x0A0B0C}, {0, 0, 2, 0}};
    Kv6Data m;
    ASSERT_TRUE(kv6_parse(f.bytes(), 0.5f, &m));
    Kv6Mesh mesh = kv6_build_points(m, false);
    // One voxel goes to each mesh: the coloured one to solid, the black one to team.
    ASSERT_EQ(mesh.solid.vertex_count(), 1u);
    // (x, z, y) from the pivot, cell centres, times the scale: z = 3 - 1 - 0 = 2.
    EXPECT_FLOAT_EQ(mesh.solid.points[0], 0.5f * (3 - 2 + 0.5f));
    // The height is 0.5 × 2.5 = 1.25. The file's z of 0 was first turned into 2 from the bottom.
    EXPECT_FLOAT_EQ(mesh.solid.points[1], 0.5f * (2 - 0 + 0.5f));
    EXPECT_FLOAT_EQ(mesh.solid.points[2], 0.5f * (1 - 1 + 0.5f));
    EXPECT_EQ(mesh.solid.colours, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 255}));
    EXPECT_EQ(mesh.team.vertex_count(), 1u);
    // Team points carry no colours at all, and with tinting on the solid points have none either.
    EXPECT_TRUE(mesh.team.colours.empty());
    EXPECT_TRUE(kv6_build_points(m, true).solid.colours.empty());
}

} // namespace
