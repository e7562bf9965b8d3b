// The input command of one frame: the keys held when the frame sampled them, and every
// button press and release, tool choice and reload since a game step last took them. The
// window's events latch here between frames, so a click that goes down and up between
// two frames still reaches the game.
#pragma once

#include "game/player.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum GameInputKind : uint8_t {
    GAME_INPUT_PRESS,     // arg: the mouse button, 0 left or 2 right
    GAME_INPUT_RELEASE,   // arg: the mouse button
    GAME_INPUT_TOOL,      // arg: the tool chosen by its key
    GAME_INPUT_TOOL_LAST, // back to the previous tool
    GAME_INPUT_WHEEL,     // arg: -1 a notch towards the player, +1 away
    GAME_INPUT_RELOAD,
};

struct GameInput {
    GameInputKind kind;
    int8_t arg = 0;
    bool operator==(const GameInput&) const = default;
};

// Events beyond this many between two steps are dropped (a flood of them means nothing).
inline constexpr size_t GAME_INPUTS_MAX = 64;

struct GameCommand {
    PlayerControls keys{}; // held at the frame; the buttons come from the inputs
    bool menu_open = false; // a selection menu takes the keys: no firing or building
    std::vector<GameInput> inputs;
};

// From the window's event handlers (main thread).
void game_input_push(GameInput input);
// The frame's command: these keys and the inputs latched since the last call.
GameCommand game_command_sample(const PlayerControls& keys, bool menu_open);
// Forgets the latched inputs.
void game_input_clear();
