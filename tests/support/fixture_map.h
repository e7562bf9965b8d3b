// Small in-memory maps for the simulation tests, with the live map's outside rules.
#pragma once

#include "sim/map_query.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class FixtureMap {
  public:
    // An empty map keeps its bottom (water) layer, like a fresh store.
    FixtureMap() : bits_(size_t(MAP_SIZE_X) * MAP_SIZE_Z * MAP_SIZE_Y / 64, 0) {
        fill(0, MAP_SIZE_X - 1, 0, 0, 0, MAP_SIZE_Z - 1);
    }

    // Inclusive ranges in game coordinates.
    void fill(int x0, int x1, int y0, int y1, int z0, int z1, bool solid = true) {
        for (int x = x0; x <= x1; x++)
            for (int z = z0; z <= z1; z++)
                for (int y = y0; y <= y1; y++) set(x, y, z, solid);
    }
    void set(int x, int y, int z, bool solid) {
        size_t i = index(x, y, z);
        if (solid)
            bits_[i / 64] |= uint64_t(1) << (i % 64);
        else
            bits_[i / 64] &= ~(uint64_t(1) << (i % 64));
    }
    bool solid(int x, int y, int z) const {
        queries++;
        if (y >= MAP_SIZE_Y) return false;
        if (y < 0) return true;
        size_t i = index(x & (MAP_SIZE_X - 1), y, z & (MAP_SIZE_Z - 1));
        return bits_[i / 64] >> (i % 64) & 1;
    }
    // Every solid cell's colour tells its height: 0x203040 + y (game form).
    static uint32_t color_at(int y) { return 0x203040u + uint32_t(y); }
    MapQuery query() const {
        MapQuery q;
        q.ctx = this;
        q.solid_fn = [](const void* ctx, int x, int y, int z) {
            return static_cast<const FixtureMap*>(ctx)->solid(x, y, z);
        };
        q.color_fn = [](const void* ctx, int x, int y, int z) {
            return static_cast<const FixtureMap*>(ctx)->solid(x, y, z) ? color_at(y) : 0u;
        };
        return q;
    }

    mutable long queries = 0;

  private:
    static size_t index(int x, int y, int z) {
        return (size_t(x) * MAP_SIZE_Z + size_t(z)) * MAP_SIZE_Y + size_t(y);
    }
    std::vector<uint64_t> bits_;
};
