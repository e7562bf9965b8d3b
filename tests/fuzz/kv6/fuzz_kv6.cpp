// A KV6 model file. A model that is read has its sizes within 16 bits and every voxel
// inside them, in its column's place; a refused one is empty. Either way the size check
// and both drawing forms build geometry whose arrays agree on the vertex count.
#include "fuzz.h"
#include "model/kv6.h"

#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

namespace {

// colour_bytes: per vertex, 4 or none (the draw gives the colour).
void check_geometry(const Kv6Geometry& g, bool cubes, size_t colour_bytes) {
    size_t n = g.vertex_count();
    FUZZ_CHECK(g.normals.size() == n * 3);
    if (cubes) {
        FUZZ_CHECK(g.quads.size() == n * 3 && n % 4 == 0 && g.points.empty());
    } else {
        FUZZ_CHECK(g.points.size() == n * 3 && g.quads.empty());
    }
    FUZZ_CHECK(g.colours.size() == n * colour_bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kv6Data m;
    bool ok = kv6_parse(std::span<const uint8_t>(data, size), 0.1f, &m);
    FUZZ_CHECK(m.scale == 0.1f);
    if (!ok) {
        FUZZ_CHECK(m.voxels.empty() && m.xsiz == 0 && m.ysiz == 0 && m.zsiz == 0);
        return 0;
    }
    int last_x = 0, last_y = 0;
    for (size_t i = 0; i < m.voxels.size(); i++) {
        const Kv6Voxel& v = m.voxels[i];
        FUZZ_CHECK(v.x < m.xsiz && v.y < m.ysiz && v.z < m.zsiz);
        // Columns come in file order: x, then y.
        FUZZ_CHECK(v.x > last_x || (v.x == last_x && v.y >= last_y));
        last_x = v.x;
        last_y = v.y;
    }

    for (bool greedy : {false, true}) {
        Kv6Mesh mesh = kv6_build_cubes(m, false, greedy);
        check_geometry(mesh.solid, true, 4);
        check_geometry(mesh.team, true, 4);
        size_t faces = (mesh.solid.vertex_count() + mesh.team.vertex_count()) / 4;
        size_t bits = 0;
        for (const Kv6Voxel& v : m.voxels) bits += __builtin_popcount(v.visfaces & 63);
        // Merging only ever joins faces.
        FUZZ_CHECK(faces <= bits);
        if (!greedy) FUZZ_CHECK(faces == bits);
    }
    Kv6Mesh points = kv6_build_points(m, false);
    FUZZ_CHECK(points.solid.vertex_count() + points.team.vertex_count() == m.voxels.size());
    check_geometry(points.solid, false, 4);
    check_geometry(points.team, false, 0);
    Kv6Mesh tinted = kv6_build_points(m, true);
    check_geometry(tinted.solid, false, 0);

    if (!kv6_check_size(&m, 6.0f)) FUZZ_CHECK(m.voxels.empty());
    return 0;
}
