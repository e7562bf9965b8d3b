/*
 * Checks how elapsed time becomes simulation steps, how the frame rate is capped and how it is
 * reported. frame_advance adds a frame's time to the two accumulators in FrameClock and returns
 * the number of fixed and variable steps to run, carrying the remainder into the next call. The
 * cap and rate functions are checked on plain values, without a clock.
 */
#include "app/timing.h"

#include <gtest/gtest.h>

#include <vector>

// One clock runs through all frames of a case, so carries add up. Two frames of 0.01 s give no
// fixed step and then one, as 0.02 exceeds 1/60, but one variable step each.
TEST(FrameSteps, StepsForGivenFrameTimes) {
    struct Case {
        const char* what;
        std::vector<double> dts;
        int fixed, variable; // totals over the frames
    } cases[] = {
        {"dt of 0 runs nothing", {0.0}, 0, 0},
        {"0.05 s: three fixed and three variable steps", {0.05}, 3, 3},
        {"short frames carry into the next fixed step", {0.01, 0.01}, 1, 2},
        {"first frame of 2.5 s since the clock started", {2.5}, 150, 150},
        {"60 frames of 1/60 s", std::vector<double>(60, 1.0 / 60.0), 59, 60},
        {"one second at 144 Hz", std::vector<double>(144, 1.0 / 144.0), 59, 144},
    };
    for (const Case& c : cases) {
        FrameClock clock;
        int fixed = 0, variable = 0;
        for (double dt : c.dts) {
            FrameSteps s = frame_advance(clock, dt, true);
            fixed += s.fixed;
            variable += s.variable;
            // The step length is checked just for frames that run a variable step; a dt of 0 runs
            // none.
            if (s.variable) {
                EXPECT_LE(s.variable_step, FRAME_FIXED_STEP) << c.what;
                EXPECT_GT(s.variable_step, 0.0) << c.what;
            }
        }
        EXPECT_GE(fixed, c.fixed) << c.what;
        // Sixty additions of 1/60 can land slightly below or above a whole step, so either 59 or
        // 60 fixed steps pass. The variable count has no such slack.
        EXPECT_LE(fixed, c.fixed + 1) << c.what << " (rounding may add the carry's step)";
        EXPECT_EQ(variable, c.variable) << c.what;
        EXPECT_GE(clock.physics_acc, 0.0) << c.what;
        EXPECT_LT(clock.physics_acc, FRAME_FIXED_STEP) << c.what;
    }
}

TEST(FrameSteps, ExactCountsAndCarryForFiftyMilliseconds) {
    FrameClock clock;
    FrameSteps s = frame_advance(clock, 0.05, true);
    EXPECT_EQ(s.fixed, 3);
    EXPECT_EQ(s.variable, 3);
    EXPECT_DOUBLE_EQ(s.variable_step, FRAME_FIXED_STEP);
    EXPECT_NEAR(clock.physics_acc, 0.0, 1e-12);
    EXPECT_NEAR(clock.update_acc, 0.0, 1e-12);
}

TEST(FrameSteps, MenusKeepTheAccumulators) {
    FrameClock clock;
    clock.physics_acc = 0.01;
    clock.update_acc = 0.005;
    // Half a second would be 30 steps, but with the last argument false it is discarded. The
    // accumulators are compared exactly because they must not be touched.
    FrameSteps s = frame_advance(clock, 0.5, false);
    EXPECT_EQ(s.fixed, 0);
    EXPECT_EQ(s.variable, 0);
    EXPECT_EQ(clock.physics_acc, 0.01);
    EXPECT_EQ(clock.update_acc, 0.005);
    // Back in the game the carried time counts again.
    s = frame_advance(clock, 0.01, true);
    // The carried 0.01 plus the new 0.01 is 0.02, enough for one step of 1/60.
    EXPECT_EQ(s.fixed, 1);
}

// A vsync of 1 selects the swap interval; larger values are a frame rate to reach by sleeping. For
// 60 with 0.004 s used, the sleep is 1/60 - 0.004, about 0.0127 s.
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
    // 1 / 0.016 is 62.5, cut to 62. Zero and negative times give 0 instead of being divided by.
    EXPECT_EQ(frame_fps(0.016), 62);
    EXPECT_EQ(frame_fps(0.0), 0);
    EXPECT_EQ(frame_fps(-1.0), 0);
    EXPECT_GT(frame_fps(1e-300), 0) << "no overflow";
}
