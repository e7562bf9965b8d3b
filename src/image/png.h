// PNG decoding without OpenGL: LodePNG behind a bound on the announced size, checked
// before a single pixel is inflated. The textures and the news tiles both decode here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Our own code for an image refused before decoding (the decoder's codes are below 100).
constexpr unsigned IMAGE_ERROR_TOO_LARGE = 1000;

struct ImageRgba {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes, rows top first
};

// PNG bytes to 8-bit RGBA. An image wider or taller than max_side is refused unread. On
// failure out is empty and *error (when given) holds the reason's code.
bool image_png_decode(std::span<const uint8_t> bytes, unsigned max_side, ImageRgba* out,
                      unsigned* error = nullptr);
// The reason for a code of image_png_decode, for the log.
const char* image_png_error_text(unsigned code);
