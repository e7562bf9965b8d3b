// A small in-memory block store for meshing tests: solid bits in the store's layout and
// colour entries for the surface cells, derived with the surface rule (horizontal wrap).
#pragma once

#include "mesh/chunk_mesh.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

// A map in the store's axes, where z grows downwards: above z = 0 is open air, below z = 63
// everything is solid, and x and y wrap round. The bits in solid decide what exists; colour only
// adds to it.
struct TestMap {
    static constexpr int W = 512, H = 512, D = 64;
    std::vector<uint32_t> solid = std::vector<uint32_t>((size_t)W * H * D / 32, 0);
    std::map<uint32_t, uint32_t> colour; // by key, store form

    // y takes the bits from 20 up, x bits 8 to 19 and z the low 8, so keys sort by y, then x, then
    // z. For example key(1, 2, 3) is 0x200103.
    static uint32_t key(int x, int y, int z) { return (uint32_t)y << 20 | x << 8 | z; }
    // The remainder of a negative number is negative in C++, hence the second step: -1 in 512
    // gives -1, then 511.
    static int wrap(int v, int n) { return ((v % n) + n) % n; }

    bool is_solid(int x, int y, int z) const {
        if (z < 0) return false;
        if (z >= D) return true;
        // z runs fastest, then x, then y, so a column is 64 bits in a row. The cell x = 1, y = 0,
        // z = 5 is bit 69, which is bit 5 of word 2.
        size_t i = (size_t)z + D * ((size_t)wrap(x, W) + (size_t)W * wrap(y, H));
        return solid[i / 32] >> (i % 32) & 1;
    }
    // Unlike is_solid, this does not wrap: x, y and z must lie inside the map, or the index hits
    // another cell or leaves the vector.
    void set(int x, int y, int z, uint32_t c = 0x808080) {
        size_t i = (size_t)z + D * ((size_t)x + (size_t)W * y);
        solid[i / 32] |= 1u << (i % 32);
        colour[key(x, y, z)] = c;
    }
    void clear(int x, int y, int z) {
        size_t i = (size_t)z + D * ((size_t)x + (size_t)W * y);
        solid[i / 32] &= ~(1u << (i % 32));
        colour.erase(key(x, y, z));
    }
    // Meant for solid cells, as it looks only at the neighbours. The underside of the lowest layer
    // never counts as exposed.
    bool surface(int x, int y, int z) const {
        return z == 0 || !is_solid(x, y, z - 1) || (z + 1 < D && !is_solid(x, y, z + 1)) ||
               !is_solid(x - 1, y, z) || !is_solid(x + 1, y, z) || !is_solid(x, y - 1, z) ||
               !is_solid(x, y + 1, z);
    }
    std::vector<MeshEntry> entries(int cx, int cy) const {
        std::vector<MeshEntry> out;
        for (int y = cy * 16; y < cy * 16 + 16; y++)
            for (int x = cx * 16; x < cx * 16 + 16; x++)
                for (int z = 0; z < D; z++)
                    if (is_solid(x, y, z) && surface(x, y, z)) {
                        auto it = colour.find(key(x, y, z));
                        out.push_back(
                            {key(x, y, z), it == colour.end() ? CHUNK_DEFAULT_COLOR : it->second});
                    }
        return out; // y, x, z loops give key order
    }
    // The entries are a local vector that is gone on return, so the gathered input must not depend
    // on their address afterwards.
    void input(ChunkInput* in, int cx, int cy) const {
        std::vector<MeshEntry> e = entries(cx, cy);
        chunk_input_gather(in, solid.data(), W, H, D, e.data(), (int)e.size(), cx, cy);
    }
};

// One unit face: cube face number and the block's game position.
using UnitFace = std::tuple<int, int, int, int>;

// The faces the face table demands for the chunk's blocks, with their quads' vertices.
inline std::multiset<std::array<int16_t, 12>> expected_quads(const TestMap& m, int cx, int cy) {
    std::multiset<std::array<int16_t, 12>> out;
    for (const MeshEntry& e : m.entries(cx, cy)) {
        int x = (e.key >> 8) & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
        // Offsets are in map axes and face numbers in mesh axes: map y becomes mesh z and map z
        // becomes mesh y turned over, so the neighbour at z - 1 belongs to the upper face, 3.
        struct {
            int face, dx, dy, dz;
        } table[6] = {{4, 0, -1, 0}, {5, 0, 1, 0},  {0, -1, 0, 0},
                      {1, 1, 0, 0},  {3, 0, 0, -1}, {2, 0, 0, 1}};
        for (auto& t : table) {
            bool open = !m.is_solid(x + t.dx, y + t.dy, z + t.dz);
            if (t.face == 3 && z == 0) open = true;
            if (t.face == 2 && z == 63) open = false;
            if (!open) continue;
            std::array<int16_t, 12> v;
            // Height is turned over here: a block at map (5, 7, 3) has its mesh corner at (5, 60,
            // 7).
            tesselator_box_face<int16_t>(t.face, (int16_t)x, (int16_t)(63 - z), (int16_t)y, 1, 1, 1,
                                         v.data());
            out.insert(v);
        }
    }
    return out;
}

// Reads twelve 16-bit coordinates a quad, so the tesselator must hold int16_t vertices. Quad order
// is ignored, but vertex order within a quad and repeated quads count.
inline std::multiset<std::array<int16_t, 12>> quads_of(const Tesselator& t) {
    std::multiset<std::array<int16_t, 12>> out;
    for (int q = 0; q < t.quad_count; q++) {
        std::array<int16_t, 12> v;
        std::copy_n((const int16_t*)t.vertices + 12 * q, 12, v.begin());
        out.insert(v);
    }
    return out;
}

// Cube face of a quad from its winding (outward normal) and the unit faces it covers.
inline std::multiset<UnitFace> unit_faces_of(const Tesselator& t) {
    // A merged quad is split into the unit faces it covers, so meshes that merge differently can
    // be compared: a quad of 3 by 1 gives three entries.
    std::multiset<UnitFace> out;
    for (int q = 0; q < t.quad_count; q++) {
        const int16_t* v = (const int16_t*)t.vertices + 12 * q;
        int a[3], b[3], lo[3], hi[3];
        for (int k = 0; k < 3; k++) {
            a[k] = v[3 + k] - v[k];
            b[k] = v[6 + k] - v[k];
            lo[k] = std::min({v[k], v[3 + k], v[6 + k], v[9 + k]});
            hi[k] = std::max({v[k], v[3 + k], v[6 + k], v[9 + k]});
        }
        // The cross product of the edges from vertex 0 to vertices 1 and 2. Quads lie along the
        // axes, so just one component is nonzero, and its sign tells which side the face looks to.
        int n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                    a[0] * b[1] - a[1] * b[0]};
        int axis = n[0] ? 0 : n[1] ? 1 : 2;
        bool positive = n[axis] > 0;
        int face = axis * 2 + (positive ? 1 : 0); // 0 −x, 1 +x, 2 −y, 3 +y, 4 −z, 5 +z
        int c[3];
        // The quad is flat along its normal, where lo equals hi; the lo + 1 still gives that axis
        // one pass.
        for (c[0] = lo[0]; c[0] < std::max(hi[0], lo[0] + 1); c[0]++)
            for (c[1] = lo[1]; c[1] < std::max(hi[1], lo[1] + 1); c[1]++)
                for (c[2] = lo[2]; c[2] < std::max(hi[2], lo[2] + 1); c[2]++) {
                    int cell[3] = {c[0], c[1], c[2]};
                    // A + face lies one past its block's coordinate: the top of the block at
                    // height 60 is the plane 61.
                    if (positive) cell[axis] -= 1; // the block behind a +side face
                    out.insert({face, cell[0], cell[1], cell[2]});
                }
    }
    return out;
}

inline uint32_t vertex_colour(const Tesselator& t, int q, int v) {
    const uint8_t* c = t.colours + 16 * q + 4 * v;
    // Byte 0 goes into the lowest bits. The last byte is widened before its shift, since 128 or
    // more moved up by 24 would not fit a signed int.
    return (uint32_t)c[0] | c[1] << 8 | c[2] << 16 | (uint32_t)c[3] << 24;
}
