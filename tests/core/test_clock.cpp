// The one clock under a demo's playback: slower, faster, held and moved on, it never jumps
// back, and a test's own source reads as it is.
#include "core/clock.h"

#include <gtest/gtest.h>

namespace {

double g_source = 0;

TEST(Clock, RatesHoldsAndSkipsNeverTakeItBack) {
    g_source = 100;
    clock_set_source([] { return g_source; });
    EXPECT_EQ(clock_now(), 100.0) << "a test's source as it is";
    struct Step {
        double rate;   // set, then the source moves on
        double source; // seconds the source moves
        double want;   // the clock after it
    } steps[] = {
        {1, 2, 102}, {8, 1, 110}, {0, 5, 110}, {0.25, 4, 111}, {-3, 1, 111}, {1, 1, 112},
    };
    for (const Step& s : steps) {
        double before = clock_now();
        clock_set_rate(s.rate);
        EXPECT_EQ(clock_now(), before) << "no jump when the rate changes to " << s.rate;
        g_source += s.source;
        EXPECT_DOUBLE_EQ(clock_now(), s.want) << s.rate;
    }
    EXPECT_EQ(clock_rate(), 1.0);
    EXPECT_EQ(clock_real(), g_source);
    // Held, it reads what it is told; released, it is where it would have been.
    clock_hold(50);
    g_source += 1;
    EXPECT_EQ(clock_now(), 50.0);
    clock_release();
    EXPECT_DOUBLE_EQ(clock_now(), 113);
    clock_skip(7);
    clock_skip(-100);
    EXPECT_DOUBLE_EQ(clock_now(), 120) << "moved on, never back";
    // A new source starts afresh.
    clock_set_rate(2);
    clock_set_source([] { return g_source; });
    EXPECT_EQ(clock_now(), g_source);
    EXPECT_EQ(clock_rate(), 1.0);
    clock_set_source(nullptr);
}

} // namespace
