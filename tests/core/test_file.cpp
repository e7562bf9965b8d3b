#include "core/file.h"
#include "core/log.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdio>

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
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(file_write(path, bytes));
    EXPECT_EQ(file_load(path), bytes);
    EXPECT_EQ(file_size(path), 4u);
    EXPECT_FALSE(file_try_load(path, 3).has_value()) << "over the size limit";
    EXPECT_TRUE(file_try_load(path, 4).has_value());
    EXPECT_FALSE(file_try_load(path + ".missing", 100).has_value());
    EXPECT_FALSE(file_write("/nonexistent-dir/x", bytes));
}

TEST(FileDeathTest, LoadMissingFileIsFatal) {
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
    EXPECT_EQ(text_printable("a\033[31mb\n\x7f"), "a?[31mb??");
    char field[4];
    text_copy(field, sizeof field, "abcdef");
    EXPECT_STREQ(field, "abc");
}
