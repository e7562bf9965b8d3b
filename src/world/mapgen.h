// Deterministic map generator: the same seed gives the same 512 x 512 x 64 map on
// every machine (own noise and random numbers, no library distributions). Hills,
// cliffs, a sea on the bottom layer, overhangs, caves, towers, walls and bridges.
#pragma once

#include "world/vxl.h"

#include <cstdint>
#include <vector>

constexpr int MAPGEN_SIZE = 512;
constexpr int MAPGEN_DEPTH = 64;

// Builds the generated map into a fresh (or freed) store record.
void mapgen_build(VxlMap* map, uint64_t seed);
// The generated map as VXL bytes, through the store's writer.
std::vector<uint8_t> mapgen_generate(uint64_t seed);

// The map seen from above: width x height RGBA pixels (row-major by store y), the
// topmost cell's colour lit by its height and the slope towards the sun.
std::vector<uint8_t> mapgen_preview(const VxlMap* map);
