// The local player's inputs as the game step applies them: the held mouse buttons, with a
// press counting as down for the step it falls in even when the button is up again; what
// a press or a release does at once (the grenade's pin and throw, the trigger's empty click
// and a shotgun reload cut short, aiming, a block line from the right button's press to its
// release); the tool keys, the last tool, the wheel and the reload key.
#pragma once

#include "game/command.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

inline constexpr int LOCAL_BUTTON_LEFT = 0;
inline constexpr int LOCAL_BUTTON_RIGHT = 2;

struct LocalInput {
    bool held[3] = {false, false, false};    // left, middle, right: from press to release
    bool pressed[3] = {false, false, false}; // went down during this step
    bool block_line_pending = false;         // started with the right button
    glm::ivec3 block_line_start{0};          // game cell
};
extern LocalInput local_input;
// Buttons up, no block line.
void local_input_reset();

// One input at step time `now` (first person unless the input says otherwise).
void local_input_apply(const GameInput& input, double now, const MapQuery& map);
// The button counts as down this step: held, or pressed since the step began.
bool local_button_down(int button);
// The step is over: presses latched for it are spent.
void local_input_step_done();

// The tool one wheel notch leads to from `tool` (direction < 0 towards the player), with
// what the local player has left.
int local_wheel_tool(int tool, int direction);
