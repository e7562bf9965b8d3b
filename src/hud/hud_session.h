// The HUD's side of the session's seams: its lines go to the chat and the kill feed, its
// alerts to the centred message, the map's arrival opens the team menu, and a dropped
// connection goes back to the server list, whose dialog names the reason. Only the
// reason of a disconnect opens that dialog, never another centred message.
#pragma once

#include <cstdint>

void hud_session_chat(uint32_t colour, const char* text);
void hud_session_kill(uint32_t colour, const char* text);
void hud_session_center(const char* text, uint32_t colour, float seconds);
// The server dropped us: the server list, and the next centred message is the reason.
void hud_session_dropped();
// A new map starts loading: no menu until its state arrives.
void hud_session_new_map();
// A connection starts: nothing of the last one stays on screen or in the menus.
void hud_session_start();
// Installs all of the above (and the team menu's opening) into session_seams.
void hud_session_install();
