// Stands in for libFuzzer in the ordinary trees: runs the target once on every file
// named or inside a named folder, so the committed corpus and every past finding are
// replayed by each test run.
#include "fuzz.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static bool run_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // A buffer of exactly the input's size, so a read past its end is caught as
    // libFuzzer would catch it.
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    input.shrink_to_fit();
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; i++) {
        fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const fs::directory_entry& e : fs::directory_iterator(p))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                    files.push_back(e.path());
        } else if (fs::exists(p)) {
            files.push_back(p);
        }
        // A target without findings has no regression folder yet.
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        if (!run_file(f)) return 1;
    }
    printf("%zu inputs replayed\n", files.size());
    return files.empty() ? 1 : 0;
}
