/*
 * Builds a screenshot's file name from the local time and turns a bottom-up RGBA frame into PNG
 * bytes, flipping the rows and forcing full opacity on a copy before encoding.
 */
#include "window/screenshot.h"

#include "core/log.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <new>

std::string screenshot_path(time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    char name[128];
    if (strftime(name, sizeof name, "screenshots/%Y-%m-%d_%H-%M-%S.png", &local) == 0) return {};
    return name;
}

std::vector<uint8_t> screenshot_encode(std::span<const uint8_t> rgba_bottom_up, int width,
                                       int height) {
    if (width <= 0 || height <= 0) return {};
    size_t row = static_cast<size_t>(width) * 4;
    // Dividing first rules out overflow: once size / row reaches height, row * height cannot
    // exceed the size.
    if (rgba_bottom_up.size() / row < static_cast<size_t>(height) ||
        rgba_bottom_up.size() != row * static_cast<size_t>(height))
        return {};
    std::vector<uint8_t> image;
    try {
        image.resize(rgba_bottom_up.size());
    } catch (const std::bad_alloc&) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "keys", __LINE__);
    }
    // With height 3, output row 0 comes from source row 2.
    for (int r = 0; r < height; r++) {
        const uint8_t* src = rgba_bottom_up.data() + row * static_cast<size_t>(height - 1 - r);
        uint8_t* dst = image.data() + row * static_cast<size_t>(r);
        memcpy(dst, src, row);
        for (size_t a = 3; a < row; a += 4) dst[a] = 255;
    }
    unsigned char* png = nullptr;
    size_t png_size = 0;
    unsigned error = lodepng_encode32(&png, &png_size, image.data(), static_cast<unsigned>(width),
                                      static_cast<unsigned>(height));
    std::vector<uint8_t> out;
    if (error == 0 && png) out.assign(png, png + png_size);
    // lodepng allocates its output with malloc by default, and free accepts the null left by a
    // failure.
    free(png);
    return out;
}
