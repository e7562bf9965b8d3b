// Test helper: an asset folder of the test's own whose "fonts" are links to the font
// package's files (the generated asset tree exists only in the Release build).
#pragma once

#include "core/paths.h"

#include <filesystem>
#include <string>
#include <unistd.h>

#ifndef CW_TEST_FONT_DIR
#error "the test's CMakeLists defines CW_TEST_FONT_DIR"
#endif

class TestFonts {
  public:
    TestFonts() {
        root_ = std::filesystem::temp_directory_path() /
                ("cw_fonts_" + std::to_string(getpid()) + "_" + std::to_string(++count()));
        std::filesystem::create_directories(root_ / "fonts");
        std::filesystem::create_symlink(CW_TEST_FONT_DIR "/DejaVuSansMono-Bold.ttf",
                                        root_ / "fonts/Fixedsys.ttf");
        std::filesystem::create_symlink(CW_TEST_FONT_DIR "/DejaVuSansMono.ttf",
                                        root_ / "fonts/Terminal.ttf");
        asset_set_root(root_.string());
    }
    ~TestFonts() { std::filesystem::remove_all(root_); }
    TestFonts(const TestFonts&) = delete;
    TestFonts& operator=(const TestFonts&) = delete;

  private:
    static int& count() {
        static int n = 0;
        return n;
    }
    std::filesystem::path root_;
};
