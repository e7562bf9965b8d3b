// A voxel grid for describing models in code, and its KV6 encoding.
// Description axes: x across (+x is the model's left), y forward, z up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pure black marks a voxel that the client draws in the team colour.
constexpr uint32_t VOX_TEAM = 0x000000;

struct VoxelGrid {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    // Pivot in voxels; z is measured from the bottom here and flipped on writing.
    float xpiv = 0, ypiv = 0, zpiv = 0;
    std::vector<uint8_t> filled;
    std::vector<uint32_t> colour; // 0xRRGGBB

    VoxelGrid(int x, int y, int z);
    bool inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < xsiz && y < ysiz && z < zsiz;
    }
    size_t index(int x, int y, int z) const { return (size_t(x) * ysiz + y) * zsiz + z; }
    bool solid(int x, int y, int z) const { return inside(x, y, z) && filled[index(x, y, z)]; }
    void set(int x, int y, int z, uint32_t rgb);
    void clear(int x, int y, int z);
    uint32_t get(int x, int y, int z) const { return colour[index(x, y, z)]; }
};

// Inclusive boxes and round shapes; every shape takes a colour.
void vox_box(VoxelGrid& g, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t rgb);
void vox_box_clear(VoxelGrid& g, int x0, int y0, int z0, int x1, int y1, int z1);
// Cells whose centre lies within the ellipsoid.
void vox_ellipsoid(VoxelGrid& g, float cx, float cy, float cz, float rx, float ry, float rz,
                   uint32_t rgb);
// Cells whose centre lies within r of the segment.
void vox_capsule(VoxelGrid& g, float x0, float y0, float z0, float x1, float y1, float z1, float r,
                 uint32_t rgb);
// Cylinder along y with its axis at (cx, cz).
void vox_cylinder_y(VoxelGrid& g, float cx, float cz, float r, int y0, int y1, uint32_t rgb);
// Recolours the filled cells of a box, team voxels included.
void vox_paint_box(VoxelGrid& g, int x0, int y0, int z0, int x1, int y1, int z1, uint32_t rgb);
// Per-voxel brightness jitter of up to +-amount (0..1), deterministic; team voxels untouched.
void vox_grain(VoxelGrid& g, float amount, uint32_t seed);
// Multiplies every non-team colour by f.
uint32_t rgb_scale(uint32_t rgb, float f);

// The 256 directions of the format, in file axes (z down).
struct Vec3f {
    float x, y, z;
};
const Vec3f* kv6_normal_table();
// Index of the table entry nearest to a direction (file axes).
int kv6_nearest_normal(float x, float y, float z);

// Only voxels with at least one open face are stored.
std::vector<uint8_t> kv6_encode(const VoxelGrid& g);
