// cubewright-mapgen: writes a generated map as a VXL file and/or a picture from above.
#include "world/mapgen.h"

#include <lodepng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int usage() {
    fprintf(stderr, "usage: cubewright-mapgen [--preview OUT.png] SEED [FILE.vxl]\n");
    return 2;
}

int main(int argc, char** argv) {
    const char* preview = nullptr;
    const char* out = nullptr;
    const char* seed_text = nullptr;
    for (int i = 1; i < argc; i++) {
        // The option takes the following argument too, and the extra step of i keeps that path
        // from being read as the seed.
        if (!strcmp(argv[i], "--preview") && i + 1 < argc)
            preview = argv[++i];
        else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))
            return usage();
        else if (!strcmp(argv[i], "--version")) {
            printf("cubewright-mapgen %s\n", CW_VERSION);
            return 0;
        } else if (!seed_text)
            seed_text = argv[i];
        else if (!out)
            out = argv[i];
        else
            return usage();
    }
    // A seed alone is refused, since without a file or a picture the finished map would be thrown
    // away.
    if (!seed_text || (!out && !preview)) return usage();
    char* end = nullptr;
    // Base 0 lets the prefix choose the number base: 0x10 is 16, 010 is 8 and 10 is ten.
    unsigned long long seed = strtoull(seed_text, &end, 0);
    // end stops at the first character that is not part of the number, so 12x is refused here
    // instead of running as seed 12.
    if (!end || *end) {
        fprintf(stderr, "cubewright-mapgen: seed must be a number: %s\n", seed_text);
        return 2;
    }

    auto start = std::chrono::steady_clock::now();
    VxlMap map{};
    mapgen_build(&map, seed);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A failed map file only marks the run as failed; the picture is still attempted and the map
    // still freed.
    int status = 0;
    if (out) {
        size_t bytes = vxl_write_file(&map, out);
        if (bytes)
            printf("%s: %zu bytes, seed %llu, generated in %.0f ms\n", out, bytes, seed, ms);
        else
            status = 1;
    }
    if (preview) {
        std::vector<uint8_t> rgba = mapgen_preview(&map);
        unsigned err = lodepng::encode(preview, rgba, unsigned(map.width), unsigned(map.height));
        if (err) {
            fprintf(stderr, "cubewright-mapgen: %s: %s\n", preview, lodepng_error_text(err));
            status = 1;
        } else {
            printf("%s: preview of seed %llu\n", preview, seed);
        }
    }
    vxl_free(&map);
    return status;
}
