// Pieces of the in-game 2D pass that have a module of their own: the scoreboard and the
// two maps. One frame's measures are passed along. GL thread only.
#pragma once

#include "hud/hud_view.h"

struct HudFrame {
    float w, h;   // window size in pixels
    float sx, sy; // w / 800, h / 600
    double now;   // clock_now()
};

// While the score key is held or the camera looks down on the map: both teams' scores
// and every connected player in a column of their team.
void hud_scoreboard_draw(const HudFrame& f);
// The big map while the map key is toggled on, else the minimap round the camera.
void hud_map_draw(const HudFrame& f, const HudView& view);

// Game-form team colour of team 0 or 1; white for anyone else.
uint32_t hud_team_colour_or_white(int team);
