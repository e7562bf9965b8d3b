/*
 * Pins down the conversions between the wire and game frames and between two packed colour orders.
 * Positions, directions and colours are converted both ways, so paired functions must agree.
 */
#include "rules/coords.h"

#include <gtest/gtest.h>

TEST(Coords, WireAndGameFramesRoundTrip) {
    const WireVec3 wire{10.5f, 200.25f, 3.0f};
    glm::vec3 game = wire_position_to_client(wire);
    EXPECT_EQ(game, glm::vec3(10.5f, 60.0f, 200.25f));
    EXPECT_EQ(client_position_to_wire(game), wire);
    // A direction only swaps axes and flips the vertical sign; the 63 offset used for positions
    // (63 - 3 = 60) must not enter.
    glm::vec3 dir = wire_direction_to_client({0, 1, 1});
    EXPECT_EQ(dir, glm::vec3(0, -1, 1)) << "down on the wire is down in the game";
    EXPECT_EQ(client_direction_to_wire(dir), (WireVec3{0, 1, 1}));

    EXPECT_EQ(wire_cell_to_client(7, 9, 63), glm::ivec3(7, 0, 9)) << "the bottom layer";
    EXPECT_EQ(client_cell_to_wire({7, 0, 9}), glm::ivec3(7, 9, 63));
    EXPECT_EQ(wire_cell_centre(1, 2, 63), glm::vec3(1.5f, 0.5f, 2.5f));
    EXPECT_EQ(wire_depth_to_height(INT32_MIN), 63 - int64_t(INT32_MIN)) << "no overflow";
    EXPECT_TRUE(wire_cell_inside(511, 511, 63));
    EXPECT_FALSE(wire_cell_inside(512, 0, 0));
    EXPECT_FALSE(wire_cell_inside(0, 0, -1));
}

TEST(Coords, ColourForms) {
    const Rgb c{0x11, 0x22, 0x33};
    // Red sits in the low byte here, but in the high byte of the store form.
    EXPECT_EQ(rgb_to_game(c), 0x332211u);
    EXPECT_EQ(rgb_to_store(c), 0x112233u);
    EXPECT_EQ(rgb_from_game(0x332211), c);
    EXPECT_EQ(rgb_from_store(0x112233), c);
    EXPECT_EQ(color_game_to_store(0x332211), 0x112233u);
    EXPECT_EQ(color_store_to_game(0x112233), 0x332211u);
}
