// The HUD's side of the session: its lines go to the chat, its alerts to the centred
// message, a join's end to the connecting screen; of the broadcasts, a death's line goes
// to the kill feed, the map's state opens the team menu, a new map closes the menus, and
// the server dropping us goes back to the server list, whose dialog names the reason.
// Only a disconnect opens that dialog, never a centred message.
#pragma once

#include <cstdint>

void hud_session_chat(uint32_t colour, const char* text);
void hud_session_center(const char* text, uint32_t colour, float seconds);
// A connection starts: nothing of the last one stays on screen or in the menus.
void hud_session_start();
// Installs the session's seams above and listens to the broadcasts.
void hud_session_install();
