// The block line: the integer walk from one wire cell towards another that both the
// client (placing a line of blocks, drawing its preview) and the server (checking and
// applying it) take, so they always agree on its cells.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int BLOCK_LINE_MAX = 64;

struct BlockCell {
    int x, y, z;
    bool operator==(const BlockCell&) const = default;
};
using BlockLineCells = std::array<BlockCell, BLOCK_LINE_MAX>;

// The cells from start towards end (wire cells), at most 64, stopping where the walk would
// leave x, y in 0..511 or z in 0..63; the count (at least 1: the start). End points may
// be anything the network sends.
int block_line_walk(const int32_t start[3], const int32_t end[3], BlockLineCells& out);
