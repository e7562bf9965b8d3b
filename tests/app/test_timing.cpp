/*
 * Checks the arithmetic that turns elapsed seconds into simulation steps, a swap interval, a sleep
 * and a displayed rate, using fixed numbers instead of a real clock. frame_advance works on a
 * FrameClock that is carried from frame to frame, so its cases feed a sequence of times into one
 * clock.
 */
#include "app/timing.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FrameSteps, VariableStepsForGivenFrameTimes) {
    struct Case {
        const char* what;
        std::vector<double> dts;
        int variable; // total over the frames
    } cases[] = {
        {"dt of 0 runs nothing", {0.0}, 0},
        {"0.05 s: three steps of 1/60 s", {0.05}, 3},
        {"short frames: one step each", {0.01, 0.01}, 2},
        {"60 frames of 1/60 s", std::vector<double>(60, 1.0 / 60.0), 60},
        {"one second at 144 Hz", std::vector<double>(144, 1.0 / 144.0), 144},
        {"a 10 s stall is not replayed", {10.0}, FRAME_VARIABLE_STEPS_MAX},
        {"nor an hour's, and the next frame is a frame", {3600.0, 1.0 / 60.0},
         FRAME_VARIABLE_STEPS_MAX + 1},
    };
    for (const Case& c : cases) {
        // A fresh clock per case, kept across that case's frames, so leftovers from a stall would
        // show up in the next frame's count.
        FrameClock clock;
        int variable = 0;
        for (double dt : c.dts) {
            FrameSteps s = frame_advance(clock, dt, true);
            variable += s.variable;
            if (s.variable) {
                EXPECT_LE(s.variable_step, FRAME_VARIABLE_STEP_MAX) << c.what;
                EXPECT_GT(s.variable_step, 0.0) << c.what;
            }
        }
        EXPECT_EQ(variable, c.variable) << c.what;
    }
}

// Half a second passes without play: no step runs and the 0.005 s already gathered is neither
// spent nor increased.
TEST(FrameSteps, MenusKeepTheAccumulator) {
    FrameClock clock;
    clock.update_acc = 0.005;
    FrameSteps s = frame_advance(clock, 0.5, false);
    EXPECT_EQ(s.variable, 0);
    EXPECT_EQ(clock.update_acc, 0.005);
}

TEST(FrameCap, SwapIntervalAndSleep) {
    struct Case {
        int vsync;
        int interval;
        double elapsed, sleep;
    } cases[] = {
        {0, 0, 0.001, 0.0},
        {1, 1, 0.001, 0.0},
        {60, 0, 0.004, 1.0 / 60 - 0.004},
        {120, 0, 0.002, 1.0 / 120 - 0.002},
        {120, 0, 0.02, 0.0}, // slower than the cap: no sleep
        {-5, 0, 0.0, 0.0},   // nonsense from config.ini: no cap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_swap_interval(c.vsync), c.interval) << c.vsync;
        EXPECT_NEAR(frame_cap_sleep(c.vsync, c.elapsed), c.sleep, 1e-12) << c.vsync;
    }
}

TEST(FrameFps, IntegerPartOfTheRate) {
    EXPECT_EQ(frame_fps(1.0 / 60.0), 60);
    // 1 / 0.016 is 62.5, which is cut to 62, not rounded. A rate too large for an int must still
    // come out positive.
    EXPECT_EQ(frame_fps(0.016), 62);
    EXPECT_EQ(frame_fps(0.0), 0);
    EXPECT_EQ(frame_fps(-1.0), 0);
    EXPECT_GT(frame_fps(1e-300), 0) << "no overflow";
}
