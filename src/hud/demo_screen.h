// The demos on screen: the Demos tab of the menus (the recordings of the demos folder,
// newest first, with date, server, map and length; a click plays one), the playback screen
// (the in-game view of a spectator with the playback's keys: Space pauses, comma and
// period go 10 s back and on, minus and plus change the speed, Escape returns to the list)
// and what the in-game HUD shows of demos: the recording's mark and the playback's bar.
#pragma once

#include "window/input.h"

#include <string>

struct HudFrame;
struct HudScreen;
struct UiContext;

extern HudScreen screen_demos;
extern HudScreen screen_demo_play;

// Plays a demo file (from the list, a typed address or the command line; a relative name
// not found as given is looked for in the data folder, then in the demos folder): the
// playback screen on success; false, logged and said on the Demos tab, when it cannot be
// played.
bool hud_demo_play(const std::string& path);
// The Demos tab's line about the last file that could not be played ("" for none).
const std::string& hud_demos_error();

int hud_demos_init();
void hud_demos_render(UiContext* ui, float sx, float sy);
// The playback screen's keys (its on_key): what the in-game screen would do with the rest.
void hud_demo_key(int key, WindowAction action, int ctrl, int raw_key);

// The in-game 2D pass's last layer: the recording's mark, the playback's bar.
void hud_demo_overlay(const HudFrame& f);

// "1:05" for 65 seconds ("61:40" past an hour).
std::string hud_demo_time(double seconds);
