/*
 * Holds the one match state the handlers fill, and looks up team colours and names for any team
 * number.
 */
#include "session/game_state.h"

namespace {

GameState game_state_initial() {
    GameState g{};
    g.fog_color[0] = 0.5f;
    g.fog_color[1] = 0.9098f;
    g.fog_color[2] = 1.0f;
    return g;
}

} // namespace

// The sky has its colour before any server names one.
GameState game_state = game_state_initial();

void game_state_reset() {
    game_state = game_state_initial();
}

uint32_t game_team_color(int team) {
    if (!team_is_playing(team)) return 0;
    const uint8_t* c = game_state.team_colors[team];
    // Red 1, green 2, blue 3 give 0x030201.
    return c[0] | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

const char* game_team_name(int team) {
    return team_is_playing(team) ? game_state.team_names[team] : "Spectator";
}
