// PNG decoding without OpenGL: LodePNG behind a bound on the announced size, checked
// before a single pixel is inflated, and an inflation capped at the image's raw size, so
// a small file cannot inflate to gigabytes. The textures and the news tiles both decode here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Our own code for an image refused before decoding (the decoder's codes are below 100).
constexpr unsigned IMAGE_ERROR_TOO_LARGE = 1000;
// Its compressed data inflates to more than an image of its size and format holds.
constexpr unsigned IMAGE_ERROR_INFLATES_TOO_FAR = 1001;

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
// Bytes the scanlines of a w x h image inflate to: a filter byte per row and the rows'
// bits, per pass when interlaced (Adam7).
size_t image_png_raw_size(unsigned w, unsigned h, unsigned bits_per_pixel, bool interlaced);
