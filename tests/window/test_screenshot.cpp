/*
 * Encodes small synthetic frames and checks the PNG that comes back, then checks the file name
 * made for a moment in time. The pixel test decodes the result with lodepng and compares each
 * pixel with the value its source position gives, so flip and alpha are checked in one pass.
 */
#include "window/screenshot.h"

#include <lodepng.h>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Screenshot, PngIsTopRowFirstAndOpaque) {
    // 2 x 3 frame as OpenGL reads it: bottom row first, alpha left as drawn.
    const int w = 2, h = 3;
    std::vector<uint8_t> gl(w * h * 4);
    for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &gl[(row * w + x) * 4];
            p[0] = static_cast<uint8_t>(row * 50);
            p[1] = static_cast<uint8_t>(x * 100);
            p[2] = 7;
            p[3] = static_cast<uint8_t>(row * 40); // not opaque in the frame
        }
    std::vector<uint8_t> png = screenshot_encode(gl, w, h);
    ASSERT_FALSE(png.empty());

    unsigned char* out = nullptr;
    unsigned ow = 0, oh = 0;
    ASSERT_EQ(lodepng_decode32(&out, &ow, &oh, png.data(), png.size()), 0u);
    ASSERT_EQ(ow, 2u);
    ASSERT_EQ(oh, 3u);
    for (int r = 0; r < h; r++)
        for (int x = 0; x < w; x++) {
            const unsigned char* p = out + (r * w + x) * 4;
            EXPECT_EQ(p[0], (h - 1 - r) * 50) << "row " << r << " is GL row " << h - 1 - r;
            EXPECT_EQ(p[1], x * 100);
            EXPECT_EQ(p[2], 7);
            EXPECT_EQ(p[3], 255);
        }
    free(out);
}

TEST(Screenshot, SizesThatDoNotMatchThePixelsGiveNothing) {
    std::vector<uint8_t> gl(16);
    EXPECT_TRUE(screenshot_encode(gl, 0, 4).empty());
    EXPECT_TRUE(screenshot_encode(gl, 2, -2).empty());
    // The buffer holds 16 bytes, just enough for 2 x 2 pixels of 4 bytes; 4 x 4 would need 64.
    EXPECT_TRUE(screenshot_encode(gl, 4, 4).empty());
    // This size needs 2^62 bytes, a product that wraps to 0 in 32-bit arithmetic and could then
    // pass a plain size comparison.
    EXPECT_TRUE(screenshot_encode(gl, 1 << 30, 1 << 30).empty());
    EXPECT_FALSE(screenshot_encode(gl, 2, 2).empty());
}

TEST(Screenshot, NameFromLocalTime) {
    time_t t = 1700000000;
    struct tm local;
    localtime_r(&t, &local);
    char want[64];
    strftime(want, sizeof want, "screenshots/%Y-%m-%d_%H-%M-%S.png", &local);
    EXPECT_EQ(screenshot_path(t), want);
    EXPECT_EQ(screenshot_path(t), screenshot_path(t)) << "same second, same file";
}
