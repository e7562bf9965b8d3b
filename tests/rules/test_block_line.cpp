/*
 * Checks the block line walk by comparing the returned count with the expected one and then
 * reading cells below that count. Ordinary lines must reach their end point by face steps. Long
 * lines must stop at the buffer's 64 cells, and lines that leave the map must stop at its edge.
 */
#include "rules/block_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

int walk(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2,
         BlockLineCells& cells) {
    const int32_t s[3] = {x1, y1, z1}, e[3] = {x2, y2, z2};
    return block_line_walk(s, e, cells);
}

void expect_face_steps(const BlockLineCells& cells, int n) {
    // Starts at 1 because each cell is compared with the one before it; a diagonal step would sum
    // to 2 or 3.
    for (int i = 1; i < n; i++)
        EXPECT_EQ(std::abs(cells[i].x - cells[i - 1].x) + std::abs(cells[i].y - cells[i - 1].y) +
                      std::abs(cells[i].z - cells[i - 1].z),
                  1)
            << "step " << i;
}

} // namespace

TEST(BlockLineWalk, StepsOneCellAtATimeToTheEnd) {
    BlockLineCells cells;
    EXPECT_EQ(walk(5, 5, 5, 5, 5, 5, cells), 1);
    EXPECT_EQ(cells[0], (BlockCell{5, 5, 5}));

    int n = walk(0, 0, 0, 3, 2, 1, cells);
    EXPECT_EQ(n, 7); // |dx| + |dy| + |dz| + 1
    expect_face_steps(cells, n);
    EXPECT_EQ(cells[n - 1], (BlockCell{3, 2, 1}));

    n = walk(10, 20, 30, 14, 17, 33, cells);
    EXPECT_EQ(n, 1 + 4 + 3 + 3);
    expect_face_steps(cells, n);
    EXPECT_EQ(cells[n - 1], (BlockCell{14, 17, 33}));
}

TEST(BlockLineWalk, StopsAtSixtyFourCellsAndAtTheMapsEdge) {
    BlockLineCells cells;
    EXPECT_EQ(walk(0, 0, 0, 99, 0, 0, cells), 64) << "a line of 100 cells";
    EXPECT_EQ(cells[63].x, 63);
    EXPECT_EQ(walk(0, 0, 0, 200, 0, 0, cells), 64);
    // Layers 62 and 63 are stored; the step to 64 leaves the map, giving 2.
    EXPECT_EQ(walk(5, 5, 62, 5, 5, 80, cells), 2) << "leaves the map downwards";
    EXPECT_EQ(walk(0, 0, 62, 0, 0, 200, cells), 2);
    // End points from the network: no overflow, never more than the buffer.
    EXPECT_LE(walk(INT32_MIN, 0, 0, INT32_MAX, INT32_MAX, 63, cells), 64);
    EXPECT_LE(walk(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, cells), 64);
}
