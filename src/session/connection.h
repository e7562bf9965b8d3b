// What lasts as long as a connection, cleared in one place: the session (net_session), the
// map download, the client's whole game (game_reset: every slot, the local slot, the match
// state, the camera, the clock and input, the effects in flight, the block damage), and,
// through the broadcast EVENT_CONNECTION_RESET, what the modules above keep of it (the
// HUD's lines, menus and chat input). Each join's attempt starts with it and each
// disconnect ends with it, so nothing of an earlier server stays by construction. What
// lasts as long as one map is reset again when a map starts loading (game_map_reset).
#pragma once

void connection_reset();
