// The three frames the game's positions and colours live in, and the one place that
// converts between them.
//  - Wire (and map store): x east, y south, z down, 0 at the top and 63 at the bottom.
//  - Game (client): x and z horizontal, y up; a block at height h fills y = h .. h + 1.
//  - Colours: game form 0x00BBGGRR (red in the low byte, as OpenGL and chat lines take it),
//    store form 0x00RRGGBB, wire form three bytes blue, green, red.
#pragma once

#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

inline constexpr int WORLD_SIZE = 512;  // columns along x and y
inline constexpr int WORLD_HEIGHT = 64; // cells in a column
inline constexpr int WORLD_BOTTOM = WORLD_HEIGHT - 1;

// A vector in wire axes.
struct WireVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const WireVec3&) const = default;
};

// Every component finite: what a vector from outside (or from arithmetic on one) must be
// before it places or moves anything.
inline bool finite3(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool finite3(WireVec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 wire_position_to_client(WireVec3 p);  // (x, 63 - z, y)
WireVec3 client_position_to_wire(glm::vec3 p);  // (x, z, 63 - y)
glm::vec3 wire_direction_to_client(WireVec3 d); // (x, -z, y)
WireVec3 client_direction_to_wire(glm::vec3 d); // (x, z, -y)

// Cells: wire and store cells are the same. 64-bit input, since wire cells come from the
// network and 63 - z must not overflow; the result is only meaningful inside the map.
inline constexpr glm::ivec3 wire_cell_to_client(int64_t x, int64_t y, int64_t z) {
    return {int(x), int(WORLD_BOTTOM - z), int(y)};
}
inline constexpr glm::ivec3 wire_cell_to_client(glm::ivec3 c) {
    return wire_cell_to_client(c.x, c.y, c.z);
}
inline constexpr glm::ivec3 client_cell_to_wire(glm::ivec3 c) {
    return {c.x, c.z, WORLD_BOTTOM - c.y};
}
// Height in the game frame of a wire or store depth, and back (the same formula both ways);
// 64-bit so that any wire value converts without overflow.
inline constexpr int64_t wire_depth_to_height(int64_t z) {
    return WORLD_BOTTOM - z;
}
inline constexpr int height_to_store_depth(int y) {
    return WORLD_BOTTOM - y;
}
// The centre of a wire cell in the game frame.
inline constexpr glm::vec3 wire_cell_centre(int64_t x, int64_t y, int64_t z) {
    return {float(x) + 0.5f, float(wire_depth_to_height(z)) + 0.5f, float(y) + 0.5f};
}
// Inside the map, in wire cells.
inline constexpr bool wire_cell_inside(int64_t x, int64_t y, int64_t z) {
    return x >= 0 && x < WORLD_SIZE && y >= 0 && y < WORLD_SIZE && z >= 0 && z < WORLD_HEIGHT;
}

// A colour as its three channels.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline constexpr uint32_t rgb_to_game(Rgb c) {
    return c.r | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
}
inline constexpr Rgb rgb_from_game(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
}
inline constexpr uint32_t rgb_to_store(Rgb c) {
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}
inline constexpr Rgb rgb_from_store(uint32_t c) {
    return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}
// Game and store forms differ by swapping red and blue, so one function goes both ways.
inline constexpr uint32_t color_game_to_store(uint32_t game) {
    return (game & 0xFF) << 16 | (game & 0xFF00) | (game >> 16 & 0xFF);
}
inline constexpr uint32_t color_store_to_game(uint32_t store) {
    return color_game_to_store(store);
}
