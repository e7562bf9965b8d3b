// The server's block rules on its own map: which block actions and lines are allowed, and
// applying them. Wire (map) cells: x, y in 0..511, z in 0..63 with 63 the bottom layer,
// which nothing removes or builds on.
#pragma once

#include "net/protocol.h"
#include "rules/block_line.h"
#include "world/vxl.h"

#include <array>
#include <cstdint>

bool block_inside(const VxlMap* map, int x, int y, int z);
// Checks and applies one action; false (and no change) when it is not allowed. Groups
// left without a hold on the two bottom layers are removed too, as clients do.
// `color` is in store form (0x00RRGGBB).
bool block_action_apply(VxlMap* map, const PacketBlockAction& action, uint32_t color);
// Checks and applies a line: both ends inside and above the bottom layer, the walk reaching
// the end within 64 cells. Places a block in every empty cell; false when rejected.
bool block_line_apply(VxlMap* map, const PacketBlockLine& line, uint32_t color);
// The highest solid cell of a column (smallest z), the bottom layer when it is open water.
int block_top(const VxlMap* map, int x, int y);
