/*
 * Checks the file helpers against real files in gtest's temporary directory, along with two small
 * text helpers. Most tests write something, read it back and compare bytes, sizes or names. The
 * tests share no variables, but the steps inside the unique-name test build on each other.
 */
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

TEST(File, LoadEmptyFileGivesTerminatedEmptyBuffer) {
    std::string path = ::testing::TempDir() + "cw_empty";
    FILE* f = fopen(path.c_str(), "wb");
    fclose(f);
    std::string data = file_load(path);
    EXPECT_EQ(data.size(), 0u);
    EXPECT_EQ(data.c_str()[0], 0);
    EXPECT_EQ(file_size(path), 0u);
}

TEST(File, WriteThenLoadKeepsEveryByte) {
    std::string path = ::testing::TempDir() + "cw_bytes";
    // The length is passed because the zero byte would otherwise end the string after "a".
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(file_write(path, bytes));
    EXPECT_EQ(file_load(path), bytes);
    EXPECT_EQ(file_size(path), 4u);
    // The limit is inclusive: 4 bytes load with a limit of 4 but not with 3.
    EXPECT_FALSE(file_try_load(path, 3).has_value()) << "over the size limit";
    EXPECT_TRUE(file_try_load(path, 4).has_value());
    EXPECT_FALSE(file_try_load(path + ".missing", 100).has_value());
    EXPECT_FALSE(file_write("/nonexistent-dir/x", bytes));
}

TEST(FileDeathTest, LoadMissingFileIsFatal) {
    // Colour codes could break up the text the pattern has to match.
    log_set_console_colours(false);
    EXPECT_EXIT(file_load("/nonexistent/cw.vxl"), ::testing::ExitedWithCode(1),
                "FATAL .*ERROR: failed to open '/nonexistent/cw.vxl', exiting");
}

TEST(File, Directories) {
    std::string dir = ::testing::TempDir() + "cw_dir_test";
    file_dir_create(dir);
    EXPECT_TRUE(file_dir_exists(dir));
    file_dir_create(dir); // second time is harmless
    EXPECT_FALSE(file_dir_exists(dir + "/nope"));
}

TEST(Text, PrintableReplacesControlCharacters) {
    // Escape, line feed and delete each become one '?', while the printable "[31m" stays.
    EXPECT_EQ(text_printable("a\033[31mb\n\x7f"), "a?[31mb??");
    char field[4];
    text_copy(field, sizeof field, "abcdef");
    EXPECT_STREQ(field, "abc");
}

TEST(File, WriteUniqueNeverReplacesAFile) {
    // The process id keeps test runs at the same time out of each other's directory.
    std::string dir = ::testing::TempDir() + "cw_unique_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/shots");
    // The span points into the string without copying it, so a temporary passed here lasts only
    // until the calling statement ends.
    auto bytes = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    struct Case {
        const char* name;
        const char* content;
        const char* written;
    } cases[] = {
        {"shots/2030-01-02_03-04-05.png", "first", "shots/2030-01-02_03-04-05.png"},
        {"shots/2030-01-02_03-04-05.png", "second", "shots/2030-01-02_03-04-05-1.png"},
        {"shots/2030-01-02_03-04-05.png", "third", "shots/2030-01-02_03-04-05-2.png"},
        {"shots/noext", "a", "shots/noext"},
        {"shots/noext", "b", "shots/noext-1"},
        {"shots/.hidden", "a", "shots/.hidden"},
        {"shots/.hidden", "b", "shots/.hidden-1"},
    };
    // Order matters, as each case finds the files of those before it. The number goes before the
    // extension; the leading dot of ".hidden" starts none, so there it goes at the end.
    for (const Case& c : cases) {
        std::string written = file_write_unique(dir, c.name, bytes(c.content));
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(file_load(dir + "/" + written), c.content) << written;
    }
    EXPECT_EQ(file_load(dir + "/shots/2030-01-02_03-04-05.png"), "first") << "kept";
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir + "/shots")) {
        EXPECT_EQ(e.path().extension().string().find(".part"), std::string::npos) << e.path();
        files++;
    }
    // Three png files, two noext and two .hidden.
    EXPECT_EQ(files, 7u) << "no temporary file is left behind";
    EXPECT_EQ(file_write_unique(dir, "missing/x.png", bytes("x")), "");
    // A file that grows as it is written (a recording) takes the next free name the same way.
    std::string grown;
    // The caller receives an open descriptor and closes it. The plain name, -1 and -2 are taken,
    // so this one gets -3.
    int fd = file_create_unique(dir, "shots/2030-01-02_03-04-05.png", &grown);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(file_write_all(fd, bytes("fourth")));
    close(fd);
    EXPECT_EQ(grown, "shots/2030-01-02_03-04-05-3.png");
    EXPECT_EQ(file_load(dir + "/" + grown), "fourth");
    EXPECT_EQ(file_create_unique(dir, "missing/x.cwdemo", &grown), -1);
    std::filesystem::remove_all(dir);
}
