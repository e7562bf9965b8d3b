// PNG decoding behind the size bound and the inflation cap.
#include "image/png.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <sys/resource.h>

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

// A PNG in a given format, written as it is (no conversion by the encoder).
std::vector<uint8_t> encode_as(unsigned w, unsigned h, LodePNGColorType type, unsigned depth,
                               bool interlaced) {
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = depth;
    state.info_png.interlace_method = interlaced ? 1 : 0;
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = depth;
    if (type == LCT_PALETTE)
        for (unsigned i = 0; i < (1u << depth); i++) {
            lodepng_palette_add(&state.info_png.color, uint8_t(i * 3), uint8_t(i), 9, 255);
            lodepng_palette_add(&state.info_raw, uint8_t(i * 3), uint8_t(i), 9, 255);
        }
    size_t bytes = lodepng_get_raw_size(w, h, &state.info_raw);
    std::vector<uint8_t> raw(bytes);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 37 + 11);
    if (type == LCT_PALETTE && depth == 8)
        for (uint8_t& b : raw) b = 0; // every index must be in the palette
    std::vector<uint8_t> png;
    EXPECT_EQ(lodepng::encode(png, raw, w, h, state), 0u);
    return png;
}

// Bits of a deflate stream, least significant first; Huffman codes go most significant
// bit first.
struct BitWriter {
    std::vector<uint8_t> out;
    int used = 8;
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; i++) {
            if (used == 8) out.push_back(0), used = 0;
            out.back() |= uint8_t(((value >> i) & 1) << used++);
        }
    }
    void code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; i--) bits((code >> i) & 1, 1);
    }
};

void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void put_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put_be32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, lodepng_crc32(body.data(), body.size()));
}

// A valid 1 x 1 RGBA PNG whose image data inflates to `inflated` zero bytes instead of
// its 5: five literals, then copies of 258 bytes at distance 1, in one fixed-code block.
std::vector<uint8_t> bomb(size_t inflated) {
    BitWriter w;
    w.bits(1, 1);                                // final block
    w.bits(1, 2);                                // fixed codes
    for (int i = 0; i < 5; i++) w.code(0x30, 8); // literal 0
    size_t total = 5;
    for (; total + 258 <= inflated; total += 258) {
        w.code(0xC5, 8); // length 258
        w.code(0, 5);    // distance 1
    }
    w.code(0, 7); // end of block
    std::vector<uint8_t> z = {0x78, 0x01};
    z.insert(z.end(), w.out.begin(), w.out.end());
    put_be32(z, uint32_t(total % 65521) << 16 | 1); // Adler-32 of zeros
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, 1);
    put_be32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, not interlaced
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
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

// The inflation cap is the exact size of the scanlines: every format and both layouts,
// with sides that leave passes and bytes partly empty, still decode.
TEST(ImagePng, EveryFormatDecodesUnderTheCap) {
    const struct {
        LodePNGColorType type;
        unsigned depth;
    } formats[] = {{LCT_RGBA, 8}, {LCT_RGBA, 16},      {LCT_RGB, 8},     {LCT_GREY, 1},
                   {LCT_GREY, 4}, {LCT_GREY_ALPHA, 8}, {LCT_PALETTE, 2}, {LCT_PALETTE, 8}};
    const unsigned sides[][2] = {{1, 1}, {7, 5}, {3, 9}, {33, 2}};
    for (const auto& f : formats)
        for (const auto& s : sides)
            for (bool interlaced : {false, true}) {
                std::vector<uint8_t> png = encode_as(s[0], s[1], f.type, f.depth, interlaced);
                ImageRgba image;
                unsigned error = 0;
                EXPECT_TRUE(image_png_decode(png, 64, &image, &error))
                    << f.type << "/" << f.depth << " " << s[0] << "x" << s[1] << " interlaced "
                    << interlaced << ": " << image_png_error_text(error);
                EXPECT_EQ(image.pixels.size(), size_t(s[0]) * s[1] * 4);
            }
}

// A tiny image whose data inflates to 256 MiB is refused without taking the memory.
TEST(ImagePng, DataInflatingPastTheImageIsStoppedEarly) {
    std::vector<uint8_t> png = bomb(size_t(256) << 20);
    ASSERT_LT(png.size(), size_t(2) << 20);
    long before = peak_rss_kib();
    ImageRgba image;
    unsigned error = 0;
    EXPECT_FALSE(image_png_decode(png, 64, &image, &error));
    EXPECT_EQ(error, IMAGE_ERROR_INFLATES_TOO_FAR) << image_png_error_text(error);
    EXPECT_LT(peak_rss_kib() - before, 16 * 1024) << "KiB taken while decoding";
    EXPECT_TRUE(image.pixels.empty());
    // The same stream inflating to exactly the image's 5 bytes is a sound image.
    ASSERT_TRUE(image_png_decode(bomb(5), 64, &image, &error)) << image_png_error_text(error);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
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
