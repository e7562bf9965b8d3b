// Playing a demo back: the file read whole and indexed (demo/format), its messages run
// through the client's own handler table at their recorded times on the program's clock,
// which the playback runs slower, faster or not at all, so the whole game pauses and
// hurries with it. Seeking runs the messages up to the new time at once, each at its own
// time and without their sounds and effects, so nothing is drawn on the way: on, the
// clock then moves on with them; back, the playback starts again from the connection's
// reset while the clock goes on. Nothing is sent. The viewer is nobody in the
// match: a spectator's camera that follows players as in a live one. Main thread only.
#pragma once

#include "demo/format.h"

#include <cstddef>
#include <string>

inline constexpr double DEMO_SPEEDS[] = {0.25, 0.5, 1, 2, 4, 8};
inline constexpr int DEMO_SPEED_NORMAL = 2;
inline constexpr double DEMO_SKIP_SECONDS = 10;

// What the HUD shows of the playback.
struct DemoPlayState {
    bool active = false;
    std::string path;
    DemoHeader header;
    double length = 0;             // seconds
    int speed = DEMO_SPEED_NORMAL; // into DEMO_SPEEDS
    bool paused = false;
    bool ended = false;   // at the end (or where the file is damaged), held still
    bool damaged = false; // the file is damaged past its length
    size_t records = 0;
};
const DemoPlayState& demo_play_state();
bool demo_playing();
// Seconds into the demo, within 0 .. length.
double demo_play_position();

// Starts playing a file (a running connection or recording ends first): DEMO_OK or
// DEMO_DAMAGED (played up to the damage), else why not, logged, and nothing changed.
DemoStatus demo_play_start(const std::string& path);
// Ends: the connection's state is reset and the clock runs at its own rate again.
void demo_play_stop();
// Once a frame: runs the messages that are due.
void demo_play_update();

// Space: pause or go on; at the end, from the start again.
void demo_play_toggle_pause();
// To a time (seconds, clamped to the demo).
void demo_play_seek(double seconds);
// One speed up (+1) or down (-1) within DEMO_SPEEDS.
void demo_play_speed_step(int step);
