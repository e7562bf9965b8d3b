// The generated images, the flags atlas and the fonts, as the client will load them.
#include "core/file.h"

#include <lodepng.h>

#include "front/countries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Image {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px;
    const unsigned char* at(unsigned x, unsigned y) const { return &px[(size_t(y) * w + x) * 4]; }
};

std::string asset(const std::string& name) {
    return std::string(CW_BINARY_DIR) + "/" + name;
}

bool decode(const std::string& path, Image& img) {
    unsigned err = lodepng::decode(img.px, img.w, img.h, path);
    EXPECT_EQ(err, 0u) << path << ": " << lodepng_error_text(err);
    return err == 0;
}

const char* const IMAGES[] = {
    "png/splash.png",       "png/health.png",       "png/block.png",       "png/grenade.png",
    "png/semiammo.png",     "png/smgammo.png",      "png/shotgunammo.png", "png/semi.png",
    "png/smg.png",          "png/shotgun.png",      "png/white.png",       "png/target.png",
    "png/indicator.png",    "png/player.png",       "png/medical.png",     "png/intel.png",
    "png/command.png",      "png/tracer.png",       "png/ui/wait.png",     "png/ui/join.png",
    "png/ui/reload.png",    "png/ui/bg.png",        "png/ui/input.png",    "png/ui/box_empty.png",
    "png/ui/box_check.png", "png/ui/collapsed.png", "png/ui/expanded.png", "png/ui/flags.png",
    "png/ui/alert.png",
};

TEST(AssetTree, EveryImageDecodesWithVisibleContent) {
    for (const char* name : IMAGES) {
        Image img;
        if (!decode(asset(name), img)) continue;
        size_t opaque = 0;
        for (size_t i = 3; i < img.px.size(); i += 4) opaque += img.px[i] > 128;
        EXPECT_GT(opaque, 0u) << name << " is blank";
        EXPECT_LE(std::max(img.w, img.h), 2048u) << name;
    }
}

// Sizes the HUD and menus draw at, or that their texture coordinates depend on.
TEST(AssetTree, ImagesHaveTheSizesTheirUseNeeds) {
    struct Case {
        const char* name;
        unsigned w, h;
    } cases[] = {
        {"png/target.png", 16, 16},  // drawn at exactly 16 x 16 pixels
        {"png/ui/bg.png", 512, 512}, // repeats every 512 pixels
        {"png/indicator.png", 200, 200},
    };
    for (const Case& c : cases) {
        Image img;
        if (!decode(asset(c.name), img)) continue;
        EXPECT_EQ(img.w, c.w) << c.name;
        EXPECT_EQ(img.h, c.h) << c.name;
    }
    Image splash;
    ASSERT_TRUE(decode(asset("png/splash.png"), splash));
    EXPECT_EQ(splash.w * 3, splash.h * 4) << "the splash is drawn at 4:3";
    Image white;
    ASSERT_TRUE(decode(asset("png/white.png"), white));
    for (size_t i = 0; i < white.px.size(); i++) ASSERT_EQ(white.px[i], 255);
}

// The HUD stretches the outermost columns of a scope image over the rest of the screen, so
// they must be opaque black; the middle is the clear view.
TEST(AssetTree, ScopesAreBlackAtTheSidesAndClearInTheMiddle) {
    for (const char* name : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
        Image img;
        if (!decode(asset(name), img)) continue;
        for (unsigned y = 0; y < img.h; y++)
            for (unsigned x : {0u, img.w - 1}) {
                const unsigned char* p = img.at(x, y);
                ASSERT_TRUE(p[0] < 8 && p[1] < 8 && p[2] < 8 && p[3] == 255)
                    << name << " at " << x << ", " << y;
            }
        // A point a little off the centre, between the reticle lines, sees through.
        EXPECT_LT(img.at(img.w / 2 + img.w / 7, img.h / 2 + img.h / 7)[3], 40) << name;
        // Something is drawn near the centre: the reticle.
        int ink = 0;
        for (unsigned y = img.h / 2 - img.h / 8; y < img.h / 2 + img.h / 8; y++)
            for (unsigned x = img.w / 2 - img.w / 8; x < img.w / 2 + img.w / 8; x++)
                ink += img.at(x, y)[3] > 128;
        EXPECT_GT(ink, 20) << name;
    }
}

struct Cell {
    unsigned x0, y0, x1, y1;
};

// The client's cell rectangle for a texture-space corner: 0.0703125 by 0.046875.
Cell cell_at(const Image& atlas, double u, double v) {
    return {unsigned(std::lround(u * atlas.w)), unsigned(std::lround(v * atlas.h)),
            unsigned(std::lround((u + 0.0703125) * atlas.w)),
            unsigned(std::lround((v + 0.046875) * atlas.h))};
}

Cell code_cell(const Image& atlas, const std::string& code) {
    int k = country_index(code);
    EXPECT_GE(k, 0) << code;
    return cell_at(atlas, (k % 14) * 0.0703125, (k / 14) * 0.046875);
}

struct Stats {
    double r = 0, g = 0, b = 0;
    size_t opaque = 0, total = 0;
};

Stats stats(const Image& img, Cell c) {
    Stats s;
    for (unsigned y = c.y0; y < c.y1 && y < img.h; y++)
        for (unsigned x = c.x0; x < c.x1 && x < img.w; x++) {
            const unsigned char* p = img.at(x, y);
            s.total++;
            if (p[3] < 200) continue;
            s.opaque++, s.r += p[0], s.g += p[1], s.b += p[2];
        }
    if (s.opaque) s.r /= s.opaque, s.g /= s.opaque, s.b /= s.opaque;
    return s;
}

TEST(FlagsAtlas, CellsLandOnWholePixels) {
    Image atlas;
    ASSERT_TRUE(decode(asset("png/ui/flags.png"), atlas));
    // 14 columns of 0.0703125 and rows of 0.046875 must be whole pixels for a crisp cell.
    EXPECT_EQ(atlas.w * 9 % 128, 0u);
    EXPECT_EQ(atlas.h * 3 % 64, 0u);
    EXPECT_GE(14 * 0.0703125 * atlas.w, 14.0 * 16) << "room for 14 flags a row";
    EXPECT_GT(file_size(asset("png/ui/LICENSE-flags.txt")), 100u) << "the flag images' terms";
}

// A known code's cell holds that country's flag from the package: same average colour.
TEST(FlagsAtlas, KnownCodesShowTheirFlags) {
    Image atlas;
    ASSERT_TRUE(decode(asset("png/ui/flags.png"), atlas));
    for (const char* code : {"AD", "DE", "FR", "JP", "US", "ZW", "SE"}) {
        std::string file = code;
        std::transform(file.begin(), file.end(), file.begin(), ::tolower);
        Image flag;
        ASSERT_TRUE(decode("/usr/share/flags/countries/16x11/" + file + ".png", flag));
        Stats want = stats(flag, {0, 0, flag.w, flag.h});
        Stats got = stats(atlas, code_cell(atlas, code));
        EXPECT_GT(got.opaque, got.total / 2) << code;
        EXPECT_NEAR(got.r, want.r, 12) << code;
        EXPECT_NEAR(got.g, want.g, 12) << code;
        EXPECT_NEAR(got.b, want.b, 12) << code;
    }
    // Neighbours differ: the cells are not shifted by one.
    Stats de = stats(atlas, code_cell(atlas, "DE")), dj = stats(atlas, code_cell(atlas, "DJ"));
    EXPECT_GT(std::fabs(de.b - dj.b) + std::fabs(de.r - dj.r), 30);
}

TEST(FlagsAtlas, CodesWithoutAnImageAndUnknownCodesGetDrawnCells) {
    Image atlas;
    ASSERT_TRUE(decode(asset("png/ui/flags.png"), atlas));
    // Every code of the table has a filled cell, from the package or drawn.
    for (const char* code : country_codes()) {
        Stats s = stats(atlas, code_cell(atlas, code));
        EXPECT_GT(s.opaque, s.total / 4) << code; // Nepal's flag is narrow and shaped
    }
    // The neutral flag at (0, 0.9375): present and without strong colour.
    Stats n = stats(atlas, cell_at(atlas, 0, 0.9375));
    EXPECT_GT(n.opaque, n.total / 2);
    EXPECT_LT(std::max({n.r, n.g, n.b}) - std::min({n.r, n.g, n.b}), 20);
    // Past the last code the atlas is empty.
    size_t k = country_codes().size();
    Stats after = stats(atlas, cell_at(atlas, (k % 14) * 0.0703125, (k / 14) * 0.046875));
    EXPECT_EQ(after.opaque, 0u);
}

TEST(AssetTree, FontsAreTrueTypeWithTheirLicence) {
    for (const char* name : {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"}) {
        std::string data = file_load(asset(name));
        ASSERT_GT(data.size(), 10000u) << name;
        EXPECT_EQ(data.substr(0, 4), std::string("\0\1\0\0", 4)) << name;
    }
    EXPECT_NE(file_load(asset("fonts/Fixedsys.ttf")), file_load(asset("fonts/Terminal.ttf")));
    EXPECT_GT(file_size(asset("fonts/LICENSE-DejaVu.txt")), 1000u);
}

} // namespace
