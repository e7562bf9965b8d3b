// A PNG image as the textures and the news tiles decode it. A decoded image is within the
// side limit with exactly width x height RGBA pixels; a refused one leaves nothing and
// names its reason. The limit holds before decoding: the same file under a limit just
// below its larger side is refused as too large.
#include "fuzz.h"
#include "image/png.h"

#include <algorithm>
#include <span>

namespace {

// The news tiles' limit: larger images are a few inflated megabytes per input.
constexpr unsigned MAX_SIDE = 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    ImageRgba image;
    unsigned error = 12345;
    bool ok = image_png_decode(bytes, MAX_SIDE, &image, &error);
    FUZZ_CHECK(image_png_error_text(error) != nullptr);
    if (!ok) {
        FUZZ_CHECK(error != 0 && image.pixels.empty() && image.width == 0 && image.height == 0);
        return 0;
    }
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(image.width >= 1 && image.height >= 1);
    FUZZ_CHECK(image.width <= MAX_SIDE && image.height <= MAX_SIDE);
    FUZZ_CHECK(image.pixels.size() == size_t(image.width) * image.height * 4);

    unsigned side = std::max(image.width, image.height);
    ImageRgba smaller;
    FUZZ_CHECK(!image_png_decode(bytes, side - 1, &smaller, &error));
    FUZZ_CHECK(error == IMAGE_ERROR_TOO_LARGE && smaller.pixels.empty());
    return 0;
}
