// The frame loop's time keeping: fixed physics steps and variable update steps.
// Pure arithmetic so the stepping rule is driven by tests with given frame times.
#pragma once

constexpr double FRAME_FIXED_STEP = 1.0 / 60.0;

struct FrameClock {
    double frame_start = 0.0; // clock at the start of the previous frame
    double physics_acc = 0.0; // time not yet consumed by fixed steps
    double update_acc = 0.0;  // time not yet consumed by variable steps
};

struct FrameSteps {
    int fixed = 0;            // fixed steps of FRAME_FIXED_STEP to run, first
    int variable = 0;         // variable steps to run after them
    double variable_step = 0; // length of each variable step
};

// Consumes dt from the accumulators when the world is simulated; otherwise both
// accumulators keep their values and nothing runs.
FrameSteps frame_advance(FrameClock& clock, double dt, bool draws_world);

// Swap interval for a vsync setting: 1 for 1, else 0 (above 1 is a frame-rate cap).
int frame_swap_interval(int vsync);

// Seconds to sleep at the end of a frame that has lasted elapsed seconds; 0 for none.
double frame_cap_sleep(int vsync, double elapsed);

// Integer part of 1/dt, 0 for a dt that is not positive.
int frame_fps(double dt);
