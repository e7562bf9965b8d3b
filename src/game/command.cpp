/*
 * Keeps the latch between the event handlers and the frame: a push appends up to the cap, a sample
 * swaps the whole list out and leaves it empty.
 */
#include "game/command.h"

namespace {

std::vector<GameInput> g_latched;

} // namespace

void game_input_push(GameInput input) {
    if (g_latched.size() < GAME_INPUTS_MAX) g_latched.push_back(input);
}

GameCommand game_command_sample(const PlayerControls& keys, bool menu_open) {
    GameCommand c;
    c.keys = keys;
    c.menu_open = menu_open;
    c.inputs.swap(g_latched);
    return c;
}

void game_input_clear() {
    g_latched.clear();
}
