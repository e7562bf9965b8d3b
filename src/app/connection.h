// What lasts as long as a connection (or a demo's playback), cleared in one place: the
// session's state and the map download, the match state, every player slot and the local
// player's counters, the camera, the game clock and the local input, the grenades,
// particles, tracers and block damage, and the HUD's lists, menus and chat input. The map
// itself lasts as long as a map: the next map start replaces it.
#pragma once

// Not while connected: the session's record forgets its connection.
void connection_reset();
