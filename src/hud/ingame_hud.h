// The in-game screen's drawing: the 2D pass (loading screen, menus, scoreboard, crosshair
// or scope, health and ammunition, palette, controls sheet, chat and kill feed, capture
// bar, maps, names, prompts, centred message, frame counter) and the 3D pass in front of
// the world (item bar, the menus' models, the carried objective). They read the game's
// state and the HUD's own lists; the 2D pass also sets screen_ingame.first_person.
#pragma once

struct UiContext;

void hud_ingame_render_2d(UiContext* ui, float sx, float sy);
void hud_ingame_render_3d();

// What the loading screen's bar shows: received over announced, within 0 .. 1 (0 while
// nothing is announced), whatever sizes a server sends.
float hud_loading_progress(double received, double total);
