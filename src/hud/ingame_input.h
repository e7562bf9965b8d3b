// The in-game screen's play input: the open chat input line (typing is chat_type's; sending,
// closing, Backspace, the pasted clipboard, name and command completion), the volume keys,
// colour picking and palette navigation, the spectator's choice of whom to follow (left the
// previous, right the next, middle the nearest), and the development keys that work only
// while no server is connected. The buttons, the tool keys, the last tool, the wheel and the
// reload key go to the game as inputs of its next step (game/command), so a click between
// two frames still counts. Opening the chat, the menus and the exit prompt are hud/screens'
// and hud/selection's. Main thread only, inside the window's event polling.
#pragma once

#include "window/input.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <string>

struct IngameInput {
    double wheel = 0; // scroll steps not yet making a whole one (touchpads send fractions)
};
extern IngameInput ingame_input;
// No wheel left over, no input waiting for the game.
void ingame_input_reset();

// A key while the chat input is open. action: the window system's (0 released, 1 pressed,
// 2 repeated); ctrl with Control held. Enter sends the line, Escape only closes.
void hud_ingame_chat_key(int key, WindowAction action, bool ctrl);
// A released key (or a pressed gamepad button) with the chat closed, before the menus: the
// development keys, the last tool, the volume, the palette, the reload, the spectator's
// eyes and the colour pick, which all act also while a menu is open. True when handled.
bool hud_ingame_play_key(int key, double now);
// The same after an open menu had its turn: the four tool keys in first person.
bool hud_ingame_tool_key(int key);
// The screen's other slots (screen_ingame in hud/screens).
// button 0 left, 1 middle, 2 right; action 0 press, 1 release.
void hud_ingame_mouse_button(double x, double y, WindowMouseButton button, WindowAction action,
                             int ctrl);
void hud_ingame_mouse_motion(double x, double y);
void hud_ingame_scroll(double dy);

// The chat commands completion offers, in order.
inline constexpr const char* CHAT_COMMANDS[12] = {
    "/help",   "/medkit", "/squad", "/votekick", "/login", "/airstrike",
    "/streak", "/ratio",  "/intel", "/time",     "/admin", "/ping",
};
// The best completion of a typed word among the connected players' names, the two team
// names and the chat commands: 2 for each equal character, 1 for one equal but for case
// or typed as "*", nothing for a candidate that differs anywhere within both lengths.
// Empty when nothing scores.
std::string chat_complete(const char* word);
// Clipboard text as it joins the input line: control characters dropped, every character
// beyond ASCII (one UTF-8 sequence) one "?", since wire text is 8-bit, cut to `room` bytes.
std::string chat_paste_text(const char* clipboard, size_t room);
