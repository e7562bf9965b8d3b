// The program's one clock: monotonic seconds since it was first read, in double (a float
// loses milliseconds after a few hours). The session, the menus, the HUD and the game all
// read it; tests drive their own. A demo's playback runs it slower, faster or not at all
// (the whole game pauses and fast-forwards with it) and holds it at each message's own
// time while it seeks; it never goes back.
#pragma once

double clock_now();
// Replaces the clock (tests); null goes back to the steady clock. The rate goes back to 1
// and the reading is the source's own.
void clock_set_source(double (*source)());

// From its present reading on, the clock runs at `rate` times its source (0 holds it
// still), without a jump. Negative and non-finite rates are taken as 0.
void clock_set_rate(double rate);
double clock_rate();
// Seconds of the source itself, whatever the rate (the frame cap and the frame rate are
// measured in real time).
double clock_real();

// Moves the clock on by `seconds` at once (main thread: a seek forward lands where the
// game would have been); nothing else moves it but its source.
void clock_skip(double seconds);

// Until clock_release, clock_now reads `value` (main thread: a seek runs each message of a
// demo at its own time); the rate's reckoning goes on underneath.
void clock_hold(double value);
void clock_release();
