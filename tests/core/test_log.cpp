/*
 * Pins the exact text the logger writes to stderr and to a log file, and how a fatal message ends
 * the process. The plain tests log inside capture_stderr() or into a temporary file and compare
 * the text that comes back, with shaped() standing in for the clock digits that differ from run to
 * run. Colours and threshold are logger settings that outlive a test, so the console tests set the
 * colours before they log. The fatal cases go through EXPECT_EXIT, where a child process takes the
 * exit and the test program goes on.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include "../support/capture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Whether the text is the pattern with every '#' standing for one digit (std::regex draws
// false warnings from GCC 12 under the sanitizers).
bool shaped(const std::string& text, const std::string& pattern) {
    // Equal sizes keep pattern[i] in range below and make extra text at either end a mismatch.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A '#' checks for a digit and nothing more, so "##:##:##" would also accept 99:99:99.
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Log, ConsoleAlignsTextSixColumnsAfterTheLevel) {
    log_set_console_colours(false);
    log_set_threshold(LOG_TRACE);
    std::string out = capture_stderr([] {
        log_message(LOG_INFO, "main.c", 722, "Game started!");
        log_message(LOG_WARN, "net.c", 5, "w");
        log_message(LOG_ERROR, "x.c", 1, "e %d", 3);
    });
    log_set_threshold(LOG_INFO);
    // The level fills five columns and a space follows: "INFO" gets two spaces, "ERROR" one, so
    // the file names start in the same column.
    EXPECT_TRUE(shaped(out, "##:##:## INFO  main.c:722: Game started!\n"
                            "##:##:## WARN  net.c:5: w\n"
                            "##:##:## ERROR x.c:1: e 3\n"))
        << out;
}

TEST(Log, ConsoleColoursPerLevel) {
    log_set_console_colours(true);
    std::string out = capture_stderr([] {
        log_message(LOG_INFO, "a.c", 1, "i");
        log_message(LOG_WARN, "a.c", 2, "w");
        log_message(LOG_ERROR, "a.c", 3, "e");
    });
    log_set_console_colours(false);
    EXPECT_NE(out.find("\033[37m"), std::string::npos) << "time in white";
    // The padding sits inside the level's colour, the place is in grey (90), and the reset (0)
    // comes before the message, which keeps the terminal's own colour.
    EXPECT_NE(out.find("\033[92mINFO  \033[90ma.c:1: \033[0mi\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\033[33mWARN  \033[90ma.c:2: \033[0mw\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\033[91mERROR \033[90ma.c:3: \033[0me\n"), std::string::npos) << out;
}

TEST(Log, ThresholdDropsLowerLevels) {
    log_set_console_colours(false);
    log_set_threshold(LOG_INFO);
    std::string out = capture_stderr([] {
        log_debug("hidden");
        log_trace("hidden");
        log_info("shown");
    });
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_NE(out.find("shown"), std::string::npos);
}

TEST(Log, FileLinesPadLevelToFiveColumns) {
    std::string path = ::testing::TempDir() + "cw_log_file.log";
    // The whole file is compared below, so lines left by an earlier run must not be there.
    unlink(path.c_str());
    ASSERT_TRUE(log_open_file(path.c_str()));
    capture_stderr([] {
        log_message(LOG_INFO, "main.c", 722, "Game started!");
        log_message(LOG_ERROR, "b.c", 9, "bad");
    });
    log_flush();
    log_close_file();
    std::string text = read_file(path);
    EXPECT_TRUE(shaped(text, "####-##-## ##:##:## INFO  main.c:722: Game started!\n"
                             "####-##-## ##:##:## ERROR b.c:9: bad\n"))
        << text;
}

// The place in the pattern is this file's own, taken at the log_fatal() call; its line number is
// left open so that edits above do not break the test.
TEST(LogDeathTest, FatalLogsThenExitsWithStatusOne) {
    log_set_console_colours(false);
    EXPECT_EXIT(
        log_fatal("Critical error: memory allocation failed (%s:%d)", "keys", 12),
        ::testing::ExitedWithCode(1),
        "FATAL test_log.cpp:[0-9]+: Critical error: memory allocation failed \\(keys:12\\)");
}

TEST(LogDeathTest, FatalOnTheMainThreadRunsTheExitHandlers) {
    log_set_console_colours(false);
    EXPECT_EXIT(
        {
            atexit([] { fprintf(stderr, "handler ran\n"); });
            log_fatal("ERROR: failed to open '%s', exiting", "x");
        },
        ::testing::ExitedWithCode(1), "exiting\n(.|\n)*handler ran");
}

// The closing $ lets nothing follow the message, so a line from the exit handler would fail the
// match. That is the opposite of the main thread's case above.
TEST(LogDeathTest, FatalOnAWorkerEndsAtOnce) {
    log_set_console_colours(false);
    EXPECT_EXIT(
        {
            atexit([] { fprintf(stderr, "handler ran\n"); });
            std::thread([] { log_fatal("worker failed"); }).join();
        },
        ::testing::ExitedWithCode(1), "worker failed\n$");
}
