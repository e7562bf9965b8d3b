/*
 * Decodes PNG bytes to RGBA in two stages: the header alone gives the size and format, which set
 * the limits, and only then are the pixels decoded. Decoder codes and this program's own share one
 * error value, with 0 for success.
 */
#include "image/png.h"

#include <lodepng.h>

#include <cstdlib>

namespace {

// LodePNG's code for an inflation that passed max_output_size.
constexpr unsigned LODEPNG_OUTPUT_TOO_LARGE = 109;

// Each row is a filter byte plus its bits rounded up to whole bytes: 10 pixels of 1 bit take 1 + 2
// = 3. An empty pass has no filter bytes either.
size_t rows_size(size_t w, size_t h, size_t bpp) {
    if (w == 0 || h == 0) return 0;
    return h * (1 + (w * bpp + 7) / 8);
}

} // namespace

size_t image_png_raw_size(unsigned w, unsigned h, unsigned bpp, bool interlaced) {
    if (!interlaced) return rows_size(w, h, bpp);
    // The seven passes' first column and row and their steps.
    static constexpr unsigned IX[7] = {0, 4, 0, 2, 0, 1, 0}, IY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr unsigned DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    size_t total = 0;
    for (int i = 0; i < 7; i++) {
        // Rounds up; the comparison keeps the unsigned subtraction from wrapping. From column 4 in
        // steps of 8, width 5 gives (1 + 7) / 8 = 1 pixel and width 4 none.
        size_t pw = w > IX[i] ? (size_t(w) - IX[i] + DX[i] - 1) / DX[i] : 0;
        size_t ph = h > IY[i] ? (size_t(h) - IY[i] + DY[i] - 1) / DY[i] : 0;
        total += rows_size(pw, ph, bpp);
    }
    return total;
}

bool image_png_decode(std::span<const uint8_t> bytes, unsigned max_side, ImageRgba* out,
                      unsigned* error) {
    *out = ImageRgba();
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned e = lodepng_inspect(&w, &h, &state, bytes.data(), bytes.size());
    if (!e && (w > max_side || h > max_side)) e = IMAGE_ERROR_TOO_LARGE;
    unsigned char* pixels = nullptr;
    if (!e) {
        // The scanlines of a sound image inflate to exactly this; anything past it is a
        // bomb, stopped before it takes the memory.
        size_t raw = image_png_raw_size(w, h, lodepng_get_bpp(&state.info_png.color),
                                        state.info_png.interlace_method != 0);
        // LodePNG reads a limit of 0 as no limit, hence at least 1.
        state.decoder.zlibsettings.max_output_size = raw > 0 ? raw : 1;
        state.info_raw.colortype = LCT_RGBA;
        state.info_raw.bitdepth = 8;
        e = lodepng_decode(&pixels, &w, &h, &state, bytes.data(), bytes.size());
        if (e == LODEPNG_OUTPUT_TOO_LARGE) e = IMAGE_ERROR_INFLATES_TOO_FAR;
    }
    lodepng_state_cleanup(&state);
    if (!e && pixels) {
        out->pixels.assign(pixels, pixels + size_t(w) * h * 4);
        out->width = w;
        out->height = h;
    }
    // LodePNG allocates the buffer with malloc by default; after an early refusal it is null,
    // which free accepts.
    free(pixels);
    if (error) *error = e;
    return e == 0;
}

const char* image_png_error_text(unsigned code) {
    // The program's own codes come first, as LodePNG has no text for them.
    if (code == IMAGE_ERROR_TOO_LARGE) return "image too large";
    if (code == IMAGE_ERROR_INFLATES_TOO_FAR) return "image data inflates past its size";
    const char* text = lodepng_error_text(code);
    return text ? text : "unknown error code";
}
