// PNG decoding behind the size bound.
#include "image/png.h"

#include <gtest/gtest.h>
#include <lodepng.h>

namespace {

// Builds a w by h RGBA image whose byte i is i * 7 modulo 256, so neighbouring bytes differ and a
// swapped channel or pixel shows up in the comparison.
std::vector<uint8_t> encode(unsigned w, unsigned h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t(i * 7);
    std::vector<uint8_t> png;
    EXPECT_EQ(lodepng::encode(png, rgba, w, h), 0u);
    return png;
}

} // namespace

TEST(ImagePng, DecodesEveryPixelWithinTheBound) {
    std::vector<uint8_t> png = encode(3, 2);
    ImageRgba image;
    // Starts at a value that is not 0, so the check below proves that success writes the error
    // too.
    unsigned error = 99;
    // The bound equals the width, which shows that a side of exactly max_side is accepted.
    ASSERT_TRUE(image_png_decode(png, 3, &image, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    ASSERT_EQ(image.pixels.size(), 24u);
    for (size_t i = 0; i < 24; i++) EXPECT_EQ(image.pixels[i], uint8_t(i * 7));
}

TEST(ImagePng, RefusalsLeaveNothingAndSayWhy) {
    // Only the height exceeds the bound of 8, so checking the width alone would let it through.
    std::vector<uint8_t> tall = encode(1, 9);
    std::vector<uint8_t> cut = encode(4, 4);
    // Takes off the 12 bytes of the closing IEND chunk and 8 bytes of the chunk before it.
    cut.resize(cut.size() - 20);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        unsigned max_side;
        bool too_large;
    } cases[] = {
        {"taller than the bound", tall, 8, true},
        {"cut short", cut, 64, false},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a'}, 64, false},
        {"empty", {}, 64, false},
    };
    for (const auto& c : cases) {
        ImageRgba image;
        // Old contents are put in first, so a refusal has to clear them and not merely leave the
        // image alone.
        image.width = 5;
        image.pixels.assign(4, 1);
        unsigned error = 0;
        EXPECT_FALSE(image_png_decode(c.bytes, c.max_side, &image, &error)) << c.what;
        EXPECT_NE(error, 0u) << c.what;
        EXPECT_EQ(error == IMAGE_ERROR_TOO_LARGE, c.too_large) << c.what;
        EXPECT_TRUE(image.pixels.empty() && image.width == 0 && image.height == 0) << c.what;
        EXPECT_NE(image_png_error_text(error), nullptr) << c.what;
    }
    EXPECT_STREQ(image_png_error_text(IMAGE_ERROR_TOO_LARGE), "image too large");
}
