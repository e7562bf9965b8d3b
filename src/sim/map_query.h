// The one question the simulation asks the world: is a game cell solid?
// Physics, camera and ray casts take it as a parameter, so they run on the live map
// (under its read lock), on a server's map or on a small test map alike.
#pragma once

#include <cstdint>

// Game cell (x, y, z): x and z horizontal, y the height (0 bottom, 63 top). Cells outside
// follow the map's rules: above the top empty, below the bottom solid, x and z wrap.
struct MapQuery {
    bool (*solid_fn)(const void* ctx, int x, int y, int z) = nullptr;
    const void* ctx = nullptr;
    // Colour of a cell in game form (red in the low byte), 0 for empty cells; maps that
    // do not know colours leave it unset and answer 0.
    uint32_t (*color_fn)(const void* ctx, int x, int y, int z) = nullptr;

    bool solid(int x, int y, int z) const { return solid_fn(ctx, x, y, z); }
    uint32_t color(int x, int y, int z) const { return color_fn ? color_fn(ctx, x, y, z) : 0; }
};

// Wraps any callable bool(int, int, int); the callable must outlive the query.
template <class F> MapQuery map_query_of(const F& f) {
    MapQuery q;
    q.ctx = &f;
    q.solid_fn = [](const void* ctx, int x, int y, int z) -> bool {
        return (*static_cast<const F*>(ctx))(x, y, z);
    };
    return q;
}

inline constexpr int MAP_SIZE_X = 512;
inline constexpr int MAP_SIZE_Y = 64;
inline constexpr int MAP_SIZE_Z = 512;
