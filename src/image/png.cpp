/*
 * Decodes PNG bytes in two steps, first reading the header for the size and then, if both sides
 * are within max_side, decoding the pixels and copying them into the caller's vector.
 */
#include "image/png.h"

#include <lodepng.h>

#include <cstdlib>

bool image_png_decode(std::span<const uint8_t> bytes, unsigned max_side, ImageRgba* out,
                      unsigned* error) {
    *out = ImageRgba();
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned e = lodepng_inspect(&w, &h, &state, bytes.data(), bytes.size());
    lodepng_state_cleanup(&state);
    if (!e && (w > max_side || h > max_side)) e = IMAGE_ERROR_TOO_LARGE;
    unsigned char* pixels = nullptr;
    if (!e) e = lodepng_decode32(&pixels, &w, &h, bytes.data(), bytes.size());
    if (!e && pixels) {
        out->pixels.assign(pixels, pixels + size_t(w) * h * 4);
        out->width = w;
        out->height = h;
    }
    // Reached on success and failure alike; free accepts the null left when decoding was skipped.
    free(pixels);
    if (error) *error = e;
    return e == 0;
}

const char* image_png_error_text(unsigned code) {
    if (code == IMAGE_ERROR_TOO_LARGE) return "image too large";
    const char* text = lodepng_error_text(code);
    return text ? text : "unknown error code";
}
