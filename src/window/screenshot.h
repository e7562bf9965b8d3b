// Screenshot files: the name from the local time and the PNG of a frame read back
// from OpenGL (bottom row first) as an opaque image stored top row first.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

// "screenshots/%Y-%m-%d_%H-%M-%S.png" for the local time t.
std::string screenshot_path(time_t t);
// PNG bytes of a width x height RGBA frame given bottom row first; empty on failure
// (including sizes that do not match the pixels).
std::vector<uint8_t> screenshot_encode(std::span<const uint8_t> rgba_bottom_up, int width,
                                       int height);
