// Pieces of the in-game 2D pass that have a module of their own: the scoreboard and the
// two maps. One frame's measures are passed along. GL thread only.
#pragma once

#include "hud/hud_view.h"
#include "hud/menu_layout.h"

struct HudFrame {
    float w, h;   // window size in pixels
    float sx, sy; // w / 800, h / 600
    double now;   // clock_now()
};

// While the score key is held or the camera looks down on the map: both teams' scores
// and every connected player in a column of their team.
void hud_scoreboard_draw(const HudFrame& f);
// Over the map before the join: each team's score and name and its players (as many as
// fit the layout's lists), beside the logo and the controls.
void hud_scoreboard_columns(const HudFrame& f, const MenuLayout& layout);
// A team menu's figure round the origin it is drawn at: a vertical cylinder of this
// radius from LOW to HIGH (the gun it holds reaches forward).
inline constexpr float HUD_FIGURE_RADIUS = 0.9f;
inline constexpr float HUD_FIGURE_LOW = -1.5f, HUD_FIGURE_HIGH = 1.5f;
// The menus' layout for this window, with the controls sheet as wide as its texts (the
// 2D and the 3D pass share it).
MenuLayout hud_menu_layout(float w, float h);
// The big map while the map key is toggled on, else the minimap round the camera.
void hud_map_draw(const HudFrame& f, const HudView& view);

// Game-form team colour of team 0 or 1; white for anyone else.
uint32_t hud_team_colour_or_white(int team);
