/*
 * Turns measured frame times into step counts, sleep times and a frame rate; only FrameClock
 * carries state between frames.
 */
#include "app/timing.h"

#include <algorithm>
#include <climits>
#include <cmath>

FrameSteps frame_advance(FrameClock& clock, double dt, bool draws_world) {
    FrameSteps steps;
    if (!draws_world) return steps;
    clock.update_acc += dt;
    double step = std::min(dt, FRAME_VARIABLE_STEP_MAX);
    if (step > 0.0) {
        // At dt = 1/30 s the step is 1/60 s and two are owed; a one-second stall owes about 60, of
        // which 45 are dropped.
        double owed = std::floor(clock.update_acc / step);
        if (owed > FRAME_VARIABLE_STEPS_MAX) {
            clock.update_acc -= (owed - FRAME_VARIABLE_STEPS_MAX) * step;
            owed = FRAME_VARIABLE_STEPS_MAX;
        }
        while (steps.variable < owed && clock.update_acc >= step) {
            clock.update_acc -= step;
            steps.variable++;
        }
        steps.variable_step = step;
    }
    return steps;
}

int frame_swap_interval(int vsync) {
    return vsync == 1 ? 1 : 0;
}

double frame_cap_sleep(int vsync, double elapsed) {
    if (vsync <= 1) return 0.0;
    double target = 1.0 / vsync;
    return target > elapsed ? target - elapsed : 0.0;
}

int frame_fps(double dt) {
    // Written negated so that NaN also gives 0.
    if (!(dt > 0.0)) return 0;
    double f = 1.0 / dt;
    // Converting a double beyond int's range is undefined, hence the cap.
    return f >= INT_MAX ? INT_MAX : static_cast<int>(f);
}
