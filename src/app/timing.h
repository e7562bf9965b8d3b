// The frame loop's time keeping: the variable steps of the effects and the free cameras
// (the game's fixed steps are game/step's), swap interval, frame cap and frame rate. Pure
// arithmetic so the rules are driven by tests with given frame times.
#pragma once

constexpr double FRAME_VARIABLE_STEP_MAX = 1.0 / 60.0;
// A stall (a suspended laptop, a debugger) is not replayed step by step afterwards.
constexpr int FRAME_VARIABLE_STEPS_MAX = 15;

struct FrameClock {
    double frame_start = 0.0; // clock at the start of the previous frame
    double update_acc = 0.0;  // time not yet consumed by variable steps
};

struct FrameSteps {
    int variable = 0;         // variable steps to run
    double variable_step = 0; // length of each
};

// Consumes dt in steps of min(dt, 1/60 s) when the world is shown, at most
// FRAME_VARIABLE_STEPS_MAX a frame (the rest of a longer stall is dropped); otherwise the
// accumulator keeps its value and nothing runs.
FrameSteps frame_advance(FrameClock& clock, double dt, bool draws_world);

// Swap interval for a vsync setting: 1 for 1, else 0 (above 1 is a frame-rate cap).
int frame_swap_interval(int vsync);

// Seconds to sleep at the end of a frame that has lasted elapsed seconds; 0 for none.
double frame_cap_sleep(int vsync, double elapsed);

// Integer part of 1/dt, 0 for a dt that is not positive.
int frame_fps(double dt);
