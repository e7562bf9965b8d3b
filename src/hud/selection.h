// Joining a game as a player does: the team and weapon menus and the exit prompt. The map's
// arrival opens the team menu; 1, 2 and 3 choose a team or spectator, then a weapon, which
// sends the join; once joined the same menus send team and weapon changes (a team picked
// in the team menu leads on to the weapon menu, as on joining, and both go out with the
// gun's choice). While connected but not joined the menu stays until a choice is made
// (Escape asks whether to leave).
#pragma once

#include <cstdint>

enum SelectionMenu {
    SELECTION_NONE = 0,
    SELECTION_TEAM = 1,
    SELECTION_WEAPON = 2,
};

struct HudSelection {
    int menu = SELECTION_NONE;
    int8_t chosen_team = 0;   // picked in the team menu before the join, or for a change
    bool team_change = false; // joined: the weapon menu follows a team picked in the menu
    bool exit_prompt = false;
};

extern HudSelection hud_selection;
void hud_selection_reset();

// The map and the state are in: the team menu opens (the camera is already over the map).
void hud_selection_map_ready();
// A logical key's release while a menu is open: the menu keys act, every other key does
// nothing. False when no menu is open (the key is not the menus').
bool hud_selection_menu_key(int key);
// The team key (SELECTION_TEAM) or the weapon key (SELECTION_WEAPON) with no menu open.
void hud_selection_open(int menu);

// Escape with no menu open, or before the join: shows or hides the prompt, freeing the
// cursor while it shows.
void hud_exit_prompt_toggle();
void hud_exit_prompt_close();

// The weapon menu's models and the join use this team: the local player's once joined,
// else the one chosen.
int hud_selection_team();
