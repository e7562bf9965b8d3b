// Blocks a player may change: building with the block tool, lines of blocks, the gun's and
// the spade's destroy requests once they did the damage, the spade's dig, each within its
// reach and pace and paid for in blocks. Applied to the server's map (server/blocks) and
// sent to everyone with the player's id.
#pragma once

#include "server/match.h"

// The paces are the client's (rules/timing), less the network's unevenness.
inline constexpr float BUILDING_REACH = 7.0f;       // 5 from the camera, and a cell's size
inline constexpr float BUILDING_SPADE_REACH = 6.5f; // the spade's 4, the same slack
inline constexpr float BUILDING_GUN_REACH = 130.0f;
inline constexpr float BUILDING_LINE_START_REACH = 30.0f; // the player walks while dragging
inline constexpr int BUILDING_DESTROY_DAMAGE = 100;

void building_block_action(Match& m, int id, const PacketBlockAction& action);
void building_block_line(Match& m, int id, const PacketBlockLine& line);
