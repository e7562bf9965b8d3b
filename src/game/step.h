// The client's game step: 60 steps a simulated second on the client clock, whatever the
// frame rate. Each step flies the grenades, applies the frame's input command, then runs the
// local player's control and the others' smoothed views, movement, the local tools (the gun
// on the game clock, the spade, building, the grenade in hand), every player's spade and the
// other players' shots, and the block damage's expiry. After a frame's steps the
// player under the crosshair is found. No window and no GL: tests drive it on a clock of
// their own, and the drawing only reads what it leaves.
#pragma once

#include "game/command.h"
#include "sim/map_query.h"

struct GameState;

inline constexpr double GAME_STEP = 1.0 / 60.0;
// A stall longer than this many steps is not caught up afterwards.
inline constexpr int GAME_STEPS_MAX = 15;
// How far off (horizontally) players can be under the crosshair: the drawn world's reach.
inline constexpr float GAME_CROSSHAIR_REACH = 128.0f + 2.0f;

struct GameClock {
    double time = 0; // of the last step, on the client clock
    bool started = false;
};
extern GameClock game_clock;
// No step yet, nothing pending: the next frame starts the clock.
void game_clock_reset();
// The client's whole game fresh, as a connection starts: the map's state (game/state:
// every slot free, no local slot, the match, the effects in flight, the block damage), the
// camera, the input and the clock as at start-up.
void game_reset();

// One step at `now`: the command's inputs first when `inputs` is set, then the game.
void game_step(GameState& g, double now, const GameCommand& command, bool inputs,
               const MapQuery& map);

// One frame: as many steps as the clock owes up to `now` (at most GAME_STEPS_MAX; the rest
// is dropped). Earlier steps keep the previous command's keys; the new command (its keys,
// presses and releases) applies from the last step, so what it sends leaves with the
// frame. A frame that owes no step keeps the command for the next. With `run` false (the
// screen shows no world) the clock moves on without steps. Returns the steps run.
int game_advance(GameState& g, double now, GameCommand command, const MapQuery& map,
                 bool run = true);
