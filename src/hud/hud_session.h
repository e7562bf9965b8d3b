// The HUD's side of the session: its lines go to the chat, its alerts to the centred
// message, a join's end to the connecting screen; of the broadcasts, a death's line goes
// to the kill feed, the map's state opens the team menu, a new map closes the menus, a
// connection's reset clears what the HUD keeps of one, and the server dropping us goes
// back to the server list, whose dialog names the reason. Only a disconnect opens that
// dialog, never a centred message.
#pragma once

#include <cstdint>

void hud_session_chat(uint32_t colour, const char* text);
void hud_session_center(const char* text, uint32_t colour, float seconds);
// What the HUD keeps of a connection as at start-up: no lines, kill feed or centred
// message, no menu or prompt, the chat input closed (at each connection's reset).
void hud_session_start();
// Installs the session's seams above and listens to the broadcasts.
void hud_session_install();
