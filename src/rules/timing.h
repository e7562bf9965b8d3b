// The delays both programs keep, each defined once: the client waits them before it acts,
// and the server holds a player to them. Where the server only judges when a client's
// message arrives (builds, grenades, spade hits and digs), it allows the network's uneven
// timing: messages may arrive up to TIMING_JITTER closer together than they were sent.
// Where it simulates the player itself (the held trigger, the spade's swings), it keeps the
// client's delay exactly.
#pragma once

// The game's fixed step on both sides.
inline constexpr double TIMING_STEP = 1.0 / 60.0;

// A block, a block line, a grenade or the spade is used again this long after the last use.
inline constexpr double TIMING_TOOL_COOLDOWN = 0.5;
// A tool change blocks the tools this much longer than the cool-down...
inline constexpr double TIMING_TOOL_CHANGE_LOCK = 0.3;
// ... and a button held through it counts as pressed this long after it.
inline constexpr double TIMING_TOOL_CHANGE_BUTTONS = 0.8;
// The gun fires this long after the last sprint and after a tool change (the item comes
// up again first).
inline constexpr double TIMING_GUN_READY = 0.5;
// Just after sprinting the tools stay down this long.
inline constexpr double TIMING_SPRINT_TOOLS_DOWN = 0.3;
// The spade's swings: a hit every 0.2 s with the primary button held, a dig every second
// with the secondary.
inline constexpr double TIMING_SPADE_SWING = 0.2;
inline constexpr double TIMING_SPADE_DIG = 1.0;

// The server's allowance for messages that travel unevenly (a client at 10 frames a second
// sends in bursts up to a frame apart).
inline constexpr double TIMING_JITTER = 0.1;

// Whether `delay` has passed from `since` to `now`. Times are sums of steps, which are not
// exact in binary: a hair short counts as passed.
inline constexpr bool timing_passed(double since, double now, double delay) {
    return now - since >= delay - 1e-6;
}
// The same for the server judging when messages arrive.
inline constexpr bool timing_passed_on_arrival(double since, double now, double delay) {
    return timing_passed(since, now, delay - TIMING_JITTER);
}
